# Sourced by serve_case.sh and tests/exec/exec_case.sh, after their set -euo pipefail and with
# BENCH set: a private work folder with the socket in it, the server and any other processes
# of the case ended on exit, and the wait for a server started in the background. The
# sourcing script defines fail.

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
