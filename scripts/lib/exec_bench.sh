# Sourced by scripts/bench after i2cdev_bench.sh (serve_bench_board): the figures of
# mcp23016-bench exec.
#
#   exec_figures BUILD   builds the served bench, the preload library and the clients in BUILD,
#                        then prints the byte-data reads per second of a C client through the
#                        preload library and through exec, and of a Go driver (Debian's
#                        go-i2c) through exec, against a stepped board of eight chips, with
#                        client, supervisor and server on one core and then on any; the C
#                        client through exec on one core beside its floor, a bare Unix-socket
#                        ping-pong of the same frames on that core, in pairs of runs (target: the
#                        median of the pairs at most 3 times the floor); and the cost of exec on
#                        a program's ordinary I/O: a 100 MB file read in 4 KiB pieces with and
#                        without exec (target: within 10%).

exec_figures() {
  local build=$1 reads=20000 runs=5
  cmake --build "$build" -j "$(nproc)" --target mcp23016-bench mcp23016 mcp23016-i2cdev mcp23016-perf-i2cdev \
    perf_go_roundtrip mcp23016-perf-file-read mcp23016-perf-pingpong >/dev/null
  local work
  work=$(mktemp -d)
  chmod 700 "$work"
  export MCP23016_SOCKET=$work/socket
  serve_bench_board "$build" "$work" || return 1
  local server=$served_pid
  local core all
  core=$(taskset -pc $$ | awk -F': ' '{ split($2, c, /[,-]/); print c[1] }')
  all=$(taskset -pc $$ | awk -F': ' '{ print $2 }')
  # Each way in turns, so that a slow spell of this machine falls on all; "label reads/s" lines.
  one_round() {  # PLACE ROUND: one (every process on one core) or any
    local place=$1 round=$2 pin=()
    [ "$place" = one ] && pin=(taskset -c "$core")
    taskset -pc "$([ "$place" = one ] && echo "$core" || echo "$all")" "$server" >/dev/null
    # On one core the C client through exec and its floor run as a pair, in turn order
    # alternating from round to round.
    if [ "$place" = one ] && [ $((round % 2)) -eq 0 ]; then
      echo "floor-one $("$build/mcp23016-perf-pingpong" "$reads" "$core" "$core" | cut -f3) $round"
    fi
    echo "exec-c-$place $("${pin[@]}" "$build/mcp23016-bench" exec -- "$build/mcp23016-perf-i2cdev" "$reads" | cut -f3) $round"
    if [ "$place" = one ] && [ $((round % 2)) -eq 1 ]; then
      echo "floor-one $("$build/mcp23016-perf-pingpong" "$reads" "$core" "$core" | cut -f3) $round"
    fi
    echo "preload-$place $(LD_PRELOAD=$build/libmcp23016-i2cdev.so "${pin[@]}" "$build/mcp23016-perf-i2cdev" "$reads" | cut -f3) $round"
    echo "exec-go-$place $("${pin[@]}" "$build/mcp23016-bench" exec -- "$build/mcp23016-perf-i2cdev-go" $((reads / 2)) | cut -f3) $round"
  }
  local round
  for round in $(seq 1 "$runs"); do
    one_round one "$round"
    one_round any "$round"
  done >"$work/roundtrips.txt"

  # 100 MB from the page cache (exec still needs a server to start), read once before the runs so that it is there for all.
  head -c 100000000 /dev/urandom >"$work/file"
  cat "$work/file" >/dev/null
  for _ in $(seq 1 $((2 * runs))); do
    echo "plain $("$build/mcp23016-perf-file-read" "$work/file" | cut -f2)"
    echo "exec $("$build/mcp23016-bench" exec -- "$build/mcp23016-perf-file-read" "$work/file" | cut -f2)"
  done >"$work/file_reads.txt"
  rm -f "$work/file"
  "$build/mcp23016-bench" ctl quit >/dev/null
  wait "$server" || true

  awk "$awk_functions"'
    FILENAME ~ /roundtrips/ {
      if ($2 > best[$1]) best[$1] = $2
      if ($1 == "floor-one") floor[$3] = $2
      if ($1 == "exec-c-one") served[$3] = $2
    }
    FILENAME ~ /file_reads/ { if (!($1 in fastest) || $2 < fastest[$1]) fastest[$1] = $2 }
    END {
      printf "%-44s %11s %11s\n", "byte-data reads per second (best of runs)", "one core", "any core"
      printf "%-44s %11.0f %11.0f\n", "  C client, preload library", best["preload-one"], best["preload-any"]
      printf "%-44s %11.0f %11.0f\n", "  C client, exec", best["exec-c-one"], best["exec-c-any"]
      printf "%-44s %11.0f %11.0f\n", "  Go client (go-i2c), exec: transactions", 2 * best["exec-go-one"], 2 * best["exec-go-any"]
      printf "%-44s %8.2f us %8.2f us\n", "  round trip, C client through exec", 1e6 / best["exec-c-one"], 1e6 / best["exec-c-any"]
      for (r in floor) if (r in served && served[r] > 0) ratios[++pairs] = floor[r] / served[r]
      x = median(ratios, pairs)
      printf "%-44s %11.0f %11s %6.2f  %-8s %s\n", "  floor on one core; C client, exec, x floor", best["floor-one"], "", x,
             "<= 3.0", verdict(x <= 3.0)
      printf "  (x floor: the median of %d pairs of runs, each the exec run beside its floor run)\n", pairs
      r = fastest["exec"] / fastest["plain"]
      printf "%-44s %9.4f s %9.4f s %6.3f  %-8s %s\n", "100 MB in 4 KiB reads: plain, under exec", fastest["plain"],
             fastest["exec"], r, "<= 1.10", verdict(r <= 1.10)
    }' "$work/roundtrips.txt" "$work/file_reads.txt"
  rm -rf "$work"
  unset MCP23016_SOCKET
}
