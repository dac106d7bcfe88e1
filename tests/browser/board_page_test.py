#!/usr/bin/env python3
"""The page of examples/board.scn in headless chromium: U1's pins and registers as the board
stands; a click on GP0.0 presses the button, the page's run control takes the board past the
sampling, ctl expect INT low holds, and the page shows INT low and INTCAP0 changed; a
driver's transactions (i2c-tools through the preload library) appear in the bus list and
its outputs on the pins. A screenshot is saved and checked to show the board.

usage: board_page_test.py BENCH PRELOAD SOURCE SCREENSHOT"""
import os
import subprocess
import sys
import time

import served_page
from served_page import PATIENCE, ServedPage, browser, check_screenshot, preload_environment

bench, preload, source, screenshot = sys.argv[1:5]

from selenium.webdriver.common.by import By  # noqa: E402


def wait_for(what, condition):
    return served_page.wait_for(what, condition, driver=driver)


def attribute(driver, selector, name):
    found = driver.find_elements(By.CSS_SELECTOR, selector)
    return found[0].get_attribute(name) if found else None


def i2c(*command):
    environment = preload_environment(preload, served.socket)
    done = subprocess.run(command, env=environment, capture_output=True, text=True, timeout=PATIENCE)
    if done.returncode != 0:
        sys.exit(f"FAILED: {' '.join(command)}: {done.stdout}{done.stderr}")
    return done.stdout.strip()


served = ServedPage(bench, os.path.join(source, "examples/board.scn"), "--stepped")
driver = None
try:
    driver = browser(served.work)
    driver.get(served.url)
    pin = '[data-pin="U1.GP0.0"]'
    wait_for("U1's GP0.0 shown high, driven from outside (the board file's pull-up)",
             lambda: attribute(driver, pin, "data-level") == "1" and attribute(driver, pin, "data-by") == "outside")
    wait_for("U1's IODIR0 shown 255 and INTCAP0 0",
             lambda: attribute(driver, '[data-register="U1.IODIR0"]', "data-value") == "255"
             and attribute(driver, '[data-register="U1.INTCAP0"]', "data-value") == "0")
    rows = driver.find_elements(By.CSS_SELECTOR, '[data-register^="U1."]')
    if len(rows) != 12:
        sys.exit(f"FAILED: {len(rows)} register rows for U1, not twelve")
    if attribute(driver, '[data-pin="U1.INT"]', "data-level") != "1":
        sys.exit("FAILED: INT not shown high before the press")

    # The button: GP0.0 to ground, as ctl set GP0.0 low does.
    driver.find_element(By.CSS_SELECTOR, pin).click()
    wait_for("GP0.0 shown low after the click", lambda: attribute(driver, pin, "data-level") == "0")
    served.ctl("expect", "GP0.0", "low")

    # Past the sampling at 16 ms, by the page's own control.
    field = driver.find_element(By.ID, "run-time")
    field.clear()
    field.send_keys("17ms")
    driver.find_element(By.CSS_SELECTOR, "#run button").click()
    wait_for("the run's answer", lambda: "wait 17ms done" in driver.find_element(By.ID, "status").text)
    served.ctl("expect", "INT", "low")
    wait_for("INT shown low", lambda: attribute(driver, '[data-pin="U1.INT"]', "data-level") == "0")
    wait_for("INTCAP0 shown 254 (0xFE), marked changed",
             lambda: attribute(driver, '[data-register="U1.INTCAP0"]', "data-value") == "254"
             and "changed" in attribute(driver, '[data-register="U1.INTCAP0"]', "class"))
    hex_cell = driver.find_element(By.CSS_SELECTOR, '[data-register="U1.INTCAP0"] td:nth-child(2)').text
    binary_cell = driver.find_element(By.CSS_SELECTOR, '[data-register="U1.INTCAP0"] td:nth-child(3)').text
    if (hex_cell, binary_cell) != ("$FE", "%11111110"):
        sys.exit(f"FAILED: INTCAP0 shown as {hex_cell} {binary_cell}, not as the popup's $FE %11111110")

    # A driver on the same board: port 1 drives LEDs, a read of GP0 acknowledges.
    i2c("i2cset", "-y", "1", "0x20", "0x07", "0x00")
    i2c("i2cset", "-y", "1", "0x20", "0x03", "0x5a")
    if i2c("i2cget", "-y", "1", "0x20", "0x00") != "0xfe":
        sys.exit("FAILED: GP0 did not read 0xfe")
    wait_for("GP1.1 shown high, driven by the chip",
             lambda: attribute(driver, '[data-pin="U1.GP1.1"]', "data-level") == "1"
             and attribute(driver, '[data-pin="U1.GP1.1"]', "data-by") == "chip")
    if attribute(driver, '[data-pin="U1.GP1.0"]', "data-level") != "0":
        sys.exit("FAILED: GP1.0 not shown low with OLAT1 0x5A")
    wait_for("the read in the bus list", lambda: "Data read: FE" in driver.find_element(By.ID, "bus").text)

    # The button released by a second click, pressed and released again a few times, so
    # that the strip shows the pulses on GP0.0 and INT.
    for _ in range(3):
        driver.find_element(By.CSS_SELECTOR, pin).click()
        wait_for("GP0.0 shown released, high again", lambda: attribute(driver, pin, "data-level") == "1")
        served.ctl("wait", "17ms")
        i2c("i2cget", "-y", "1", "0x20", "0x00")
        time.sleep(0.3)
        driver.find_element(By.CSS_SELECTOR, pin).click()
        wait_for("GP0.0 shown low again", lambda: attribute(driver, pin, "data-level") == "0")
        served.ctl("wait", "17ms")
        time.sleep(0.3)
    # Seven waits of 17 ms and the transactions' bus time.
    wait_for("the page's time past 119 ms",
             lambda: int(driver.find_element(By.TAG_NAME, "body").get_attribute("data-time") or 0) > 119 * 10**9)

    check_screenshot(driver, screenshot)
finally:
    if driver is not None:
        driver.quit()
    status = served.stop()
if status != 0:
    sys.exit(f"FAILED: the server ended with status {status}")
print("ok")
