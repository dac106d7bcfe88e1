# Sourced by scripts/bench: the served board's figures.
#
#   i2cdev_roundtrip BUILD   builds the served bench, the preload library and the C client in
#                            BUILD, then prints the round trip of SMBus byte-data reads through
#                            the preload library in stepped time (target: 20,000 reads per
#                            second or more), client and server on one core and then on any,
#                            and the server's peak memory with eight chips placed (target:
#                            under 16 MiB).

# serve_bench_board BUILD WORK: serves the stepped board of eight chips on WORK/socket, its
# log in WORK/server.log, and returns once it answers, its pid in served_pid; fails with the
# log if it does not come up in 5 s.
serve_bench_board() {
  local build=$1 work=$2
  "$build/mcp23016-bench" serve tests/serve/boards/eight_chips.scn --stepped --quiet --socket "$work/socket" \
    >"$work/server.log" 2>&1 &
  served_pid=$!
  for _ in $(seq 1 100); do
    MCP23016_SOCKET=$work/socket "$build/mcp23016-bench" ctl note up >/dev/null 2>&1 && return 0
    sleep 0.05
  done
  echo "the served board did not come up:" >&2
  cat "$work/server.log" >&2
  kill "$served_pid" 2>/dev/null || true
  return 1
}

i2cdev_roundtrip() {
  local build=$1 reads=50000
  cmake --build "$build" -j "$(nproc)" --target mcp23016-bench mcp23016 mcp23016-i2cdev mcp23016-perf-i2cdev >/dev/null
  local work
  work=$(mktemp -d)
  chmod 700 "$work"
  serve_bench_board "$build" "$work" || return 1
  local server=$served_pid
  # Once with client and server on one core, once where the scheduler puts them: on a
  # virtual machine a wake-up across cores can cost more than the whole round trip.
  local core result spread
  core=$(taskset -pc $$ | awk -F': ' '{ split($2, c, /[,-]/); print c[1] }')
  taskset -pc "$core" "$server" >/dev/null
  result=$(MCP23016_SOCKET=$work/socket LD_PRELOAD=$build/libmcp23016-i2cdev.so \
    taskset -c "$core" "$build/mcp23016-perf-i2cdev" "$reads")
  taskset -pc "$(taskset -pc $$ | awk -F': ' '{ print $2 }')" "$server" >/dev/null
  spread=$(MCP23016_SOCKET=$work/socket LD_PRELOAD=$build/libmcp23016-i2cdev.so "$build/mcp23016-perf-i2cdev" "$reads")
  local peak
  peak=$(awk '/^VmHWM:/ { print $2 }' "/proc/$server/status")
  MCP23016_SOCKET=$work/socket "$build/mcp23016-bench" ctl quit >/dev/null
  wait "$server" || true
  rm -rf "$work"
  printf '%s\t%s\n' "$result" "$spread" | awk -F'\t' -v peak="$peak" '
    function verdict(ok) { return ok ? "ok" : "MISSED" }
    {
      printf "%-34s %11.0f %24s  %-10s %s\n", "served byte-data reads/s, 1 core", $3, "", ">= 20000", verdict($3 >= 20000)
      printf "%-34s %8.2f us\n", "  round trip", $2 / $1 * 1e6
      printf "%-34s %11.0f %24s  %-10s %s\n", "served byte-data reads/s, any core", $6, "", ">= 20000", verdict($6 >= 20000)
      printf "%-34s %8.2f us\n", "  round trip", $5 / $4 * 1e6
      printf "%-34s %7.1f MiB %23s  %-10s %s\n", "  server peak memory, 8 chips", peak / 1024, "", "< 16 MiB",
             verdict(peak < 16 * 1024)
    }'
}
