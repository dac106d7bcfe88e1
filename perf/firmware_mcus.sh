#!/usr/bin/env bash
# MCUs on one board: one simulated second of perf/firmware/word_flood on 1, 2 and 4 MCUs
# sharing the bus to one chip (perf/firmware/word_flood.scn, word_flood_2.scn,
# word_flood_4.scn), in rounds of one run each, MCP23016_BENCH_PAIRS rounds (15 by default).
# Each wall time is the whole process's; a round's ratio is its run's wall time over its
# 1-MCU run's, and each row gives the medians. N MCUs should cost about N times one: the
# targets are 2.3 for two and 4.6 for four. Prints the rows of scripts/bench's table.
#   perf/firmware_mcus.sh BUILD_DIR OUT_DIR
set -euo pipefail
# shellcheck source=../scripts/lib/awk_functions.sh
source "$(dirname "$0")/../scripts/lib/awk_functions.sh"
build=$1
out=$2
rounds=${MCP23016_BENCH_PAIRS:-15}
times="$out/firmware_mcus.tsv"
: >"$times"

# seconds_since START: the wall time since START, a value of $EPOCHREALTIME.
seconds_since() { awk -v a="$1" -v b="$EPOCHREALTIME" 'BEGIN { printf "%.6f", b - a }'; }

for ((round = 1; round <= rounds; round++)); do
  for mcus in 1 2 4; do
    scenario="$build/perf/firmware/word_flood.scn"
    [ "$mcus" = 1 ] || scenario="$build/perf/firmware/word_flood_$mcus.scn"
    start=$EPOCHREALTIME
    "$build/mcp23016-bench" --quiet "$scenario" >>"$out/firmware_mcus.txt"
    printf '%d\t%d\t%s\n' "$round" "$mcus" "$(seconds_since "$start")" >>"$times"
  done
done

awk -F'\t' "$awk_functions"'
  { wall[$2, $1] = $3; if ($1 > rounds) rounds = $1 }
  function row(mcus, target,    i, w, r, m) {
    for (i = 1; i <= rounds; i++) { w[i] = wall[mcus, i]; r[i] = wall[mcus, i] / wall[1, i] }
    m = median(r, rounds)
    printf "%-34s %9.4f s %11s %8.3f", "  " mcus (mcus == 1 ? " MCU" : " MCUs"), median(w, rounds), "", m
    if (target != "") printf "  %-10s %s", "<= " target, verdict(m <= target + 0)
    printf "\n"
  }
  END {
    row(1, "")
    row(2, "2.30")
    row(4, "4.60")
  }' "$times"
