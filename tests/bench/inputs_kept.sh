#!/usr/bin/env bash
# No file that the bench reads is ever emptied, and no output that was there is emptied by a
# run that fails before it writes:
#   - an output that is the model library or an MCU's firmware, however spelled, is refused
#     with status 2 and a line naming both, the file as it was;
#   - a scenario that fails its check, a model library that does not load, and a chip that
#     cannot be placed leave every output that was there as it was, and make none that was not
#     (but the JUnit report, which says why the file did not run, where the library loaded);
#   - a run that writes empties what was there first.
#   inputs_kept.sh BENCH FAKE_MODEL WORK_DIR WITH_MCU(0|1)
set -uo pipefail
here=$(cd "$(dirname "$0")" && pwd)
bench=$1
fake_model=$2
work=$3
with_mcu=$4
rm -rf "$work"
mkdir -p "$work"
cd "$work" || exit 1
failures=0
fail() {
  echo "FAIL: $*"
  failures=$((failures + 1))
}

# A run that must be refused or fail before it writes: its status, a line on standard error,
# and each named file as it was before.
expect_kept() {
  local name=$1 want_status=$2 message=$3
  shift 3
  local status=0 kind
  for kind in vcd popup bus-trace junit; do cp "old.$kind.orig" "old.$kind"; done
  "$bench" "$@" >out.txt 2>err.txt || status=$?
  [ "$status" = "$want_status" ] || fail "$name: exit status $status, expected $want_status ($(cat err.txt))"
  grep -qF -- "$message" err.txt || fail "$name: standard error does not say \"$message\": $(cat err.txt)"
}
same() {
  cmp -s "$1" "$2" || fail "$3: $1 was changed"
}

printf 'chip U1 address 0x20\nwait 1ms\nexpect INT high\n' >good.scn
printf 'chip U1 address 0x20\nwait 20\n' >bad.scn
cp "$fake_model" model.so
cp model.so model.so.orig
for kind in vcd popup bus-trace junit; do printf 'the old %s\n' "$kind" >"old.$kind.orig"; done
outputs=(--vcd old.vcd --popup old.popup --bus-trace old.bus-trace --junit old.junit)
kept() {
  local kind
  for kind in vcd popup bus-trace; do same "old.$kind" "old.$kind.orig" "$1"; done
}

# The model library as an output, named another way than --model names it.
expect_kept "waveform is the model library" 2 \
  "the waveform file ./model.so is the model library $work/model.so itself; nothing was run" \
  --model "$work/model.so" --vcd ./model.so good.scn
same model.so model.so.orig "waveform is the model library"

# A scenario that fails its check.
expect_kept "a scenario that fails its check" 2 "bad.scn:2:6: expected how long to wait" "${outputs[@]}" bad.scn
kept "a scenario that fails its check"
# A model library that does not load.
expect_kept "a model library that does not load" 4 "cannot load the model library" \
  --model "$work/no_such_model.so" "${outputs[@]}" good.scn
kept "a model library that does not load"
same old.junit old.junit.orig "a model library that does not load"
# A chip that cannot be placed: the model asks for a pin the part lacks.
expect_kept "a chip that cannot be placed" 4 "the chip asked for pin" --model "$work/model.so" "${outputs[@]}" \
  "$here/scenarios/fake_missing_pin.scn"
kept "a chip that cannot be placed"
# None of these made an output that was not there.
expect_kept "new outputs of a failed check" 2 "expected how long to wait" --vcd new.vcd --popup new.popup \
  --bus-trace new.bus-trace bad.scn
for kind in vcd popup bus-trace; do [ ! -e "new.$kind" ] || fail "a failed check made new.$kind"; done

# A run that writes its outputs replaces what was there, whole.
for kind in vcd popup bus-trace junit; do cp "old.$kind.orig" "old.$kind"; done
status=0
"$bench" "${outputs[@]}" good.scn >out.txt 2>err.txt || status=$?
[ "$status" = 0 ] || fail "a good run: exit status $status ($(cat err.txt))"
head -1 old.vcd | grep -q '^\$date\|^\$timescale\|^\$version\|^\$comment' || fail "the waveform does not start as a VCD: $(head -c 80 old.vcd)"
grep -q "the old" old.vcd old.popup old.junit && fail "an output still holds what was there before the run"
[ ! -s old.bus-trace ] || fail "the bus trace of a run without transactions is not empty: $(cat old.bus-trace)"

if [ "$with_mcu" = 1 ]; then
  # Firmware as Intel HEX: a jump to itself.
  printf ':020000000C945E\n:00000001FF\n' >counter.hex
  cp counter.hex counter.hex.orig
  mkdir -p sub
  printf 'mcu M1 atmega328p ../counter.hex\nchip U1 address 0x20\nwait 1ms\n' >sub/board.scn
  for option in --vcd --popup --bus-trace --junit; do
    expect_kept "$option is the firmware" 2 \
      "file counter.hex is the firmware of M1 sub/../counter.hex itself; nothing was run" \
      "$option" counter.hex sub/board.scn
    same counter.hex counter.hex.orig "$option is the firmware"
  done
  # With several scenarios, the report is not the firmware of a later one either.
  expect_kept "the report is the firmware of a later scenario" 2 \
    "the JUnit report file counter.hex is the firmware of M1 sub/../counter.hex itself; nothing more is run" \
    --junit counter.hex good.scn sub/board.scn
  same counter.hex counter.hex.orig "the report is the firmware of a later scenario"
fi

[ "$failures" = 0 ] || exit 1
echo "inputs and outputs kept"
