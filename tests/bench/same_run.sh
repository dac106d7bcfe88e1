#!/usr/bin/env bash
# Two scenarios that make one run: the same waveform, popup and bus trace, byte for byte;
# with "log", the same log once the lines and rounds that messages name are left out, since
# the two files number their lines apart; with "shorter", A has fewer steps than B.
#   same_run.sh BENCH SCENARIO_A SCENARIO_B WORKDIR [log|shorter]
set -euo pipefail
# shellcheck source=same_outputs.sh
source "$(dirname "$0")/same_outputs.sh"
bench=$1
a=$2
b=$3
work=$4
compare_logs=${5:-}
mkdir -p "$work"

# Lines that hold a step, comments and blank lines left out.
steps() { grep -Evc '^[[:space:]]*(#|$)' "$1"; }
if [ "$compare_logs" = shorter ]; then
  [ "$(steps "$a")" -lt "$(steps "$b")" ] || { echo "$a has $(steps "$a") steps, $b $(steps "$b")"; exit 1; }
fi

run_with_outputs "$bench" "$work/a" "$a"
run_with_outputs "$bench" "$work/b" "$b"
same_outputs "$work/a" "$work/b" "of $a differs from that of $b:"

if [ "$compare_logs" = log ]; then
  # "ok    line 9 (round 2 of 3): ..." and "FILE:9 (round 2 of 3): ..." without the place.
  for side in a b; do
    sed -E -e 's/ok    line [0-9]+( \([^)]*\))?: /ok    line #: /' -e 's/[^ ]+\.scn:[0-9]+( \([^)]*\))?: /#: /' \
      "$work/$side.log" > "$work/$side.placeless.log"
  done
  if ! diff "$work/a.placeless.log" "$work/b.placeless.log"; then
    echo "the logs of $a and $b differ but for the places they name"
    exit 1
  fi
fi
[ -s "$work/a.vcd" ] || { echo "no waveform written"; exit 1; }
case $compare_logs in
  log) echo "$a and $b: the same waveform, popup, bus trace and log" ;;
  shorter) echo "$a ($(steps "$a") steps) and $b ($(steps "$b")): the same waveform, popup and bus trace" ;;
  *) echo "$a and $b: the same waveform, popup and bus trace" ;;
esac
