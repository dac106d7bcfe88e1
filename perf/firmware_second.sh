#!/usr/bin/env bash
# The firmware second: perf/firmware/word_flood (both ports written as a word, back to back,
# Wire at 400 kHz) for one simulated second, on the bench beside a chip
# (perf/firmware/word_flood.scn) and on simavr alone against a bare TWI target
# (mcp23016-perf-simavr), five runs of each in turns, so that a slow spell of the machine
# falls on both. Each wall time is the whole process's, from its start to its exit, the
# fastest of the five counting. Prints the rows of scripts/bench's table; the runs' output
# goes to OUT_DIR.
#   perf/firmware_second.sh BUILD_DIR OUT_DIR
set -euo pipefail
build=$1
out=$2
scenario="$build/perf/firmware/word_flood.scn"
firmware="$build/perf/firmware/word_flood.elf"
times="$out/firmware_second.tsv"
: >"$times"

# seconds_since START: the wall time since START, a value of $EPOCHREALTIME.
seconds_since() { awk -v a="$1" -v b="$EPOCHREALTIME" 'BEGIN { printf "%.6f", b - a }'; }

for _ in 1 2 3 4 5; do
  start=$EPOCHREALTIME
  "$build/mcp23016-bench" --quiet "$scenario" >>"$out/firmware_bench.txt"
  printf 'bench\t%s\n' "$(seconds_since "$start")" >>"$times"
  start=$EPOCHREALTIME
  "$build/mcp23016-perf-simavr" "$firmware" >>"$out/firmware_simavr.txt"
  printf 'simavr\t%s\n' "$(seconds_since "$start")" >>"$times"
done
# The transactions each made in its second, from one more run of the bench with a bus trace.
"$build/mcp23016-bench" --quiet --bus-trace "$out/firmware_bench.trace" "$scenario" >/dev/null
bench_transactions=$(grep -c '^Start$' "$out/firmware_bench.trace" || true)
simavr_transactions=$(awk -F'[:,]' '/^transactions/ { n = $2 } END { print n + 0 }' "$out/firmware_simavr.txt")

awk -F'\t' -v bt="$bench_transactions" -v st="$simavr_transactions" '
  { if (!($1 in wall) || $2 < wall[$1]) wall[$1] = $2 }
  function verdict(ok) { return ok ? "ok" : "MISSED" }
  END {
    r = wall["bench"] / wall["simavr"]
    printf "%-34s %9.4f s %9.4f s %8.3f  %-10s %s\n", "  wall, bench / simavr alone", wall["bench"], wall["simavr"], r,
           "<= 1.25", verdict(r <= 1.25)
    printf "%-34s %9.4f s %31s  %-10s %s\n", "  bench against real time", wall["bench"], "", "< 1 s",
           verdict(wall["bench"] < 1)
    printf "%-34s %11d %11d\n", "  transactions in the second", bt, st
  }' "$times"
