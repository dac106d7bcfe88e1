#!/usr/bin/env bash
# Runs a scenario of firmware/serial_pace.c and checks its counts against the frame: twenty
# characters sent back to back take twenty frames and the few cycles of the code around them
# (at most 40); twenty taken are nineteen frames apart, give or take the cycles of the loop
# that reads them (8).
#   check_serial_pace.sh BENCH SCENARIO FRAME_CYCLES WORKDIR
set -uo pipefail
bench=$1
scenario=$2
frame=$3
work=$4
mkdir -p "$work"
log="$work/$(basename "$scenario" .scn).log"
if ! "$bench" "$scenario" >"$log" 2>&1; then
  echo "the run failed"
  cat "$log"
  exit 1
fi
tx=$(sed -n 's/.*serial: tx 20 in \([0-9]*\)$/\1/p' "$log")
rx=$(sed -n 's/.*serial: rx 20 in \([0-9]*\)$/\1/p' "$log")
if [ -z "$tx" ] || [ -z "$rx" ]; then
  echo "no counts in the log"
  cat "$log"
  exit 1
fi
failed=0
if [ "$tx" -lt $((20 * frame)) ] || [ "$tx" -gt $((20 * frame + 40)) ]; then
  echo "sent: 20 characters in $tx cycles, expected 20 frames of $frame cycles ($((20 * frame))) and at most 40 more"
  failed=1
fi
if [ "$rx" -lt $((19 * frame - 8)) ] || [ "$rx" -gt $((19 * frame + 8)) ]; then
  echo "received: 20 characters in $rx cycles, expected 19 frames of $frame cycles ($((19 * frame))) within 8"
  failed=1
fi
[ "$failed" -eq 0 ] || exit 1
echo "frame of $frame cycles: sent in $tx, received in $rx"
