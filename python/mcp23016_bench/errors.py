"""What a board raises besides AssertionError (a failed expectation)."""


class BoardError(RuntimeError):
    """A step the bench refused, a board that does not answer, or one that has stopped."""


class BoardStartError(BoardError):
    """A board that did not start: the bench's message and, when it names a place in the
    board file, that file, line and column (column None when the bench gives only a line)."""

    def __init__(self, message, file, line, column, status):
        self.message = message
        self.file = file
        self.line = line
        self.column = column
        self.status = status
        place = file
        if line is not None:
            place += f":{line}"
            if column is not None:
                place += f":{column}"
        super().__init__(f"{place}: {message}")
