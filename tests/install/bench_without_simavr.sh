#!/usr/bin/env bash
# A bench built where libsimavr-dev was not found (told to look for its headers in a folder
# that has none): --version says "simavr: no", and a scenario with an mcu line is refused at
# that line with status 2 and what to install and run to get a bench that runs MCUs.
#
#   bench_without_simavr.sh SOURCE_DIR WORK_DIR
set -euo pipefail
source_dir=$1
work=$2
rm -rf "$work"
mkdir -p "$work/no-simavr"
build=$work/build

fail() { echo "FAILED: $*" >&2; exit 1; }

# Debug: the quickest build of the bench alone.
"${CMAKE:-cmake}" -S "$source_dir" -B "$build" -DCMAKE_BUILD_TYPE=Debug -DMCP23016_BUILD_TESTS=OFF -DMCP23016_BUILD_PERF=OFF \
  -DSIMAVR_INCLUDE_DIR="$work/no-simavr" >"$work/configure.log" 2>&1 ||
  fail "configuring failed: $(tail -5 "$work/configure.log")"
"${CMAKE:-cmake}" --build "$build" --target mcp23016-bench -j 2 >"$work/build.log" 2>&1 ||
  fail "building the bench failed: $(tail -20 "$work/build.log")"

"$build/mcp23016-bench" --version | grep -qx "simavr: no" ||
  fail "--version of a bench without simavr: $("$build/mcp23016-bench" --version)"

scenario=$source_dir/tests/win32/mcu/refused.scn
status=0
"$build/mcp23016-bench" "$scenario" >"$work/run.log" 2>"$work/run.err" || status=$?
[ "$status" -eq 2 ] || fail "an mcu line on a bench without simavr ended with status $status, expected 2"
expected="$scenario:4:1: expected no mcu line: this bench was built without simavr, which runs MCUs; install the Debian packages simavr and libsimavr-dev and build the bench again (configure it again first if the build does not: cmake -S . -B build)"
grep -qxF -- "$expected" "$work/run.err" || fail "standard error is '$(cat "$work/run.err")', expected '$expected'"
echo "a bench without simavr: simavr: no, and an mcu line says what to install"
rm -rf "$work"
