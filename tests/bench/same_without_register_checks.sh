#!/usr/bin/env bash
# expect register changes nothing that the run shows: the scenario with its register checks
# and the same scenario with them taken out (their lines left as comments, so that every
# other line keeps its number) give the same waveform, popup and bus trace, and the same log
# but for the checks' own lines and the summary.
#   same_without_register_checks.sh BENCH SCENARIO WORKDIR
set -euo pipefail
# shellcheck source=same_outputs.sh
source "$(dirname "$0")/same_outputs.sh"
bench=$1
scenario=$2
work=$3
mkdir -p "$work"
with="$work/with"
without="$work/without"
checks=$(grep -Ec '^[[:space:]]*(at [^#]*)?expect register' "$scenario" || true)
[ "$checks" -gt 0 ] || { echo "$scenario has no register check to take out"; exit 1; }
sed -E 's/^[[:space:]]*(at [^#]*)?expect register.*/# register check taken out/' "$scenario" > "$without.scn"

run_with_outputs "$bench" "$with" "$scenario"
run_with_outputs "$bench" "$without" "$without.scn"
same_outputs "$with" "$without" "differs with the register checks in:"

grep -Ev '  bench  ok    line [0-9]+: register |^summary: ' "$with.log" > "$with.rest.log"
grep -Ev '^summary: ' "$without.log" > "$without.rest.log"
if ! diff "$with.rest.log" "$without.rest.log"; then
  echo "the log differs with the register checks in"
  exit 1
fi
passed=$(grep -Ec '  bench  ok    line [0-9]+: register ' "$with.log" || true)
[ "$passed" -eq "$checks" ] || { echo "$checks register checks, $passed passed"; exit 1; }
echo "$scenario: $checks register checks changed nothing in the waveform, popup, bus trace or log"
