#!/usr/bin/env bash
# Reads a scenario's waveform with sigrok-cli, as PulseView would:
# - its i2c decoder on the bus wires SCL and SDA must find every start, repeated start,
#   address, data byte, ACK/NACK and stop that the bench's master made, in order, as the
#   bench itself records them with --bus-trace;
# - every port pin must show the same opening level and the same number of changes as in
#   the bench's own file.
#   check_sigrok.sh BENCH SCENARIO WORKDIR
set -euo pipefail
bench=$1
scenario=$2
work=$3
mkdir -p "$work"
name=$(basename "$scenario" .scn)
vcd="$work/$name.vcd"
trace="$work/$name.trace"
# 1 ps per tick in the file; a thousand of them a sample make 1 GHz, enough for every bus speed.
input="vcd:downsample=1000"

status=0
"$bench" --quiet --vcd "$vcd" --bus-trace "$trace" "$scenario" >"$work/$name.log" || status=$?
[ "$status" -le 1 ] || { echo "the bench stopped with status $status"; cat "$work/$name.log"; exit 1; }
# A scenario with i2c steps must have put something on the bus; one without, nothing.
if grep -Eq '^[[:space:]]*(at [^#]*)?i2c [^s#]' "$scenario"; then
  [ -s "$trace" ] || { echo "$scenario made no transaction on the bus"; exit 1; }
fi

sigrok-cli -I "$input" -i "$vcd" -P i2c:scl=SCL:sda=SDA \
    -A i2c=start:repeat-start:stop:ack:nack:address-read:address-write:data-read:data-write \
    2>"$work/$name.sigrok.err" | sed 's/^i2c-1: //' | grep -vx -e Read -e Write >"$work/$name.decoded" || true
if ! diff -u "$trace" "$work/$name.decoded" >"$work/$name.diff"; then
  echo "sigrok's i2c decoder read other transactions than the bench made:"
  head -40 "$work/$name.diff"
  cat "$work/$name.sigrok.err"
  exit 1
fi

# Per 1-bit wire, in the order declared (sigrok keeps it, and the names of two chips' pins
# repeat): "index name opening-level changes", z and x read as 0, as sigrok reads them.
levels() {
  awk '
    $1 == "$var" && $3 == 1 { names[n++] = $5; code[$4] = n - 1; next }
    /^\$/ { next }
    {
      for (i = 1; i <= NF; i++) {
        t = $i
        if (t ~ /^#/) continue
        v = substr(t, 1, 1); c = substr(t, 2)
        if (!(c in code)) continue
        k = code[c]; v = (v == "1") ? 1 : 0
        if (!(k in level)) { level[k] = v; first[k] = v }
        else if (level[k] != v) { level[k] = v; changes[k]++ }
      }
    }
    END { for (k = 0; k < n; k++) if (names[k] ~ /^GP[01]\./) print k, names[k], first[k], changes[k] + 0 }
  ' "$1"
}
events=$(grep -c . "$trace" || true)
wires=$(grep -c '^\$var wire 1 ' "$vcd" || true)
if [ "$wires" -gt 94 ]; then
  # sigrok-cli 0.7 writes a VCD of at most 94 channels, and its channel selection mixes up
  # the channels of a VCD input: with three chips or more, the pins go unchecked.
  echo "$scenario: sigrok decoded $events bus events alike; $wires wires are more than sigrok's VCD output takes, port pins not compared"
  exit 0
fi
if ! sigrok-cli -I "$input" -i "$vcd" -O vcd >"$work/$name.sigrok.vcd" 2>>"$work/$name.sigrok.err"; then
  echo "sigrok-cli could not write the samples it read back out:"
  cat "$work/$name.sigrok.err"
  exit 1
fi
levels "$vcd" >"$work/$name.pins"
levels "$work/$name.sigrok.vcd" >"$work/$name.sigrok.pins"
[ -s "$work/$name.pins" ] || { echo "no port pins in $vcd"; exit 1; }
if ! diff -u "$work/$name.pins" "$work/$name.sigrok.pins"; then
  echo "sigrok read the port pins otherwise"
  exit 1
fi
echo "$scenario: sigrok decoded $events bus events alike; $(wc -l < "$work/$name.pins") port pins read alike"
