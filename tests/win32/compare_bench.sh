#!/usr/bin/env bash
# compare_bench.sh NATIVE_BENCH WINDOWS_BENCH SCENARIO WORK_DIR
# Plays SCENARIO with the Linux bench (and libmcp23016.so beside it) and, under Wine, with
# mcp23016-bench.exe (and mcp23016.dll beside it), once per option set below. Each pair of
# runs must leave the same bytes in the log (standard output), standard error, the VCD
# waveform and the popup text, and end with the same exit status. The first difference fails
# the test and is reported by file and byte offset.
set -uo pipefail
source "$(dirname "$0")/common.sh"

native_bench=$1 windows_bench=$2 scenario=$3 work=$4
need_tool wine
need_file "$native_bench"
need_file "$windows_bench"
need_file "$(dirname "$windows_bench")/mcp23016.dll"
need_file "$scenario"
absolute() { echo "$(cd "$(dirname "$1")" && pwd)/$(basename "$1")"; }
native_bench=$(absolute "$native_bench")
windows_bench=$(absolute "$windows_bench")
scenario=$(absolute "$scenario")

# Both benches get the same arguments and the same working directory layout, so any path
# that reaches an output is the same text on both sides.
option_sets=(
    "files|--vcd out.vcd --popup popup.txt"
    "quiet|--quiet --continue-on-break --popup -"
)

rm -rf "$work"
failed=0
for entry in "${option_sets[@]}"; do
    name=${entry%%|*}
    read -r -a options <<<"${entry#*|}"
    for side in native windows; do
        dir="$work/$name/$side"
        mkdir -p "$dir"
        if [ "$side" = native ]; then
            (cd "$dir" && "$native_bench" "${options[@]}" "$scenario" >log.txt 2>stderr.txt)
        else
            (cd "$dir" && wine "$windows_bench" "${options[@]}" "$scenario" >log.txt 2>stderr.txt)
        fi
        echo $? >"$dir/status"
    done
    n="$work/$name/native" w="$work/$name/windows"
    echo "$name (${options[*]}): native exit $(cat "$n/status"), windows exit $(cat "$w/status")"
    for output in status log.txt stderr.txt out.vcd popup.txt; do
        # Each side writes a file in this set only if its options ask for it; then it is
        # compared even if empty, and a file that only one side wrote is a difference.
        [ -e "$n/$output" ] || [ -e "$w/$output" ] || continue
        if ! same_bytes "$(basename "$scenario") [$name] $output" "$n/$output" "$w/$output"; then
            failed=1
            break 2
        fi
    done
    # The native run must have done something worth comparing: a log at the least.
    [ -s "$n/log.txt" ] || [ -s "$n/stderr.txt" ] || { echo "FAIL: the native run wrote nothing"; failed=1; break; }
done
[ "$failed" -eq 0 ] && echo "ok: $(basename "$scenario"): native and Wine outputs are the same bytes"
exit "$failed"
