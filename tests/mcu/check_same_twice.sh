#!/usr/bin/env bash
# Runs a scenario with an MCU twice and checks that the log, the bus trace and the waveform
# come out the same, byte for byte: the MCU's time is the bench's, and nothing in a run
# depends on the wall clock or on the order of anything but the events.
#   check_same_twice.sh BENCH SCENARIO WORKDIR
set -euo pipefail
bench=$1
scenario=$2
work=$3
mkdir -p "$work"
name=$(basename "$scenario" .scn)
for run in 1 2; do
  status=0
  "$bench" --vcd "$work/$name.$run.vcd" --bus-trace "$work/$name.$run.trace" "$scenario" >"$work/$name.$run.log" || status=$?
  [ "$status" -le 1 ] || { echo "run $run stopped with status $status"; cat "$work/$name.$run.log"; exit 1; }
done
for kind in log trace vcd; do
  if ! cmp "$work/$name.1.$kind" "$work/$name.2.$kind"; then
    echo "the two runs' ${kind} files differ"
    exit 1
  fi
done
[ -s "$work/$name.1.trace" ] || { echo "the MCU made no transaction"; exit 1; }
echo "$scenario: log, bus trace and waveform the same in both runs ($(wc -c <"$work/$name.1.vcd") bytes of waveform)"
