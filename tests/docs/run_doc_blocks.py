#!/usr/bin/python3
"""Runs the shell blocks of a markdown file exactly as written, one after the other, and
plays its whole scenarios.

    run_doc_blocks.py --source SOURCE_DIR --build BUILD_DIR [--list] FILE.md

How a fenced block is marked (the fence's first word is its language, as GitHub reads it):

    ```sh                  commands, run by bash from the top of the tree
    ```sh timeout=600      the same, given 600 s rather than 120
    ```python file=PATH    the text of PATH as the tree holds it, checked byte for byte;
                           an sh block runs the file (the same for js, go, c and scn)
    ```scn play            a whole scenario, played by build/mcp23016-bench: it must pass
    ```scn play=DIR        the same, played beside the files of DIR (its firmware, say)
    ```text, ```scn        output, syntax or a part of a scenario, shown only

An sh block that a test cannot run (it opens a window, installs packages machine-wide, runs
this very test) has `<!-- norun: WHY -->` on the line before it. A fence without a language,
or with one not listed above, is an error, so that no command goes unrun unnoticed.

The blocks run in a scratch folder holding a symbolic link to each top-level entry of the
source tree and `build` to BUILD_DIR, so that `build/mcp23016-bench examples/blink.scn` runs
as written and what a command writes beside them lands in the scratch folder; each such
output must be one that .gitignore names. The served board's socket is the test's own
($MCP23016_SOCKET), so that tests running at the same time do not meet. Each block runs
under `bash -e -o pipefail` with a time limit; when it ends, whatever it started and left
running is stopped, and that is a failure too. Exit status 0 when every block ran and
passed and every shown file matched, 1 otherwise, 2 for bad usage.
"""

import argparse
import fnmatch
import os
import re
import shutil
import signal
import subprocess
import sys
import tempfile
import time
from dataclasses import dataclass, field

RUN_LANGUAGES = {"sh"}
FILE_LANGUAGES = {"python", "js", "go", "c"}
SHOWN_LANGUAGES = {"text", "scn"}
DEFAULT_TIMEOUT_S = 120
PASSED_OUTPUT_LINES = 5
LEFT_RUNNING_GRACE_S = 10
KILL_GRACE_S = 5

FENCE = re.compile(r"^(`{3,}|~{3,})(.*)$")
NORUN = re.compile(r"^<!--\s*norun:\s*(.*?)\s*-->$")


@dataclass
class Block:
    line: int  # the fence's line, counted from 1
    language: str
    attributes: dict
    text: str
    norun: str | None  # the reason, for a block that is not run
    errors: list = field(default_factory=list)


def parse_attributes(words, line):
    attributes, errors = {}, []
    for word in words:
        key, sep, value = word.partition("=")
        if key not in ("file", "timeout", "play") or (sep and not value) or (key != "play" and not sep):
            errors.append(f"{line}: expected file=PATH, timeout=SECONDS, play or play=DIR after the language, "
                          f"found {word!r}")
            continue
        attributes[key] = value
    if "timeout" in attributes and not attributes["timeout"].isdigit():
        errors.append(f"{line}: expected timeout=SECONDS in whole seconds, found {attributes['timeout']!r}")
    return attributes, errors


def read_blocks(text):
    """The fenced blocks of a markdown text, with what is wrong with how each is marked."""
    lines = text.split("\n")
    blocks, errors = [], []
    index = 0
    while index < len(lines):
        match = FENCE.match(lines[index])
        if not match:
            index += 1
            continue
        fence, info = match.group(1), match.group(2).split()
        start = index + 1
        closing = next((j for j in range(index + 1, len(lines))
                        if lines[j].startswith(fence[0] * len(fence)) and not lines[j].strip(fence[0]).strip()), None)
        if closing is None:
            errors.append(f"{start}: a fenced block that is never closed")
            break
        previous = next((lines[j].strip() for j in range(index - 1, -1, -1) if lines[j].strip()), "")
        norun = NORUN.match(previous)
        language = info[0] if info else ""
        attributes, block_errors = parse_attributes(info[1:], start)
        block = Block(start, language, attributes, "\n".join(lines[index + 1:closing]) + "\n",
                      norun.group(1) if norun else None, block_errors)
        check_marking(block)
        blocks.append(block)
        index = closing + 1
    return blocks, errors


def check_marking(block):
    where = str(block.line)
    known = RUN_LANGUAGES | FILE_LANGUAGES | SHOWN_LANGUAGES
    if not block.language:
        block.errors.append(f"{where}: a fenced block without a language: sh to run it, text or scn to show it")
        return
    if block.language not in known:
        block.errors.append(f"{where}: expected a language among {', '.join(sorted(known))}, found {block.language!r}")
        return
    if block.language in FILE_LANGUAGES and "file" not in block.attributes:
        block.errors.append(f"{where}: a {block.language} block names the file it shows (file=PATH), which an sh block runs")
    if "timeout" in block.attributes and block.language not in RUN_LANGUAGES:
        block.errors.append(f"{where}: timeout= is for sh blocks")
    if "play" in block.attributes and block.language != "scn":
        block.errors.append(f"{where}: play is for scn blocks")
    if "file" in block.attributes and block.language not in FILE_LANGUAGES | {"scn"}:
        block.errors.append(f"{where}: file= is for blocks that show a file of the tree, not {block.language}")
    if block.norun is not None and not block.norun:
        block.errors.append(f"{where}: a norun mark says why the block is not run")
    if block.norun is not None and block.language not in RUN_LANGUAGES:
        block.errors.append(f"{where}: a norun mark stands before sh blocks only")


def is_run(block):
    return ((block.language in RUN_LANGUAGES and block.norun is None)
            or (block.language == "scn" and "play" in block.attributes))


def what_is_done(block):
    if block.norun is not None:
        return "not run: " + block.norun
    if block.language in RUN_LANGUAGES:
        return "run"
    if "play" in block.attributes:
        return "played" + (" beside " + block.attributes["play"] if block.attributes["play"] else "")
    if "file" in block.attributes:
        return "is " + block.attributes["file"]
    return "shown"


def first_difference(shown, kept):
    shown_lines, kept_lines = shown.split("\n"), kept.split("\n")
    for number, (a, b) in enumerate(zip(shown_lines, kept_lines), 1):
        if a != b:
            return f"line {number} of the block is {a!r}, the file's is {b!r}"
    return f"the block has {len(shown_lines)} lines, the file {len(kept_lines)}"


def check_file_block(block, source):
    path = os.path.join(source, block.attributes["file"])
    try:
        with open(path, encoding="utf-8") as kept:
            content = kept.read()
    except OSError as error:
        return f"{block.line}: the block shows {block.attributes['file']}, which cannot be read: {error.strerror}"
    if content != block.text:
        return (f"{block.line}: the block is not {block.attributes['file']} as the tree holds it: "
                + first_difference(block.text, content))
    return None


def make_scratch(source, build):
    scratch = tempfile.mkdtemp(prefix="mcp23016-docs-")
    source = os.path.abspath(source)
    for name in sorted(os.listdir(source)):
        if name == ".git" or name.startswith("build"):
            continue
        os.symlink(os.path.join(source, name), os.path.join(scratch, name))
    os.symlink(os.path.abspath(build), os.path.join(scratch, "build"))
    return scratch


def configured_source(build):
    """The source folder the build was last configured from, as its CMake cache holds it."""
    try:
        with open(os.path.join(build, "CMakeCache.txt"), encoding="utf-8") as cache:
            for line in cache:
                if line.startswith("mcp23016_SOURCE_DIR:"):
                    return line.split("=", 1)[1].strip()
    except OSError:
        pass
    return None


def group_members(group):
    """Processes of the group that are still running (not zombies), as 'PID NAME'."""
    members = []
    for entry in os.listdir("/proc"):
        if not entry.isdigit():
            continue
        try:
            with open(f"/proc/{entry}/stat") as stat:
                fields = stat.read()
        except OSError:
            continue
        name = fields[fields.index("(") + 1:fields.rindex(")")]
        state, _, pgrp = fields[fields.rindex(")") + 2:].split()[:3]
        if int(pgrp) == group and state != "Z":
            members.append(f"{entry} {name}")
    return members


def stop_group(group):
    """Stops what a block left running; returns what was still running when it ended."""
    deadline = time.monotonic() + LEFT_RUNNING_GRACE_S
    while group_members(group) and time.monotonic() < deadline:
        time.sleep(0.1)
    left = group_members(group)
    for sig, grace in ((signal.SIGTERM, KILL_GRACE_S), (signal.SIGKILL, 0)):
        if not group_members(group):
            break
        try:
            os.killpg(group, sig)
        except ProcessLookupError:
            break
        deadline = time.monotonic() + grace
        while group_members(group) and time.monotonic() < deadline:
            time.sleep(0.1)
    return left


def run_sh_block(block, doc, scratch, work, env):
    """Runs one sh block; returns its failure as text, or None."""
    script = os.path.join(work, f"block-{block.line}.sh")
    # The trap names the doc's line of a failing command; line 1 of the script is the trap's,
    # and the block's first line is the line after the fence.
    trap = (f"trap 'echo \"run_doc_blocks: {doc}:$((LINENO + {block.line - 1})) exited with status $?\" >&2' ERR\n")
    with open(script, "w", encoding="utf-8") as out:
        out.write(trap + block.text)
    timeout = int(block.attributes.get("timeout", DEFAULT_TIMEOUT_S))
    log_path = os.path.join(work, f"block-{block.line}.log")
    with open(log_path, "w+b") as log:
        process = subprocess.Popen(["bash", "--noprofile", "--norc", "-e", "-o", "pipefail", script],
                                   cwd=scratch, env=env, stdin=subprocess.DEVNULL, stdout=log,
                                   stderr=subprocess.STDOUT, start_new_session=True)
        timed_out = False
        try:
            status = process.wait(timeout=timeout)
        except subprocess.TimeoutExpired:
            timed_out = True
            os.killpg(process.pid, signal.SIGKILL)
            status = process.wait()
        left = stop_group(process.pid)
        log.seek(0)
        output = log.read().decode("utf-8", "replace")
    failure = block_failure(block, doc, timeout, timed_out, status, left)
    # A passing block's last lines only; all of a failing one's.
    shown = output if failure else "".join(output.splitlines(keepends=True)[-PASSED_OUTPUT_LINES:])
    sys.stdout.write(shown)
    return failure


def block_failure(block, doc, timeout, timed_out, status, left):
    if timed_out:
        return f"{doc}:{block.line}: the block did not end within {timeout} s"
    if status == 127:
        return (f"{doc}:{block.line}: status 127: a program it runs was not found "
                "(scripts/test installs every package the docs use)")
    if status != 0:
        return f"{doc}:{block.line}: the block ended with status {status}"
    if left:
        return f"{doc}:{block.line}: the block left running: {', '.join(left)}"
    return None


def play_scn_block(block, doc, scratch, work, env):
    """Plays a scenario block with the bench; returns its failure as text, or None."""
    folder = os.path.join(work, f"play-{block.line}")
    os.mkdir(folder)
    beside = block.attributes["play"]
    if beside:
        for name in os.listdir(os.path.join(scratch, beside)):
            os.symlink(os.path.join(scratch, beside, name), os.path.join(folder, name))
    stem = os.path.splitext(os.path.basename(doc))[0]
    scenario = os.path.join(folder, f"{stem}-{block.line}.scn")
    with open(scenario, "w", encoding="utf-8") as out:
        out.write(block.text)
    try:
        played = subprocess.run([os.path.join(scratch, "build", "mcp23016-bench"), "--quiet", scenario],
                                cwd=scratch, env=env, stdin=subprocess.DEVNULL, capture_output=True,
                                text=True, timeout=DEFAULT_TIMEOUT_S)
    except subprocess.TimeoutExpired:
        return f"{doc}:{block.line}: the scenario did not end within {DEFAULT_TIMEOUT_S} s"
    if played.returncode != 0:
        sys.stdout.write(played.stdout + played.stderr)
        return (f"{doc}:{block.line}: the scenario ended with status {played.returncode} "
                f"(its line 1 is line {block.line + 1} of {doc})")
    return None


def ignored_patterns(source):
    """The top-level names .gitignore keeps out of the tree, as fnmatch patterns with whether
    each stands for folders only."""
    try:
        with open(os.path.join(source, ".gitignore"), encoding="utf-8") as gitignore:
            lines = gitignore.read().splitlines()
    except FileNotFoundError:
        return []
    patterns = []
    for line in lines:
        line = line.strip()
        if not line or line.startswith("#") or line.startswith("!"):
            continue
        folder_only = line.endswith("/")
        patterns.append((line.strip("/"), folder_only))
    return patterns


def unignored_outputs(scratch, source):
    """What the blocks wrote beside the tree's entries that .gitignore does not name: a user
    who runs the docs from the top of the tree would find it in `git status`."""
    patterns = ignored_patterns(source)
    unignored = []
    for name in sorted(os.listdir(scratch)):
        path = os.path.join(scratch, name)
        if os.path.islink(path):
            continue
        is_folder = os.path.isdir(path)
        if not any(fnmatch.fnmatchcase(name, pattern) and (is_folder or not folder_only)
                   for pattern, folder_only in patterns):
            unignored.append(name + ("/" if is_folder else ""))
    return unignored


def main():
    parser = argparse.ArgumentParser(description="Runs the shell blocks of a markdown file as written.")
    parser.add_argument("--source", required=True, help="the top of the source tree")
    parser.add_argument("--build", required=True, help="the build directory that build/ stands for")
    parser.add_argument("--list", action="store_true", help="list the blocks and what is done with each")
    parser.add_argument("doc", help="the markdown file, relative to the source tree")
    args = parser.parse_args()

    with open(os.path.join(args.source, args.doc), encoding="utf-8") as markdown:
        blocks, errors = read_blocks(markdown.read())
    errors = [f"{args.doc}:{error}" for error in errors]
    for block in blocks:
        errors += [f"{args.doc}:{error}" for error in block.errors]
        if "file" in block.attributes and not block.errors:
            mismatch = check_file_block(block, args.source)
            if mismatch:
                errors.append(f"{args.doc}:{mismatch}")
    if args.list:
        for block in blocks:
            print(f"{args.doc}:{block.line}: {block.language or '(none)'}: {what_is_done(block)}")
    if errors:
        for error in errors:
            print(f"FAIL {error}")
        return 1
    if args.list:
        return 0

    scratch = make_scratch(args.source, args.build)
    work = tempfile.mkdtemp(prefix="mcp23016-docs-blocks-")
    env = dict(os.environ, MCP23016_SOCKET=os.path.join(work, "socket"))
    failures, outputs = [], []
    configured_from = configured_source(args.build)
    try:
        for block in blocks:
            if block.norun is not None:
                print(f"--- {args.doc}:{block.line}: not run: {block.norun}")
            if not is_run(block):
                continue
            print(f"--- {args.doc}:{block.line}: {what_is_done(block)}", flush=True)
            run = run_sh_block if block.language in RUN_LANGUAGES else play_scn_block
            failure = run(block, args.doc, scratch, work, env)
            if not failure and configured_source(args.build) != configured_from:
                # CMake takes the scratch folder for the tree (its CMakeLists.txt is the same
                # file), and the build under test would then be made from a folder that goes.
                failure = (f"{args.doc}:{block.line}: the block configures {args.build} again from the"
                           " scratch folder; configure it in a block that is not run")
            if failure:
                print(f"FAIL {failure}", flush=True)
                failures.append(failure)
        for name in unignored_outputs(scratch, args.source):
            outputs.append(name)
            print(f"FAIL {args.doc}: its commands write {name}, which .gitignore does not name")
    finally:
        shutil.rmtree(scratch, ignore_errors=True)
        shutil.rmtree(work, ignore_errors=True)
    ran = sum(1 for block in blocks if is_run(block))
    print(f"{args.doc}: {ran - len(failures)} of {ran} blocks ran as written")
    return 1 if failures or outputs else 0


if __name__ == "__main__":
    sys.exit(main())
