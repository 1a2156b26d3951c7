#!/usr/bin/env bash
# Installs the npm test tool of the editor tests into $ZARN_EDITOR_TOOLS (by default a cache folder
# outside the tree), exactly as package-lock.json pins it: every package checked against its
# integrity hash, no install scripts run. Does nothing when that install is already there.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
source "$here/../editors_lib.bash"
if cmp -s "$here/package-lock.json" "$EDITOR_TOOLS/package-lock.json" &&
  [[ -x $EDITOR_TOOLS/node_modules/.bin/vscode-tmgrammar-test ]]; then
  exit 0
fi
mkdir -p "$EDITOR_TOOLS"
cp "$here/package.json" "$here/package-lock.json" "$EDITOR_TOOLS/"
npm ci --prefix "$EDITOR_TOOLS" --ignore-scripts --no-audit --no-fund
