#!/usr/bin/env bash
# One test of mcp23016-bench serve with unmodified Debian tools driving the served chips
# through the preload library.
#
#   serve_case.sh CASE   with BENCH, PRELOAD, SOURCE (the source tree) and, for the C story,
#                        STORY (the program) in the environment
set -euo pipefail
case_name=$1
: "${BENCH:?}" "${PRELOAD:?}" "${SOURCE:?}"

# shellcheck source=case_server.sh
source "$(dirname "$0")/case_server.sh"

use_preload "$PRELOAD"

# start_server BOARD [ARGS...]: serves BOARD (in stepped time unless CLOCK=wall) until the
# socket answers.
start_server() {
  local board=$1
  shift
  local timing=--stepped
  [ "${CLOCK:-}" = wall ] && timing=
  # SERVE_FILES: the server's limit of open files, soft and hard. OWN_SESSION: the server in a
  # session of its own, for a case that stops it: a stopped process whose process group
  # becomes orphaned (as the processes around it come and go) gets SIGHUP from the kernel.
  (
    if [ -n "${SERVE_FILES:-}" ]; then ulimit -n "$SERVE_FILES"; fi
    session=
    [ -n "${OWN_SESSION:-}" ] && session=setsid
    exec $session "$BENCH" serve "$board" $timing --vcd "$work/wave.vcd" --vcd-buses "$@"
  ) >"$work/server.log" 2>&1 &
  server_pid=$!
  await_server
}


expect_equal() {  # WHAT FOUND EXPECTED
  [ "$2" = "$3" ] || fail "$1: found '$2', expected '$3'"
}

# The VCD's value changes of one signal, as "time value" lines.
vcd_values() {  # SCOPE SIGNAL
  awk -v scope="$1" -v name="$2" '
    $1 == "$scope" { in_scope = ($3 == scope) }
    $1 == "$var" && in_scope && $5 == name { code = $4 }
    /^#/ { time = substr($1, 2) }
    code != "" && /^b/ && $2 == code { print time, substr($1, 2) }
    code != "" && /^[01xz]/ && substr($1, 2) == code { print time, substr($1, 1, 1) }
  ' "$work/wave.vcd"
}

case $case_name in
detect)
  # Every placed chip at its address, nothing elsewhere.
  start_server "$SOURCE/tests/serve/boards/two_chips.scn"
  with_device i2cdetect -y 1 >"$work/detect.txt" || fail "i2cdetect failed"
  found=$(awk 'NR > 1 { for (i = 2; i <= NF; ++i) if ($i != "--") printf "%s ", $i }' "$work/detect.txt")
  expect_equal "addresses i2cdetect shows" "$found" "20 23 "
  # Probed with reads instead of quick writes: the same two.
  with_device i2cdetect -y -r 1 >"$work/detect_read.txt" || fail "i2cdetect -r failed"
  found=$(awk 'NR > 1 { for (i = 2; i <= NF; ++i) if ($i != "--") printf "%s ", $i }' "$work/detect_read.txt")
  expect_equal "addresses i2cdetect -r shows" "$found" "20 23 "
  stop_server
  grep -q "no acknowledge from 0x21" "$work/server.log" || fail "the probe of 0x21 is not in the log"
  ;;

set_get)
  # Directions and latches written with i2cset, pins read with ctl, the port read with
  # i2cget, and the waveform showing the same levels.
  start_server "$SOURCE/examples/board.scn"
  with_device i2cset -y 1 0x20 0x07 0x00 || fail "i2cset IODIR1"
  with_device i2cset -y 1 0x20 0x03 0x5a || fail "i2cset OLAT1"
  ctl expect GP1 0x5A >/dev/null || fail "ctl expect GP1 0x5A"
  ctl expect GP1 0x00 >"$work/ctl.txt" && fail "ctl expect GP1 0x00 passed"
  grep -q "FAIL  ctl: expected GP1 0x00, found 0x5A" "$work/ctl.txt" || fail "ctl's failure text: $(cat "$work/ctl.txt")"
  expect_equal "OLAT1 read back" "$(with_device i2cget -y 1 0x20 0x03)" "0x5a"
  ctl set GP0 0x3C >/dev/null
  expect_equal "GP0 read" "$(with_device i2cget -y 1 0x20 0x00)" "0x3c"
  stop_server || true
  vcd_values U1 GP1 | grep -q " 01011010$" || fail "GP1 never shows 0x5A in the waveform"
  vcd_values U1 GP0 | grep -q " 00111100$" || fail "GP0 never shows 0x3C in the waveform"
  # Five transactions of two or three bytes and their address bytes, clocked on SCL.
  [ "$(vcd_values i2c SCL | grep -c ' 1$')" -ge 60 ] || fail "the transactions are not clocked on SCL in the waveform"
  grep -q "i2c 0x20: write 0x03 0x5A" "$work/server.log" || fail "the write is not in the log"
  ;;

word_and_dump)
  # A word read of GP0 gives both ports; i2cdump shows the twelve registers and 0x00 above,
  # and changes nothing.
  start_server "$SOURCE/examples/board.scn"
  with_device i2cset -y 1 0x20 0x07 0x00
  with_device i2cset -y 1 0x20 0x03 0x34
  with_device i2cset -y 1 0x20 0x04 0x0f     # IPOL0: inverts the low nibble of GP0's inputs
  # The change sampled and acknowledged first, so that INT and INTCAP0 stand still.
  ctl set GP0 0x12 >/dev/null
  ctl wait 17ms >/dev/null
  ctl expect INT low >/dev/null || fail "INT did not fall"
  expect_equal "word read of GP0" "$(with_device i2cget -y 1 0x20 0x00 w)" "0x341d"
  ctl wait 16ms >/dev/null
  ctl expect INT high >/dev/null || fail "INT did not rise"
  with_device i2cdump -y 1 0x20 b >"$work/dump1.txt" || fail "i2cdump failed"
  with_device i2cdump -y 1 0x20 b >"$work/dump2.txt"
  cmp -s "$work/dump1.txt" "$work/dump2.txt" || fail "a second dump differs: $(diff "$work/dump1.txt" "$work/dump2.txt")"
  bytes=$(awk 'NR > 1 { for (i = 2; i <= 17; ++i) printf "%s ", $i }' "$work/dump1.txt")
  #       GP0 GP1 OLAT0 OLAT1 IPOL0 IPOL1 IODIR0 IODIR1 INTCAP0 INTCAP1 IOCON0 IOCON1
  first12="1d 34 00 34 0f 00 ff 00 12 00 00 00 "
  expect_equal "the twelve registers" "${bytes:0:36}" "$first12"
  rest=${bytes:36}
  [ "$(echo "$rest" | tr ' ' '\n' | grep -c .)" = 244 ] || fail "the dump has not 256 bytes"
  echo "$rest" | tr ' ' '\n' | grep -v '^$' | grep -qv '^00$' && fail "a command byte from 12 up reads other than 0x00"
  ctl expect GP1 0x34 >/dev/null || fail "the dump changed the port"
  ctl expect INT high >/dev/null || fail "the dump changed INT"
  stop_server || true
  ;;

ctl_steps)
  # ctl's steps, each with the exit status and the text it must give: 0 held, 1 an
  # expectation failed, 2 refused.
  start_server "$SOURCE/examples/board.scn"
  with_device i2cset -y 1 0x20 0x03 0x5a || fail "i2cset OLAT1"
  with_device i2cset -y 1 0x20 0x0b 0xfe || fail "i2cset IOCON1"
  while IFS='|' read -r want text step; do
    status=0
    # shellcheck disable=SC2086
    ctl $step >"$work/ctl.txt" 2>&1 || status=$?
    expect_equal "ctl $step: exit status" "$status" "$want"
    grep -qF -- "$text" "$work/ctl.txt" || fail "ctl $step: no \"$text\" in: $(cat "$work/ctl.txt")"
  done <<'STEPS'
0|ok    ctl: register OLAT1 0x5A|expect register U1.OLAT1 0x5A
0|ok    ctl: register IOCON0 0xFE|expect register IOCON0 0xFE
0|ok    ctl: register IODIR0 0b1111????|expect register IODIR0 0b1111????
1|FAIL  ctl: expected register OLAT1 0x00, found 0x5A|expect register OLAT1 0x00
2|expected a register|expect register OLAT2 0x00
0|ok    ctl: GP0 0xFF|expect GP0 0xFF
1|FAIL  ctl: expected INT low, found high|expect INT low
0|set GP0.0 low|set GP0.0 low
0|note: pressed|note pressed
0|ok    ctl: INT low within 40 ms, held after|wait until INT low within 40ms
1|FAIL  ctl: expected register GP0 0x00 within 1 ms, found 0xFE at the limit|wait until register GP0 0x00 within 1ms
2|found "M1"|wait serial M1 "x"
2|ctl runs set, expect, wait, serial, popup, note, follow and quit steps|run 1s
2|ctl runs set, expect, wait, serial, popup, note, follow and quit steps|i2c U1 write 0x00
2|ctl runs set, expect, wait, serial, popup, note, follow and quit steps|at 1ms note late
2|a wait is at most 60s|wait 61s
2|expected a pin|expect GP9 0x00
2|column 1: ctl runs set, expect, wait, serial, popup, note, follow and quit steps, found "frobnicate"|frobnicate now
2|column 1: ctl runs set, expect, wait, serial, popup, note, follow and quit steps, found "chip"|chip U9 address 0x21
STEPS
  expect_equal "OLAT1 read back after the checks" "$(with_device i2cget -y 1 0x20 0x03)" "0x5a"
  stop_server || true
  ;;

transfer)
  # i2ctransfer: a write, a repeated start and a read, one transaction.
  start_server "$SOURCE/examples/board.scn"
  with_device i2cset -y 1 0x20 0x07 0x0f
  expect_equal "i2ctransfer" "$(with_device i2ctransfer -y 1 w1@0x20 0x06 r2)" "0xff 0x0f"
  with_device i2ctransfer -y 1 w3@0x20 0x02 0x11 0x22 || fail "i2ctransfer write"
  expect_equal "OLAT0 and OLAT1" "$(with_device i2ctransfer -y 1 w1@0x20 0x02 r2@0x20)" "0x11 0x22"
  stop_server || true
  grep -q "i2c 0x20: write 0x06, restart, read 2" "$work/server.log" || fail "the combined transaction is not in the log"
  grep -q "read from U1 (0x20): 0xFF 0x0F" "$work/server.log" || fail "the bytes read are not in the log"
  ;;

transfer_two_chips)
  # i2ctransfer across two chips, one transaction as an adapter runs it: one start, each
  # message's address after its repeated start, one stop. Each chip takes only its own bytes.
  start_server "$SOURCE/tests/serve/boards/two_chips.scn"
  with_device i2ctransfer -y 1 w3@0x20 0x06 0x00 0xff w3@0x23 0x06 0xff 0x00 || fail "i2ctransfer directions"
  with_device i2ctransfer -y 1 w3@0x20 0x02 0x5a 0x00 w3@0x23 0x02 0x00 0xc3 || fail "i2ctransfer latches"
  ctl expect U1.GP0 0x5A >/dev/null || fail "U1's port 0 does not show its latch"
  ctl expect U2.GP1 0xC3 >/dev/null || fail "U2's port 1 does not show its latch"
  ctl set U2.GP0 0x3C >/dev/null
  # i2ctransfer prints each read message on a line of its own.
  expect_equal "reads from both chips" "$(with_device i2ctransfer -y 1 w1@0x20 0x02 r2@0x20 w1@0x23 0x00 r2@0x23)" \
    $'0x5a 0x00\n0x3c 0xc3'
  # Nobody at 0x21: ENXIO, and the stop leaves U1 ready for its next command.
  with_device i2ctransfer -y 1 w1@0x20 0x06 r1@0x21 2>"$work/nack.txt" && fail "a transfer to 0x21 succeeded"
  grep -q "No such device or address" "$work/nack.txt" || fail "the missing chip is not ENXIO: $(cat "$work/nack.txt")"
  expect_equal "U1 after the missing chip" "$(with_device i2cget -y 1 0x20 0x02)" "0x5a"
  stop_server || true
  grep -q "i2c 0x20: write 0x06 0x00 0xFF, restart to 0x23, write 0x06 0xFF 0x00$" "$work/server.log" ||
    fail "the two-chip write is not in the log"
  grep -q "read from U1 (0x20): 0x5A 0x00$" "$work/server.log" || fail "U1's bytes are not in the log"
  grep -q "read from U2 (0x23): 0x3C 0xC3$" "$work/server.log" || fail "U2's bytes are not in the log"
  grep -q "no acknowledge from 0x21$" "$work/server.log" || fail "the missing chip is not in the log"
  # The waveform's SCL and SDA, decoded as a logic analyser does, carry every address
  # (sigrok's VCD input takes 1-bit wires only: the 8-bit buses are left out).
  awk '$1 == "$var" && $3 != 1 { next } /^b/ { next } { print }' "$work/wave.vcd" >"$work/wires.vcd"
  sigrok-cli -I vcd:downsample=1000 -i "$work/wires.vcd" -P i2c:scl=SCL:sda=SDA -A i2c=address-read:address-write \
    2>"$work/sigrok.err" | sed 's/^i2c-1: //' | grep -vx -e Read -e Write | tr '\n' ',' >"$work/addresses.txt" || fail "sigrok-cli: $(cat "$work/sigrok.err")"
  expect_equal "addresses on the wires" "$(cat "$work/addresses.txt")" \
    "Address write: 20,Address write: 23,Address write: 20,Address write: 23,Address write: 20,Address read: 20,Address write: 23,Address read: 23,Address write: 20,Address read: 21,Address write: 20,Address read: 20,"
  ;;

python_story)
  start_server "$SOURCE/examples/board.scn"
  with_device /usr/bin/python3 "$SOURCE/tests/serve/interrupt_story.py" "$BENCH" || fail "the Python story"
  stop_server || true
  grep -q "Port GP0 is changed" "$work/server.log" || fail "the capture is not in the log"
  grep -q "i2c 0x20: write 0x02, restart, read a count and that many" "$work/server.log" || fail "the block read is not in the log"
  grep -q "read from U1 (0x20): 0x02 0x01 0x02$" "$work/server.log" || fail "the block read's bytes are not in the log"
  ;;

c_story)
  : "${STORY:?}"
  start_server "$SOURCE/examples/board.scn"
  with_device "$STORY" "$BENCH" || fail "the C story"
  stop_server || true
  vcd_values U1 INT | awk '{ print $2 }' | tr -d '\n' | grep -q "^101" || fail "INT does not fall and rise in the waveform"
  ;;

two_clients)
  # Two programs at once, each writing and reading back its own register: every read gives
  # that program's last write, as one whole transaction at a time keeps them apart.
  start_server "$SOURCE/tests/serve/boards/two_chips.scn"
  client() {  # ADDRESS REGISTER
    for value in $(seq 1 60); do
      with_device i2cset -y 1 "$1" "$2" "$value" || return 1
      [ "$(with_device i2cget -y 1 "$1" "$2")" = "$(printf '0x%02x' "$value")" ] || return 1
    done
  }
  client 0x20 0x02 & first=$!
  client 0x23 0x05 & second=$!
  wait "$first" || fail "the first client read back something else"
  wait "$second" || fail "the second client read back something else"
  stop_server || true
  ;;

killed_client)
  # A client killed in the middle of a request, and one gone before its reply: the server
  # serves the next client.
  start_server "$SOURCE/examples/board.scn"
  /usr/bin/python3 - "$socket" <<'PY' &
import socket, struct, sys, time
s = socket.socket(socket.AF_UNIX)
s.connect(sys.argv[1])
s.sendall(struct.pack("<I", 20) + bytes([2, 1, 0x20, 0]))   # a transfer cut short
time.sleep(60)
PY
  stuck=$!
  sleep 0.3
  kill -9 "$stuck"
  wait "$stuck" 2>/dev/null || true
  /usr/bin/python3 - "$socket" <<'PY'
import socket, struct, sys
s = socket.socket(socket.AF_UNIX)
s.connect(sys.argv[1])
body = bytes([2, 1, 0x20, 0, 0, 0, 2, 0, 0x02, 0x77])        # write OLAT0 0x77
s.sendall(struct.pack("<I", len(body)) + body)
s.close()                                                    # gone before the reply
PY
  sleep 0.3
  expect_equal "OLAT0 after both" "$(with_device i2cget -y 1 0x20 0x02)" "0x77"
  # A driver killed while its long reads keep the bus busy, most likely in the middle of one.
  with_device /usr/bin/python3 - <<'PY' &
from smbus2 import SMBus, i2c_msg
with SMBus(1) as bus:
    while True:
        bus.i2c_rdwr(i2c_msg.write(0x20, [0x06]), i2c_msg.read(0x20, 8000))
PY
  reader=$!
  sleep 0.5
  kill -9 "$reader"
  wait "$reader" 2>/dev/null || true
  expect_equal "IODIR0 after the killed reader" "$(with_device i2cget -y 1 0x20 0x06)" "0xff"
  stop_server || true
  grep -q "left in the middle of a request" "$work/server.log" || fail "the killed client is not in the log"
  ;;

malformed)
  # Requests that break the rules each get a refusal, and the server goes on.
  start_server "$SOURCE/examples/board.scn"
  /usr/bin/python3 - "$socket" <<'PY' || fail "malformed requests"
import socket, struct, sys
path = sys.argv[1]

def ask(body, length=None):
    s = socket.socket(socket.AF_UNIX)
    s.connect(path)
    s.sendall(struct.pack("<I", len(body) if length is None else length) + body)
    head = s.recv(4)
    size = struct.unpack("<I", head)[0]
    reply = b""
    while len(reply) < size:
        reply += s.recv(size - len(reply))
    s.close()
    return reply

cases = [
    ("an empty request", b""),
    ("an unknown kind", b"\x09"),
    ("a transfer of no messages", b"\x02\x00"),
    ("43 messages", b"\x02\x2b" + b"\x20\x00\x01\x00\x00\x00" * 43),
    ("a message cut short", b"\x02\x01\x20\x00"),
    ("write bytes missing", b"\x02\x01\x20\x00\x00\x00\x05\x00\x01"),
    ("unknown flags", b"\x02\x01\x20\x00\x10\x00\x00\x00"),
    ("a 10-bit address", b"\x02\x01\x80\x00\x00\x00\x00\x00"),
    ("a 10-bit address second", b"\x02\x02\x20\x00\x00\x00\x00\x00\x80\x00\x00\x00\x00\x00"),
    ("bytes after the end", b"\x02\x01\x20\x00\x00\x00\x00\x00\xff"),
    ("reads past the limit", b"\x02\x02\x20\x00\x01\x00\x40\x1f\x20\x00\x01\x00\xc1\x00"),
    ("a hello with bytes", b"\x01\x01"),
    ("a step of two lines", b"\x03note a\nnote b"),
    ("a step that is not one", b"\x03i2c U1 write 0x00"),
    ("a step with a typo", b"\x03expect INT sideways"),
    ("an overlong frame", b"", 0xFFFFFFFF),
]
for case in cases:
    reply = ask(*case[1:]) if len(case) == 3 else ask(case[1])
    if not reply or reply[0] != 2:
        sys.exit(f"{case[0]}: reply {reply[:40]!r}, expected a refusal")
PY
  expect_equal "a read after them" "$(with_device i2cget -y 1 0x20 0x06)" "0xff"
  stop_server || true
  ;;

not_running)
  # No server: open fails as for a missing device node, with one line naming the socket.
  status=0
  with_device i2cget -y 1 0x20 0x00 >"$work/out.txt" 2>"$work/err.txt" || status=$?
  [ "$status" -ne 0 ] || fail "i2cget succeeded with no server"
  expect_equal "lines naming the socket" "$(grep -c "libmcp23016-i2cdev: no mcp23016-bench server at $socket" "$work/err.txt")" "1"
  grep -q "No such file or directory" "$work/err.txt" || fail "i2cget's own message: $(cat "$work/err.txt")"
  status=0
  ctl note hello 2>"$work/ctl.txt" || status=$?
  expect_equal "ctl's exit status" "$status" "2"
  grep -q "no mcp23016-bench server at $socket" "$work/ctl.txt" || fail "ctl's message: $(cat "$work/ctl.txt")"
  # Its help needs no server.
  ctl --help >"$work/help.txt" || fail "ctl --help failed"
  grep -q "^usage: mcp23016-bench ctl \[--socket PATH\] \[--timeout TIME\] STEP" "$work/help.txt" || fail "ctl --help: $(cat "$work/help.txt")"
  ;;

other_user)
  # A peer of another user is refused even where the file system would let it in: the
  # client keeps the right to pass the directory's and the socket's permissions.
  start_server "$SOURCE/examples/board.scn"
  command -v setpriv >/dev/null || fail "setpriv (util-linux) is missing"
  status=0
  LD_PRELOAD=$preload setpriv --reuid=65534 --regid=65534 --clear-groups --inh-caps=+dac_override \
    --ambient-caps=+dac_override i2cget -y 1 0x20 0x06 >"$work/out.txt" 2>"$work/err.txt" || status=$?
  [ "$status" -ne 0 ] || fail "a client of uid 65534 was served"
  grep -q "refused" "$work/err.txt" || fail "the client's message: $(cat "$work/err.txt")"
  expect_equal "a read of our own after it" "$(with_device i2cget -y 1 0x20 0x06)" "0xff"
  stop_server || true
  grep -q "refused client [0-9]* of uid 65534: not the server's user" "$work/server.log" || fail "the refusal is not in the log"
  ;;

socket_modes)
  # The socket's directory 0700, the socket 0600; a directory others may enter is refused.
  start_server "$SOURCE/examples/board.scn"
  expect_equal "directory mode" "$(stat -c %a "$work/run")" "700"
  expect_equal "socket mode" "$(stat -c %a "$socket")" "600"
  stop_server || true
  [ ! -e "$socket" ] || fail "the socket outlives the server"
  mkdir -m 755 "$work/open"
  status=0
  "$BENCH" serve "$SOURCE/examples/board.scn" --stepped --socket "$work/open/socket" >/dev/null 2>"$work/err.txt" || status=$?
  expect_equal "exit status in an open directory" "$status" "2"
  grep -q "must be the user's own with mode 0700" "$work/err.txt" || fail "the message: $(cat "$work/err.txt")"
  ;;

not_a_board)
  status=0
  "$BENCH" serve "$SOURCE/tests/serve/boards/not_a_board.scn" --stepped >/dev/null 2>"$work/err.txt" || status=$?
  expect_equal "exit status" "$status" "2"
  grep -q "not_a_board.scn:3: a board file holds chip lines, set steps, i2c speed and notes; found \"wait 1ms\"" \
    "$work/err.txt" || fail "the message: $(cat "$work/err.txt")"
  ;;

signal)
  # SIGTERM ends the server as a quit does, with the outputs written.
  start_server "$SOURCE/examples/board.scn" --popup "$work/popup.txt"
  with_device i2cset -y 1 0x20 0x02 0x01
  kill -TERM "$server_pid"
  status=0
  wait "$server_pid" || status=$?
  server_pid=
  expect_equal "exit status" "$status" "0"
  grep -q "stopping on a signal" "$work/server.log" || fail "no word of the signal"
  grep -q "^summary: " "$work/server.log" || fail "no summary"
  tail -1 "$work/wave.vcd" | grep -q "^#" || fail "the waveform is not closed with its end time"
  grep -q "^U1: " "$work/popup.txt" || fail "no popup text at the end"
  grep -q "OLAT0" "$work/popup.txt" || fail "the popup text has no registers"
  ;;

outputs_not_the_board)
  # An output that is the board file, however spelled, or both outputs one file: refused
  # before anything is served, the board file as it was.
  cp "$SOURCE/examples/board.scn" "$work/board.scn"
  while IFS='|' read -r message args; do
    status=0
    # shellcheck disable=SC2086
    "$BENCH" serve "$work/board.scn" --stepped $args >/dev/null 2>"$work/err.txt" || status=$?
    expect_equal "serve $args: exit status" "$status" "2"
    grep -qF "$message; nothing was served" "$work/err.txt" || fail "serve $args: the message: $(cat "$work/err.txt")"
    cmp -s "$SOURCE/examples/board.scn" "$work/board.scn" || fail "serve $args: the board file was changed"
  done <<ROWS
the waveform file $work/./board.scn is the board file $work/board.scn itself|--vcd $work/./board.scn
the popup text file $work/../$(basename "$work")/board.scn is the board file $work/board.scn itself|--popup $work/../$(basename "$work")/board.scn
the waveform and the popup text are one file, $work/out.vcd|--vcd $work/out.vcd --popup $work/./out.vcd
ROWS
  ;;

vcd_limit)
  # The waveform of a served board with its clock on ends cleanly at the limit, with a
  # warning, and the server goes on serving.
  start_server "$SOURCE/tests/serve/boards/clock_output.scn" --vcd-limit 64KiB
  ctl wait 20ms >/dev/null || fail "ctl wait"
  expect_equal "IODIR0 after the limit" "$(with_device i2cget -y 1 0x20 0x06)" "0xff"
  stop_server || fail "the server's exit status"
  size=$(stat -c %s "$work/wave.vcd")
  [ "$size" -le 65536 ] || fail "the waveform has $size bytes, past its limit of 65536"
  tail -1 "$work/wave.vcd" | grep -q "^#" || fail "the waveform does not end with a time stamp"
  grep -q "warning: the waveform reached its size limit of 65536 bytes (--vcd-limit)" "$work/server.log" ||
    fail "no warning of the limit"
  status=0
  "$BENCH" serve "$SOURCE/examples/board.scn" --stepped --vcd-limit lots >/dev/null 2>"$work/err.txt" || status=$?
  expect_equal "a limit that is no size: exit status" "$status" "2"
  grep -q 'option --vcd-limit needs a size such as 1GiB, 500MB or 0 (no limit), found "lots"' "$work/err.txt" ||
    fail "the message: $(cat "$work/err.txt")"
  ;;

full_outputs)
  # Each output on a full device in turn: the server names it and the reason and ends with
  # status 6, never 0, after serving as usual.
  for output in vcd popup log; do
    args=(--stepped)
    log=$work/server.log
    case $output in
      vcd) args+=(--vcd /dev/full); what="the waveform /dev/full" ;;
      popup) args+=(--popup /dev/full); what="the popup text /dev/full" ;;
      log) log=/dev/full; what="the log to standard output" ;;
    esac
    "$BENCH" serve "$SOURCE/examples/board.scn" "${args[@]}" >"$log" 2>"$work/err.txt" &
    server_pid=$!
    for _ in $(seq 1 200); do
      ctl note "test up" >/dev/null 2>&1 && break
      sleep 0.05
    done
    with_device i2cdump -y 1 0x20 b >/dev/null || fail "$output: i2cdump failed"
    ctl quit >/dev/null || fail "$output: ctl quit failed"
    status=0
    wait "$server_pid" || status=$?
    server_pid=
    expect_equal "$output on a full device: exit status" "$status" "6"
    grep -q "cannot write $what: No space left on device" "$work/err.txt" || fail "$output: the message: $(cat "$work/err.txt")"
  done
  ;;

wall_clock)
  # In wall-clock time the chip samples with nobody asking: INT falls on its own after the
  # button is pressed, and a wait step answers once its time has come.
  CLOCK=wall start_server "$SOURCE/examples/board.scn"
  ctl set GP0.0 low >/dev/null
  fell=
  for _ in $(seq 1 400); do
    if ctl expect INT low >/dev/null 2>&1; then fell=1; break; fi
    sleep 0.025
  done
  [ -n "$fell" ] || fail "INT never fell in wall-clock time"
  expect_equal "GP0 read" "$(with_device i2cget -y 1 0x20 0x00)" "0xfe"
  ctl wait 20ms >/dev/null || fail "ctl wait in wall-clock time"
  ctl expect INT high >/dev/null || fail "INT did not rise after a sampling period"
  stop_server || true
  grep -q "(wall-clock time)" "$work/server.log" || fail "the server did not say it follows the clock"
  ;;

socket_replaced)
  # A server whose socket was replaced by a newer server's leaves the newer one in place when
  # it stops.
  start_server "$SOURCE/examples/board.scn"
  older=$server_pid
  other_pids=("$older")
  rm "$socket"
  start_server "$SOURCE/examples/board.scn"
  newer=$server_pid
  kill -TERM "$older"
  wait "$older" || fail "the older server's exit status"
  [ -S "$socket" ] || fail "the older server removed the newer server's socket"
  ctl note "still here" >/dev/null || fail "the newer server no longer answers"
  server_pid=$newer
  stop_server || fail "the newer server's exit status"
  [ ! -e "$socket" ] || fail "the newer server left its socket behind"
  ;;

log_follows)
  # The log reaches a file, and a pipe, a line at a time: each line is there as soon as the
  # server has written it, and a kill -9 loses none.
  mkfifo "$work/log.fifo"
  cat "$work/log.fifo" >"$work/piped.log" &
  reader=$!
  "$BENCH" serve "$SOURCE/examples/board.scn" --stepped --socket "$work/run/piped" >"$work/log.fifo" 2>&1 &
  piped=$!
  other_pids=("$piped" "$reader")
  start_server "$SOURCE/examples/board.scn"
  for _ in $(seq 1 200); do
    "$BENCH" ctl --socket "$work/run/piped" note "piped up" >/dev/null 2>&1 && break
    sleep 0.05
  done
  ctl note "first mark" >/dev/null || fail "ctl note"
  with_device i2cset -y 1 0x20 0x02 0x5a || fail "i2cset"
  "$BENCH" ctl --socket "$work/run/piped" note "piped mark" >/dev/null || fail "ctl note on the piped server"
  # The server writes a line before it answers: the file has it once ctl is back.
  grep -q "note: first mark" "$work/server.log" || fail "the note is not in the log file while the server runs"
  grep -q "i2c 0x20: write 0x02 0x5A" "$work/server.log" || fail "the transaction is not in the log file while the server runs"
  # Through the pipe it also takes cat's turn.
  for _ in $(seq 1 100); do
    grep -q "note: piped mark" "$work/piped.log" && break
    sleep 0.05
  done
  grep -q "note: piped mark" "$work/piped.log" || fail "the note has not come through the pipe: $(cat "$work/piped.log")"
  kill -9 "$server_pid" "$piped"
  wait "$server_pid" 2>/dev/null || true
  wait "$piped" 2>/dev/null || true
  wait "$reader" 2>/dev/null || true
  server_pid=
  grep -q "i2c 0x20: write 0x02 0x5A" "$work/server.log" || fail "the transaction's line is lost after kill -9"
  grep -q "note: piped mark" "$work/piped.log" || fail "the piped note is lost after kill -9"
  ;;

stdout_is_an_output)
  # Standard output that is an output's file is refused before anything is served, however
  # the output is named; a device such as /dev/null may take both.
  while IFS='|' read -r what args; do
    status=0
    # shellcheck disable=SC2086
    # A server that takes the file serves on: the time limit ends it.
    timeout 10 "$BENCH" serve "$SOURCE/examples/board.scn" --stepped $args >"$work/out.file" 2>"$work/err.txt" || status=$?
    expect_equal "serve $args >out.file: exit status" "$status" "2"
    grep -qF "the $what file" "$work/err.txt" || fail "serve $args: the message: $(cat "$work/err.txt")"
    grep -qF "is standard output, where the log goes; nothing was served" "$work/err.txt" ||
      fail "serve $args: the message: $(cat "$work/err.txt")"
  done <<ROWS
waveform|--vcd $work/out.file
popup text|--popup $work/./out.file
waveform|--vcd /dev/stdout
ROWS
  "$BENCH" serve "$SOURCE/examples/board.scn" --stepped --vcd /dev/null >/dev/null 2>"$work/err.txt" &
  server_pid=$!
  for _ in $(seq 1 200); do
    ctl note "test up" >/dev/null 2>&1 && break
    kill -0 "$server_pid" 2>/dev/null || fail "serve --vcd /dev/null >/dev/null exited: $(cat "$work/err.txt")"
    sleep 0.05
  done
  stop_server || fail "serve --vcd /dev/null >/dev/null: exit status"
  ;;

log_limit)
  # The log ends at its limit with a warning; the server goes on serving and answering ctl.
  start_server "$SOURCE/examples/board.scn" --log-limit 4KiB
  with_device i2cdump -y 1 0x20 b >/dev/null || fail "i2cdump"
  ctl expect GP0 0xFF >"$work/ctl.txt" || fail "ctl expect after the limit"
  grep -q "ok    ctl: GP0 0xFF" "$work/ctl.txt" || fail "ctl's text after the limit: $(cat "$work/ctl.txt")"
  expect_equal "IODIR0 after the limit" "$(with_device i2cget -y 1 0x20 0x06)" "0xff"
  stop_server || fail "the server's exit status"
  size=$(stat -c %s "$work/server.log")
  [ "$size" -le 4096 ] || fail "the log has $size bytes, past its limit of 4096"
  expect_equal "the log's last line" "$(tail -1 "$work/server.log")" \
    "warning: the log reached its size limit of 4096 bytes (--log-limit); nothing more is written to it"
  status=0
  "$BENCH" serve "$SOURCE/examples/board.scn" --stepped --log-limit lots >/dev/null 2>"$work/err.txt" || status=$?
  expect_equal "a limit that is no size: exit status" "$status" "2"
  grep -q 'option --log-limit needs a size such as 1GiB, 500MB or 0 (no limit), found "lots"' "$work/err.txt" ||
    fail "the message: $(cat "$work/err.txt")"
  ;;

wall_clock_pacing)
  # Back-to-back reads leave the board's time with the wall clock, and a wait then takes its
  # own length (a loose bound: 20 to 40 ms for 20 ms).
  CLOCK=wall start_server "$SOURCE/examples/board.scn"
  with_device /usr/bin/python3 "$SOURCE/tests/serve/wall_clock_pacing.py" "$socket" || fail "wall-clock pacing"
  stop_server || true
  ;;

idle)
  # An idle server sleeps: in wall-clock time, with the clock output on, it wakes a few times
  # in two seconds rather than every 5 ms, and takes little of the CPU (a loop that never
  # sleeps would wake no times at all, and take all of it); asked again, its board's time has
  # kept up with the clock, and the chip's clock output has run all along. A stepped server
  # with nothing to do takes none.
  wakes() { awk '/^voluntary_ctxt_switches/ { print $2 }' "/proc/$server_pid/status"; }
  cpu_ticks() { awk '{ print $14 + $15 }' "/proc/$server_pid/stat"; }
  ticks_per_second=$(getconf CLK_TCK)
  start_server "$SOURCE/tests/serve/boards/clock_output.scn"
  ticks=$(cpu_ticks)
  sleep 2
  ticks=$(($(cpu_ticks) - ticks))
  [ "$ticks" -le $((ticks_per_second / 5)) ] || fail "the idle stepped server took $ticks CPU ticks of $((2 * ticks_per_second)) in 2 s"
  stop_server || true
  CLOCK=wall start_server "$SOURCE/tests/serve/boards/clock_output.scn" --vcd-limit 1MiB
  first=$(ctl note first | awk '{ print $1 }')
  before=$(wakes)
  ticks=$(cpu_ticks)
  sleep 2
  after=$(wakes)
  ticks=$(($(cpu_ticks) - ticks))
  [ $((after - before)) -le 10 ] || fail "the idle server slept $((after - before)) times in 2 s"
  [ "$ticks" -le $((ticks_per_second / 2)) ] || fail "the idle server took $ticks CPU ticks of $((2 * ticks_per_second)) in 2 s"
  second=$(ctl note second | awk '{ print $1 }')
  awk -v a="$first" -v b="$second" 'BEGIN { exit !(b - a >= 2000) }' || fail "the board's time moved from $first ms to $second ms in 2 s"
  ctl expect TP period 1us >/dev/null || fail "the clock output did not run while the server slept"
  stop_server || true
  ;;

descriptors)
  # Every way to close, duplicate or replace a descriptor; every way to move bytes; fopen;
  # exec. A number that is no longer the device is what it now is.
  : "${CASES:?}"
  start_server "$SOURCE/tests/serve/boards/two_chips.scn"
  with_device "$CASES" descriptors >"$work/out.txt" 2>"$work/err.txt" || fail "the descriptor cases: $(cat "$work/out.txt" "$work/err.txt")"
  expect_equal "cases passed" "$(grep -c '^ok' "$work/out.txt")" "19"
  [ ! -s "$work/err.txt" ] || fail "lines on standard error: $(cat "$work/err.txt")"
  stop_server
  ;;

fork)
  # A program that forks after opening the device: parent and child each read their own
  # register 2,000 times; every answer is that register's.
  : "${CASES:?}"
  start_server "$SOURCE/examples/board.scn" --quiet
  with_device "$CASES" fork 2000 || fail "the fork case"
  stop_server
  ;;

many_connections)
  # 1,024 device descriptors open at once, as a scan that opens one per address would have.
  : "${CASES:?}"
  start_server "$SOURCE/examples/board.scn" --quiet
  with_device "$CASES" connections 1024 || fail "1,024 connections"
  stop_server
  ;;

server_limit)
  # A server at its limit of open files: the client's open fails with EAGAIN and one line
  # naming the limit, never EACCES; the server goes on serving those it has.
  : "${CASES:?}"
  SERVE_FILES=40 start_server "$SOURCE/examples/board.scn"
  with_device "$CASES" limit >"$work/out.txt" 2>"$work/err.txt" || fail "the limit case: $(cat "$work/out.txt" "$work/err.txt")"
  grep -q "refused: EAGAIN" "$work/out.txt" || fail "not EAGAIN: $(cat "$work/out.txt")"
  expect_equal "lines on standard error" "$(wc -l <"$work/err.txt")" "1"
  grep -q "no room for another client: .*RLIMIT_NOFILE" "$work/err.txt" || fail "the line: $(cat "$work/err.txt")"
  expect_equal "a read after the refusal" "$(with_device i2cget -y 1 0x20 0x06)" "0xff"
  stop_server
  grep -q "refused a client: .* open files allows (RLIMIT_NOFILE)" "$work/server.log" || fail "the server did not log the refusal"
  ;;

client_limit)
  # A program at its own limit of open files: EMFILE and one line naming the limit.
  : "${CASES:?}"
  start_server "$SOURCE/examples/board.scn" --quiet
  (ulimit -n 24; with_device "$CASES" limit) >"$work/out.txt" 2>"$work/err.txt" || fail "the limit case: $(cat "$work/out.txt" "$work/err.txt")"
  grep -q "refused: EMFILE" "$work/out.txt" || fail "not EMFILE: $(cat "$work/out.txt")"
  expect_equal "lines on standard error" "$(wc -l <"$work/err.txt")" "1"
  grep -q "its limit of 24 open files (RLIMIT_NOFILE" "$work/err.txt" || fail "the line: $(cat "$work/err.txt")"
  stop_server
  ;;

stopped_server)
  # A server that stops answering (SIGSTOP): each call fails with ETIMEDOUT after the time
  # limit (1 s, or what I2C_TIMEOUT set) and a line naming the server; once it goes on, the
  # next call is served. ctl gives up likewise, with status 2.
  : "${CASES:?}"
  OWN_SESSION=1 start_server "$SOURCE/examples/board.scn"
  with_device "$CASES" stopped "$server_pid" >"$work/out.txt" 2>"$work/err.txt" || fail "the stopped case: $(cat "$work/out.txt" "$work/err.txt")"
  expect_equal "lines on standard error" "$(grep -c "mcp23016-bench server at $socket .*within" "$work/err.txt")" "2"
  grep -q "within 1000 ms" "$work/err.txt" && grep -q "within 250 ms" "$work/err.txt" || fail "the time limits named: $(cat "$work/err.txt")"
  expect_equal "cases passed" "$(grep -c '^ok' "$work/out.txt")" "3"
  kill -STOP "$server_pid"
  start=$(date +%s%N)
  status=0
  "$BENCH" ctl note "are you there" >/dev/null 2>"$work/ctl_err.txt" || status=$?
  took_ms=$(( ($(date +%s%N) - start) / 1000000 ))
  kill -CONT "$server_pid"
  expect_equal "ctl's status on a stopped server" "$status" "2"
  grep -q "did not answer within 1000 ms" "$work/ctl_err.txt" || fail "ctl's line: $(cat "$work/ctl_err.txt")"
  [ "$took_ms" -ge 900 ] && [ "$took_ms" -le 5000 ] || fail "ctl gave up after $took_ms ms"
  kill -STOP "$server_pid"
  status=0
  "$BENCH" ctl --timeout 300ms note "are you there" >/dev/null 2>"$work/ctl_err.txt" || status=$?
  kill -CONT "$server_pid"
  expect_equal "ctl's status with --timeout 300ms" "$status" "2"
  grep -q "did not answer within 300 ms" "$work/ctl_err.txt" || fail "ctl's line with --timeout: $(cat "$work/ctl_err.txt")"
  for bad in 0s 2h fast; do
    status=0
    "$BENCH" ctl --timeout "$bad" note x >/dev/null 2>"$work/ctl_err.txt" || status=$?
    expect_equal "ctl's status with --timeout $bad" "$status" "2"
    grep -q "option --timeout needs a time from 1ms to 3600s" "$work/ctl_err.txt" || fail "ctl's line for --timeout $bad: $(cat "$work/ctl_err.txt")"
  done
  ctl note "still here" >/dev/null || fail "ctl after the server went on"
  stop_server
  # In wall-clock time a wait's reply comes at its end: ctl waits that long and 1 s more.
  CLOCK=wall start_server "$SOURCE/examples/board.scn"
  ctl wait 1500ms >/dev/null 2>"$work/ctl_err.txt" || fail "ctl wait 1500ms gave up: $(cat "$work/ctl_err.txt")"
  stop_server || true
  ;;

unread_replies)
  # A client that sends and never reads its replies stalls nobody: ctl is served beside it
  # with a short reply limit, and the client is cut off with a line once its unread replies
  # pass the server's bound.
  start_server "$SOURCE/examples/board.scn"
  /usr/bin/python3 "$SOURCE/tests/serve/unread_replies.py" "$socket" "$BENCH" >"$work/out.txt" 2>&1 ||
    fail "a client that reads no reply: $(cat "$work/out.txt")"
  ctl note "after the flood" >/dev/null || fail "ctl after the flood"
  stop_server || true
  grep -q "serve  client 2 cut off: it left more than 1048576 bytes of replies unread" "$work/server.log" ||
    fail "no line says the client was cut off"
  ;;

bus_fairness)
  # Clients reading back to back at the wall clock take the bus in turn: 4 and 8 of them,
  # each served every time, none starved.
  CLOCK=wall start_server "$SOURCE/tests/serve/boards/two_chips.scn"
  for clients in 4 8; do
    with_device /usr/bin/python3 "$SOURCE/tests/serve/bus_fairness.py" "$clients" 200 >"$work/out.txt" 2>&1 ||
      fail "$clients clients reading back to back: $(cat "$work/out.txt")"
  done
  stop_server || true
  ;;

node_i2c_bus)
  # Node.js and the npm package i2c-bus as a user installs them: openSync, scanSync, the
  # SMBus and plain I2C calls, asynchronous reads, closeSync and a file on the freed number.
  : "${NODE_PATH:?}"
  start_server "$SOURCE/tests/serve/boards/two_chips.scn"
  with_device node "$SOURCE/tests/serve/node_i2c_bus.js" >"$work/out.txt" 2>"$work/err.txt" || fail "the Node.js client: $(cat "$work/out.txt" "$work/err.txt")"
  expect_equal "cases passed" "$(grep -c '^ok' "$work/out.txt")" "6"
  [ ! -s "$work/err.txt" ] || fail "lines on standard error: $(cat "$work/err.txt")"
  stop_server
  grep -q "read from U2 (0x23): 0x3C" "$work/server.log" || fail "i2cReadSync is not in the log"
  ;;

sysfs)
  # The served bus as i2cdetect -l and a lookup by adapter name see a kernel's adapter, while
  # the server is there; the rest of /sys as it is.
  adapter="mcp23016-bench served bus"
  with_device i2cdetect -l >"$work/list_before.txt" || fail "i2cdetect -l before the server"
  [ ! -s "$work/list_before.txt" ] || fail "i2cdetect -l lists a bus with no server: $(cat "$work/list_before.txt")"
  start_server "$SOURCE/tests/serve/boards/two_chips.scn"
  with_device i2cdetect -l >"$work/list.txt" || fail "i2cdetect -l failed"
  expect_equal "i2cdetect -l" "$(cat "$work/list.txt")" "$(printf 'i2c-1\ti2c       \t%-32s\tI2C adapter' "$adapter")"
  MCP23016_I2C_BUS=7 with_device i2cdetect -l >"$work/list7.txt" || fail "i2cdetect -l on bus 7 failed"
  expect_equal "i2cdetect -l on bus 7" "$(cat "$work/list7.txt")" "$(printf 'i2c-7\ti2c       \t%-32s\tI2C adapter' "$adapter")"
  # i2c-tools take a bus by its adapter's name.
  with_device i2cdetect -y "$adapter" >"$work/detect.txt" || fail "i2cdetect by the adapter's name"
  found=$(awk 'NR > 1 { for (i = 2; i <= NF; ++i) if ($i != "--") printf "%s ", $i }' "$work/detect.txt")
  expect_equal "addresses on the bus found by name" "$found" "20 23 "
  expect_equal "i2cget by the adapter's name" "$(with_device i2cget -y "$adapter" 0x23 0x06)" "0xff"
  # A Python driver that finds its bus by name, then opens it by number with smbus2.
  with_device /usr/bin/python3 - "$adapter" <<'PYTHON' || fail "the Python lookup by adapter name"
import os, sys
from smbus2 import SMBus
folder = "/sys/class/i2c-dev"
found = [entry for entry in os.listdir(folder)
         if open(os.path.join(folder, entry, "name")).read().strip() == sys.argv[1]]
assert found == ["i2c-1"], found
assert open(os.path.join(folder, "i2c-1", "device", "name")).read() == sys.argv[1] + "\n"
assert open(os.path.join(folder, "i2c-1", "dev")).read() == "89:1\n"
assert sorted(os.listdir(os.path.join(folder, "i2c-1"))) == ["dev", "device", "name", "uevent"]
try:
    open(os.path.join(folder, "i2c-1", "name"), "w")
    raise AssertionError("the name file opened for writing")
except PermissionError:
    pass
with SMBus(int(found[0].split("-")[1])) as bus:
    assert bus.read_byte_data(0x20, 0x06) == 0xFF
PYTHON
  # Elsewhere in /sys nothing changes: a listing and a file read the same with the library.
  for folder in /sys/class /sys/class/net /sys/devices/system/cpu; do
    expect_equal "the entries of $folder" "$(with_device ls -a "$folder")" "$(ls -a "$folder")"
  done
  expect_equal "a file elsewhere in /sys" "$(with_device cat /sys/devices/system/cpu/online)" "$(cat /sys/devices/system/cpu/online)"
  stop_server
  with_device i2cdetect -l >"$work/list_after.txt" || fail "i2cdetect -l after the server"
  [ ! -s "$work/list_after.txt" ] || fail "i2cdetect -l lists the bus of a stopped server: $(cat "$work/list_after.txt")"
  ;;

watched_descriptors)
  # Descriptors closed or replaced inside the C library, and the caller's memory of every kind.
  start_server "$SOURCE/examples/board.scn"
  : "${WATCHED:?}"
  with_device "$WATCHED" >"$work/out.txt" 2>"$work/err.txt" || fail "the watched descriptors: $(cat "$work/out.txt" "$work/err.txt")"
  expect_equal "cases passed" "$(grep -c '^ok' "$work/out.txt")" "8"
  stop_server
  ;;

*)
  echo "unknown case $case_name" >&2
  exit 2
  ;;
esac
echo "passed: $case_name"
