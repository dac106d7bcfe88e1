#!/usr/bin/env bash
# The commit a bench is built from, for a source tree that is no git checkout of its own (a
# release tarball), even one unpacked inside another checkout, and where git is missing:
# "unknown", and the build goes on. Inside its own checkout, what git describe says.
#
#   commit_outside_git.sh SOURCE_DIR WORK_DIR
set -euo pipefail
source_dir=$1
work=$2
rm -rf "$work"
mkdir -p "$work/unpacked"
script=$source_dir/cmake/bench_commit.cmake

fail() { echo "FAILED: $*" >&2; exit 1; }
commit_of() {  # SOURCE GIT: the MCP23016_COMMIT that bench_commit.cmake writes
  "${CMAKE:-cmake}" -DSOURCE="$1" -DOUT="$work/bench_commit.h" -DGIT="$2" -P "$script" || fail "bench_commit.cmake failed"
  sed -n 's/^#define MCP23016_COMMIT "\(.*\)"$/\1/p' "$work/bench_commit.h"
}
git_program=$(command -v git) || fail "git is not installed"

# WORK_DIR is in the build tree: inside a checkout when the source is one.
found=$(commit_of "$work/unpacked" "$git_program")
[ "$found" = unknown ] || fail "a tree without a checkout of its own got the commit '$found'"
found=$(commit_of "$source_dir" "")
[ "$found" = unknown ] || fail "without git, the commit is '$found'"
if [ "$(git -C "$source_dir" rev-parse --show-toplevel 2>/dev/null)" = "$(cd "$source_dir" && pwd -P)" ]; then
  expected=$(git -C "$source_dir" describe --always --dirty)
  found=$(commit_of "$source_dir" "$git_program")
  [ "$found" = "$expected" ] || fail "in the checkout the commit is '$found', expected '$expected'"
fi
echo "the commit outside a checkout and without git: unknown"
