# Sourced by scripts/bench, after awk_functions.sh: the served board's figures.
#
#   i2cdev_roundtrip BUILD   builds the served bench, the preload library, the C client and
#                            its floor in BUILD, then prints the round trip of SMBus byte-data
#                            reads through the preload library in stepped time beside its floor,
#                            a bare Unix-socket ping-pong of the same sizes
#                            (perf/socket_pingpong.c), in pairs of runs: client and server on
#                            one core (target: at most 2 times the floor, and 20,000 reads a
#                            second or more), on two cores (target: at most 1.5 times the
#                            floor) and wherever the scheduler puts them (20,000 reads a second
#                            or more); then the server's peak memory with eight chips placed
#                            (target: under 16 MiB).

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
  local build=$1 reads=20000 pairs=${MCP23016_SERVED_PAIRS:-9}
  cmake --build "$build" -j "$(nproc)" --target mcp23016-bench mcp23016 mcp23016-i2cdev mcp23016-perf-i2cdev \
    mcp23016-perf-pingpong >/dev/null
  local work
  work=$(mktemp -d)
  chmod 700 "$work"
  serve_bench_board "$build" "$work" || return 1
  local server=$served_pid
  # The first two CPUs this shell may use: the client's, and the server's on two cores. On a
  # virtual machine a wake-up across cores can cost more than the whole round trip.
  local cpus first second
  cpus=$(taskset -pc $$ | awk -F': ' '{ print $2 }')
  read -r first second < <(echo "$cpus" | awk '{
    n = split($0, ranges, ",")
    for (i = 1; i <= n && count < 2; i++) {
      m = split(ranges[i], ends, "-"); lo = ends[1]; hi = m > 1 ? ends[2] : ends[1]
      for (c = lo; c <= hi && count < 2; c++) { found[++count] = c }
    }
    print found[1], (count > 1 ? found[2] : found[1]) }')
  # served MODE, floor MODE: one run's reads a second; one: client and server on the first
  # CPU; two: the client on the first, the server on the second; any: where they fall.
  served() {
    local server_cpus=$first client=(taskset -c "$first")
    [ "$1" = two ] && server_cpus=$second
    [ "$1" = any ] && server_cpus=$cpus && client=()
    taskset -pc "$server_cpus" "$server" >/dev/null
    MCP23016_SOCKET=$work/socket LD_PRELOAD=$build/libmcp23016-i2cdev.so "${client[@]}" \
      "$build/mcp23016-perf-i2cdev" "$reads" | cut -f3
  }
  floor() {
    local where=("$first" "$first")
    [ "$1" = two ] && where=("$first" "$second")
    [ "$1" = any ] && where=()
    "$build/mcp23016-perf-pingpong" "$reads" "${where[@]}" | cut -f3
  }
  # Each pair runs the served reads and the floor one after the other, the order alternating,
  # so that a slow spell of the machine falls on both sides of a pair.
  local turn mode a b
  : >"$work/pairs.tsv"
  for turn in $(seq 1 "$pairs"); do
    for mode in one two any; do
      if [ $((turn % 2)) -eq 1 ]; then
        a=$(served "$mode")
        b=$(floor "$mode")
      else
        b=$(floor "$mode")
        a=$(served "$mode")
      fi
      printf '%s\t%s\t%s\n' "$mode" "$a" "$b" >>"$work/pairs.tsv"
    done
  done
  taskset -pc "$cpus" "$server" >/dev/null
  local peak
  peak=$(awk '/^VmHWM:/ { print $2 }' "/proc/$server/status")
  MCP23016_SOCKET=$work/socket "$build/mcp23016-bench" ctl quit >/dev/null
  wait "$server" || true
  awk -F'\t' -v peak="$peak" -v first="$first" -v second="$second" "$awk_functions"'
    { n = ++runs[$1]; served[$1, n] = $2; floor[$1, n] = $3; ratio[$1, n] = $3 / $2 }
    # One row: the medians of the served reads, of the floor and of the pairs ratios (the floor
    # over the served reads: how many times the floor a served read takes), with its target.
    function row(mode, title, target,    n, i, s, f, r, m) {
      n = runs[mode]
      for (i = 1; i <= n; i++) { s[i] = served[mode, i]; f[i] = floor[mode, i]; r[i] = ratio[mode, i] }
      m = median(r, n)
      printf "%-34s %11.0f %11.0f %8.2f", title, median(s, n), median(f, n), m
      if (target != "") printf "  %-10s %s", "<= " target, verdict(m <= target + 0)
      printf "\n"
      printf "%-34s %8.2f us %8.2f us\n", "  round trip", 1e6 / median(s, n), 1e6 / median(f, n)
      for (i = 1; i <= n; i++) s[i] = served[mode, i]
      return median(s, n)
    }
    END {
      printf "%-34s %11s %11s %8s  %s\n", "reads a second (medians)", "served", "floor", "x floor", "target"
      one = row("one", "  one core (" first ")", "2.0")
      printf "%-34s %11.0f %24s  %-10s %s\n", "  one core, reads a second", one, "", ">= 20000", verdict(one >= 20000)
      row("two", "  two cores (" first ", server " second ")", "1.5")
      any = row("any", "  any core", "")
      printf "%-34s %11.0f %24s  %-10s %s\n", "  any core, reads a second", any, "", ">= 20000", verdict(any >= 20000)
      printf "%-34s %7.1f MiB %23s  %-10s %s\n", "  server peak memory, 8 chips", peak / 1024, "", "< 16 MiB",
             verdict(peak < 16 * 1024)
      printf "Floor: perf/socket_pingpong.c, a bare Unix-socket ping-pong of the same frames (19 bytes out,\n"
      printf "6 back); %d pairs of runs of each, each pair in turn order alternating; x floor is the median\n", runs["one"]
      printf "of the pairs ratios.\n"
    }' "$work/pairs.tsv"
  rm -rf "$work"
}
