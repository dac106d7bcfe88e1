#!/usr/bin/env bash
# compare_bench.sh NATIVE_BENCH WINDOWS_BENCH WORK_DIR [OPTIONS] [SCENARIO]
#
# Runs the Linux bench (with libmcp23016.so beside it) and, under Wine, mcp23016-bench.exe
# (with mcp23016.dll beside it) with the same arguments, once per option set. Each pair of
# runs must leave the same bytes in the log (standard output), standard error, the VCD
# waveform, the popup text and the JUnit report (out.xml), and end with the same exit status. The first difference fails
# the test and is reported by file and byte offset.
#
# OPTIONS
#   --set NAME "ARGS"          an option set (repeatable); without any, the three below
#   --library NATIVE WINDOWS NAME
#                              copy these model libraries into each side's directory as NAME
#                              and add "--model NAME" to every set: both sides then name the
#                              library with the same text
#   --skip-stderr              leave standard error out (for the loader's own reason, which is
#                              the operating system's text)
# SCENARIO is passed last, as an absolute path when the file exists, else as given.
set -uo pipefail
source "$(dirname "$0")/common.sh"

absolute() { echo "$(cd "$(dirname "$1")" && pwd)/$(basename "$1")"; }

native_bench=$(absolute "$1") windows_bench=$(absolute "$2") work=$3
shift 3
sets=()
library=()
skip_stderr=0
while [ $# -gt 0 ]; do
    case $1 in
        --set) sets+=("$2|$3"); shift 3 ;;
        --library) library=("$(absolute "$2")" "$(absolute "$3")" "$4"); shift 4 ;;
        --skip-stderr) skip_stderr=1; shift ;;
        --) shift; break ;;
        *) break ;;
    esac
done
scenario=()
if [ $# -gt 0 ]; then
    if [ -f "$1" ]; then scenario=("$(absolute "$1")"); else scenario=("$1"); fi
fi
if [ ${#sets[@]} -eq 0 ]; then
    # As the bench's own runs use it: plain with every output written, quiet, and going on
    # past diagnostic breaks.
    sets=("files|--vcd out.vcd --popup popup.txt"
          "quiet|--quiet --popup -"
          "goes-on|--continue-on-break --vcd out.vcd --popup popup.txt")
fi

need_tool wine
need_file "$native_bench"
need_file "$windows_bench"
need_file "$(dirname "$windows_bench")/mcp23016.dll"
[ ${#library[@]} -eq 0 ] || { need_file "${library[0]}"; need_file "${library[1]}"; }

rm -rf "$work"
failed=0
for entry in "${sets[@]}"; do
    name=${entry%%|*}
    read -r -a options <<<"${entry#*|}"
    [ ${#library[@]} -eq 0 ] || options+=(--model "${library[2]}")
    for side in native windows; do
        dir="$work/$name/$side"
        mkdir -p "$dir"
        if [ ${#library[@]} -ne 0 ]; then
            if [ "$side" = native ]; then cp "${library[0]}" "$dir/${library[2]}"
            else cp "${library[1]}" "$dir/${library[2]}"; fi
        fi
        # Both sides run in a directory of their own, with the same relative names, so any
        # path that reaches an output is the same text on both.
        if [ "$side" = native ]; then
            (cd "$dir" && "$native_bench" "${options[@]}" "${scenario[@]}" >log.txt 2>stderr.txt)
        else
            (cd "$dir" && wine "$windows_bench" "${options[@]}" "${scenario[@]}" >log.txt 2>stderr.txt)
        fi
        echo $? >"$dir/status"
        [ ${#library[@]} -eq 0 ] || rm -f "$dir/${library[2]}"
    done
    n="$work/$name/native" w="$work/$name/windows"
    echo "$name (${options[*]} ${scenario[*]}): native exit $(cat "$n/status"), windows exit $(cat "$w/status")"
    outputs=(status log.txt stderr.txt out.vcd popup.txt out.xml)
    [ "$skip_stderr" -eq 0 ] || outputs=(status log.txt out.vcd popup.txt out.xml)
    for output in "${outputs[@]}"; do
        # A file that neither side's options asked for is not there on either side; a file
        # that only one side wrote is a difference.
        [ -e "$n/$output" ] || [ -e "$w/$output" ] || continue
        if ! same_bytes "$(basename "${scenario[0]:-(no scenario)}") [$name] $output" "$n/$output" "$w/$output"; then
            failed=1
            break 2
        fi
    done
    # The native run must have done something worth comparing: some output at the least.
    [ -s "$n/log.txt" ] || [ -s "$n/stderr.txt" ] || { echo "FAIL: the native run wrote nothing"; failed=1; break; }
done
[ "$failed" -eq 0 ] && echo "ok: native and Wine outputs are the same bytes"
exit "$failed"
