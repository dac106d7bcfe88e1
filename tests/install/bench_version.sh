#!/usr/bin/env bash
# mcp23016-bench --version, line by line: the project's version, the commit the bench was
# built from (the source tree's HEAD or a commit before it, "-dirty" allowed; "unknown" only
# outside a git checkout), whether it runs MCUs, and the libraries it loads unless told others.
#
#   bench_version.sh BENCH SOURCE_DIR VERSION SIMAVR(yes|no) MODEL PRELOAD
set -euo pipefail
bench=$1
source_dir=$2
version=$3
simavr=$4
model=$5
preload=$6

fail() { echo "FAILED: $*" >&2; exit 1; }

text=$("$bench" --version) || fail "--version ended with status $?"
line() { sed -n "$1p" <<<"$text"; }
expect_line() {  # NUMBER EXPECTED
  [ "$(line "$1")" = "$2" ] || fail "line $1 of --version is '$(line "$1")', expected '$2'"
}
[ "$(wc -l <<<"$text")" -eq 5 ] || fail "--version wrote $(wc -l <<<"$text") lines, expected 5: $text"
expect_line 1 "mcp23016-bench $version"
expect_line 3 "simavr: $simavr"
expect_line 4 "model library: $model"
expect_line 5 "preload library: $preload"

commit=$(line 2)
[[ $commit == "commit: "* ]] || fail "line 2 of --version is '$commit', expected 'commit: ...'"
commit=${commit#commit: }
if [ "$(git -C "$source_dir" rev-parse --show-toplevel 2>/dev/null)" = "$(cd "$source_dir" && pwd -P)" ]; then
  # git describe: HASH, or TAG-N-gHASH; then -dirty where the tree has changes. HEAD or, for
  # a bench built before the last commits, one of its ancestors.
  hash=${commit%-dirty}
  hash=${hash##*-g}
  [[ $hash =~ ^[0-9a-f]{7,40}$ ]] || fail "the commit '$commit' names no commit hash"
  git -C "$source_dir" merge-base --is-ancestor "$hash" HEAD 2>/dev/null ||
    fail "the commit '$commit' is not HEAD of $source_dir nor one before it"
else
  [ "$commit" = unknown ] || fail "the commit is '$commit' outside a git checkout, expected 'unknown'"
fi
echo "--version: $(tr '\n' '|' <<<"$text")"
