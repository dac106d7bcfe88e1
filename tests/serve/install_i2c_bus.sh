#!/usr/bin/env bash
# Installs the npm package i2c-bus into DIR/node_modules, unless it is there: npm fetches it
# from the registry, and node-gyp builds its native addon against the headers of the node on
# PATH, with no other download: npm's own node-gyp takes them from that node's prefix where
# they are there (Node.js packages that bundle npm), Debian's node-gyp from Debian's nodejs.
#
#   install_i2c_bus.sh DIR
set -euo pipefail
dir=$1
addon=$dir/node_modules/i2c-bus/build/Release/i2c.node
[ -f "$addon" ] && exit 0
source "$(dirname "$0")/../../scripts/lib/packages.sh"
for tool in node npm; do
  command -v "$tool" >/dev/null || { echo "$tool is not installed (scripts/test installs nodejs, npm and node-gyp)" >&2; exit 1; }
done
if nodedir=$(node_headers_dir); then
  export npm_config_nodedir=$nodedir
elif ! command -v node-gyp >/dev/null; then
  echo "node $(node --version) has no headers beside it and there is no node-gyp (scripts/test installs Debian's nodejs, npm and node-gyp)" >&2
  exit 1
fi
mkdir -p "$dir"
# Debian's gyp runs on Debian's python3, whatever python3 comes first on the PATH.
npm_config_python=/usr/bin/python3 npm install --prefix "$dir" --no-audit --no-fund --no-save --loglevel=error i2c-bus
[ -f "$addon" ] || { echo "npm install left no addon at $addon" >&2; exit 1; }
echo "i2c-bus $(node -p "require('$dir/node_modules/i2c-bus/package.json').version") installed in $dir"
