"""What the package's tests share: the source tree's board files, and whether a process is
gone."""
from pathlib import Path

SOURCE = Path(__file__).resolve().parents[2]
BOARD = SOURCE / "examples" / "board.scn"
TWO_CHIPS = SOURCE / "tests" / "serve" / "boards" / "two_chips.scn"


def gone(pid):
    """True when no process (or only a zombie) has the number."""
    try:
        state = Path(f"/proc/{pid}/stat").read_text().rsplit(")", 1)[1].split()[0]
    except FileNotFoundError:
        return True
    return state == "Z"
