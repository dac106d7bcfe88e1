"""Which programs the preload library cannot reach: those that do not call the C library's
functions through the dynamic linker (statically linked programs, Go programs)."""

import os
import shutil
import struct

ELF_MAGIC = b"\x7fELF"
PT_INTERP = 3
# What every Go binary holds: its build information's header.
GO_BUILD_INFO = b"\xff Go buildinf:"
# Go's build information sits near the start of its data; the whole file need not be read.
GO_SEARCH_BYTES = 64 << 20


def resolve(program, env=None):
    """The file a command's first word runs, looked up in PATH as a shell does."""
    if os.sep in program:
        return program
    path = (env or os.environ).get("PATH", os.defpath)
    return shutil.which(program, path=path)


def _has_interpreter(header, image):
    """Whether an ELF file asks for a dynamic linker (a PT_INTERP program header)."""
    if len(header) < 64 or header[4] not in (1, 2):
        return True
    wide = header[4] == 2
    order = "<" if header[5] == 1 else ">"
    if wide:
        phoff, = struct.unpack_from(order + "Q", header, 32)
        phentsize, phnum = struct.unpack_from(order + "HH", header, 54)
    else:
        phoff, = struct.unpack_from(order + "I", header, 28)
        phentsize, phnum = struct.unpack_from(order + "HH", header, 42)
    image.seek(phoff)
    table = image.read(phentsize * phnum)
    for i in range(phnum):
        kind, = struct.unpack_from(order + "I", table, i * phentsize)
        if kind == PT_INTERP:
            return True
    return False


def needs_exec(program, env=None):
    """True for a statically linked ELF program or a Go program; False for anything else
    (a dynamic program, a script, or a program that is not found, which then fails to run
    as it would anyway)."""
    path = resolve(program, env)
    if path is None:
        return False
    try:
        with open(path, "rb") as image:
            header = image.read(64)
            if not header.startswith(ELF_MAGIC):
                return False
            if not _has_interpreter(header, image):
                return True
            image.seek(0)
            return GO_BUILD_INFO in image.read(GO_SEARCH_BYTES)
    except OSError:
        return False
