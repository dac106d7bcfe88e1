"""The pytest plugin: a fresh served board for each test that asks for the board fixture.

    @pytest.mark.board("examples/board.scn", stepped=True)
    def test_button(board):
        board.set("GP0.0", "low")

The board file comes from the test's board marker (its keyword arguments go to
Board.serve), else from --board FILE (with --board-stepped for stepped time). A relative
path is taken from the working directory, else from the test file's folder, else from
pytest's root. The board is stopped after the test, whatever the test did; a failing test's
report carries the board's log."""

from pathlib import Path

import pytest

from .board import Board

LOG_LINES = 60


def pytest_addoption(parser):
    group = parser.getgroup("mcp23016-bench", "a served MCP23016 board")
    group.addoption("--board", metavar="FILE", default=None,
                    help="the board file for tests that take the board fixture and have no board marker")
    group.addoption("--board-stepped", action="store_true", default=False,
                    help="serve --board's board in stepped time")
    group.addoption("--bench", metavar="PATH", default=None,
                    help="the mcp23016-bench program (default: $MCP23016_BENCH, build/mcp23016-bench)")


def pytest_configure(config):
    config.addinivalue_line(
        "markers",
        "board(file, stepped=False, **options): the board the test's board fixture serves "
        "(options as for mcp23016_bench.Board.serve)")


def _board_file(name, request):
    path = Path(name)
    if path.is_absolute():
        return path
    for root in (Path.cwd(), Path(str(request.node.fspath)).parent, Path(str(request.config.rootpath))):
        if (root / path).is_file():
            return root / path
    return path


@pytest.fixture
def board(request):
    """A board served for this test alone, stopped after it."""
    marker = request.node.get_closest_marker("board")
    options = {}
    if marker is not None:
        if len(marker.args) != 1:
            raise pytest.UsageError(f"{request.node.nodeid}: @pytest.mark.board takes one board file, "
                                    f"such as @pytest.mark.board(\"examples/board.scn\", stepped=True)")
        name = marker.args[0]
        options = dict(marker.kwargs)
    elif request.config.getoption("board"):
        name = request.config.getoption("board")
        options["stepped"] = request.config.getoption("board_stepped")
    else:
        raise pytest.UsageError(f"{request.node.nodeid} takes the board fixture but names no board: mark it "
                                f"with @pytest.mark.board(\"FILE\") or pass --board FILE")
    if request.config.getoption("bench") and "bench" not in options:
        options["bench"] = request.config.getoption("bench")
    served = Board.serve(_board_file(name, request), **options)
    request.node._mcp23016_board = served
    try:
        yield served
    finally:
        served.stop()


@pytest.hookimpl(hookwrapper=True)
def pytest_runtest_makereport(item, call):
    outcome = yield
    report = outcome.get_result()
    served = getattr(item, "_mcp23016_board", None)
    if served is not None and report.failed:
        lines = served.log().splitlines()[-LOG_LINES:]
        report.sections.append((f"board log ({served.scenario}, last {len(lines)} lines)", "\n".join(lines)))
