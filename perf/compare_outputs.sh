#!/usr/bin/env bash
# Plays every example, every bench scenario and perf/torture.scn with two benches and checks
# that they write the same log, standard error, VCD, popup and exit status, byte for byte.
# For a change to the bench that must not change what it does (a faster kernel):
#
#   perf/compare_outputs.sh BEFORE_BUILD_DIR AFTER_BUILD_DIR
#
# Each build directory holds mcp23016-bench and libmcp23016.so; the scenarios written for the
# fake model load AFTER_BUILD_DIR's libbench_fake_model.so on both sides. Every run writes to
# the same paths, so that messages naming them match.
set -euo pipefail
cd "$(dirname "$0")/.."
[ $# -eq 2 ] || { echo "usage: perf/compare_outputs.sh BEFORE_BUILD_DIR AFTER_BUILD_DIR" >&2; exit 2; }
before=$1
after=$2
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# One run: outputs under $work/SIDE/NAME.{out,err,vcd,popup,status}.
play() {
  local side=$1 build=$2 name=$3 scenario=$4
  shift 4
  local run="$work/run"
  rm -rf "$run"
  mkdir -p "$run" "$work/$side"
  local model=()
  case "$scenario" in */fake_*) model=(--model "$after/libbench_fake_model.so") ;; esac
  set +e
  "$build/mcp23016-bench" "${model[@]}" "$@" --vcd "$run/run.vcd" --popup "$run/run.popup" \
    "$scenario" >"$run/run.out" 2>"$run/run.err"
  echo $? >"$run/run.status"
  set -e
  local file
  for file in "$run"/run.*; do mv "$file" "$work/$side/$name.${file##*.}"; done
}

runs=0
differ=0
for scenario in examples/*.scn tests/bench/scenarios/*.scn perf/torture.scn; do
  base=$(basename "$scenario" .scn)
  for options in "" "--quiet" "--continue-on-break"; do
    name="$base${options:+_${options#--}}"
    # shellcheck disable=SC2086
    play before "$before" "$name" "$scenario" $options
    # shellcheck disable=SC2086
    play after "$after" "$name" "$scenario" $options
    runs=$((runs + 1))
    for kind in out err vcd popup status; do
      a="$work/before/$name.$kind"
      b="$work/after/$name.$kind"
      [ -e "$a" ] || [ -e "$b" ] || continue
      if ! cmp -s "$a" "$b"; then
        echo "differs: $scenario ${options:-(no options)}: $kind" >&2
        differ=$((differ + 1))
      fi
    done
  done
done
if [ "$differ" -ne 0 ]; then
  echo "$differ outputs differ in $runs runs" >&2
  exit 1
fi
echo "$runs runs, every log, standard error, VCD, popup and exit status the same"
