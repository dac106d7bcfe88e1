#!/usr/bin/env bash
# Runs the bench on a scenario and checks its exit status and that each pattern (an extended
# regular expression, backreferences allowed) matches a whole line of its log.
#   check_log.sh BENCH SCENARIO STATUS WORKDIR PATTERN...
set -uo pipefail
bench=$1
scenario=$2
expected=$3
work=$4
shift 4
mkdir -p "$work"
log="$work/$(basename "$scenario" .scn).log"
"$bench" "$scenario" >"$log" 2>&1
status=$?
failed=0
if [ "$status" -ne "$expected" ]; then
  echo "exit status $status, expected $expected"
  failed=1
fi
for pattern in "$@"; do
  if ! grep -Eqx -- "$pattern" "$log"; then
    echo "no line of the log matches: $pattern"
    failed=1
  fi
done
if [ "$failed" -ne 0 ]; then
  cat "$log"
  exit 1
fi
echo "$# lines found in $log"
