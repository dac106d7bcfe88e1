#!/usr/bin/env bash
# The sketch bus_clock makes the same transaction at Wire.setClock(100000) and at (400000):
# in the bench's waveform SCL's bit time at the first clock must be four times that at the
# second, within 5%. The bit time of a transaction is the shortest time between two rising
# edges of SCL in it (the time between two bits of a byte); the time from a byte's
# acknowledge to the next byte also holds the chip's HOLD and Wire's interrupt routine, the
# same at both clocks, so the whole transaction shrinks by less; it is printed beside.
#   check_bus_clock.sh BENCH SCENARIO WORKDIR
set -euo pipefail
bench=$1
scenario=$2
work=$3
mkdir -p "$work"
vcd="$work/bus_clock.vcd"
"$bench" --quiet --vcd "$vcd" "$scenario" >"$work/bus_clock.log" ||
  { echo "the bench stopped with status $?"; cat "$work/bus_clock.log"; exit 1; }

# SCL's identifier in the file, then its rising edges grouped into transactions: a quiet
# SCL for 100 us or more parts two of them. Times are in picoseconds ($timescale 1 ps).
awk '
  $1 == "$var" && $5 == "SCL" && scl == "" { scl = $4 }
  /^#/ { t = substr($1, 2) + 0; next }
  scl != "" && $0 == "1" scl && started {
    if (count > 0 && t - last >= 100000000) report()
    if (count > 0 && (shortest == 0 || t - last < shortest)) shortest = t - last
    if (count == 0) first = t
    last = t; count++
  }
  /^\$enddefinitions/ { started = 1 }
  function report() {
    if (count >= 9) printf "%d %d %d\n", count, shortest, last - first
    count = 0; shortest = 0
  }
  END { report() }
' "$vcd" >"$work/transactions"

if [ "$(wc -l <"$work/transactions")" -ne 2 ]; then
  echo "expected two transactions on SCL, found:"; cat "$work/transactions"; exit 1
fi
awk '
  { edges[NR] = $1; bit[NR] = $2; span[NR] = $3 }
  END {
    for (i = 1; i <= 2; i++)
      printf "transaction %d: %d rising edges of SCL, bit time %.3f us, first to last edge %.3f us\n",
             i, edges[i], bit[i] / 1e6, span[i] / 1e6
    ratio = bit[1] / bit[2]
    printf "bit time at 100 kHz / at 400 kHz: %.4f (4 within 5%%); whole transactions: %.4f\n", ratio, span[1] / span[2]
    if (edges[1] != edges[2]) { print "the two transactions differ in length"; exit 1 }
    if (bit[1] < 9.5e6 || bit[1] > 10.5e6) { print "the bit time at 100 kHz is not 10 us within 5%"; exit 1 }
    if (ratio < 3.8 || ratio > 4.2) exit 1
  }' "$work/transactions"
