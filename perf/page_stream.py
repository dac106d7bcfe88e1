#!/usr/bin/env python3
"""An open page of a served board, as the server sees one: reads GET /events (the snapshots
the page draws) for so many seconds and prints "events<TAB>seconds<TAB>bytes".

usage: page_stream.py PORT SECONDS"""
import http.client
import sys
import time

port, seconds = int(sys.argv[1]), float(sys.argv[2])
connection = http.client.HTTPConnection("127.0.0.1", port, timeout=10)
connection.request("GET", "/events", headers={"Host": f"127.0.0.1:{port}"})
response = connection.getresponse()
if response.status != 200:
    sys.exit(f"GET /events answered {response.status}")
events = size = 0
start = time.monotonic()
while time.monotonic() - start < seconds:
    line = response.fp.readline()
    if not line:
        sys.exit("the stream ended")
    size += len(line)
    if line.startswith(b"data: "):
        events += 1
print(f"{events}\t{time.monotonic() - start:.3f}\t{size}")
connection.close()
