#!/usr/bin/env bash
# compare_boundary.sh NATIVE_CHECK NATIVE_LIBRARY WINDOWS_CHECK WINDOWS_DLL WORK_DIR
# Runs boundary_check against the Linux library and, under Wine, against the DLL; each run
# must pass its own checks and the two transcripts must be the same bytes.
set -uo pipefail
source "$(dirname "$0")/common.sh"

native_check=$1 native_library=$2 windows_check=$3 windows_dll=$4 work=$5
need_tool wine
for file in "$native_check" "$native_library" "$windows_check" "$windows_dll"; do need_file "$file"; done
rm -rf "$work" && mkdir -p "$work"

"$native_check" "$native_library" "$work/native.txt"
native_status=$?
wine "$windows_check" "$windows_dll" "$work/windows.txt"
windows_status=$?

failed=0
[ "$native_status" -eq 0 ] || { echo "FAIL: native boundary_check exited $native_status"; failed=1; }
[ "$windows_status" -eq 0 ] || { echo "FAIL: boundary_check.exe under Wine exited $windows_status"; failed=1; }
same_bytes "boundary transcript" "$work/native.txt" "$work/windows.txt" || failed=1
# A transcript that stops early would compare equal to another that stops early.
grep -qx "library unloaded" "$work/native.txt" || { echo "FAIL: native transcript is incomplete"; failed=1; }
[ "$failed" -eq 0 ] && echo "ok: $(wc -l <"$work/native.txt") transcript lines, identical"
exit "$failed"
