#!/usr/bin/env bash
# 300,000 "at" steps at one instant: every one runs and counts, and in time that grows with
# their number (the test's time limit is some fifty times what that takes; steps that each
# cost in proportion to those before them would take minutes).
#   many_at_steps.sh BENCH WORK_DIR
set -euo pipefail
bench=$1
work=$2
mkdir -p "$work"
scenario=$work/many_at_steps.scn
awk 'BEGIN {
  print "chip U1 address 0x20"
  for (i = 0; i < 150000; i++) print "at 1ms expect INT high"
  for (i = 0; i < 150000; i++) print "at 1ms note at one instant"
  print "wait 2ms"
}' >"$scenario"
status=0
"$bench" "$scenario" 2>&1 | awk '
  /bench  note: at one instant$/ { notes++ }
  /bench  ok    line [0-9]+: INT high$/ { checks++ }
  /^summary: / { summary = $0 }
  END { print notes + 0, checks + 0; print summary }' >"$work/counts.txt" || status=$?
[ "$status" -eq 0 ] || { echo "exit status $status" >&2; exit 1; }
expected=$'150000 150000\nsummary: 150000 expectations, 150000 passed, 0 failed; run ended at 2 ms'
[ "$(cat "$work/counts.txt")" = "$expected" ] || { echo "found: $(cat "$work/counts.txt")" >&2; exit 1; }
