"""A served board with its page, for the browser tests: mcp23016-bench serve BOARD --http 0
on a socket of its own, the port read from the log, ctl steps beside the page, and Debian's
chromium headless under chromedriver through python3-selenium."""
import os
import re
import shutil
import subprocess
import tempfile
import time
import http.client

from png_check import colour_count

CHROMIUM = "/usr/bin/chromium"
CHROMEDRIVER = "/usr/bin/chromedriver"
# Every wait of these tests ends on what it waits for; this only bounds a test that is stuck.
PATIENCE = 60


def preload_environment(preload, socket):
    """The environment of a program that reaches the served board through the preload
    library: behind the runtimes a sanitizer build of the library needs first, whose checks
    of the program's own allocations are not ours to judge."""
    listed = subprocess.run(["ldd", preload], capture_output=True, text=True).stdout
    runtimes = [words[2] for words in (line.split() for line in listed.splitlines())
                if len(words) > 2 and re.match(r"lib(a|ub)san", words[0])]
    environment = dict(os.environ, LD_PRELOAD=" ".join(runtimes + [preload]), MCP23016_SOCKET=socket)
    if runtimes:
        environment["ASAN_OPTIONS"] = "detect_leaks=0:abort_on_error=1"
    return environment


class ServedPage:
    def __init__(self, bench, board, *options):
        self.bench = bench
        self.work = tempfile.mkdtemp(prefix="mcp23016-browser-")
        os.chmod(self.work, 0o700)
        self.socket = os.path.join(self.work, "socket")
        self.log_path = os.path.join(self.work, "server.log")
        self.log = open(self.log_path, "w")
        self.server = subprocess.Popen(
            [bench, "serve", board, "--socket", self.socket, "--http", "0", *options],
            stdout=self.log, stderr=subprocess.STDOUT)
        self.port = None
        deadline = time.monotonic() + PATIENCE
        while self.port is None:
            if self.server.poll() is not None:
                raise SystemExit("the server ended at its start:\n" + self.log_text())
            if time.monotonic() > deadline:
                raise SystemExit("the server never said where its page is:\n" + self.log_text())
            found = re.search(r"page of the board at http://127\.0\.0\.1:(\d+)/", self.log_text())
            if found:
                self.port = int(found.group(1))
            else:
                time.sleep(0.05)
        self.ctl("note", "the browser test begins")
        self.url = f"http://127.0.0.1:{self.port}/"

    def log_text(self):
        with open(self.log_path) as log:
            return log.read()

    def ctl(self, *step, check=True):
        done = subprocess.run([self.bench, "ctl", "--socket", self.socket, "--timeout", "20s", *step],
                              capture_output=True, text=True, timeout=PATIENCE)
        if check and done.returncode != 0:
            raise SystemExit(f"ctl {' '.join(step)}: status {done.returncode}\n{done.stdout}{done.stderr}")
        return done

    def request(self, method, path, body=None, headers=None, host=None):
        """One request with the Host header given (the server's own unless told): the status
        and the body."""
        connection = http.client.HTTPConnection("127.0.0.1", self.port, timeout=PATIENCE)
        try:
            connection.putrequest(method, path, skip_host=True, skip_accept_encoding=True)
            connection.putheader("Host", host if host is not None else f"127.0.0.1:{self.port}")
            for name, value in (headers or {}).items():
                connection.putheader(name, value)
            if body is not None:
                connection.putheader("Content-Length", str(len(body)))
            connection.endheaders(body)
            response = connection.getresponse()
            return response.status, response.read().decode(errors="replace")
        finally:
            connection.close()

    def stop(self):
        if self.server.poll() is None:
            self.ctl("quit", check=False)
            try:
                self.server.wait(timeout=PATIENCE)
            except subprocess.TimeoutExpired:
                self.server.kill()
                self.server.wait()
        self.log.close()
        shutil.rmtree(self.work, ignore_errors=True)
        return self.server.returncode


def browser(work):
    """Headless chromium in a fresh profile under work, with nothing of its own on the
    network."""
    for program in (CHROMIUM, CHROMEDRIVER):
        if not os.access(program, os.X_OK):
            raise SystemExit(f"FAILED: {program} is not installed (scripts/test installs chromium and chromium-driver)")
    try:
        import selenium  # noqa: F401
    except ImportError:
        raise SystemExit("FAILED: python3-selenium is not installed (scripts/test installs it)")
    from selenium import webdriver
    from selenium.webdriver.chrome.options import Options
    from selenium.webdriver.chrome.service import Service

    options = Options()
    options.binary_location = CHROMIUM
    for argument in ("--headless", "--disable-gpu", "--disable-quic", "--no-first-run",
                     "--disable-background-networking", "--disable-component-update", "--disable-sync",
                     "--window-size=1280,1100", f"--user-data-dir={os.path.join(work, 'profile')}"):
        options.add_argument(argument)
    if os.geteuid() == 0:
        options.add_argument("--no-sandbox")
    driver = webdriver.Chrome(service=Service(CHROMEDRIVER), options=options)
    driver.set_page_load_timeout(PATIENCE)
    return driver


def wait_for(what, condition, timeout=PATIENCE, driver=None):
    """Polls condition until it answers something true; that answer. Fails naming what, with
    what the page logged."""
    deadline = time.monotonic() + timeout
    while True:
        answer = condition()
        if answer:
            return answer
        if time.monotonic() > deadline:
            logged = driver.get_log("browser") if driver is not None else []
            raise SystemExit(f"FAILED: {what} did not come within {timeout} s; the page logged {logged}")
        time.sleep(0.05)


def check_screenshot(driver, path):
    """Saves the page as path and fails unless it is a picture of the board (not a blank or
    an error page) and the page logged no error."""
    driver.save_screenshot(path)
    with open(path, "rb") as picture:
        data = picture.read()
    colours = colour_count(data)
    if len(data) < 20000 or colours < 40:
        raise SystemExit(f"FAILED: the screenshot ({len(data)} bytes, {colours} colours) is not a picture of the board")
    errors = [entry for entry in driver.get_log("browser") if entry.get("level") == "SEVERE"]
    if errors:
        raise SystemExit(f"FAILED: the page logged errors: {errors}")
    print(f"screenshot {path}: {len(data)} bytes, {colours} colours")
