#!/usr/bin/env python3
"""The same transactions from two masters: the bench's own (BENCH_SCENARIO) and an MCU's TWI
(MCU_SCENARIO). Both runs must write the same bus trace, log the same words for what was read
and who did not acknowledge ("read from U1 (0x20): 0xFF 0xFF", "no acknowledge from 0x27"),
and put the same acts on the chip's
bus pins: the changes of U1's S, SR, P, DI_S, DO_S, HOLD, DI0-DI7 and DO0-DO7, in the order of
time. The times differ (the firmware takes its own time between commands, where the bench's
master goes on at the instant HOLD falls); the order of the acts may not. A waveform does not
keep the order of one instant's changes, so they are put in the order of cause: HOLD falling
(which a master waits for), then what the master drives, by pin name, then the chip's DO.

    check_bus_acts.py BENCH BENCH_SCENARIO MCU_SCENARIO WORKDIR
"""
import os
import re
import subprocess
import sys

MASTER_PINS = {"S", "SR", "P", "DI_S", "DO_S"} | {f"DI{i}" for i in range(8)}
BUS_PINS = MASTER_PINS | {"HOLD"} | {f"DO{i}" for i in range(8)}


def cause_order(change):
    pin = change[0]
    return (0 if pin == "HOLD" else 1 if pin in MASTER_PINS else 2, change)


def acts(vcd_path, chip="U1"):
    """The chip's bus pin changes after the initial values: a list of (pin, value)."""
    codes = {}
    scope = []
    changes = []
    instant = []
    started = False
    with open(vcd_path) as vcd:
        for line in vcd:
            words = line.split()
            if not words:
                continue
            if words[0] == "$scope":
                scope.append(words[2])
            elif words[0] == "$upscope":
                scope.pop()
            elif words[0] == "$var" and scope == [chip] and words[4] in BUS_PINS:
                codes[words[3]] = words[4]
            elif words[0] == "$end" and not started:
                continue
            elif words[0].startswith("#"):
                changes.extend(sorted(instant, key=cause_order))
                instant = []
                started = words[0] != "#0"
            elif started and words[0][0] in "01xz" and words[0][1:] in codes:
                instant.append((codes[words[0][1:]], words[0][0]))
    changes.extend(sorted(instant, key=cause_order))
    return changes


def run(bench, scenario, work, name):
    vcd = os.path.join(work, name + ".vcd")
    trace = os.path.join(work, name + ".trace")
    result = subprocess.run([bench, "--vcd", vcd, "--bus-trace", trace, scenario], capture_output=True, text=True)
    if result.returncode != 0:
        sys.exit(f"{scenario}: status {result.returncode}\n{result.stdout}{result.stderr}")
    words = re.findall(r"(read from .*|no acknowledge from 0x[0-9A-F]{2})$", result.stdout, re.MULTILINE)
    with open(trace) as f:
        return acts(vcd), f.read(), words


def main():
    bench, bench_scenario, mcu_scenario, work = sys.argv[1:5]
    os.makedirs(work, exist_ok=True)
    bench_acts, bench_trace, bench_words = run(bench, bench_scenario, work, "bench")
    mcu_acts, mcu_trace, mcu_words = run(bench, mcu_scenario, work, "mcu")
    failed = False
    if not bench_words or bench_words != mcu_words:
        print(f"the log's words differ: bench's master {bench_words}, the TWI {mcu_words}")
        failed = True
    if bench_trace != mcu_trace:
        print("the bus traces differ:\n--- bench's master\n" + bench_trace + "--- the TWI\n" + mcu_trace)
        failed = True
    if not bench_acts or bench_acts != mcu_acts:
        for i, (a, b) in enumerate(zip(bench_acts + [None] * len(mcu_acts), mcu_acts + [None] * len(bench_acts))):
            if a != b:
                print(f"the acts on the chip's pins differ from act {i}: bench's master {bench_acts[i:i + 6]}, "
                      f"the TWI {mcu_acts[i:i + 6]}")
                break
        print(f"{len(bench_acts)} acts from the bench's master, {len(mcu_acts)} from the TWI")
        failed = True
    if failed:
        sys.exit(1)
    lines = bench_trace.count("\n")
    print(f"the same {len(bench_acts)} acts on U1's bus pins, the same {lines} bus-trace lines and the same "
          f"{len(bench_words)} log lines of reads and missing acknowledges from both masters")


main()
