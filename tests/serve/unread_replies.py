"""A client that sends requests and never reads a reply, beside others.

    unread_replies.py SOCKET BENCH

Client A floods the server with 3,000 note steps, each answered with about a kilobyte, and
reads none of the answers. Meanwhile ctl is served with a reply limit well below any
blocking send's, and A is cut off: its connection ends before all its replies came.
"""
import socket
import struct
import subprocess
import sys
import threading

path, bench = sys.argv[1], sys.argv[2]


def frame(body):
    return struct.pack("<I", len(body)) + body


flood = socket.socket(socket.AF_UNIX)
flood.connect(path)
flood.sendall(frame(bytes([1])))  # hello
head = flood.recv(5)
if len(head) != 5 or head[4] != 0:
    sys.exit(f"the hello's reply: {head!r}")

requests = 3000
note = frame(bytes([3]) + b"note " + b"x" * 1000)
started = threading.Event()


def send_all():
    started.set()
    try:
        for _ in range(requests):
            flood.sendall(note)
    except OSError:
        pass  # cut off


sender = threading.Thread(target=send_all)
sender.start()
started.wait()
for i in range(5):
    done = subprocess.run([bench, "ctl", "--socket", path, "--timeout", "500ms", "note", f"beside the flood {i}"],
                          capture_output=True, text=True)
    if done.returncode != 0:
        sys.exit(f"ctl beside the flood: status {done.returncode}: {done.stderr.strip()}")
sender.join()

got = 0
pending = b""
while True:
    try:
        data = flood.recv(65536)
    except ConnectionResetError:
        break
    if not data:
        break
    pending += data
    while len(pending) >= 4 and len(pending) - 4 >= struct.unpack("<I", pending[:4])[0]:
        pending = pending[4 + struct.unpack("<I", pending[:4])[0]:]
        got += 1
if got >= requests:
    sys.exit(f"all {got} replies came: the client was not cut off")
print(f"ctl served 5 times; the flooding client got {got} of {requests} replies, then its connection ended")
