#!/usr/bin/env bash
# What scripts/test installs on a fresh machine, tried on this one: every package group of
# scripts/lib/packages.sh is simulated with "apt-get install -s" as a whole (what is installed
# included), so a group that a fresh machine of this kind could not install fails here, with
# apt's reason. The Node.js group shows which way the machine goes: its own node and npm with
# their headers, or Debian's nodejs, npm and node-gyp, simulated where they can be installed.
#
#   check_packages.sh SOURCE_DIR
set -uo pipefail
source "$1/scripts/lib/packages.sh"
failures=0

# simulate GROUP PKG...: apt-get resolves PKG together, as one install line.
simulate() {
  local group=$1 out
  shift
  if out=$(apt-get install -s --no-install-recommends "$@" 2>&1); then
    echo "ok   $group: $*"
  else
    echo "FAIL $group: apt-get install -s $* says:"
    grep -E '^(E|W):|Depends|Conflicts|Breaks' <<<"$out" | sed 's/^/       /'
    failures=$((failures + 1))
  fi
}

for group in build tools clients python firmware browser; do
  # shellcheck disable=SC2046
  simulate "$group" $(group_packages "$group")
done

windows=$(group_packages windows | tr '\n' ' ')
if dpkg --print-foreign-architectures | grep -qx i386; then
  # shellcheck disable=SC2086
  simulate windows $windows
else
  echo "note windows: this machine has no i386 architecture yet (scripts/test adds it for wine32)"
  # shellcheck disable=SC2086
  simulate windows ${windows/wine32/}
fi

if machine_node_works; then
  echo "ok   node: the machine's own node $(node --version) and npm $(npm --version), headers in $(node_headers_dir)/include/node"
fi
# Debian's own Node.js: on a machine whose nodejs is Debian's or that has none, it must resolve.
installed=$(dpkg-query -W -f='${db:Status-Status} ${Version}' nodejs 2>/dev/null | sed -n 's/^installed //p')
if [ -z "$installed" ] || apt-cache madison nodejs | awk -F'|' '{gsub(/ /, "", $2); print $2}' | grep -qxF "$installed"; then
  simulate "node (Debian's)" nodejs npm node-gyp
else
  echo "note node: nodejs $installed is not Debian's, whose npm conflicts with it; scripts/test installs none of them"
  machine_node_works || { echo "FAIL node: nodejs $installed has no working npm, or no headers"; failures=$((failures + 1)); }
fi

[ "$failures" -eq 0 ]
