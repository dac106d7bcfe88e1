#!/usr/bin/env bash
# The shared library must export exactly the two entry points, unmangled.
set -euo pipefail
library=$1
exported=$(nm -D --defined-only "$library" | awk '$2 ~ /^[TtWw]$/ {print $3}' | sort | tr '\n' ' ')
if [ "$exported" != "createdsimmodel deletedsimmodel " ]; then
  echo "exported functions of $library: $exported" >&2
  echo "expected exactly: createdsimmodel deletedsimmodel" >&2
  exit 1
fi
others=$(nm -D --defined-only "$library" | awk '$2 !~ /^[TtWw]$/ {print $3}' | tr '\n' ' ')
if [ -n "$others" ]; then
  echo "unexpected exported symbols: $others" >&2
  exit 1
fi
echo "exports: $exported"
