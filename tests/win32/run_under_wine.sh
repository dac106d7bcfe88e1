#!/usr/bin/env bash
# run_under_wine.sh PROGRAM.exe ARGS...: runs a cross-built test program under Wine, in the
# prefix that scripts/test sets up; its exit status is the program's.
set -uo pipefail
source "$(dirname "$0")/common.sh"
need_tool wine
need_file "$1"
exec wine "$@"
