# Shared set-up of the editor tests: $1 is the zarn binary, $2 the source tree. The test files
# are sample.zsm (every construct, a program that assembles) and mistakes.zsm (what the
# assembler refuses, one line at a time), both with the scope assertions of the TextMate test tool.
set -euo pipefail
ZARN=${1:-}
SRC=${2:-}
# Where tools/install.sh puts the npm test tool: outside the tree, kept between builds.
EDITOR_TOOLS=${ZARN_EDITOR_TOOLS:-${XDG_CACHE_HOME:-$HOME/.cache}/zarn_sim/editor-tools}
SAMPLES=("$SRC/tests/editors/sample.zsm" "$SRC/tests/editors/mistakes.zsm")

fail() {
  echo "FAIL: $*" >&2
  exit 1
}

# A missing tool skips the test (CTest's SKIP_RETURN_CODE) on a developer's machine; CI installs
# every tool, so there it is a failure.
missing() {
  [[ ${CI:-} != true ]] || fail "$* (.ci/run installs it)"
  echo "SKIP: $*" >&2
  exit 77
}
