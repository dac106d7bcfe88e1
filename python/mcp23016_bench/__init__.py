"""Tests around a simulated MCP23016 board: a served board (Board.serve), its steps, and
drivers run against it; with a pytest plugin (the board fixture)."""

from .board import Board, Serial, find_bench, find_preload
from .errors import BoardError, BoardStartError

__all__ = ["Board", "Serial", "BoardError", "BoardStartError", "find_bench", "find_preload"]
