"""mcp23016_bench.Board against a real mcp23016-bench serve."""

import os
import subprocess
import sys
from pathlib import Path

import pytest

from mcp23016_bench import Board, BoardError, BoardStartError

from board_files import BOARD, SOURCE, TWO_CHIPS, gone


def test_steps_drive_and_check_the_board():
    with Board.serve(BOARD, stepped=True) as board:
        board.set("U1.GP0.0", "low")
        board.wait("17ms")
        board.expect("INT", "low")
        assert board.register("U1.INTCAP0") == 0xFE
        assert board.register("INTCAP0") == 0xFE
        board.expect_register("U1.INTCAP0", 0xFE)
        assert "ok    ctl: register INTCAP0 0xFE" in board.log()


@pytest.mark.parametrize("step, message", [
    (lambda b: b.expect("INT", "low"), "expected INT low, found high"),
    (lambda b: b.expect("GP0", 0x12), "expected GP0 0x12, found 0xFF"),
    (lambda b: b.expect_register("U1.IODIR0", 0x00), "expected register IODIR0 0x00, found 0xFF"),
])
def test_a_failed_expectation_raises_with_the_bench_message(step, message):
    with Board.serve(BOARD, stepped=True) as board:
        with pytest.raises(AssertionError) as failure:
            step(board)
        assert message in str(failure.value)
        # The board goes on after a failed check, and records it.
        board.expect("INT", "high")
    assert board.status == 1


def test_a_refused_step_raises_board_error_with_the_reason():
    with Board.serve(BOARD, stepped=True) as board:
        with pytest.raises(BoardError, match="ctl runs set, expect, wait"):
            board.step("frobnicate GP0")
        with pytest.raises(BoardError, match="no register NOSUCH"):
            board.register("U1.NOSUCH")


@pytest.mark.parametrize("text, line, column, message", [
    ("chip U1 address 0x20\nset GP0 0xZZ\n", 2, 9, "expected the byte to drive on the bus"),
    ("chip U1 address 0x20\nchip U2 adress 0x21\n", 2, 9, "address"),
    ("chip U1 address 0x20\ni2c U1 write OLAT0 0x01\n", 2, None, "a board file holds chip lines"),
])
def test_a_board_that_does_not_start_names_file_line_and_column(tmp_path, text, line, column, message):
    scenario = tmp_path / "broken.scn"
    scenario.write_text(text)
    with pytest.raises(BoardStartError) as failure:
        Board.serve(scenario, stepped=True)
    error = failure.value
    assert Path(error.file) == scenario
    assert error.line == line
    if column is not None:
        assert error.column == column
    assert message in error.message
    assert str(error).startswith(f"{scenario}:{line}:")
    assert error.status != 0


def test_two_boards_at_once_are_apart():
    with Board.serve(BOARD, stepped=True) as first, Board.serve(TWO_CHIPS, stepped=True) as second:
        assert first.socket != second.socket
        first.set("U1.GP0", 0x12)
        first.expect("U1.GP0", 0x12)
        with pytest.raises(BoardError, match="name the register's chip"):
            second.register("IODIR0")
        assert second.register("U2.IODIR0") == 0xFF
        # A program against each board sees that board's chips.
        scan = [b.run(["i2cdetect", "-y", "1"], capture_output=True, text=True) for b in (first, second)]
        assert [s.returncode for s in scan] == [0, 0]
        assert " 20 " in scan[0].stdout and " 23 " not in scan[0].stdout
        assert " 20 " in scan[1].stdout and " 23 " in scan[1].stdout
        second.set("U1.GP0", 0x34)
        second.expect("U1.GP0", 0x34)
        first.expect("U1.GP0", 0x12)


def test_stop_ends_the_server_and_removes_its_socket():
    board = Board.serve(BOARD, stepped=True)
    pid, socket = board.pid, board.socket
    assert board.running and socket.exists()
    assert board.stop() == 0
    assert gone(pid) and not socket.exists() and not socket.parent.exists()
    assert board.stop() == 0  # again: nothing more
    assert "summary:" in board.log()
    with pytest.raises(BoardError, match="not running"):
        board.expect("INT", "high")


def test_a_driver_runs_under_the_preload_library_and_under_exec():
    with Board.serve(BOARD, stepped=True) as board:
        env = board.env()
        assert str(board.preload) in env["LD_PRELOAD"].split()
        assert env["MCP23016_SOCKET"] == str(board.socket)
        write = board.run(["i2cset", "-y", "1", "0x20", "0x07", "0x00"], capture_output=True, text=True)
        assert write.returncode == 0, write.stderr
        write = board.run(["i2cset", "-y", "1", "0x20", "0x03", "0xa5"], exec=True, capture_output=True, text=True)
        assert write.returncode == 0, write.stderr
        board.expect("GP1", 0xA5)
        code = ("from smbus2 import SMBus\n"
                "with SMBus(1) as bus: print(hex(bus.read_byte_data(0x20, 0x03)))\n")
        read = board.run([sys.executable, "-c", code], capture_output=True, text=True)
        assert read.stdout.strip() == "0xa5", read.stderr


def test_a_static_program_is_run_under_exec(tmp_path):
    compiler = "cc"
    source = tmp_path / "probe.c"
    source.write_text(
        '#include <fcntl.h>\n#include <stdio.h>\n'
        'int main(void) { int fd = open("/dev/i2c-1", O_RDWR); printf("%s\\n", fd >= 0 ? "open" : "none"); return 0; }\n')
    program = tmp_path / "probe"
    subprocess.run([compiler, "-static", "-o", program, source], check=True)
    from mcp23016_bench.programs import needs_exec
    assert needs_exec(str(program))
    assert not needs_exec("i2cget")
    with Board.serve(BOARD, stepped=True) as board:
        done = board.run([program], capture_output=True, text=True)
        assert done.stdout.strip() == "open", done.stderr


def mcu_board(tmp_path):
    firmware = os.environ.get("MCP23016_FIRMWARE_DIR")
    elf = Path(firmware) / "button_interrupt.elf" if firmware else None
    if elf is None or not elf.is_file():
        pytest.fail(f"no firmware at {elf}: MCP23016_FIRMWARE_DIR names build/examples/firmware")
    scenario = tmp_path / "mcu.scn"
    scenario.write_text(f"mcu M1 atmega328p {elf}\nchip U1 address 0x20\nwire M1.D2 U1.INT\nset U1.GP0 0xFF\n")
    try:
        return Board.serve(scenario, stepped=True)
    except BoardStartError as error:
        if "holds no MCU" in error.message:
            pytest.skip("mcp23016-bench serve in this build takes no board with an mcu line "
                        f"(serving MCUs is not there yet: {error.message})")
        raise


def test_serial_steps_reach_the_mcu(tmp_path):
    with mcu_board(tmp_path) as board:
        board.serial("M1").expect("ready", within="10ms")
        board.serial("M1").expect("ready")
        board.serial("M1").send("reset")
        board.serial("M1").expect("count reset", within="20ms")
        board.set("U1.GP0.0", "low")
        board.serial("M1").expect("INT 1: GP0 0xFE pressed", within="50ms")
        with pytest.raises(AssertionError, match="found none by"):
            board.serial("M1").expect("no such line", within="1ms")
