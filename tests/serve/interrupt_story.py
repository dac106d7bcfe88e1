#!/usr/bin/env python3
"""A driver's init and an interrupt story on python3-smbus2, unmodified, through the preload
library: the input changes (ctl set), INT falls at the next sampling, the driver reads the
port over I2C, INT rises again at the sampling after that.

usage: interrupt_story.py BENCH   (run with LD_PRELOAD and MCP23016_SOCKET set)"""
import errno
import subprocess
import sys

from smbus2 import SMBus, i2c_msg

BENCH = sys.argv[1]
ADDRESS = 0x20
GP0, GP1, OLAT0, OLAT1, IODIR1, INTCAP0 = 0x00, 0x01, 0x02, 0x03, 0x07, 0x08


def ctl(step, status=0):
    run = subprocess.run([BENCH, "ctl", step], capture_output=True, text=True)
    if run.returncode != status:
        sys.exit(f"ctl {step}: exit {run.returncode}, expected {status}\n{run.stdout}{run.stderr}")
    return run.stdout


def same(what, found, expected):
    if found != expected:
        sys.exit(f"{what}: found {found:#x}, expected {expected:#x}")


with SMBus(1) as bus:
    # Init: port 1 drives the LEDs, all off; reading GP0 takes the port as it stands.
    bus.write_byte_data(ADDRESS, IODIR1, 0x00)
    bus.write_byte_data(ADDRESS, OLAT1, 0x00)
    same("IODIR1 read back", bus.read_byte_data(ADDRESS, IODIR1), 0x00)
    same("GP0 at init", bus.read_byte_data(ADDRESS, GP0), 0xFF)
    ctl("expect GP1 0x00")
    ctl("expect INT high")

    ctl("set GP0.0 low")           # the button is pressed
    ctl("expect INT high")         # not sampled yet
    ctl("wait 17ms")               # past a sampling
    ctl("expect INT low")
    same("INTCAP0", bus.read_byte_data(ADDRESS, INTCAP0), 0xFE)
    same("GP0 and GP1 as a word", bus.read_word_data(ADDRESS, GP0), 0x00FE)
    bus.write_byte_data(ADDRESS, OLAT1, 0x01)   # the driver lights an LED
    ctl("expect GP1.0 high")
    ctl("expect INT low")          # INT follows at the next sampling
    ctl("wait 16ms")
    ctl("expect INT high")

    # A combined write and read, as one transaction with a repeated start.
    write, read = i2c_msg.write(ADDRESS, [OLAT1]), i2c_msg.read(ADDRESS, 1)
    bus.i2c_rdwr(write, read)
    same("OLAT1 through i2c_rdwr", list(read)[0], 0x01)

    # An SMBus block read takes its count from the first byte read: OLAT0's 2, then the two
    # registers of the pair after it, OLAT1 and OLAT0 again.
    bus.write_byte_data(ADDRESS, OLAT0, 0x02)
    block = bus.read_block_data(ADDRESS, OLAT0)
    if block != [0x01, 0x02]:
        sys.exit(f"block read of OLAT0: found {block}, expected [1, 2]")
    bus.write_byte_data(ADDRESS, OLAT0, 0x00)   # a count of 0: the adapter gives up
    try:
        bus.read_block_data(ADDRESS, OLAT0)
        sys.exit("a block read with a count of 0 succeeded")
    except OSError as error:
        if error.errno != errno.EPROTO:
            sys.exit(f"a block read with a count of 0 failed with {errno.errorcode.get(error.errno)}, expected EPROTO")

    # Nobody at 0x21: the adapter's answer for an address without acknowledge.
    try:
        bus.read_byte_data(0x21, GP0)
        sys.exit("a read at 0x21 succeeded")
    except OSError as error:
        if error.errno != errno.ENXIO:
            sys.exit(f"a read at 0x21 failed with {errno.errorcode.get(error.errno)}, expected ENXIO")
print("python story passed")
