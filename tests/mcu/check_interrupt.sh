#!/usr/bin/env bash
# SIGINT stops a run whose only events are an MCU's (firmware spinning in a loop, nothing else
# on the board) at its instant, as it stops any run: status 5 and the log's line, promptly.
#   check_interrupt.sh BENCH FIRMWARE WORKDIR
set -euo pipefail
bench=$1
firmware=$2
work=$3
mkdir -p "$work"
cp "$firmware" "$work/spin.elf"
printf 'mcu M1 atmega328p spin.elf\nrun 100000s\n' >"$work/spin.scn"
"$bench" --quiet "$work/spin.scn" >"$work/spin.log" 2>&1 &
pid=$!
sleep 1
kill -INT "$pid"
# The bench looks at signals every few milliseconds of its work; ten seconds is far more.
for _ in $(seq 100); do
  kill -0 "$pid" 2>/dev/null || break
  sleep 0.1
done
if kill -0 "$pid" 2>/dev/null; then
  kill -KILL "$pid"
  echo "the bench did not stop within 10 s of SIGINT"
  exit 1
fi
status=0
wait "$pid" || status=$?
[ "$status" -eq 5 ] || { echo "status $status, expected 5"; cat "$work/spin.log"; exit 1; }
grep -q "interrupted by SIGINT at .*: the run stops here" "$work/spin.log" || { cat "$work/spin.log"; exit 1; }
echo "stopped: $(grep -o 'interrupted by SIGINT at [^:]*' "$work/spin.log")"
