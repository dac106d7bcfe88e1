#!/usr/bin/env bash
# scenario_memory.sh BENCH [MB]: the bench program's peak memory on large scenarios of
# wait, expect and i2c lines (MB megabytes each, 50 by default), one of them repeated in a
# block of three rounds, against the target of five times the file's size plus 20 MiB. Peak memory is the maximum resident set size that GNU
# time reports; the log goes to /dev/null.
set -eu
bench=$1
megabytes=${2:-50}
dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT

# Repeats line until the file holds the given number of bytes.
fill() {
  local line=$1 file=$2
  local count=$((megabytes * 1000000 / (${#line} + 1)))
  { echo "chip U1 address 0x20"; yes "$line" | head -n "$count"; } >"$file"
}
fill "wait 1ns" "$dir/waits.scn"
fill "expect INT high" "$dir/expects.scn"
fill "i2c U1 write 0x02 0x5A" "$dir/writes.scn"
{ echo "chip U1 address 0x20"; yes $'wait 1ns\nexpect INT high\ni2c U1 write 0x02 0x5A' |
  head -n $((megabytes * 1000000 / 16)); } >"$dir/mixed.scn"
# (yes ends on the broken pipe once head has its lines.)
# A block of the mixed lines run in three rounds: each round reads the block again.
{ echo "chip U1 address 0x20"; echo "repeat 3"; tail -n +2 "$dir/mixed.scn"; echo "end"; } >"$dir/repeated.scn"

printf '%-12s %10s %12s %12s %8s %s\n' scenario "file MB" "peak MiB" "target MiB" "per byte" status
failed=0
for name in waits expects writes mixed repeated; do
  file=$dir/$name.scn
  bytes=$(stat -c %s "$file")
  status=0
  /usr/bin/time -f %M -o "$dir/peak" "$bench" --quiet "$file" >/dev/null 2>"$dir/stderr" || status=$?
  peak_kib=$(tail -n 1 "$dir/peak")
  target_kib=$((5 * bytes / 1024 + 20 * 1024))
  awk -v n="$name" -v b="$bytes" -v p="$peak_kib" -v t="$target_kib" -v s="$status" \
    'BEGIN { printf "%-12s %10.1f %12.1f %12.1f %8.2f %d\n", n, b / 1e6, p / 1024, t / 1024, p * 1024 / b, s }'
  [ "$peak_kib" -lt "$target_kib" ] || failed=1
done
exit "$failed"
