#!/usr/bin/env bash
# A build configured where arduino-builder was not found (told to look for it in a folder of
# the test's): building the target firmware fails with what to install and how to configure
# again; the build then does not configure itself again at each build, and does once the tool
# appears where it was looked for.
#
#   firmware_without_tools.sh SOURCE_DIR WORK_DIR
set -euo pipefail
source_dir=$1
work=$2
rm -rf "$work"
mkdir -p "$work/tools"
build=$work/build

fail() { echo "FAILED: $*" >&2; exit 1; }

"${CMAKE:-cmake}" -S "$source_dir" -B "$build" -G "Unix Makefiles" -DMCP23016_BUILD_TESTS=OFF -DMCP23016_BUILD_PERF=OFF \
  -DARDUINO_BUILDER="$work/tools/arduino-builder" >"$work/configure.log" 2>&1 ||
  fail "configuring failed: $(tail -5 "$work/configure.log")"
grep -q "Firmware left out, not found: arduino-builder (arduino-builder)" "$work/configure.log" ||
  fail "configuring does not say that arduino-builder is missing: $(grep -i firmware "$work/configure.log")"

status=0
"${CMAKE:-cmake}" --build "$build" --target firmware >"$work/firmware.log" 2>&1 || status=$?
[ "$status" -ne 0 ] || fail "building firmware without arduino-builder succeeded: $(cat "$work/firmware.log")"
for text in "found no arduino-builder (arduino-builder)" \
    "apt-get install simavr libsimavr-dev gcc-avr avr-libc arduino-builder arduino-core-avr" \
    "cmake -S $source_dir -B $build"; do
  grep -qF -- "$text" "$work/firmware.log" || fail "building firmware does not say '$text': $(cat "$work/firmware.log")"
done

# Nothing installed: the next build does not configure again.
"${CMAKE:-cmake}" --build "$build" --target cmake_check_build_system >"$work/check.log" 2>&1 || fail "the build's check failed"
! grep -q "Configuring done" "$work/check.log" ||
  fail "the build configured itself again with nothing installed: $(cat "$work/check.log")"

# The tool appears where the build looked for it: the next build configures again and finds it.
printf '#!/bin/sh\nexit 1\n' >"$work/tools/arduino-builder"
chmod +x "$work/tools/arduino-builder"
"${CMAKE:-cmake}" --build "$build" --target cmake_check_build_system >"$work/check.log" 2>&1 || fail "the build's check failed"
grep -q "Configuring done" "$work/check.log" ||
  fail "the build did not configure itself again once arduino-builder appeared: $(cat "$work/check.log")"
! grep -q "not found: .*arduino-builder (arduino-builder)" "$work/check.log" ||
  fail "configuring again still misses arduino-builder: $(grep -i firmware "$work/check.log")"
echo "firmware without arduino-builder: the message, no configure at each build, one once it appears"
rm -rf "$work"
