#!/usr/bin/env bash
# Runs a scenario of several MCUs twice, their turns inside one kernel event as the bench
# runs them and then each turn an event of its own (MCP23016_MCU_EVERY_EVENT), and checks that
# both runs pass and that the log, the bus trace and the waveform are the same, byte for byte;
# and that each MCU named after the workdir made transactions on the bus. The waveform has no
# size limit, with which no MCU would run ahead of another (McuTurns). Both runs end with
# status 0, or with $EXPECTED_STATUS where that is set.
#   check_every_event.sh BENCH SCENARIO WORKDIR MASTER...
set -euo pipefail
bench=$1
scenario=$2
work=$3
shift 3
mkdir -p "$work"
name=$(basename "$scenario" .scn)
for run in turns every_event; do
  status=0
  if [ "$run" = every_event ]; then
    MCP23016_MCU_EVERY_EVENT=1 "$bench" --vcd-limit 0 --vcd "$work/$name.$run.vcd" --bus-trace "$work/$name.$run.trace" "$scenario" \
      >"$work/$name.$run.log" || status=$?
  else
    env -u MCP23016_MCU_EVERY_EVENT "$bench" --vcd-limit 0 --vcd "$work/$name.$run.vcd" --bus-trace "$work/$name.$run.trace" \
      "$scenario" >"$work/$name.$run.log" || status=$?
  fi
  [ "$status" -eq "${EXPECTED_STATUS:-0}" ] || { echo "the run with $run stopped with status $status"; cat "$work/$name.$run.log"; exit 1; }
done
for kind in log trace vcd; do
  if ! cmp "$work/$name.turns.$kind" "$work/$name.every_event.$kind"; then
    echo "the two runs' ${kind} files differ"
    diff "$work/$name.turns.$kind" "$work/$name.every_event.$kind" | head -20
    exit 1
  fi
done
for master in "$@"; do
  grep -q "  $master  *i2c U1 write" "$work/$name.turns.log" || { echo "$master made no transaction"; exit 1; }
done
echo "$scenario: log, bus trace and waveform the same with the turns in one event and each an event of its own"
