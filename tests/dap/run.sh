#!/usr/bin/env bash
# One file of the debug adapter's client tests: $1 is the zarn binary, $2 the source tree, $3 the
# test file. Mocha runs it in a scratch folder with the tools that install.sh put in place. Without
# Node.js or the tools the test reports itself skipped (CTest's SKIP_RETURN_CODE), except in CI,
# which installs both.
set -euo pipefail
zarn=$1
src=$2
test_file=$3
tools=${ZARN_DAP_TOOLS:-${XDG_CACHE_HOME:-$HOME/.cache}/zarn_sim/dap-tools}
missing() {
  if [[ ${CI:-} == true ]]; then
    echo "FAIL: $* (.ci/run installs it)" >&2
    exit 1
  fi
  echo "SKIP: $*" >&2
  exit 77
}
command -v node >/dev/null 2>&1 || missing "node is not installed"
[[ -x $tools/node_modules/.bin/mocha ]] ||
  missing "the client test tools are not installed: run tests/dap/install.sh"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work"
export ZARN=$zarn ZARN_SOURCE_DIR=$src NODE_PATH=$tools/node_modules
"$tools/node_modules/.bin/mocha" --timeout 20000 --reporter dot "$test_file"
