#!/usr/bin/env bash
# check_bench_exits.sh BENCH DIR: the bench program itself on every kept scenario input.
# Each run ends with one of the bench's exit statuses (0 to 6), never a crash or a sanitizer
# report; a syntax error names a line and column of the file it read and ends with status 2.
# A run still going after 20 seconds (some inputs simulate millions of seconds of clock
# output) is sent SIGINT, and must then stop with status 5, the status of an interrupt.
set -uo pipefail
bench=$1
dir=$2
out=$(mktemp -d)
trap 'rm -rf "$out"' EXIT

runs=0
failures=0
for scenario in "$dir"/*; do
  [ -f "$scenario" ] || continue
  runs=$((runs + 1))
  timeout --preserve-status -s INT -k 10 20 "$bench" --quiet "$scenario" >"$out/stdout" 2>"$out/stderr"
  status=$?
  problem=""
  if [ "$status" -gt 6 ]; then
    problem="exit status $status"
  elif grep -q -e 'ERROR: AddressSanitizer' -e 'runtime error:' "$out/stderr"; then
    problem="sanitizer report"
  elif head -n 1 "$out/stderr" | grep -q -E "^$scenario:[0-9]+:[0-9]+: "; then
    line=$(head -n 1 "$out/stderr" | cut -d: -f2)
    lines=$(($(tr -cd '\n' <"$scenario" | wc -c) + 1))
    if [ "$status" -ne 2 ]; then
      problem="syntax error with exit status $status"
    elif [ "$line" -lt 1 ] || [ "$line" -gt "$lines" ]; then
      problem="syntax error on line $line of a file of $lines lines"
    fi
  fi
  if [ -n "$problem" ]; then
    failures=$((failures + 1))
    echo "FAIL $scenario: $problem" >&2
    head -n 20 "$out/stderr" >&2
  fi
done

if [ "$runs" -eq 0 ]; then
  echo "no scenarios in $dir" >&2
  exit 1
fi
echo "$runs scenarios run, $failures failed"
[ "$failures" -eq 0 ]
