#!/usr/bin/env bash
# scripts/build-firmware's failures: a sketch that does not compile (the compiler's message at
# its file:line:column on standard error, status 1, no firmware written), a folder without
# its .ino (status 1), bad arguments (status 2).
#
#   build_errors.sh SOURCE_DIR WORK_DIR
set -uo pipefail
source_dir=$1
work=$2
script=$source_dir/scripts/build-firmware
rm -rf "$work"
mkdir -p "$work/empty"
failures=0

# expect_run NAME STATUS PATTERN COMMAND...: the command exits with STATUS and its standard
# error matches the extended regular expression PATTERN.
expect_run() {
  local name=$1 status=$2 pattern=$3
  shift 3
  "$@" >"$work/$name.out" 2>"$work/$name.err"
  local got=$?
  if [ "$got" -ne "$status" ]; then
    echo "FAIL $name: status $got, expected $status"; cat "$work/$name.err"; failures=$((failures + 1))
  elif ! grep -Eq "$pattern" "$work/$name.err"; then
    echo "FAIL $name: standard error lacks /$pattern/:"; cat "$work/$name.err"; failures=$((failures + 1))
  else
    echo "ok   $name"
  fi
}

# The quotes of GCC's message follow the locale.
expect_run compile_error 1 "broken\.ino:7:1: error: expected .{1,3};.{1,3} before .{1,3}\}.{1,3} token" \
  "$script" "$work/out" "$source_dir/tests/firmware/broken"
if ! grep -q "build-firmware: broken did not build" "$work/compile_error.err"; then
  echo "FAIL compile_error: the sketch that failed is not named"; failures=$((failures + 1))
fi
if [ -e "$work/out/broken.elf" ] || [ -e "$work/out/broken.hex" ]; then
  echo "FAIL compile_error: a firmware was written"; failures=$((failures + 1))
fi
expect_run no_ino 1 "has no empty\.ino" "$script" "$work/out" "$work/empty"
expect_run no_folder 1 "no sketch folder $work/missing" "$script" "$work/out" "$work/missing"
expect_run no_sketch 2 "usage: scripts/build-firmware" "$script" "$work/out"
expect_run bad_option 2 "unknown option --board" "$script" --board uno "$work/out" "$work/empty"
[ "$failures" -eq 0 ]
