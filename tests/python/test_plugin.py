"""The pytest plugin, on small suites run by pytest in a process of its own."""

import os

import pytest

from board_files import BOARD, SOURCE, gone


@pytest.fixture
def suite(pytester, monkeypatch):
    """Runs pytester's files through pytest with the plugin, in a process of its own."""
    monkeypatch.setenv("PYTHONPATH", os.pathsep.join([str(SOURCE / "python"), os.environ.get("PYTHONPATH", "")]))
    monkeypatch.setenv("BOARD_FILE", str(BOARD))

    def run(*args):
        return pytester.runpytest_subprocess("-p", "mcp23016_bench.plugin", "-p", "no:cacheprovider", *args)
    return run


def test_each_test_gets_a_fresh_board_from_its_marker(pytester, suite):
    pytester.makepyfile(f"""
        import pytest

        @pytest.mark.board({str(BOARD)!r}, stepped=True)
        def test_first(board):
            board.set("GP0", 0x12)
            board.expect("GP0", 0x12)

        @pytest.mark.board({str(BOARD)!r}, stepped=True)
        def test_second_sees_none_of_the_first(board):
            board.expect("GP0", 0xFF)
    """)
    result = suite()
    result.assert_outcomes(passed=2)


def test_the_board_option_serves_unmarked_tests(pytester, suite):
    pytester.makepyfile("""
        def test_option(board):
            board.wait("17ms")
            board.expect("INT", "high")
            assert "17.000000000 ms" in board.log()
    """)
    suite("--board", str(BOARD), "--board-stepped").assert_outcomes(passed=1)


def test_a_board_left_running_by_a_failing_test_is_stopped(pytester, suite):
    pids = pytester.path / "pids"
    pytester.makepyfile(f"""
        import pytest

        @pytest.mark.board({str(BOARD)!r}, stepped=True)
        def test_leaves_it_running(board):
            open({str(pids)!r}, "a").write(f"{{board.pid}}\\n")
            board.set("GP0.0", "low")
            board.expect("GP0.0", "high")

        @pytest.mark.board({str(BOARD)!r})
        def test_raises_in_the_middle(board):
            open({str(pids)!r}, "a").write(f"{{board.pid}}\\n")
            raise RuntimeError("the driver crashed")
    """)
    result = suite()
    result.assert_outcomes(failed=2)
    # The bench's own message, and the board's log in the report.
    result.stdout.fnmatch_lines(["*AssertionError: ctl: expected GP0.0 high, found low*"])
    result.stdout.fnmatch_lines(["*board log*", "*set GP0.0 low*"])
    numbers = [int(line) for line in pids.read_text().split()]
    assert len(numbers) == 2 and numbers[0] != numbers[1]
    assert all(gone(pid) for pid in numbers)


def test_a_broken_board_errors_the_test_with_its_place(pytester, suite):
    broken = pytester.path / "broken.scn"
    broken.write_text("chip U1 address 0x20\nset GP0 0xZZ\n")
    pytester.makepyfile(f"""
        import pytest

        @pytest.mark.board({str(broken)!r})
        def test_never_runs(board):
            pass
    """)
    result = suite()
    result.assert_outcomes(errors=1)
    result.stdout.fnmatch_lines([f"*BoardStartError: {broken}:2:9: expected the byte to drive on the bus*"])


def test_a_test_that_names_no_board_is_told_how(pytester, suite):
    pytester.makepyfile("""
        def test_no_board(board):
            pass
    """)
    result = suite()
    assert result.ret != 0
    result.stdout.fnmatch_lines(["*names no board: mark it with @pytest.mark.board*or pass --board FILE*"])


def test_a_relative_board_file_is_found_beside_the_test(pytester, suite):
    (pytester.path / "boards").mkdir()
    (pytester.path / "boards" / "mine.scn").write_text(BOARD.read_text())
    pytester.makepyfile("""
        import pytest

        @pytest.mark.board("boards/mine.scn", stepped=True)
        def test_here(board):
            board.expect("GP0", 0xFF)
    """)
    suite().assert_outcomes(passed=1)


def test_junit_report_of_a_suite(pytester, suite):
    pytester.makepyfile(f"""
        import pytest

        @pytest.mark.board({str(BOARD)!r}, stepped=True)
        def test_fails(board):
            board.expect("INT", "low")
    """)
    report = pytester.path / "report.xml"
    suite(f"--junitxml={report}").assert_outcomes(failed=1)
    text = report.read_text()
    assert 'failures="1"' in text and "expected INT low, found high" in text
