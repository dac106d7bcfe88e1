#!/usr/bin/env bash
# check_full_disk.sh BENCH SCENARIO: a waveform written to a file system that fills up makes
# the run fail with status 6 and a message that names the file and the reason. As root the
# file system is a small tmpfs mounted for the test; otherwise /dev/full stands in for it.
set -uo pipefail
bench=$1
scenario=$2
dir=$(mktemp -d)
mounted=no
cleanup() {
  [ "$mounted" = yes ] && umount "$dir/small"
  rm -rf "$dir"
}
trap cleanup EXIT

vcd=/dev/full
mkdir "$dir/small"
if [ "$(id -u)" -eq 0 ] && mount -t tmpfs -o size=64k tmpfs "$dir/small" 2>/dev/null; then
  mounted=yes
  vcd=$dir/small/run.vcd
else
  echo "no small file system to mount: the waveform goes to /dev/full"
fi

"$bench" --vcd "$vcd" "$scenario" >"$dir/stdout" 2>"$dir/stderr"
status=$?
expected="mcp23016-bench: cannot write the waveform $vcd: No space left on device"
problems=""
[ "$status" -eq 6 ] || problems+="exit status $status, expected 6"$'\n'
grep -qxF "$expected" "$dir/stderr" || problems+="standard error lacks: $expected"$'\n'
grep -q "an output could not be written: the run stops at" "$dir/stdout" ||
  problems+="the log does not say where the run stopped"$'\n'
if [ -n "$problems" ]; then
  echo "--- stdout"; tail -n 5 "$dir/stdout"; echo "--- stderr"; cat "$dir/stderr"
  printf '%s' "$problems" >&2
  exit 1
fi
echo "waveform on $vcd: status 6, the file and the reason named"
