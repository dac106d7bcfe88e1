#!/usr/bin/env bash
# One test of mcp23016-bench exec: a program, unmodified, drives served chips through the
# supervisor, or exec refuses with its message and status.
#
#   exec_case.sh CASE   with BENCH, SOURCE, CLIENT, STATIC_CLIENT, RAW_CLIENT,
#                       WITHOUT_SECCOMP and, for the Go case, GO_CLIENT in the environment
set -euo pipefail
case_name=$1
: "${BENCH:?}" "${SOURCE:?}" "${CLIENT:?}"

# shellcheck source=../serve/case_server.sh
source "$(dirname "$0")/../serve/case_server.sh"
unset MCP23016_I2C_BUS

fail() {
  echo "FAILED: $*" >&2
  for f in out err server.log; do
    [ -f "$work/$f" ] && { echo "--- $f (last 30 lines)" >&2; tail -30 "$work/$f" >&2; }
  done
  exit 1
}

# The sanitizer build's runtime reports only on the bench itself.
export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=0}:abort_on_error=1

start_server() {
  "$BENCH" serve "$SOURCE/tests/serve/boards/two_chips.scn" --stepped "$@" >"$work/server.log" 2>&1 &
  server_pid=$!
  await_server
}

# under_exec [EXEC OPTIONS --] PROGRAM...: runs it under exec, its output in out and err;
# answers exec's status in $status.
under_exec() {
  status=0
  "$BENCH" exec "$@" >"$work/out" 2>"$work/err" || status=$?
}

expect_status() {  # WHAT EXPECTED
  [ "$status" -eq "$2" ] || fail "$1: exec exited with $status, expected $2"
}

expect_line() {  # FILE TEXT: a line of FILE that is TEXT
  grep -qxF -- "$2" "$work/$1" || fail "no line '$2' in $1"
}

expect_message() {  # TEXT: exec's one line on standard error contains TEXT
  [ "$(wc -l <"$work/err")" -eq 1 ] || fail "exec wrote $(wc -l <"$work/err") lines on standard error, not one"
  grep -qF -- "$1" "$work/err" || fail "exec's message lacks '$1'"
}

# The transactions of a story, as the server's log shows them.
expect_logged() {  # TEXT
  grep -qF -- "$1" "$work/server.log" || fail "the server's log lacks '$1'"
}

# await_gone PID: returns once process PID has ended (gone, or a zombie nobody has reaped
# yet); fails if it still runs after 10 s.
await_gone() {
  for _ in $(seq 1 200); do
    [ -e "/proc/$1" ] || return 0
    [ "$(awk '{ print $3 }' "/proc/$1/stat" 2>/dev/null)" = Z ] && return 0
    sleep 0.05
  done
  fail "process $1 still runs"
}

# await_file FILE: returns once FILE is there and not empty; fails after 10 s.
await_file() {
  for _ in $(seq 1 200); do
    [ -s "$1" ] && return 0
    sleep 0.05
  done
  fail "$1 did not come"
}

# with_server_stopped SCRIPT RESUME: runs the Python SCRIPT under exec; once it has written a
# line, stops the server and writes it a line, then continues the server RESUME seconds later
# (after: once exec has ended). exec's status in $status.
with_server_stopped() {
  local script=$1 resume=$2
  mkfifo "$work/go"
  # A call left unanswered would hang the program: timeout ends it, with status 124.
  timeout 30 "$BENCH" exec -- python3 "$script" <"$work/go" >"$work/out" 2>"$work/err" &
  exec_pid=$!
  exec 7>"$work/go"
  await_file "$work/out"
  kill -STOP "$server_pid"
  echo go >&7
  if [ "$resume" != after ]; then
    sleep "$resume"
    kill -CONT "$server_pid"
  fi
  status=0
  wait "$exec_pid" || status=$?
  exec 7>&-
  if [ "$resume" = after ]; then kill -CONT "$server_pid"; fi
}

is_static() { ! readelf -l "$1" | grep -q INTERP; }

story() {  # CLIENT: the C client's story, every answer the chip's and on the board
  start_server
  under_exec -- "$1" story
  expect_status "$1 story" 0
  expect_line out "OLAT1: 0x5a"
  expect_line out "GP0 | GP1 << 8: 0x5a00"
  expect_line out "U2 IODIR1: 0xff"
  ctl expect U1.GP1 0x5A >/dev/null || fail "GP1 is not 0x5A on the board"
  stop_server || fail "the server exited with status $?"
  expect_logged "i2c 0x20: write 0x03 0x5A"
}

case "$case_name" in
  c_story)
    story "$CLIENT" ;;
  static_story)
    is_static "$STATIC_CLIENT" || fail "$STATIC_CLIENT is not statically linked"
    story "$STATIC_CLIENT" ;;
  raw_story)
    is_static "$RAW_CLIENT" || fail "$RAW_CLIENT is not statically linked"
    story "$RAW_CLIENT" ;;
  go_client)
    : "${GO_CLIENT:?}"
    is_static "$GO_CLIENT" || fail "$GO_CLIENT is not statically linked"
    start_server
    under_exec -- "$GO_CLIENT"
    expect_status "the Go client" 0
    expect_line out "OLAT1: 0x3c"
    expect_line out "IODIR0: 0xff"
    expect_line out "IODIR0 | IODIR1 << 8: 0xff"
    expect_line out "U2 IODIR1: 0xff"
    ctl expect U1.GP1 0x3C >/dev/null || fail "GP1 is not 0x3C on the board"
    stop_server || fail "the server exited with status $?"
    expect_logged "i2c 0x20: write 0x03 0x3C" ;;
  child_process)
    # A shell's children reach the device: i2c-tools and the static client.
    start_server
    under_exec -- sh -c "i2cset -y 1 0x20 0x07 0x00 && i2cset -y 1 0x20 0x03 0x81 && i2cget -y 1 0x20 0x03 && '$STATIC_CLIENT' story"
    expect_status "sh -c" 0
    expect_line out "0x81"
    expect_line out "OLAT1: 0x5a"
    stop_server || fail "the server exited with status $?" ;;
  fork)
    # Parent and child of a fork, 2000 reads each of different registers and chips.
    start_server
    under_exec -- "$CLIENT" fork 2000
    expect_status "fork" 0
    expect_line out "parent's wrong answers: 0"
    expect_line out "child's status: 0"
    stop_server || fail "the server exited with status $?" ;;
  other_io)
    start_server
    under_exec -- "$CLIENT" files "$work/scratch"
    expect_status "files" 0
    grep -q WRONG "$work/out" && fail "a wrong answer"
    # A program's files, pipes and standard streams, with and without exec.
    head -c 3000000 /dev/urandom >"$work/data"
    plain=$(sha256sum <"$work/data")
    under_exec -- sh -c "cat '$work/data' | sha256sum"
    expect_status "cat | sha256sum" 0
    [ "$(cat "$work/out")" = "$plain" ] || fail "the data read under exec differ"
    under_exec -- python3 -c "import os, sys; fd = os.open('$work/data', os.O_RDONLY); os.dup2(fd, 1500); sys.stdout.write(str(len(os.read(1500, 5000000))))"
    expect_status "python3 on a high number" 0
    [ "$(cat "$work/out")" = 3000000 ] || fail "python3 read $(cat "$work/out") bytes on descriptor 1500, not 3000000"
    stop_server || fail "the server exited with status $?" ;;
  orphan)
    # A process that outlives the program still reaches the device, and exec waits for it.
    start_server
    under_exec -- sh -c "(sleep 0.5; i2cget -y 1 0x23 0x06 >'$work/late') & exit 4"
    expect_status "the program" 4
    [ "$(cat "$work/late" 2>/dev/null)" = 0xff ] || fail "the orphan read '$(cat "$work/late" 2>/dev/null)', not 0xff"
    stop_server || fail "the server exited with status $?" ;;
  many_devices)
    # A scan's way: a descriptor per address, 300 open at once, each with its own address
    # and all answering; then, with a limit of 64 descriptors (device files from 32 up), the
    # open past the last number fails with EMFILE and one line naming the limit.
    cat >"$work/many.py" <<PYTHON
import errno, fcntl, os, sys
count = int(sys.argv[1])
fds = []
try:
    for i in range(count):
        fds.append(os.open("/dev/i2c-1", os.O_RDWR))
except OSError as e:
    print("open", len(fds) + 1, errno.errorcode[e.errno])
for i, fd in enumerate(fds):
    fcntl.ioctl(fd, 0x0703, 0x20 if i % 2 == 0 else 0x23)  # I2C_SLAVE
answers = set()
for fd in fds:
    os.write(fd, bytes([0x06]))
    answers.add(os.read(fd, 1).hex())
print(len(fds), "open", sorted(answers))
for fd in fds:
    os.close(fd)
PYTHON
    start_server
    under_exec -- python3 "$work/many.py" 300
    expect_status "300 descriptors" 0
    expect_line out "300 open ['ff']"
    [ ! -s "$work/err" ] || fail "exec said: $(cat "$work/err")"
    status=0
    (ulimit -n 64; "$BENCH" exec -- python3 "$work/many.py" 100 >"$work/out" 2>"$work/err") || status=$?
    expect_status "a limit of 64" 0
    expect_line out "open 33 EMFILE"
    expect_line out "32 open ['ff']"
    expect_message "no descriptor free for /dev/i2c-1 from 32 up, below the program's limit of 64 descriptors"
    stop_server || fail "the server exited with status $?" ;;
  low_copy_writes)
    # A copy that dup2 puts below the device's range takes writes nowhere, however many: 1 MiB
    # goes without a reader waiting for it, and ioctl on the copy is still served.
    cat >"$work/low.py" <<PYTHON
import fcntl, os
fd = os.open("/dev/i2c-1", os.O_RDWR)
os.dup2(fd, 9)
data = bytes(65536)
written = 0
while written < 1 << 20:
    written += os.write(9, data)
print("written", written)
fcntl.ioctl(9, 0x0703, 0x20)  # I2C_SLAVE
os.write(fd, bytes([0x06]))
print("IODIR0", os.read(fd, 1).hex())
PYTHON
    start_server
    status=0
    timeout 30 "$BENCH" exec -- python3 "$work/low.py" >"$work/out" 2>"$work/err" || status=$?
    expect_status "1 MiB to a low copy" 0
    expect_line out "written 1048576"
    expect_line out "IODIR0 ff"
    stop_server || fail "the server exited with status $?" ;;
  bus_option)
    start_server
    under_exec --bus 3 -- i2cget -y 3 0x20 0x06
    expect_status "--bus 3" 0
    expect_line out "0xff"
    under_exec --bus 3 -- i2cget -y 1 0x20 0x06
    [ "$status" -ne 0 ] || fail "/dev/i2c-1 answered with --bus 3"
    MCP23016_I2C_BUS=4 under_exec -- i2cget -y 4 0x20 0x06
    expect_status "MCP23016_I2C_BUS=4" 0
    under_exec --socket "$socket" -- i2cget -y 1 0x20 0x06
    expect_status "--socket" 0
    stop_server || fail "the server exited with status $?" ;;
  server_gone)
    # The server quits under a running program: a transfer on its open device fails with
    # EIO, a new open with ENOENT and the line naming the socket; a new server at the socket
    # serves it again.
    cat >"$work/gone.py" <<PYTHON
import errno, fcntl, os, subprocess, time
def first(fd):
    fcntl.ioctl(fd, 0x0703, 0x20)  # I2C_SLAVE
    os.write(fd, bytes([0x06]))
    return os.read(fd, 1).hex()
def error_of(call):
    try:
        call()
        return "none"
    except OSError as e:
        return errno.errorcode[e.errno]
fd = os.open("/dev/i2c-1", os.O_RDWR)
print(first(fd))
subprocess.run(["$BENCH", "ctl", "quit"], stdout=subprocess.DEVNULL, check=True)
time.sleep(0.2)
print(error_of(lambda: os.read(fd, 1)))
print(error_of(lambda: os.open("/dev/i2c-1", os.O_RDWR)))
while not os.path.exists("$work/go"):
    time.sleep(0.05)
print(first(os.open("/dev/i2c-1", os.O_RDWR)))
PYTHON
    start_server
    "$BENCH" exec -- python3 -u "$work/gone.py" >"$work/out" 2>"$work/err" &
    exec_pid=$!
    wait "$server_pid" || fail "the server exited with status $?"
    server_pid=
    for _ in $(seq 1 200); do
      [ "$(wc -l <"$work/out")" -ge 3 ] && break
      sleep 0.05
    done
    start_server
    touch "$work/go"
    status=0
    wait "$exec_pid" || status=$?
    expect_status "across servers" 0
    [ "$(cat "$work/out")" = "$(printf 'ff\nEIO\nENOENT\nff')" ] || fail "the program saw: $(cat "$work/out")"
    expect_message "mcp23016-bench exec: no mcp23016-bench server at $socket"
    stop_server || fail "the server exited with status $?" ;;
  exit_status)
    start_server
    under_exec -- sh -c 'exit 7'
    expect_status "exit 7" 7
    under_exec -- sh -c 'kill -TERM $$'
    expect_status "killed by SIGTERM" 143
    # A signal sent to exec reaches the program.
    "$BENCH" exec -- sleep 30 &
    exec_pid=$!
    sleep 0.3
    kill -HUP "$exec_pid"
    status=0
    wait "$exec_pid" || status=$?
    expect_status "SIGHUP sent to exec" 129
    stop_server || fail "the server exited with status $?" ;;
  fatal_signals)
    # Whatever ends exec ends the program: each signal sent to exec reaches the program first
    # (exec's status is then the program's), and SIGKILL, which exec cannot take, still takes
    # the program with it.
    start_server
    for signal in ALRM PIPE XCPU XFSZ VTALRM PROF USR2 TERM KILL; do
      rm -f "$work/program"
      "$BENCH" exec -- sh -c "echo \$\$ >'$work/program'; exec sleep 30" &
      exec_pid=$!
      await_file "$work/program"
      program=$(cat "$work/program")
      kill -s "$signal" "$exec_pid"
      status=0
      wait "$exec_pid" || status=$?
      expect_status "SIG$signal sent to exec" $((128 + $(kill -l "$signal")))
      await_gone "$program"
    done
    stop_server || fail "the server exited with status $?" ;;
  signal_after_program)
    # Once the program has ended, a signal sent to exec goes to the processes it left behind,
    # and exec ends with them, with the program's status.
    start_server
    for signal in TERM HUP; do
      rm -f "$work/daemon"
      "$BENCH" exec -- sh -c "sleep 30 & echo \$! >'$work/daemon'; exit 3" &
      exec_pid=$!
      await_file "$work/daemon"
      daemon=$(cat "$work/daemon")
      # The program has ended when its shell is no longer among exec's children.
      for _ in $(seq 1 200); do
        [ -z "$(ps -o pid= --ppid "$exec_pid" | grep -vw "$daemon")" ] && break
        sleep 0.05
      done
      kill -s "$signal" "$exec_pid"
      await_gone "$daemon"
      status=0
      wait "$exec_pid" || status=$?
      expect_status "SIG$signal after the program ended" 3
    done
    stop_server || fail "the server exited with status $?" ;;
  nested)
    # exec inside exec, directly and through a shell, runs its program under the outer
    # supervisor; one that asks for another bus is refused with one line.
    start_server
    under_exec -- "$BENCH" exec -- i2cset -y 1 0x20 0x02 0x5a
    expect_status "exec inside exec" 0
    expect_logged "i2c 0x20: write 0x02 0x5A"
    under_exec -- sh -c "'$BENCH' exec -- sh -c 'i2cget -y 1 0x20 0x02; exit 6'"
    expect_status "exec inside a shell inside exec" 6
    expect_line out "0x5a"
    under_exec -- "$BENCH" exec --bus 2 -- i2cget -y 2 0x20 0x02
    expect_status "another bus inside exec" 125
    expect_message "already under an exec that serves /dev/i2c-1 from $socket"
    stop_server || fail "the server exited with status $?" ;;
  other_architecture)
    # A 32-bit call's open is not served: the process that makes it is ended, with one line,
    # rather than reaching the kernel's device unseen.
    start_server
    under_exec -- "$OTHER_CALLS" i386_open /dev/i2c-1
    expect_status "a 32-bit open" 137
    expect_message "makes 32-bit x86 system calls, which exec does not serve: it is ended"
    [ ! -s "$work/out" ] || fail "the 32-bit open returned: $(cat "$work/out")"
    under_exec -- sh -c "'$OTHER_CALLS' i386_open /dev/null; echo \$?"
    expect_status "a shell around it" 0
    expect_line out 137
    stop_server || fail "the server exited with status $?" ;;
  io_uring)
    # The ring would carry reads and writes past the filter: exec's program has none, as on
    # a kernel without it, and falls back on plain calls.
    start_server
    under_exec -- "$OTHER_CALLS" io_uring
    expect_status "io_uring" 0
    expect_line out "io_uring_setup: ENOSYS"
    stop_server || fail "the server exited with status $?" ;;
  open_beside_transfer)
    # One process's transfer waits for a stopped server; another process of the program
    # opens a file meanwhile, and its open is answered before that transfer ends.
    cat >"$work/beside.py" <<PYTHON
import errno, fcntl, os, sys, time
order = os.open("$work/order", os.O_WRONLY | os.O_CREAT | os.O_APPEND, 0o600)
fd = os.open("/dev/i2c-1", os.O_RDWR)
fcntl.ioctl(fd, 0x0703, 0x20)  # I2C_SLAVE
fcntl.ioctl(fd, 0x0702, 300)   # I2C_TIMEOUT: 3 s
print("ready", flush=True)
sys.stdin.readline()           # the server is stopped now
child = os.fork()
if child == 0:
    time.sleep(0.2)            # the parent's read is on its way by then
    os.close(os.open("/dev/null", os.O_RDONLY))
    os.write(order, b"open\n")
    os._exit(0)
try:
    os.read(fd, 1)
    os.write(order, b"read answered\n")
except OSError as e:
    os.write(order, ("read " + errno.errorcode[e.errno] + "\n").encode())
os.waitpid(child, 0)
PYTHON
    start_server
    with_server_stopped "$work/beside.py" after
    expect_status "the program" 0
    [ "$(cat "$work/order")" = "$(printf 'open\nread ETIMEDOUT')" ] ||
      fail "the order of the open and the read: $(tr '\n' ' ' <"$work/order")"
    stop_server || fail "the server exited with status $?" ;;
  transfers_in_turn)
    # While one process's transfer waits for a stopped server, two other processes of the
    # program make transfers too: once the server goes on, all three are answered, in the
    # order they came, each whole.
    cat >"$work/turn.py" <<PYTHON
import fcntl, os, sys, time
fd = os.open("/dev/i2c-1", os.O_RDWR)
fcntl.ioctl(fd, 0x0703, 0x20)  # I2C_SLAVE
fcntl.ioctl(fd, 0x0702, 300)   # I2C_TIMEOUT: 3 s
os.write(fd, bytes([0x06]))    # IODIR0 next
print("ready", flush=True)
sys.stdin.readline()           # the server is stopped now
children = []
for name, delay in (("first", 0.2), ("second", 0.3)):
    child = os.fork()
    if child == 0:
        time.sleep(delay)      # the parent's read is on its way by then
        os.write(fd, bytes([0x0A, 0x5A]))  # IOCON0
        print(name + " child wrote", flush=True)
        os._exit(0)
    children.append(child)
print("parent read " + os.read(fd, 1).hex(), flush=True)
for child in children:
    os.waitpid(child, 0)
PYTHON
    start_server
    with_server_stopped "$work/turn.py" 0.6
    expect_status "the program" 0
    expect_line out "parent read ff"
    expect_line out "first child wrote"
    expect_line out "second child wrote"
    transfers=$(grep -o 'i2c 0x20: [a-z]*' "$work/server.log" | tr '\n' ' ')
    [ "$transfers" = "i2c 0x20: write i2c 0x20: read i2c 0x20: write i2c 0x20: write " ] || fail "the transfers as the server took them: $transfers"
    stop_server || fail "the server exited with status $?" ;;
  transfer_after_exec)
    # A device kept open across an exec: the new program's transfers on it reach its own
    # memory, not the old program's.
    cat >"$work/before.py" <<PYTHON
import fcntl, os, sys
fd = os.open("/dev/i2c-1", os.O_RDWR)
os.set_inheritable(fd, True)
fcntl.ioctl(fd, 0x0703, 0x20)  # I2C_SLAVE
os.write(fd, bytes([0x06]))
print(os.read(fd, 1).hex(), flush=True)
os.execv(sys.executable, [sys.executable, "$work/after.py", str(fd)])
PYTHON
    cat >"$work/after.py" <<PYTHON
import os, sys
fd = int(sys.argv[1])
os.write(fd, bytes([0x0A, 0x01]))  # IOCON0: IARES
os.write(fd, bytes([0x0A]))
print(os.read(fd, 1).hex(), flush=True)
PYTHON
    start_server
    under_exec -- python3 "$work/before.py"
    expect_status "the program across its exec" 0
    [ "$(cat "$work/out")" = "$(printf 'ff\n01')" ] || fail "the program saw: $(cat "$work/out")"
    stop_server || fail "the server exited with status $?" ;;
  sysfs)
    # The served bus in sysfs as a kernel's adapter, as under the preload library: i2cdetect -l
    # lists it on the bus exec serves, a lookup by the adapter's name finds it, and the rest
    # of /sys reads as it does without exec.
    : "${PRELOAD:?}"
    use_preload "$PRELOAD"
    adapter="mcp23016-bench served bus"
    listed() { printf 'i2c-%s\ti2c       \t%-32s\tI2C adapter' "$1" "$adapter"; }
    # The supervisor's folder of the bus's entries, here, is gone after each run.
    export TMPDIR=$work/tmp
    mkdir "$TMPDIR"
    start_server
    for bus in 1 5 12; do
      with_device env MCP23016_I2C_BUS=$bus i2cdetect -l >"$work/preload" || fail "i2cdetect -l under the preload library"
      expect_line preload "$(listed "$bus")"
      if [ "$bus" = 5 ]; then
        under_exec --bus 5 -- i2cdetect -l
      else
        MCP23016_I2C_BUS=$bus under_exec -- i2cdetect -l
      fi
      expect_status "i2cdetect -l on bus $bus" 0
      cmp -s "$work/out" "$work/preload" || fail "i2cdetect -l on bus $bus listed '$(cat "$work/out")', not '$(cat "$work/preload")'"
    done
    # A lookup from a shell, as driver scripts write it; the bus found, opened by its number.
    under_exec -- sh -c "grep -l '$adapter' /sys/class/i2c-dev/*/name"
    expect_status "grep -l by the adapter's name" 0
    [ "$(cat "$work/out")" = /sys/class/i2c-dev/i2c-1/name ] || fail "grep -l found: $(cat "$work/out")"
    under_exec -- sh -c "bus=\$(grep -l '$adapter' /sys/class/i2c-dev/*/name | cut -d/ -f5); i2cget -y \${bus#i2c-} 0x23 0x06"
    expect_status "i2cget on the bus found" 0
    expect_line out 0xff
    under_exec -- i2cget -y "$adapter" 0x23 0x06
    expect_status "i2cget by the adapter's name" 0
    expect_line out 0xff
    # A Python driver's lookup, what it sees of the folders and files, then smbus2 by number.
    cat >"$work/lookup.py" <<'PYTHON'
import ctypes, errno, fcntl, os, stat, sys
from smbus2 import SMBus
adapter = sys.argv[1]
folder = "/sys/class/i2c-dev"
found = [entry for entry in os.listdir(folder)
         if open(os.path.join(folder, entry, "name")).read().strip() == adapter]
assert found == ["i2c-1"], found
bus = os.path.join(folder, "i2c-1")
assert open(os.path.join(bus, "device", "name")).read() == adapter + "\n"
assert open(os.path.join(bus, "dev")).read() == "89:1\n"
assert open(os.path.join(bus, "uevent")).read() == "MAJOR=89\nMINOR=1\nDEVNAME=i2c-1\n"
assert sorted(os.listdir(bus)) == ["dev", "device", "name", "uevent"], os.listdir(bus)
assert os.listdir(os.path.join(bus, "device")) == ["name"]
assert stat.S_ISDIR(os.stat(folder).st_mode) and stat.S_ISDIR(os.lstat(bus + "/").st_mode)
info = os.stat(os.path.join(bus, "name"))
assert stat.S_ISREG(info.st_mode) and info.st_size == len(adapter) + 1, info
assert os.access(os.path.join(bus, "dev"), os.R_OK)
assert os.path.realpath(os.path.join(bus, "device", "name")) == os.path.join(bus, "device", "name")
assert os.path.exists("/sys/class/i2c-dev/i2c-1/device/../name")
assert not os.path.exists(os.path.join(bus, "power")) and not os.path.exists("/sys/class/i2c-dev/i2c-2")
def error_of(call):
    try:
        os.close(call())
        return "none"
    except OSError as e:
        return errno.errorcode[e.errno]
assert error_of(lambda: os.open(os.path.join(bus, "name"), os.O_WRONLY)) == "EACCES"
assert error_of(lambda: os.open(bus, os.O_RDWR)) == "EISDIR"
assert error_of(lambda: os.open(os.path.join(bus, "name"), os.O_RDONLY | os.O_DIRECTORY)) == "ENOTDIR"
# Relative to a folder's descriptor, at the lowest free number, close-on-exec as asked.
at = os.open(folder, os.O_RDONLY | os.O_DIRECTORY)
lowest = os.dup(0)
os.close(lowest)
fd = os.open("i2c-1/name", os.O_RDONLY | os.O_CLOEXEC, dir_fd=at)
assert fd == lowest, (fd, lowest)
assert fcntl.fcntl(fd, fcntl.F_GETFD) & fcntl.FD_CLOEXEC
assert os.read(fd, 100) == (adapter + "\n").encode()
# Python's own opens are all close-on-exec: the C library's, without it.
plain = ctypes.CDLL(None).openat(at, b"i2c-1/dev", os.O_RDONLY)
assert plain >= 0 and os.read(plain, 100) == b"89:1\n"
assert not fcntl.fcntl(plain, fcntl.F_GETFD) & fcntl.FD_CLOEXEC
# Relative to it, the same checks as for the whole path, and ".." back into the real /sys.
assert error_of(lambda: os.open("i2c-1/name", os.O_WRONLY, dir_fd=at)) == "EACCES"
assert error_of(lambda: os.open("i2c-1/../i2c-1/dev", os.O_RDWR, dir_fd=at)) == "EACCES"
assert sorted(os.listdir(os.open("..", os.O_RDONLY | os.O_DIRECTORY, dir_fd=at))) == sorted(os.listdir("/sys/class"))
assert stat.S_ISREG(os.stat("i2c-1/uevent", dir_fd=at).st_mode)
for descriptor in (fd, plain, at):
    os.close(descriptor)
with SMBus(int(found[0].split("-")[1])) as smbus:
    assert smbus.read_byte_data(0x20, 0x06) == 0xFF
print("looked up")
PYTHON
    under_exec -- /usr/bin/python3 "$work/lookup.py" "$adapter"
    expect_status "the Python lookup" 0
    expect_line out "looked up"
    # ls -l asks for each entry's security label too.
    under_exec -- ls -l /sys/class/i2c-dev/i2c-1/name /sys/class/i2c-dev/i2c-1/device
    expect_status "ls -l" 0
    [ ! -s "$work/err" ] || fail "ls -l said: $(cat "$work/err")"
    grep -q '^-r--r--r-- .* /sys/class/i2c-dev/i2c-1/name$' "$work/out" || fail "ls -l listed: $(cat "$work/out")"
    grep -q '^-r--r--r-- .* name$' "$work/out" || fail "ls -l of device/ listed: $(cat "$work/out")"
    # Elsewhere in /sys nothing changes.
    for folder in /sys/class /sys/class/net /sys/devices/system/cpu; do
      under_exec -- ls -a "$folder"
      [ "$(cat "$work/out")" = "$(ls -a "$folder")" ] || fail "the entries of $folder differ under exec"
    done
    under_exec -- cat /sys/devices/system/cpu/online
    [ "$(cat "$work/out")" = "$(cat /sys/devices/system/cpu/online)" ] || fail "a file elsewhere in /sys differs under exec"
    # Once the server has gone the bus is gone from sysfs, as an adapter whose driver is
    # unloaded: the kernel's folder, if there is one, is as it is without exec.
    without=$(ls -a /sys/class/i2c-dev 2>&1 || true)
    under_exec -- sh -c "i2cdetect -l; echo gone; '$BENCH' ctl quit >/dev/null; while [ -S '$socket' ]; do sleep 0.05; done; i2cdetect -l; ls -a /sys/class/i2c-dev 2>&1 || true"
    expect_status "i2cdetect -l across the server's end" 0
    wait "$server_pid" || fail "the server exited with status $?"
    server_pid=
    [ "$(cat "$work/out")" = "$(listed 1; echo; echo gone; echo "$without")" ] ||
      fail "across the server's end i2cdetect -l and ls listed: $(cat "$work/out")"
    [ -z "$(ls -A "$TMPDIR")" ] || fail "exec left behind: $(ls -A "$TMPDIR")" ;;
  not_running)
    under_exec -- i2cget -y 1 0x20 0x06
    expect_status "no server" 125
    expect_message "no mcp23016-bench server at $socket"
    [ ! -s "$work/out" ] || fail "the program ran without a server" ;;
  not_found)
    start_server
    under_exec -- "$work/no-such-program"
    expect_status "no such program" 127
    expect_message "cannot run $work/no-such-program: No such file or directory"
    stop_server || fail "the server exited with status $?" ;;
  cannot_run)
    start_server
    printf 'not a program\n' >"$work/text"
    chmod 644 "$work/text"
    under_exec -- "$work/text"
    expect_status "not executable" 126
    expect_message "cannot run $work/text: Permission denied"
    stop_server || fail "the server exited with status $?" ;;
  no_seccomp)
    start_server
    status=0
    "$WITHOUT_SECCOMP" "$BENCH" exec -- i2cget -y 1 0x20 0x06 >"$work/out" 2>"$work/err" || status=$?
    expect_status "without seccomp" 125
    expect_message "this kernel offers no seccomp user notification"
    stop_server || fail "the server exited with status $?" ;;
  usage)
    under_exec
    expect_status "no program" 125
    expect_message "no program given"
    under_exec --bus x1 -- true
    expect_status "a bad bus" 125
    expect_message "the bus number 'x1' is not a number"
    under_exec --frob -- true
    expect_status "an unknown option" 125
    expect_message "unknown option --frob"
    under_exec --help
    expect_status "--help" 0
    expect_line out "usage: mcp23016-bench exec [--socket PATH] [--bus N] [--] PROGRAM [ARGS...]" ;;
  *)
    fail "unknown case $case_name" ;;
esac
echo "ok: $case_name"
