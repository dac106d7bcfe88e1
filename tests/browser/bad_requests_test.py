#!/usr/bin/env python3
"""What the page's server does with requests that are not the page's: a Host that is not its
own (403), a change from another site's page (403), bodies too large (413), paths and
request lines that are not its (404, 400, 405), form bodies it cannot read (400); and a
thousand connections opened and left idle, while the board goes on answering ctl and the
page in headless chromium still presses a button. After each case the server is still up.

usage: bad_requests_test.py BENCH SOURCE"""
import os
import resource
import socket
import sys

import served_page
from served_page import PATIENCE, ServedPage, browser

bench, source = sys.argv[1:3]
failures = []


def raw(port, data):
    """Sends data as it is; the status line's code, or None when the server closed the
    connection without one."""
    with socket.create_connection(("127.0.0.1", port), timeout=PATIENCE) as connection:
        try:
            connection.sendall(data)
        except (BrokenPipeError, ConnectionResetError):
            pass
        answer = b""
        try:
            while b"\r\n" not in answer:
                more = connection.recv(4096)
                if not more:
                    break
                answer += more
        except ConnectionResetError:
            pass
    words = answer.split(b" ", 2)
    return int(words[1]) if len(words) > 1 and words[1].isdigit() else None


served = ServedPage(bench, os.path.join(source, "examples/board.scn"), "--stepped")
port = served.port
own = f"127.0.0.1:{port}"
form = {"Content-Type": "application/x-www-form-urlencoded"}
press = b"chip=U1&pin=GP0.0&drive=low"
cases = [
    # what, method, path, body, headers, Host, the statuses that are right
    ("the page itself", "GET", "/", None, {}, own, {200}),
    ("the page by localhost", "GET", "/state", None, {}, f"localhost:{port}", {200}),
    ("another site's name (DNS rebinding)", "GET", "/state", None, {}, f"board.example.com:{port}", {403}),
    ("another port", "GET", "/", None, {}, "127.0.0.1:1", {403}),
    ("a Host without a port", "GET", "/", None, {}, "127.0.0.1", {403}),
    ("a press from another site's page", "POST", "/pin", press, dict(form, Origin="http://board.example.com"), own, {403}),
    ("a press with the wrong scheme", "POST", "/pin", press, dict(form, Origin=f"https://{own}"), own, {403}),
    ("a body past the limit", "POST", "/pin", b"chip=U1&" + b"x" * 8192, form, own, {413}),
    ("no such page", "GET", "/nothing", None, {}, own, {404}),
    ("a path out of the page", "GET", "/../../etc/passwd", None, {}, own, {400, 404}),
    ("a bad escape in the path", "GET", "/%zz", None, {}, own, {400, 404}),
    ("a method the page does not use", "PUT", "/pin", press, form, own, {400, 405}),
    ("a drive that is none of the three", "POST", "/pin", b"chip=U1&pin=GP0.0&drive=sideways", form, own, {400}),
    ("a pin the chip does not have", "POST", "/pin", b"chip=U1&pin=GP2.0&drive=low", form, own, {400}),
    ("a chip the board does not have", "POST", "/pin", b"chip=U9&pin=GP0.0&drive=low", form, own, {400}),
    ("a field twice", "POST", "/pin", b"chip=U1&chip=U1&pin=GP0.0&drive=low", form, own, {400}),
    ("a bad escape in the body", "POST", "/pin", b"chip=U%zz&pin=GP0.0&drive=low", form, own, {400}),
    ("a control character in the body", "POST", "/pin", b"chip=U1%0a&pin=GP0.0&drive=low", form, own, {400}),
    ("a step smuggled into a field", "POST", "/pin", b"chip=U1&pin=GP0.0+low%3bquit&drive=low", form, own, {400}),
    ("a run of no time", "POST", "/run", b"time=forever", form, own, {400}),
    ("a run past the longest wait", "POST", "/run", b"time=61s", form, own, {400}),
    ("a line to an MCU the board does not have", "POST", "/serial", b"mcu=M1&text=reset", form, own, {400}),
    ("a line with no MCU", "POST", "/serial", b"text=reset", form, own, {400}),
    ("a line past its limit", "POST", "/serial", b"mcu=M1&text=" + b"x" * 300, form, own, {400}),
    ("a step smuggled into a line", "POST", "/serial", b"mcu=M1%22+%22x&text=a", form, own, {400}),
    ("a GET of a change", "GET", "/pin?chip=U1&pin=GP0.0&drive=low", None, {}, own, {404}),
]
for what, method, path, body, headers, host, right in cases:
    status, text = served.request(method, path, body, headers, host)
    print(f"{what}: {status}")
    if status not in right:
        failures.append(f"{what}: {method} {path} answered {status} ({text.strip()[:120]}), not {sorted(right)}")
    if served.server.poll() is not None:
        sys.exit(f"FAILED: the server ended after {what}:\n{served.log_text()}")
served.ctl("expect", "GP0.0", "high")  # none of the refused presses reached the board

raw_cases = [
    ("a request line of nonsense", b"NONSENSE\r\n\r\n", {400, None}),
    ("a body announced past any limit", f"POST /pin HTTP/1.1\r\nHost: {own}\r\nContent-Length: 100000000000\r\n\r\n".encode(), {413, 400, None}),
    ("a header of 100 kB", f"GET / HTTP/1.1\r\nHost: {own}\r\nX-Long: ".encode() + b"a" * 100000 + b"\r\n\r\n", {400, 413, 414, 431, None}),
    ("a path of 100 kB", b"GET /" + b"a" * 100000 + f" HTTP/1.1\r\nHost: {own}\r\n\r\n".encode(), {400, 414, None}),
    ("a broken chunked body", f"POST /pin HTTP/1.1\r\nHost: {own}\r\nTransfer-Encoding: chunked\r\n\r\nzz\r\n".encode(), {400, None}),
    ("two Host headers", f"GET / HTTP/1.1\r\nHost: {own}\r\nHost: board.example.com\r\n\r\n".encode(), {403, 400}),
    ("no Host header", b"GET / HTTP/1.1\r\n\r\n", {403, 400}),
    ("bytes that are no HTTP", bytes(range(256)) * 16, {400, None}),
]
for what, data, right in raw_cases:
    status = raw(port, data)
    print(f"{what}: {status}")
    if status not in right:
        failures.append(f"{what}: answered {status}, not one of {right}")
    if served.server.poll() is not None:
        sys.exit(f"FAILED: the server ended after {what}:\n{served.log_text()}")

# A thousand connections opened and left idle, with the page open beside them.
soft, hard = resource.getrlimit(resource.RLIMIT_NOFILE)
resource.setrlimit(resource.RLIMIT_NOFILE, (max(soft, min(hard, 4096)), hard))
driver = None
idle = []
try:
    driver = browser(served.work)
    driver.get(served.url)
    from selenium.webdriver.common.by import By

    def level():
        found = driver.find_elements(By.CSS_SELECTOR, '[data-pin="U1.GP0.0"]')
        return found[0].get_attribute("data-level") if found else None

    served_page.wait_for("the page", lambda: level() == "1", driver=driver)
    print("page open")
    for _ in range(1000):
        idle.append(socket.create_connection(("127.0.0.1", port), timeout=PATIENCE))
    print("connected")
    for i in range(20):
        served.ctl("note", f"the board answers beside the idle connections, {i}")
    served.ctl("wait", "5ms")
    served.ctl("expect", "INT", "high")
    print("idle connections open; the board answered ctl")
    # The page's own request finds a thread among those the idle connections left.
    driver.find_element(By.CSS_SELECTOR, '[data-pin="U1.GP0.0"]').click()
    served_page.wait_for("the press beside the idle connections", lambda: level() == "0", driver=driver)
    served.ctl("expect", "GP0.0", "low")
    print("the page's press went through")
    for connection in idle:
        connection.close()
    idle.clear()
    # And afterwards.
    driver.find_element(By.CSS_SELECTOR, '[data-pin="U1.GP0.0"]').click()
    served_page.wait_for("the release after the idle connections", lambda: level() == "1", driver=driver)
    served.ctl("expect", "GP0.0", "high")
    status, _ = served.request("GET", "/state")
    if status != 200:
        failures.append(f"GET /state after the idle connections answered {status}")
finally:
    for connection in idle:
        connection.close()
    if driver is not None:
        driver.quit()
    status = served.stop()
if status != 0:
    failures.append(f"the server ended with status {status}")
if failures:
    sys.exit("FAILED:\n  " + "\n  ".join(failures))
print(f"ok: {len(cases) + len(raw_cases)} requests refused or served as they should be, 1000 idle connections")
