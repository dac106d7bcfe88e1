#!/usr/bin/env python3
"""serve's --http option: what it refuses (status 2 and a line that says what it wanted),
a port that is taken, an address beyond the loopback, which the log warns of, and the page
beside --bus-trace, each with every transaction.

usage: page_options_test.py BENCH PRELOAD SOURCE"""
import http.client
import json
import os
import re
import shutil
import socket
import subprocess
import sys
import tempfile

from served_page import PATIENCE, ServedPage, preload_environment, wait_for

bench, preload, source = sys.argv[1:4]
board = os.path.join(source, "examples/board.scn")
failures = []

refused = [
    ("no port", [], "needs [ADDRESS:]PORT"),
    ("a port that is no number", ["http"], "needs [ADDRESS:]PORT"),
    ("a port past 65535", ["70000"], "needs [ADDRESS:]PORT"),
    ("a negative port", ["-1"], "needs [ADDRESS:]PORT"),
    ("a name for an address", ["localhost:8080"], "needs an IPv4 address"),
    ("an address cut short", ["127.0.1:8080"], "needs an IPv4 address"),
    ("an empty address", [":8080"], "needs an IPv4 address"),
]
for what, value, message in refused:
    done = subprocess.run([bench, "serve", board, "--socket", "/nonexistent/socket", "--http", *value],
                          capture_output=True, text=True, timeout=PATIENCE)
    if done.returncode != 2 or message not in done.stderr:
        failures.append(f"{what}: status {done.returncode}, {done.stderr.strip()!r}")

# A port that another program listens on: refused before the board is served.
with socket.socket() as taken:
    taken.bind(("127.0.0.1", 0))
    taken.listen()
    port = taken.getsockname()[1]
    done = subprocess.run([bench, "serve", board, "--socket", "/nonexistent/socket", "--http", str(port)],
                          capture_output=True, text=True, timeout=PATIENCE)
    if done.returncode != 2 or f"cannot listen for the page at 127.0.0.1:{port}" not in done.stderr \
            or "serving" in done.stdout:
        failures.append(f"a port in use: status {done.returncode}, {done.stderr.strip()!r}, {done.stdout.strip()!r}")

# Every address of the machine: served, with the warning; its Host may be any address with
# the port, never a name.
work = tempfile.mkdtemp(prefix="mcp23016-browser-")
os.chmod(work, 0o700)
wide = subprocess.Popen([bench, "serve", board, "--stepped", "--socket", os.path.join(work, "socket"),
                         "--http", "0.0.0.0:0"], stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True)
try:
    first = wide.stdout.readline()
    second = wide.stdout.readline()
    found = re.search(r"page of the board at http://0\.0\.0\.0:(\d+)/", first)
    if not found or "anyone who reaches it can change the board's pins" not in second:
        failures.append(f"0.0.0.0: the log began {first!r} {second!r}")
    else:
        port = int(found.group(1))
        for host, right in ((f"127.0.0.1:{port}", 200), (f"localhost:{port}", 200), (f"board.example.com:{port}", 403)):
            connection = http.client.HTTPConnection("127.0.0.1", port, timeout=PATIENCE)
            connection.putrequest("GET", "/", skip_host=True)
            connection.putheader("Host", host)
            connection.endheaders()
            status = connection.getresponse().status
            connection.close()
            if status != right:
                failures.append(f"0.0.0.0: Host {host} answered {status}, not {right}")
finally:
    wide.terminate()
    wide.wait(timeout=PATIENCE)
    shutil.rmtree(work, ignore_errors=True)

# The page and a --bus-trace file at once: the page's bus list and the file each have the
# transaction, line for line.
work = tempfile.mkdtemp(prefix="mcp23016-browser-")
trace = os.path.join(work, "bus.trace")
served = ServedPage(bench, board, "--stepped", "--bus-trace", trace)
try:
    environment = preload_environment(preload, served.socket)
    subprocess.run(["i2cset", "-y", "1", "0x20", "0x03", "0x5a"], env=environment, check=True, timeout=PATIENCE)

    def page_bus():
        status, body = served.request("GET", "/state")
        return json.loads(body)["bus"]["lines"] if status == 200 else []

    wait_for("the write in the page's bus list", lambda: any("5A" in line for line in page_bus()))
    shown = page_bus()
finally:
    status = served.stop()
with open(trace) as file:
    written = file.read().splitlines()
if status != 0 or not shown or written[-len(shown):] != shown:
    failures.append(f"--bus-trace beside the page: status {status}, the page shows {shown}, the file ends {written[-8:]}")
shutil.rmtree(work, ignore_errors=True)

if failures:
    sys.exit("FAILED:\n  " + "\n  ".join(failures))
print(f"ok: {len(refused)} values refused, a port in use refused, 0.0.0.0 warned of, the page beside --bus-trace")
