"""A served board: mcp23016-bench serve on a socket of its own, its steps through
mcp23016-bench ctl, and programs run against it through the preload library or exec."""

import atexit
import os
import re
import shutil
import signal
import subprocess
import tempfile
import time
import weakref
from pathlib import Path

from .errors import BoardError, BoardStartError
from .programs import needs_exec

# How long a board may take to answer its first step, and ctl to wait for any reply: a
# sanitizer build on a busy machine is slow, and a reply that never comes fails the step.
START_SECONDS = 20.0
CTL_TIMEOUT = "30s"
# How long a server may take to write its outputs and exit after it is asked to quit.
STOP_SECONDS = 10.0
POLL_SECONDS = 0.02

# ctl's exit statuses.
CTL_PASSED = 0
CTL_FAILED = 1

# "FILE:LINE:COLUMN: message" or "FILE:LINE: message", as the bench names a place in a file.
PLACE = re.compile(r"^(?P<file>[^\n]+?):(?P<line>\d+):(?:(?P<column>\d+):)? (?P<message>.*)$")
# A check that failed, as ctl prints it: "  0.000000000 ms  bench  FAIL  ctl: expected ...".
FAILED_CHECK = re.compile(r"\bFAIL\s+(?P<message>.*)$")
# A row of a chip's popup: "  INTCAP0:    0   $00 %00000000".
POPUP_ROW = re.compile(r"^\s*(?P<name>[A-Z][A-Z0-9]*):\s+(?P<value>\d+)\s+\$")
POPUP_HEADER = re.compile(r"\s(?P<chip>\S+)\s+popup\s")

_live_boards = weakref.WeakSet()


def _stop_live_boards():
    for board in list(_live_boards):
        board.stop()


atexit.register(_stop_live_boards)


def _repository_root():
    """The source tree this package sits in (python/mcp23016_bench/ under it), if it does."""
    return Path(__file__).resolve().parent.parent.parent


def find_bench(bench=None):
    """The mcp23016-bench program: bench if given, else $MCP23016_BENCH, else
    build/mcp23016-bench of the source tree this package is in or of the working directory,
    else mcp23016-bench on the PATH."""
    if bench is not None:
        path = Path(bench)
        if not path.is_file():
            raise FileNotFoundError(f"no mcp23016-bench at {path} (the bench= argument)")
        return path.resolve()
    given = os.environ.get("MCP23016_BENCH")
    if given:
        path = Path(given)
        if not path.is_file():
            raise FileNotFoundError(f"no mcp23016-bench at {path} (MCP23016_BENCH)")
        return path.resolve()
    for root in (_repository_root(), Path.cwd()):
        path = root / "build" / "mcp23016-bench"
        if path.is_file():
            return path.resolve()
    found = shutil.which("mcp23016-bench")
    if found:
        return Path(found).resolve()
    raise FileNotFoundError(
        "no mcp23016-bench found: pass bench=PATH, set MCP23016_BENCH, or build it with "
        "cmake -S . -B build && cmake --build build"
    )


def find_preload(bench, preload=None):
    """The preload library: preload if given, else $MCP23016_PRELOAD, else
    libmcp23016-i2cdev.so beside the bench."""
    given = preload if preload is not None else os.environ.get("MCP23016_PRELOAD")
    path = Path(given) if given else Path(bench).parent / "libmcp23016-i2cdev.so"
    if not path.is_file():
        raise FileNotFoundError(f"no preload library at {path}; build the target mcp23016-i2cdev")
    return path.resolve()


_sanitizer_runtimes = {}


def _preload_list(library):
    """LD_PRELOAD's words for the library: a sanitizer build's runtime must come first."""
    key = str(library)
    if key not in _sanitizer_runtimes:
        runtimes = []
        ldd = shutil.which("ldd")
        if ldd:
            listing = subprocess.run([ldd, key], capture_output=True, text=True).stdout
            for line in listing.splitlines():
                words = line.split()
                if len(words) >= 3 and re.match(r"lib(asan|ubsan)\.so", words[0]):
                    runtimes.append(words[2])
        _sanitizer_runtimes[key] = runtimes
    return _sanitizer_runtimes[key] + [key]


def quote(text):
    """text as a scenario's double-quoted word."""
    if "\n" in text or "\r" in text:
        raise ValueError(f"a step's text is one line: {text!r}")
    return '"' + text.replace("\\", "\\\\").replace('"', '\\"') + '"'


def _level(value):
    """A pin or port value as a step takes it: a word (low, high, z) or a byte."""
    if isinstance(value, bool):
        return "high" if value else "low"
    if isinstance(value, int):
        return f"0x{value:02X}"
    return str(value)


def _time(value):
    """A time as a step takes it: "5ms" as given, or a number of seconds."""
    if isinstance(value, (int, float)) and not isinstance(value, bool):
        return f"{round(value * 1e9)}ns"
    return str(value)


class Serial:
    """The serial port of an MCU on the board."""

    def __init__(self, board, mcu):
        self._board = board
        self.mcu = mcu

    def expect(self, text, within=None):
        """A line with text in it has come (expect serial), or comes within the time given
        (wait serial ... within); AssertionError with the bench's message if not."""
        if within is None:
            return self._board.step(f"expect serial {self.mcu} {quote(text)}")
        return self._board.step(f"wait serial {self.mcu} {quote(text)} within {_time(within)}")

    def send(self, text):
        """Sends text to the MCU's serial port."""
        return self._board.step(f"serial {self.mcu} {quote(text)}")


class Board:
    """A board that mcp23016-bench serve serves; made by Board.serve()."""

    def __init__(self, process, bench, preload, work, socket, log_path, error_path, scenario, bus):
        self._process = process
        self.bench = bench
        self.preload = preload
        self._work = work
        self.socket = socket
        self.log_path = log_path
        self._error_path = error_path
        self.scenario = scenario
        self.bus = bus
        self.status = None
        self.ctl_timeout = CTL_TIMEOUT
        self._final_log = ""
        _live_boards.add(self)

    @classmethod
    def serve(cls, scenario, stepped=False, bench=None, preload=None, vcd=None, bus=1, args=(),
              start_timeout=START_SECONDS):
        """Starts mcp23016-bench serve on scenario in a folder of its own and returns once it
        answers. stepped: time moves only with transactions and waits. vcd: a waveform file.
        bus: the N of /dev/i2c-N that programs run against it see. args: more serve options.
        A board that does not start raises BoardStartError (with file, line and column when the
        bench names a place in the scenario)."""
        bench = find_bench(bench)
        preload = find_preload(bench, preload)
        scenario = Path(scenario)
        if not scenario.is_file():
            raise FileNotFoundError(f"no board file at {scenario}")
        work = Path(tempfile.mkdtemp(prefix="mcp23016-board-"))
        socket = work / "socket"
        log_path = work / "serve.log"
        error_path = work / "serve.err"
        command = [str(bench), "serve", str(scenario), "--socket", str(socket)]
        if stepped:
            command.append("--stepped")
        if vcd is not None:
            command += ["--vcd", str(vcd)]
        command += [str(a) for a in args]
        with open(log_path, "wb") as log, open(error_path, "wb") as errors:
            process = subprocess.Popen(command, stdin=subprocess.DEVNULL, stdout=log, stderr=errors)
        board = cls(process, bench, preload, work, socket, log_path, error_path, scenario, int(bus))
        try:
            board._await_start(start_timeout)
        except BaseException:
            board.stop()
            raise
        return board

    def _await_start(self, limit):
        deadline = time.monotonic() + limit
        while True:
            if self._process.poll() is not None:
                self._raise_start_failure()
            if self.socket.exists():
                answer = self._ctl("note board up")
                if answer.returncode == CTL_PASSED:
                    return
                if self._process.poll() is not None:
                    self._raise_start_failure()
            if time.monotonic() > deadline:
                raise BoardError(f"the board {self.scenario} did not answer within {limit} s; "
                                 f"its log: {self.log_path}")
            time.sleep(POLL_SECONDS)

    def _raise_start_failure(self):
        text = self._error_path.read_text(errors="replace").strip()
        status = self._process.returncode
        for line in text.splitlines():
            place = PLACE.match(line)
            if place:
                column = place.group("column")
                raise BoardStartError(place.group("message"), place.group("file"), int(place.group("line")),
                                      int(column) if column else None, status)
        raise BoardStartError(text or f"mcp23016-bench serve exited with status {status}", str(self.scenario),
                              None, None, status)

    def __enter__(self):
        return self

    def __exit__(self, *exc):
        self.stop()
        return False

    @property
    def running(self):
        return self._process.poll() is None

    @property
    def pid(self):
        return self._process.pid

    def log(self):
        """The board's log so far (all of it once the board has stopped)."""
        if self._work is None:
            return self._final_log
        return self.log_path.read_text(errors="replace")

    def _ctl(self, step):
        return subprocess.run([str(self.bench), "ctl", "--socket", str(self.socket), "--timeout", self.ctl_timeout,
                               step], stdin=subprocess.DEVNULL, capture_output=True, text=True)

    def step(self, step):
        """Runs one scenario step (set, expect, wait, popup, note) and answers what it logged.
        A failed expectation raises AssertionError with the bench's message; a refused step or
        a board that does not answer raises BoardError."""
        if not self.running:
            raise BoardError(f"the board {self.scenario} is not running (it exited with status "
                             f"{self._process.returncode})")
        answer = self._ctl(step)
        if answer.returncode == CTL_PASSED:
            return answer.stdout
        if answer.returncode == CTL_FAILED:
            failures = [m.group("message") for m in map(FAILED_CHECK.search, answer.stdout.splitlines()) if m]
            raise AssertionError("; ".join(failures) or answer.stdout.strip())
        raise BoardError(answer.stderr.strip() or f"mcp23016-bench ctl exited with status {answer.returncode}")

    def set(self, pin, value):
        """Drives a pin or port from outside: "low", "high", "z", or a byte for a port."""
        return self.step(f"set {pin} {_level(value)}")

    def expect(self, pin, value):
        """The pin or port is at value now; AssertionError with the bench's message if not."""
        return self.step(f"expect {pin} {_level(value)}")

    def expect_register(self, register, value):
        """A register off the chip's popup, such as "U1.INTCAP0", holds value."""
        return self.step(f"expect register {register} {_level(value)}")

    def wait(self, duration):
        """Lets the board's time run on: "5ms", "100us", or a number of seconds."""
        return self.step(f"wait {_time(duration)}")

    def note(self, text):
        """A line of the caller's in the board's log."""
        return self.step(f"note {text}")

    def register(self, register):
        """A register's value off its chip's popup, as an int: "U1.INTCAP0", or "INTCAP0" on a
        board of one chip. The bus is left alone: the read acknowledges nothing."""
        chip, _, name = register.rpartition(".")
        text = self.step(f"popup {chip}" if chip else "popup")
        chips = set()
        found = None
        for line in text.splitlines():
            header = POPUP_HEADER.search(line)
            if header:
                chips.add(header.group("chip"))
                continue
            row = POPUP_ROW.match(line)
            if row and row.group("name") == name.upper():
                found = int(row.group("value"))
        if not chip and len(chips) > 1:
            raise BoardError(f"the board has {len(chips)} chips; name the register's chip, such as "
                             f"{sorted(chips)[0]}.{name}")
        if found is None:
            raise BoardError(f"no register {name} on the popup of {chip or 'the chip'}")
        return found

    def serial(self, mcu):
        """The serial port of the MCU named mcu."""
        return Serial(self, mcu)

    def env(self, base=None):
        """The environment for a program run against the board through the preload library:
        base (os.environ unless given) with LD_PRELOAD, MCP23016_SOCKET and MCP23016_I2C_BUS."""
        env = dict(os.environ if base is None else base)
        words = _preload_list(self.preload)
        if len(words) > 1:
            # A sanitizer build's library: the program's own allocations are not its to judge.
            env["ASAN_OPTIONS"] = ":".join(filter(None, [env.get("ASAN_OPTIONS"), "detect_leaks=0"]))
        if env.get("LD_PRELOAD"):
            words.append(env["LD_PRELOAD"])
        env["LD_PRELOAD"] = " ".join(words)
        env["MCP23016_SOCKET"] = str(self.socket)
        env["MCP23016_I2C_BUS"] = str(self.bus)
        return env

    def exec_env(self, base=None):
        """The environment for a program run under mcp23016-bench exec."""
        env = dict(os.environ if base is None else base)
        env["MCP23016_SOCKET"] = str(self.socket)
        env["MCP23016_I2C_BUS"] = str(self.bus)
        return env

    def run(self, command, exec=None, check=False, **options):
        """Runs a program against the board and answers its subprocess.CompletedProcess.
        exec: True runs it under mcp23016-bench exec, False under the preload library, None
        (the default) chooses exec for a program the preload library cannot reach (statically
        linked, or Go). Other options go to subprocess.run (capture_output, text, timeout...)."""
        command = [str(word) for word in command]
        if exec is None:
            exec = needs_exec(command[0], options.get("env"))
        if exec:
            env = self.exec_env(options.pop("env", None))
            command = [str(self.bench), "exec", "--socket", str(self.socket), "--bus", str(self.bus), "--"] + command
        else:
            env = self.env(options.pop("env", None))
        return subprocess.run(command, env=env, check=check, **options)

    def stop(self):
        """Stops the server (ctl quit, then SIGTERM, then SIGKILL if it does not go) and
        answers its exit status: 0, or 1 when an expectation of the board's failed. Does
        nothing more on a board already stopped."""
        if self.status is None:
            if self.running:
                self._ctl("quit")
                self.status = self._await_exit()
            else:
                self.status = self._process.returncode
            _live_boards.discard(self)
        if self._work is not None:
            # The log is kept in memory once the socket's folder is gone.
            self._final_log = self.log()
            shutil.rmtree(self._work, ignore_errors=True)
            self._work = None
        return self.status

    def _await_exit(self):
        for sig in (None, signal.SIGTERM, signal.SIGKILL):
            if sig is not None and self._process.poll() is None:
                self._process.send_signal(sig)
            try:
                return self._process.wait(timeout=STOP_SECONDS)
            except subprocess.TimeoutExpired:
                continue
        return self._process.wait()

    def __repr__(self):
        state = "running" if self.running else f"stopped ({self.status})"
        return f"<Board {self.scenario} at {self.socket}, {state}>"
