#!/usr/bin/env python3
"""The page of a board with a sketch on it (examples/firmware/served_button.scn: an Uno running
button_interrupt beside U1) in headless chromium: the sketch's serial lines appear in its
panel as it writes them, a line sent from the page's form reaches the sketch, which answers
it, a click on U1's GP0.0 presses the button and the sketch's report of the interrupt comes,
with its LED lit and its D2 shown as INT's net has it. A screenshot is saved and checked to
show the board.

usage: sketch_page_test.py BENCH FIRMWARE_DIR SCREENSHOT"""
import os
import sys

import served_page
from served_page import ServedPage, browser, check_screenshot

bench, firmware, screenshot = sys.argv[1:4]

from selenium.webdriver.common.by import By  # noqa: E402


def wait_for(what, condition):
    return served_page.wait_for(what, condition, driver=driver)


def attribute(selector, name):
    found = driver.find_elements(By.CSS_SELECTOR, selector)
    return found[0].get_attribute(name) if found else None


def serial_text():
    found = driver.find_elements(By.CSS_SELECTOR, '[data-mcu="M1"] pre.serial')
    return found[0].text if found else ""


def run_on(time):
    """The stepped board run on by time from the page's own control."""
    field = driver.find_element(By.ID, "run-time")
    field.clear()
    field.send_keys(time)
    driver.find_element(By.CSS_SELECTOR, "#run button").click()
    wait_for(f"the run's answer to {time}", lambda: f"wait {time} done" in driver.find_element(By.ID, "status").text)


board = os.path.join(firmware, "served_button.scn")
if not os.path.isfile(board):
    sys.exit(f"FAILED: no {board}: the firmware target builds it")
served = ServedPage(bench, board, "--stepped")
driver = None
try:
    driver = browser(served.work)
    driver.get(served.url)
    wait_for("M1's panel, with its kind", lambda: "atmega328p" in (attribute('[data-mcu="M1"] h2', "textContent") or ""))
    run_on("5ms")
    wait_for("the sketch's ready line in M1's panel", lambda: "ready" in serial_text())
    wait_for("D2 shown high, on U1.INT's net",
             lambda: attribute('[data-pin="M1.D2"]', "data-level") == "1"
             and "U1.INT" in (attribute('[data-pin="M1.D2"]', "textContent") or ""))

    # A line from the page's form to the sketch's RX; the sketch answers it.
    field = driver.find_element(By.CSS_SELECTOR, '[data-mcu="M1"] form.send input')
    field.send_keys("reset")
    driver.find_element(By.CSS_SELECTOR, '[data-mcu="M1"] form.send button').click()
    wait_for("the send's answer", lambda: 'serial M1 "reset"' in driver.find_element(By.ID, "status").text)
    run_on("5ms")
    wait_for("the sketch's answer in M1's panel", lambda: "count reset" in serial_text())
    served.ctl("expect", "serial", "M1", '"count reset"')
    # Quotes and a backslash reach the sketch as typed, in one step.
    field.send_keys('say "hi" \\')
    driver.find_element(By.CSS_SELECTOR, '[data-mcu="M1"] form.send button').click()
    wait_for("the second send's answer", lambda: 'serial M1 "say \\"hi\\" \\\\"' in driver.find_element(By.ID, "status").text)
    run_on("5ms")
    wait_for("the sketch's answer to the quoted line", lambda: 'unknown command: say "hi" \\' in serial_text())

    # The button: the sketch hears INT on D2, reads GP0 and lights its LED on GP1.0.
    driver.find_element(By.CSS_SELECTOR, '[data-pin="U1.GP0.0"]').click()
    wait_for("GP0.0 shown low after the click", lambda: attribute('[data-pin="U1.GP0.0"]', "data-level") == "0")
    run_on("20ms")
    wait_for("the sketch's report of the press", lambda: "INT 1: GP0 0xFE pressed" in serial_text())
    wait_for("the LED on GP1.0 shown lit by the chip",
             lambda: attribute('[data-pin="U1.GP1.0"]', "data-level") == "1"
             and attribute('[data-pin="U1.GP1.0"]', "data-by") == "chip")
    wait_for("the sketch's transactions in the bus list", lambda: driver.find_element(By.ID, "bus").text.strip() != "")

    check_screenshot(driver, screenshot)
finally:
    if driver is not None:
        driver.quit()
    status = served.stop()
if status != 0:
    sys.exit(f"FAILED: the server ended with status {status}")
print("ok")
