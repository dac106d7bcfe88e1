from mcp23016_bench import Board

with Board.serve("examples/board.scn", stepped=True) as board:
    board.set("U1.GP0.0", "low")        # a button pressed
    board.wait("5ms")                   # the board's time moves on
    board.expect("INT", "high")         # AssertionError with the bench's message if not
    board.register("U1.INTCAP0")        # 0x00, an int, read off the chip's popup
