#!/usr/bin/env bash
# Prints the torture second of perf/torture.scn for CHIPS chips (1 to 8) on one bus: each chip
# has its own clock output at 1 MHz, samples at the fast rate from 250 us on and is written by
# its own transactions, the master going round the chips. The bus carries about as many
# transactions in the second as with one chip, so the clocks' edges grow with the chips and
# the writes are shared among them.
#
#   perf/torture_chips.sh CHIPS > torture_CHIPS.scn
set -euo pipefail
chips=${1:-}
case "$chips" in
  [1-8]) ;;
  *) echo "usage: perf/torture_chips.sh CHIPS (1 to 8)" >&2; exit 2 ;;
esac
awk -v chips="$chips" 'BEGIN {
  transactions = 10498  # with one chip: two set-up writes and 10496 writes of OLAT0
  for (c = 1; c <= chips; c++)
    printf "chip U%d address 0x%02X start 250us GENERATE_TPCLKOUT=1 CLOCK=1e6\n", c, 31 + c
  print "i2c speed 400kHz"
  for (c = 1; c <= chips; c++) {
    printf "i2c U%d write 0x0A 0x01\n", c
    printf "i2c U%d write 0x06 0x00 0x00\n", c
  }
  # Each further chip'"'"'s IODIR write is a byte longer than an OLAT0 write: one write fewer
  # for each keeps the whole within the second.
  writes = transactions - 2 * chips - (chips - 1)
  for (i = 0; i < writes; i++) {
    c = i % chips + 1
    n = int(i / chips)
    printf "i2c U%d write 0x02 0x%02X\n", c, n % 256
    last[c] = n % 256
  }
  # With one chip its pins go without its name.
  for (c = 1; c <= chips; c++) printf "expect %sGP0 0x%02X\n", prefix(c), last[c]
  print "run 1s"
  for (c = 1; c <= chips; c++) printf "expect %sTP period 1us\n", prefix(c)
}
function prefix(c) {
  return chips == 1 ? "" : "U" c "."
}'
