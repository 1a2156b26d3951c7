#!/usr/bin/env bash
# Installs the npm tools of the debug adapter's client tests (the protocol client and mocha) into
# $ZARN_DAP_TOOLS (by default a cache folder outside the tree), exactly as package-lock.json pins
# them: every package checked against its integrity hash, no install scripts run. Does nothing
# when that install is already there.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
tools=${ZARN_DAP_TOOLS:-${XDG_CACHE_HOME:-$HOME/.cache}/zarn_sim/dap-tools}
if cmp -s "$here/package-lock.json" "$tools/package-lock.json" &&
  [[ -x $tools/node_modules/.bin/mocha ]]; then
  exit 0
fi
mkdir -p "$tools"
cp "$here/package.json" "$here/package-lock.json" "$tools/"
npm ci --prefix "$tools" --ignore-scripts --no-audit --no-fund
