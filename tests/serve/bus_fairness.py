"""Clients reading back to back share the bus in turn (run with the preload library).

    bus_fairness.py CLIENTS READS

Each of CLIENTS processes opens /dev/i2c-1 and, once all are ready, reads one byte from
0x20 READS times as fast as it can. Every read must succeed (a client that never gets the
bus fails with ETIMEDOUT); and when the first client is done, every other has had at least a
quarter of its share, as when waiting masters take the bus in the order they asked.
"""
import errno
import fcntl
import mmap
import os
import struct
import sys
import tempfile

clients, reads = int(sys.argv[1]), int(sys.argv[2])
I2C_SLAVE = 0x0703
counts = mmap.mmap(-1, 8 * (clients + 1 + clients))  # counts, the first to finish, its view
ready_read, ready_write = os.pipe()
go_read, go_write = os.pipe()
lock_file, lock_path = tempfile.mkstemp()


def count(i):
    return struct.unpack_from("<q", counts, 8 * i)[0]


def client(i):
    fd = os.open("/dev/i2c-1", os.O_RDWR)
    fcntl.ioctl(fd, I2C_SLAVE, 0x20)
    os.write(ready_write, b"r")
    os.read(go_read, 1)
    for _ in range(reads):
        try:
            os.read(fd, 1)
        except OSError as e:
            print(f"client {i}: read {count(i) + 1} failed with {errno.errorcode[e.errno]}")
            return 1
        struct.pack_into("<q", counts, 8 * i, count(i) + 1)
    # The first to finish notes what every client had by then.
    lock = os.open(lock_path, os.O_RDONLY)
    fcntl.flock(lock, fcntl.LOCK_EX)
    if count(clients) == 0:
        struct.pack_into("<q", counts, 8 * clients, i + 1)
        for j in range(clients):
            struct.pack_into("<q", counts, 8 * (clients + 1 + j), count(j))
    fcntl.flock(lock, fcntl.LOCK_UN)
    return 0


children = []
for i in range(clients):
    pid = os.fork()
    if pid == 0:
        os._exit(client(i))
    children.append(pid)
for _ in range(clients):
    os.read(ready_read, 1)
os.write(go_write, b"g" * clients)
failed = 0
for pid in children:
    _, status = os.waitpid(pid, 0)
    failed += status != 0
os.unlink(lock_path)
if failed:
    sys.exit(f"{failed} of {clients} clients failed")
view = [count(clients + 1 + j) for j in range(clients)]
first = count(clients) - 1
if min(view) * 4 < reads:
    sys.exit(f"when client {first} had done its {reads} reads, the others had {view}: less than a quarter of a share")
print(f"{clients} clients, {reads} reads each, all served; when the first was done the counts were {view}")
