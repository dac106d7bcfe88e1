#!/usr/bin/env python3
"""Wall-clock time under load: two seconds of back-to-back byte-data reads on python3-smbus2,
unmodified, through the preload library; the board's time then stands where the wall clock
does, within a transaction's bus time, and a wait ends its own length after it was asked.

The steps go over the socket as ctl sends them, timed around the request and its reply
alone, so that starting a program does not count.

usage: wall_clock_pacing.py SOCKET   (run with LD_PRELOAD set)"""
import socket
import struct
import sys
import time

from smbus2 import SMBus

PATH = sys.argv[1]
ADDRESS, IODIR0 = 0x20, 0x06
KIND_STEP, STATUS_OK = 3, 0
# A byte-data read at 100 kHz is some 40 bit times on the bus, 0.4 ms with HOLD's waits;
# this is the most the board's time may stand ahead of the wall clock.
BUS_TIME = 0.002
READING = 2.0


def receive(connection, size):
    data = b""
    while len(data) < size:
        more = connection.recv(size - len(data))
        if not more:
            sys.exit("the server closed the connection")
        data += more
    return data


def step(text):
    """The step's reply text and the monotonic clock just before the request and just after
    its reply."""
    with socket.socket(socket.AF_UNIX) as connection:
        connection.connect(PATH)
        body = bytes([KIND_STEP]) + text.encode()
        before = time.monotonic()
        connection.sendall(struct.pack("<I", len(body)) + body)
        size = struct.unpack("<I", receive(connection, 4))[0]
        reply = receive(connection, size)
        after = time.monotonic()
    if reply[0] != STATUS_OK:
        sys.exit(f"{text}: status {reply[0]}: {reply[1:].decode()}")
    return reply[1:].decode(), before, after


def board_seconds(logged):
    """The board's time of a note's log line, "    12.345000000 ms  bench  note: ..."."""
    return float(logged.split()[0]) / 1000


logged, first_before, first_after = step("note start")
first = board_seconds(logged)
reads = 0
with SMBus(1) as bus:
    end = time.monotonic() + READING
    while time.monotonic() < end:
        if bus.read_byte_data(ADDRESS, IODIR0) != 0xFF:
            sys.exit("IODIR0 read other than 0xFF")
        reads += 1
logged, last_before, last_after = step("note end")
last = board_seconds(logged)

board = last - first
# The first note's time is the clock's at some moment within its request, the last's too.
shortest, longest = last_before - first_after, last_after - first_before
if board > longest + BUS_TIME:
    sys.exit(f"after {reads} reads the board's time ran {board:.6f} s while the clock ran at most {longest:.6f} s")
if board < shortest - BUS_TIME:
    sys.exit(f"after {reads} reads the board's time ran {board:.6f} s while the clock ran at least {shortest:.6f} s")
if reads < 100:
    sys.exit(f"only {reads} reads in {READING} s")

_, before, after = step("wait 20ms")
took = after - before
if not 0.020 <= took <= 0.040:
    sys.exit(f"wait 20ms answered after {took * 1000:.1f} ms of wall time, expected 20 to 40 ms")
print(f"{reads} reads; board {board:.6f} s, clock {shortest:.6f} to {longest:.6f} s; wait 20ms took {took * 1000:.1f} ms")
