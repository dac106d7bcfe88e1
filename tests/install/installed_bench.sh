#!/usr/bin/env bash
# cmake --install of a built tree into a prefix of its own, then what a user of that prefix
# does: the bench plays an example from another folder with no --model, its --version names
# the installed libraries, the installed preload library serves i2c-tools, and the manual
# page renders with every option of --help in it.
#
#   installed_bench.sh BUILD_DIR
set -euo pipefail
build=$1
BENCH=  # the installed bench, once it is installed

# shellcheck source=../serve/case_server.sh
source "$(dirname "$0")/../serve/case_server.sh"

mkdir "$work/prefix"
"${CMAKE:-cmake}" --install "$build" --prefix "$work/prefix" >"$work/install.log" 2>&1 ||
  fail "cmake --install failed: $(tail -5 "$work/install.log")"
# The bench names its libraries by its own path, which has no symbolic links.
prefix=$(cd "$work/prefix" && pwd -P)
BENCH=$prefix/bin/mcp23016-bench
doc=$prefix/share/doc/mcp23016
page=$prefix/share/man/man1/mcp23016-bench.1

for file in "$BENCH" "$prefix/lib/mcp23016/libmcp23016.so" "$prefix/lib/mcp23016/libmcp23016-i2cdev.so" \
    "$doc/README.md" "$doc/LICENSE" "$doc/NOTICE" "$doc/docs/bench.md" "$doc/docs/drivers.md" \
    "$doc/examples/led_chaser.scn" "$doc/examples/board.scn" "$page"; do
  [ -f "$file" ] || fail "cmake --install did not install $file"
done
# The bench alone among the programs, and no test library beside the two.
expect_listing() {  # FOLDER EXPECTED
  local found
  found=$(cd "$1" && ls | tr '\n' ' ')
  [ "$found" = "$2" ] || fail "$1 holds '$found', expected '$2'"
}
expect_listing "$prefix/bin" "mcp23016-bench "
expect_listing "$prefix/lib/mcp23016" "libmcp23016-i2cdev.so libmcp23016.so "

# An example, played from a folder that is neither the build tree nor the prefix.
mkdir "$work/elsewhere"
cd "$work/elsewhere"
status=0
"$BENCH" "$doc/examples/led_chaser.scn" >run.log 2>&1 || status=$?
[ "$status" -eq 0 ] || fail "the installed bench ran led_chaser.scn with status $status: $(tail -5 run.log)"
grep -q '^summary: [0-9]* expectations, [0-9]* passed, 0 failed' run.log ||
  fail "led_chaser.scn did not pass: $(tail -3 run.log)"

"$BENCH" --version >version.txt || fail "--version failed"
grep -qx "model library: $prefix/lib/mcp23016/libmcp23016.so" version.txt ||
  fail "--version does not name the installed model library: $(cat version.txt)"
grep -qx "preload library: $prefix/lib/mcp23016/libmcp23016-i2cdev.so" version.txt ||
  fail "--version does not name the installed preload library: $(cat version.txt)"

# The installed preload library, as the documentation has it, in front of i2c-tools.
command -v i2cget >/dev/null || fail "i2cget is not installed (Debian's i2c-tools)"
(exec "$BENCH" serve "$doc/examples/board.scn" --stepped) >"$work/server.log" 2>&1 &
server_pid=$!
await_server
use_preload "$prefix/lib/mcp23016/libmcp23016-i2cdev.so"
value=$(with_device i2cget -y 1 0x20 0x06) || fail "i2cget of IODIR0 failed"
[ "$value" = 0xff ] || fail "i2cget of IODIR0 gave '$value', expected 0xff (its reset value)"
with_device i2cset -y 1 0x20 0x02 0x5a || fail "i2cset of OLAT0 failed"
value=$(with_device i2cget -y 1 0x20 0x02) || fail "i2cget of OLAT0 failed"
[ "$value" = 0x5a ] || fail "i2cget of OLAT0 gave '$value', expected 0x5a as written"
ctl quit >/dev/null || fail "ctl quit failed"
status=0
wait "$server_pid" || status=$?
server_pid=
[ "$status" -eq 0 ] || fail "the installed bench's server ended with status $status"

# The manual page: rendered by man or groff where they are installed, with every option that
# --help names.
if command -v man >/dev/null; then
  MANWIDTH=100 man -l "$page" >page.txt 2>page.err || fail "man -l $page failed: $(cat page.err)"
elif command -v groff >/dev/null; then
  groff -man -Tutf8 -rLL=100n "$page" >page.txt 2>page.err || fail "groff could not render $page: $(cat page.err)"
else
  sed 's/\\-/-/g' "$page" >page.txt
fi
if command -v groff >/dev/null; then
  groff -man -ww -z "$page" 2>groff.err || true
  [ ! -s groff.err ] || fail "groff warns of the manual page: $(head -5 groff.err)"
fi
grep -q '^SYNOPSIS' page.txt || fail "the manual page has no SYNOPSIS: $(head -20 page.txt)"
for command in "" serve ctl exec; do
  # shellcheck disable=SC2086
  for option in $("$BENCH" $command --help | grep -o -- '--[a-z][a-z-]*' | sort -u); do
    grep -q -- "$option" page.txt || fail "the manual page lacks ${command:-the bench}'s option $option"
  done
done
echo "installed into $prefix: the bench, its two libraries, the documentation and the manual page work"
