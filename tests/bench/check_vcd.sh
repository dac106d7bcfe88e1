#!/usr/bin/env bash
# Reads a VCD file written by the bench with gtkwave's own tools: vcd2fst must convert it
# without a word, and fst2vcd's rendering of the result must hold the same signals and the
# same value changes at the same times as the original.
#   check_vcd.sh FILE.vcd WORKDIR
set -euo pipefail
vcd=$1
work=$2
mkdir -p "$work"
fst="$work/$(basename "$vcd" .vcd).fst"
rm -f "$fst"

messages=$(vcd2fst "$vcd" "$fst" 2>&1) || { echo "vcd2fst failed: $messages"; exit 1; }
if [ -n "$messages" ]; then
  echo "vcd2fst complained: $messages"
  exit 1
fi
[ -s "$fst" ] || { echo "vcd2fst wrote no FST file"; exit 1; }

# One line per value change: "time scope.name value", in the order within each time sorted.
normalise() {
  awk '
    $1 == "$scope" { scope = $3 }
    $1 == "$var" { name[$4] = scope "." $5; signals++ }
    /^#/ { time = substr($1, 2); next }
    /^\$/ { next }
    /^b/ { print time, name[$2], substr($1, 2); next }
    /^[01xzXZ]/ { print time, name[substr($1, 2)], tolower(substr($1, 1, 1)) }
    END { print "signals", signals }
  ' "$1" | sort
}

normalise "$vcd" > "$work/original.txt"
fst2vcd "$fst" 2>/dev/null > "$work/roundtrip.vcd"
normalise "$work/roundtrip.vcd" > "$work/roundtrip.txt"
if ! diff -q "$work/original.txt" "$work/roundtrip.txt" >/dev/null; then
  echo "the waveform read back differs from the one written:"
  diff "$work/original.txt" "$work/roundtrip.txt" | head -20
  exit 1
fi
changes=$(wc -l < "$work/original.txt")
echo "$vcd: read back by vcd2fst and fst2vcd, $changes value lines alike"
