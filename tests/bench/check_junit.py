#!/usr/bin/python3
"""The bench's JUnit reports as a CI system reads them: Debian's python3-junitparser reads
back every suite, case, time and failure, which must be what the bench's own log says, and
xmllint finds each report well-formed.

    check_junit.py BENCH WORKDIR      (run from the top of the source tree)

First every example in one run, then scenarios that fail, halt at a break and hold mistakes,
also in one run whose exit status is the highest of theirs.
"""
import glob
import os
import re
import subprocess
import sys
from decimal import Decimal

from junitparser import Error, Failure, JUnitXml

BENCH, WORK = sys.argv[1], sys.argv[2]
os.makedirs(WORK, exist_ok=True)
UNITS = {"ps": 1, "ns": 10**3, "us": 10**6, "ms": 10**9, "s": 10**12}
problems = []


def problem(text):
    problems.append(text)


def picoseconds(text):
    number, unit = text.split()
    return int(Decimal(number) * UNITS[unit])


def same_time(seconds, ps):
    return abs(Decimal(repr(seconds)) * 10**12 - ps) < 1000


def run(name, files):
    report = os.path.join(WORK, name + ".xml")
    if os.path.exists(report):
        os.remove(report)
    done = subprocess.run([BENCH, "--junit", report] + files, capture_output=True, text=True)
    lint = subprocess.run(["xmllint", "--noout", report], capture_output=True, text=True)
    if lint.returncode != 0:
        problem(f"{report} is not well-formed XML: {lint.stderr}")
    return done, JUnitXml.fromfile(report)


def logs_by_file(stdout, files):
    """The log of each file, from the '=== FILE' line that starts it."""
    logs = {}
    current = None
    for line in stdout.splitlines():
        if line.startswith("=== "):
            current = line[4:]
            logs[current] = []
        elif current is not None:
            logs[current].append(line)
    if list(logs) != files:
        problem(f"the log has the files {list(logs)}, expected {files}")
    return logs


def written_step(file, number):
    """Line number of file as the step's source: comment, blanks and an 'at TIME' taken off."""
    with open(file, encoding="utf-8") as f:
        line = f.read().split("\n")[number - 1]
    line = " ".join(line.split("#")[0].split())
    return re.sub(r"^at \+?\s*[0-9.]+\s*[a-z]+ ", "", line)


def results(case):
    return [r for r in case.result if isinstance(r, (Failure, Error))]


def check_suite(suite, file, log):
    """Every case against the log of its file: counts, names, times, failure texts."""
    cases = list(suite)
    if suite.name != file:
        problem(f"suite {suite.name}, expected {file}")
    failures = [c for c in cases if any(isinstance(r, Failure) for r in c.result)]
    errors = [c for c in cases if any(isinstance(r, Error) for r in c.result)]
    if (suite.tests, suite.failures, suite.errors) != (len(cases), len(failures), len(errors)):
        problem(f"{file}: counts {suite.tests} {suite.failures} {suite.errors}, cases {len(cases)} "
                f"{len(failures)} {len(errors)}")
    summary = [l for l in log if l.startswith("summary: ")]
    if len(summary) != 1:
        problem(f"{file}: {len(summary)} summary lines")
        return cases
    m = re.match(r"summary: (\d+) expectations?, (\d+) passed, (\d+) failed(?:, (\d+) not run)?; run ended at (.*)$",
                 summary[0])
    total, passed, failed, not_run = (int(g or 0) for g in m.groups()[:4])
    if not same_time(suite.time, picoseconds(m.group(5))):
        problem(f"{file}: suite time {suite.time}, the run ended at {m.group(5)}")
    checks = [c for c in cases if c not in errors]
    if len(checks) != passed + failed or len(failures) != failed:
        problem(f"{file}: {len(checks)} check cases, {len(failures)} failed; the summary says {summary[0]}")
    if not_run > 0 and len(errors) != 1:
        problem(f"{file}: {not_run} of {total} checks not run, yet {len(errors)} error cases")
    # Names: file, line, round, the step as written.
    places = []
    for case in checks:
        n = re.match(r"^(.+?):(\d+)(?: \(([^)]*)\))?: (.*)$", case.name)
        if not n or n.group(1) != file or case.classname != file:
            problem(f"{file}: case {case.name!r} of class {case.classname!r}")
            continue
        line, source = int(n.group(2)), n.group(4)
        if written_step(file, line) != source:
            problem(f"{file}: case {case.name!r}, but line {line} is {written_step(file, line)!r}")
        places.append((line, n.group(3) or "", case))
    # The log's ok and FAIL lines come in the order of the cases, each with its place.
    logged = []
    for l in log:
        ok = re.search(r"  bench  ok    line (\d+)(?: \(([^)]*)\))?: (.*)$", l)
        fail = re.search(r"  bench  FAIL  " + re.escape(file) + r":(\d+)(?: \(([^)]*)\))?: (.*)$", l)
        if ok:
            logged.append((int(ok.group(1)), ok.group(2) or "", None, ok.group(3)))
        elif fail:
            logged.append((int(fail.group(1)), fail.group(2) or "", fail.group(3), None))
    position = 0
    for line, round_, failure, text in logged:
        while position < len(places) and (places[position][0], places[position][1]) != (line, round_):
            position += 1
        if position == len(places):
            problem(f"{file}: no case, in order, for the log's line {line} ({round_})")
            break
        case = places[position][2]
        found = results(case)
        if failure is None and found:
            problem(f"{file}: {case.name!r} passed in the log but not in the report")
        if failure is not None and (not found or found[0].message != failure):
            problem(f"{file}: {case.name!r}: the log says {failure!r}, the report {found[0].message if found else None!r}")
        held = re.search(r", held after (.*)$", text or "")
        if held and not same_time(case.time, picoseconds(held.group(1))):
            problem(f"{file}: {case.name!r} took {case.time} s, the log says {held.group(1)}")
        source = case.name.split(": ", 1)[1]
        if source.startswith("expect ") and case.time != 0:
            problem(f"{file}: {case.name!r} took {case.time} s, an expect takes none")
        if source.startswith(("i2c ", "raw ")) and not case.time > 0:
            problem(f"{file}: {case.name!r} took {case.time} s, a transaction takes its bit times")
        position += 1
    return cases


# --- every example, in one run -------------------------------------------------------------
examples = sorted(glob.glob("examples/*.scn"))
done, xml = run("examples", examples)
if done.returncode != 0:
    problem(f"the examples ended with status {done.returncode}: {done.stderr}")
suites = list(xml)
logs = logs_by_file(done.stdout, examples)
if [s.name for s in suites] != examples:
    problem(f"suites {[s.name for s in suites]}, expected {examples}")
for suite, file in zip(suites, examples):
    cases = check_suite(suite, file, logs.get(file, []))
    if suite.failures or suite.errors:
        problem(f"{file}: {len(cases)} cases, {suite.failures} failures, {suite.errors} errors")
if xml.tests != sum(s.tests for s in suites) or xml.tests == 0 or xml.failures != 0:
    problem(f"the report counts {xml.tests} tests, {xml.failures} failures")

# --- failures, a break and mistakes, in one run --------------------------------------------
S = "tests/bench/scenarios"
files = [f"{S}/junit/failures.scn", f"{S}/junit/halted.scn", f"{S}/syntax_error.scn",
         f"{S}/hostile/transaction_past_the_range.scn", f"{S}/no_such_file.scn"]
done, xml = run("failures", files)
if done.returncode != 3:
    problem(f"the failing scenarios ended with status {done.returncode}, expected 3 (a break), the highest")
suites = {s.name: s for s in xml}
if list(suites) != files:
    problem(f"suites {list(suites)}, expected {files}")
logs = logs_by_file(done.stdout, files)

cases = check_suite(suites[files[0]], files[0], logs[files[0]])
failed = {c.name: results(c)[0].message for c in cases if results(c)}
wanted = {
    f"{files[0]}:9 (round 1 of 2): expect GP1 0x02": "expected GP1 0x02, found 0x01",
    f"{files[0]}:9 (round 2 of 2): expect GP1 0x02": "expected GP1 0x02, found 0x01",
    f"{files[0]}:11: wait until INT low within 5ms": "expected INT low within 5 ms, found high at the limit, ",
    f"{files[0]}:12: i2c 0x27 write 0x00": "expected an acknowledge from 0x27, found none (no chip at that address)",
    f"{files[0]}:14: expect log \"a line nobody wrote\"":
        "expected a log line containing \"a line nobody wrote\", found none since the last match",
    f"{files[0]}:15: run 1ms": "expected to run until 1 ms, found the run at ",
}
if sorted(failed) != sorted(wanted) or any(not failed[n].startswith(t) for n, t in wanted.items()):
    problem(f"{files[0]}: failures {failed}, expected {wanted}")
if suites[files[0]].errors:
    problem(f"{files[0]}: a run to its end, yet an error case")

cases = check_suite(suites[files[1]], files[1], logs[files[1]])
errors = [c for c in cases if results(c) and isinstance(results(c)[0], Error)]
if len(cases) != 5 or len(errors) != 1 or errors[0].name != f"{files[1]}: the run" or \
        results(errors[0])[0].type != "break" or "(3 checks not run)" not in results(errors[0])[0].message:
    problem(f"{files[1]}: cases {[(c.name, [(r.type, r.message) for r in c.result]) for c in cases]}")

# A mistake found when the file is read or checked: one case, its error the message on
# standard error. One found as the run goes: the checks before it, then the error.
for file, checks in ((files[2], 0), (files[3], 1), (files[4], 0)):
    suite = suites[file]
    cases = list(suite)
    if checks:
        check_suite(suite, file, logs[file])
    last = results(cases[-1]) if cases else []
    error = last[0] if last and isinstance(last[0], Error) else None
    if (suite.tests, suite.errors) != (checks + 1, 1) or error is None or error.type != "scenario error" or \
            cases[-1].name != f"{file}: the run" or error.message.split(" (")[0] not in done.stderr:
        problem(f"{file}: {suite.tests} tests, {suite.errors} errors, "
                f"{(error.type, error.message) if error else None}; standard error: {done.stderr}")
if (xml.tests, xml.failures, xml.errors) != (sum(s.tests for s in suites.values()),
                                             sum(s.failures for s in suites.values()),
                                             sum(s.errors for s in suites.values())):
    problem(f"the report's counts {xml.tests} {xml.failures} {xml.errors} are not its suites' sums")

for p in problems:
    print(p)
if problems:
    sys.exit(1)
print(f"JUnit reports of {len(examples)} examples and {len(files)} failing scenarios read back as the logs say")
