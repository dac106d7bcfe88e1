#!/usr/bin/env bash
# One test of a served board with an MCU on it: the firmware runs with the board's time,
# ctl drives its pins and serial port, ctl follow streams the log, and Debian's i2c-tools
# share the bus with the firmware through the preload library.
#
#   served_mcu_case.sh CASE   with BENCH, PRELOAD, FIRMWARE (build/examples/firmware) and
#                             MCU_FIRMWARE (build/tests/mcu) in the environment; a case
#                             name ending in _wall serves in wall-clock time, else stepped
set -euo pipefail
case_name=$1
: "${BENCH:?}" "${PRELOAD:?}" "${FIRMWARE:?}" "${MCU_FIRMWARE:?}"

# shellcheck source=case_server.sh
source "$(dirname "$0")/case_server.sh"

preload=$PRELOAD
runtime=$(ldd "$PRELOAD" | awk '/libasan|libubsan/ { print $3 }' | tr '\n' ' ')
if [ -n "$runtime" ]; then
  preload="$runtime $PRELOAD"
  export ASAN_OPTIONS=detect_leaks=0:abort_on_error=1
fi
with_device() { LD_PRELOAD=$preload "$@"; }

timing=--stepped
case $case_name in *_wall) timing= ;; esac

start_server() {  # BOARD [ARGS...]
  local board=$1
  shift
  "$BENCH" serve "$board" $timing --vcd "$work/wave.vcd" "$@" >"$work/server.log" 2>&1 &
  server_pid=$!
  await_server
}

# end_server [STATUS]: stops the server, which must end with STATUS (0 unless told).
end_server() {
  local status=0
  stop_server || status=$?
  expect_equal "the server's exit status" "$status" "${1:-0}"
}

expect_equal() {  # WHAT FOUND EXPECTED
  [ "$2" = "$3" ] || fail "$1: found '$2', expected '$3'"
}

# ctl_expect STATUS TEXT STEP...: the step's exit status, and TEXT in what it printed.
ctl_expect() {
  local want=$1 text=$2 status=0
  shift 2
  ctl "$@" >"$work/ctl.txt" 2>&1 || status=$?
  expect_equal "ctl $*: exit status" "$status" "$want"
  grep -qF -- "$text" "$work/ctl.txt" || fail "ctl $*: no \"$text\" in: $(cat "$work/ctl.txt")"
}

# start_follower FILE: ctl follow into FILE in the background, back once it follows.
start_follower() {
  "$BENCH" ctl follow >"$1" 2>"$1.err" &
  follower_pid=$!
  other_pids+=("$follower_pid")
  for i in $(seq 1 100); do
    ctl note "follow mark $i" >/dev/null
    grep -q "note: follow mark" "$1" && return 0
    sleep 0.05
  done
  fail "ctl follow shows no note: $(cat "$1" "$1.err")"
}

# await_exit PID: the process ends by itself within 10 s; its status.
await_exit() {
  for _ in $(seq 1 200); do
    kill -0 "$1" 2>/dev/null || break
    sleep 0.05
  done
  kill -0 "$1" 2>/dev/null && fail "process $1 did not end"
  local status=0
  wait "$1" || status=$?
  return "$status"
}

case $case_name in
button|button_wall)
  # The sketch button_interrupt: a button that ctl presses on the chip, INT to the MCU's D2,
  # the sketch's answer on its serial port, and its LED over Wire.
  start_server "$FIRMWARE/served_button.scn"
  start_follower "$work/follow.txt"
  ctl_expect 0 'ok    ctl: a serial line of M1 containing "ready" within 1 s' wait serial M1 '"ready"' within 1s
  ctl_expect 0 "ok    ctl: M1.D2 high" expect M1.D2 high
  ctl_expect 0 "set U1.GP0.0 low" set U1.GP0.0 low
  ctl_expect 0 'ok    ctl: a serial line of M1 containing "INT 1: GP0 0xFE pressed"' \
    wait serial M1 '"INT 1: GP0 0xFE pressed"' within 2s
  ctl_expect 0 "ok    ctl: GP1.0 high" expect U1.GP1.0 high
  # The LED's latch, as the sketch wrote it, read by a Linux program on the same bus.
  expect_equal "OLAT1 read through the preload library" "$(with_device i2cget -y 1 0x20 0x03)" "0x01"
  # The read acknowledged the change: INT goes high at the next sampling, and the net with it.
  ctl_expect 0 "ok    ctl: INT high within 100 ms, held after" wait until U1.INT high within 100ms
  ctl_expect 0 "ok    ctl: M1.D2 high" expect M1.D2 high
  # The release: INT falls for a sampling period, which a ctl step in wall-clock time may
  # come too late to see; the serial line and the LED stay.
  ctl_expect 0 "set U1.GP0.0 high" set U1.GP0.0 high
  ctl_expect 0 'containing "INT 2: GP0 0xFF released"' wait serial M1 '"INT 2: GP0 0xFF released"' within 2s
  ctl_expect 0 "ok    ctl: GP1.0 low within 1 s, held after" wait until U1.GP1.0 low within 1s
  ctl_expect 0 "ok    ctl: M1.D2 high within 1 s, held after" wait until M1.D2 high within 1s
  # expect serial keeps its own mark: the lines that the waits passed are still there.
  ctl_expect 0 'ok    ctl: a serial line of M1 containing "pressed"' expect serial M1 '"pressed"'
  ctl_expect 1 'FAIL  ctl: expected a serial line of M1 containing "pressed", found none since the last match' \
    expect serial M1 '"pressed"'
  ctl_expect 1 'FAIL  ctl: expected a serial line of M1 containing "never" within 20 ms, found none by' \
    wait serial M1 '"never"' within 20ms
  ctl_expect 1 "FAIL  ctl: expected M1.D2 low within 20 ms, found high at the limit" wait until M1.D2 low within 20ms
  ctl_expect 0 'serial M1 "hello"' serial M1 '"hello"'
  ctl_expect 2 'expected the text in double quotes' serial M1 hello
  grep -qF "ctl serial M1 '\"TEXT\"'" "$work/ctl.txt" || fail "no word of the shell's quotes: $(cat "$work/ctl.txt")"
  ctl_expect 2 'found "M9"' wait serial M9 '"x"'
  ctl_expect 2 "a wait is at most 60s" wait serial M1 '"x"' within 61s
  end_server 1
  # The follower saw the firmware's lines and the checks as they came, then the server's end.
  await_exit "$follower_pid" || fail "ctl follow ended with status $?"
  grep -q "M1     serial: INT 1: GP0 0xFE pressed" "$work/follow.txt" || fail "the follower missed the serial line"
  grep -q "ok    ctl: GP1.0 high" "$work/follow.txt" || fail "the follower missed a check"
  tail -1 "$work/follow.txt" | grep -q "^summary: 13 expectations, 10 passed, 3 failed" ||
    fail "the follower's last line: $(tail -1 "$work/follow.txt")"
  [ ! -s "$work/follow.txt.err" ] || fail "ctl follow said: $(cat "$work/follow.txt.err")"
  grep -q "serving 1 chip and 1 MCU at " "$work/server.log" || fail "no serving line"
  ;;

shared_bus|shared_bus_wall)
  # firmware/bus_loop.c writes OLAT0 every 750 us, the values 0, 1, 2, ...; i2c-tools and
  # then smbus2 write OLAT1 and read it back meanwhile. Every transaction on the bus is whole: the bus trace
  # holds each as one of the three forms, the firmware's values in order with none lost, and
  # every value i2c-tools wrote reads back.
  printf 'mcu M1 atmega328p %s/bus_loop.elf\nchip U1 address 0x20\n' "$MCU_FIRMWARE" >"$work/board.scn"
  start_server "$work/board.scn" --bus-trace "$work/bus.trace"
  rounds=40
  for i in $(seq 1 $rounds); do
    value=$(printf '0x%02x' $((i * 5)))
    with_device i2cset -y 1 0x20 0x03 "$value" || fail "i2cset round $i"
    expect_equal "OLAT1 read back in round $i" "$(with_device i2cget -y 1 0x20 0x03)" "$value"
  done
  # And Python on smbus2, as a driver writes it.
  with_device /usr/bin/python3 - <<'PY' || fail "smbus2 beside the firmware"
from smbus2 import SMBus
with SMBus(1) as bus:
    for value in range(50):
        bus.write_byte_data(0x20, 0x03, value)
        found = bus.read_byte_data(0x20, 0x03)
        assert found == value, f"OLAT1 read back {found:#04x} after {value:#04x}"
PY
  rounds=$((rounds + 50))
  ctl wait 2ms >/dev/null
  end_server
  # One line per transaction.
  awk '{ line = line (line == "" ? "" : ", ") $0 } /^Stop$/ { print line; line = "" }' "$work/bus.trace" >"$work/transactions.txt"
  mcu_form='^Start, Address write: 20, ACK, Data write: 02, ACK, Data write: ([0-9A-F]{2}), ACK, Stop$'
  write_form='^Start, Address write: 20, ACK, Data write: 03, ACK, Data write: ([0-9A-F]{2}), ACK, Stop$'
  read_form='^Start, Address write: 20, ACK, Data write: 03, ACK, Start repeat, Address read: 20, ACK, Data read: ([0-9A-F]{2}), NACK, Stop$'
  others=$(grep -Ecv -e "$mcu_form" -e "$write_form" -e "$read_form" "$work/transactions.txt" || true)
  expect_equal "transactions of another form (cut or mixed)" "$others" "0"
  expect_equal "writes of i2c-tools" "$(grep -Ec "$write_form" "$work/transactions.txt")" "$rounds"
  expect_equal "reads of i2c-tools" "$(grep -Ec "$read_form" "$work/transactions.txt")" "$rounds"
  firmware=$(grep -Ec "$mcu_form" "$work/transactions.txt" || true)
  [ "$firmware" -ge 10 ] || fail "only $firmware transactions of the firmware"
  # The firmware's values, in order: 00, 01, 02, ... with none missing.
  n=0
  while read -r value; do
    [ $((16#$value)) = $((n % 256)) ] || fail "the firmware's write number $n wrote 0x$value"
    n=$((n + 1))
  done < <(sed -nE "s/$mcu_form/\\1/p" "$work/transactions.txt")
  # And the log has each of them whole, with its bytes.
  expect_equal "the firmware's transactions in the log" "$(grep -c "M1     i2c U1 write 0x02 0x" "$work/server.log")" "$firmware"
  grep -q "no acknowledge\|abandoned\|still held" "$work/server.log" && fail "a transaction failed"
  if [ -n "$timing" ]; then
    # sigrok reads from the waveform every transaction that the bus trace has, in order.
    sigrok-cli -I vcd:downsample=1000 -i "$work/wave.vcd" -P i2c:scl=SCL:sda=SDA \
      -A i2c=start:repeat-start:stop:ack:nack:address-read:address-write:data-read:data-write 2>"$work/sigrok.err" |
      sed 's/^i2c-1: //' | grep -vx -e Read -e Write >"$work/decoded.txt" || true
    diff -u "$work/bus.trace" "$work/decoded.txt" >"$work/sigrok.diff" || fail "sigrok decodes other transactions: $(head -20 "$work/sigrok.diff")"
  fi
  ;;

racing_waits)
  # Three MCUs racing for the bus (tests/mcu/firmware/bus_race.c, and bus_loop.c) beside
  # i2c-tools, whose transfers wait for the bus, going first after a stop: the board starts
  # the waiting TWIs and takes a transfer's turn from their asks as they would be, the same
  # as when each TWI asks every bit time (MCP23016_MCU_EVERY_EVENT). The waveform has no size
  # limit, with which the TWIs would ask every bit time in both.
  printf 'mcu M1 atmega328p %s/bus_loop.elf\nmcu M2 atmega328p %s/bus_race_12.elf clock 12MHz start 7us\nmcu M3 atmega328p %s/bus_race_2.elf start 3us\nchip U1 address 0x20\n' \
    "$MCU_FIRMWARE" "$MCU_FIRMWARE" "$MCU_FIRMWARE" >"$work/board.scn"
  for run in starts asks; do
    if [ "$run" = asks ]; then export MCP23016_MCU_EVERY_EVENT=1; else unset MCP23016_MCU_EVERY_EVENT; fi
    start_server "$work/board.scn" --vcd-limit 0 --bus-trace "$work/bus.trace"
    for i in $(seq 1 20); do
      with_device i2cset -y 1 0x20 0x03 $((i * 7 % 256)) || fail "i2cset round $i"
      with_device i2cget -y 1 0x20 0x03 >>"$work/client.txt" || fail "i2cget round $i"
      ctl wait $((i * 13 % 97 + 3))us >/dev/null
    done
    end_server
    for file in server.log bus.trace wave.vcd client.txt; do mv "$work/$file" "$work/$run.$file"; done
  done
  unset MCP23016_MCU_EVERY_EVENT
  for file in server.log bus.trace wave.vcd client.txt; do
    cmp -s "$work/starts.$file" "$work/asks.$file" || fail "the two runs' $file differ: $(diff "$work/starts.$file" "$work/asks.$file" | head -5)"
  done
  [ "$(grep -c "bench  i2c 0x20" "$work/starts.server.log")" -ge 20 ] || fail "the transfers are not in the log"
  for mcu in M1 M2 M3; do
    grep -q "  $mcu  *i2c U1 write" "$work/starts.server.log" || fail "$mcu made no transaction"
  done
  ;;

follow_slow)
  # A follower that stops reading costs the board nothing: its lines beyond what it may hold
  # are dropped and counted, the board goes on, and the follower hears the rest once it reads.
  printf 'mcu M1 atmega328p %s/bus_loop.elf\nchip U1 address 0x20\n' "$MCU_FIRMWARE" >"$work/board.scn"
  start_server "$work/board.scn"
  start_follower "$work/follow.txt"
  kill -STOP "$follower_pid"
  # Some 27,000 transactions of the firmware, a line each.
  ctl --timeout 60s wait 20s >/dev/null || fail "the wait did not end while the follower was stopped"
  with_device i2cset -y 1 0x20 0x03 0x41 || fail "a transaction while the follower is stopped"
  kill -CONT "$follower_pid"
  for i in $(seq 1 200); do
    ctl note "caught up $i" >/dev/null
    grep -q "note: caught up" "$work/follow.txt" && break
    sleep 0.05
  done
  grep -q "note: caught up" "$work/follow.txt" || fail "the follower does not catch up"
  with_device i2cset -y 1 0x20 0x03 0x42 || fail "i2cset"
  end_server
  await_exit "$follower_pid" || fail "ctl follow ended with status $?"
  grep -Eq "^follow: [0-9]+ lines of the log dropped here: this follower did not read them in time$" "$work/follow.txt" ||
    fail "no line says what was dropped"
  grep -q "i2c 0x20: write 0x03 0x42" "$work/follow.txt" || fail "the follower missed a line after the drop"
  tail -1 "$work/follow.txt" | grep -q "^summary: " || fail "the follower's last line: $(tail -1 "$work/follow.txt")"
  lines=$(grep -c . "$work/follow.txt")
  all=$(grep -c . "$work/server.log")
  [ "$lines" -lt "$all" ] || fail "the follower has all $all lines though it was stopped"
  ;;

crash)
  # A firmware that crashes stops the server as it stops a run: status 7, the reason on
  # standard error and in the log, the outputs written, the board's time where it stopped.
  printf 'mcu M1 atmega328p %s/crash_opcode.elf\nchip U1 address 0x20\n' "$MCU_FIRMWARE" >"$work/board.scn"
  start_server "$work/board.scn"
  ctl wait 10ms >"$work/ctl.txt" || fail "the wait: $(cat "$work/ctl.txt")"
  grep -q "crashed at PC" "$work/ctl.txt" || fail "the wait's reply does not say: $(cat "$work/ctl.txt")"
  status=0
  await_exit "$server_pid" || status=$?
  server_pid=
  expect_equal "the server's exit status" "$status" "7"
  # The same board played as a run stops at the same instant with the same words.
  { cat "$work/board.scn"; echo "wait 10ms"; } >"$work/run.scn"
  status=0
  "$BENCH" "$work/run.scn" >"$work/run.log" 2>&1 || status=$?
  expect_equal "the run's exit status" "$status" "7"
  crash=$(grep "^error: M1 (atmega328p) crashed at PC 0x[0-9A-F]* at [0-9.]* ms: an invalid opcode, 0x1$" "$work/run.log") ||
    fail "the run of the board does not crash: $(cat "$work/run.log")"
  grep -qxF "$crash" "$work/server.log" || fail "no word of the crash as the run has it: $crash"
  summary=$(grep "^summary: " "$work/run.log")
  grep -qxF "$summary" "$work/server.log" || fail "the summary is not the run's: $summary"
  tail -1 "$work/wave.vcd" | grep -q "^#" || fail "the waveform is not closed"
  ;;

*)
  echo "unknown case $case_name" >&2
  exit 2
  ;;
esac
echo "passed: $case_name"
