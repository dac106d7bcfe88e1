"""The test suite of expander_driver.py, each test on a fresh served board."""

import sys
from pathlib import Path

import pytest

DRIVER = Path(__file__).with_name("expander_driver.py")
BOARD = "examples/board.scn"


def driver(board, *words):
    """Runs the driver's command against the board; answers what it printed."""
    done = board.run([sys.executable, DRIVER, *words], capture_output=True, text=True, timeout=30)
    assert done.returncode == 0, done.stderr
    return done.stdout.strip()


@pytest.mark.board(BOARD, stepped=True)
def test_leds_light_port_1(board):
    driver(board, "leds", "0x5a")
    board.expect("GP1", 0x5A)
    board.expect("GP1.0", "low")
    board.expect("GP1.1", "high")


@pytest.mark.board(BOARD, stepped=True)
def test_inputs_read_the_buttons(board):
    assert driver(board, "inputs") == "0xff"
    board.set("GP0.0", "low")
    assert driver(board, "inputs") == "0xfe"


@pytest.mark.board(BOARD, stepped=True)
def test_a_press_raises_the_interrupt_until_the_driver_reads(board):
    board.set("GP0.0", "low")
    board.wait("17ms")                       # past the sampling at 16 ms
    board.expect("INT", "low")
    assert board.register("U1.INTCAP0") == 0xFE
    assert driver(board, "capture") == "0xfe"
    assert driver(board, "inputs") == "0xfe"  # acknowledges
    board.wait("16ms")
    board.expect("INT", "high")
