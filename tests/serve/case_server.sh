# Sourced by serve_case.sh, tests/exec/exec_case.sh and tests/install/installed_bench.sh,
# after their set -euo pipefail and with BENCH set: a private work folder with the socket in
# it, the server and any other processes of the case ended on exit, the wait for a server
# started in the background, and the preload library put in front of a program; and fail,
# which ends the case with the server log's last lines (a sourcing script may define its own
# after it).

fail() {
  echo "FAILED: $*" >&2
  if [ -f "$work/server.log" ]; then
    echo "--- server log (last 40 lines)" >&2
    tail -40 "$work/server.log" >&2
  fi
  exit 1
}

work=$(mktemp -d)
chmod 700 "$work"
socket=$work/run/socket
export MCP23016_SOCKET=$socket
server_pid=
other_pids=()  # processes of a case besides the server, ended with it
cleanup() {
  for pid in "$server_pid" "${other_pids[@]}"; do
    if [ -n "$pid" ] && kill -0 "$pid" 2>/dev/null; then
      kill "$pid" 2>/dev/null || true
      kill -CONT "$pid" 2>/dev/null || true  # a case may have stopped it
      wait "$pid" 2>/dev/null || true
    fi
  done
  rm -rf "$work"
}
trap cleanup EXIT

# A generous reply limit: a sanitizer build on a busy machine may answer slowly, and only
# the stopped-server case is about the limit itself.
ctl() { "$BENCH" ctl --timeout 30s "$@"; }

# stop_server: asks the server to quit and answers with its exit status.
stop_server() {
  ctl quit >/dev/null || fail "ctl quit failed"
  local status=0
  wait "$server_pid" || status=$?
  server_pid=
  return "$status"
}

# await_server: with the server just started in the background, its pid taken into
# server_pid, returns once its socket answers; fails if it exits first or is not up in 10 s.
await_server() {
  for _ in $(seq 1 200); do
    ctl note "test up" >/dev/null 2>&1 && return 0
    kill -0 "$server_pid" 2>/dev/null || fail "the server exited at start"
    sleep 0.05
  done
  fail "the server did not come up"
}

# use_preload LIBRARY: with_device COMMAND... then runs COMMAND with the preload library
# LIBRARY, behind the runtimes that a sanitizer build of it needs first.
use_preload() {
  preload=$1
  local runtime
  runtime=$(ldd "$1" | awk '/libasan|libubsan/ { print $3 }' | tr '\n' ' ')
  if [ -n "$runtime" ]; then
    preload="$runtime $1"
    # The tools' and Python's own allocations are not ours to judge.
    export ASAN_OPTIONS=detect_leaks=0:abort_on_error=1
  fi
}
with_device() { LD_PRELOAD=$preload "$@"; }
