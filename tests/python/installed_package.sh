#!/usr/bin/env bash
# The package as pip installs it, with nothing downloaded (Debian's setuptools builds it), and
# the pytest plugin found through its pytest11 entry point alone: the driver suite of
# python/examples runs on the installed copy, with no -p option and no source tree on the path
# (the board file is still the source tree's examples/board.scn).
#
#   installed_package.sh PYTHON     from the source tree's top, MCP23016_BENCH set
set -euo pipefail
python=$1
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
# pip builds in the folder it is given: a copy, so that the source tree gets no build files.
cp -r python "$work/source"
"$python" -m pip install --quiet --no-build-isolation --no-index --no-deps --target "$work/site" "$work/source"
[ -d "$work/site/mcp23016_bench" ] || { echo "FAILED: pip installed no mcp23016_bench" >&2; exit 1; }
cp python/examples/*.py "$work/"
PYTHONPATH=$work/site "$python" -m pytest -p no:cacheprovider "$work/test_expander_driver.py"
