#!/usr/bin/env bash
# Installs the Debian packages that a target of the Makefile needs and the machine lacks:
#
#   tools/deps.sh run    building and running both programs (make run)
#   tools/deps.sh test   that, and what the tests, the Python module, the man pages and the outside
#                        tools the tests drive add (make test, make sanitize)
#   tools/deps.sh ci     that, and what CI adds: clang for the fuzz targets, npm for the editor
#                        tests' tool (.ci/run)
#
# Quick when everything is there: one dpkg-query for the whole list. As root it runs apt-get
# (with apt-get update first when a package is unknown to apt); otherwise it prints the one
# `sudo apt-get install ...` line and fails. ZARN_NO_DEPS=1 skips the check (for a machine whose
# packages do not come from Debian).
set -euo pipefail

# Compiler and build tool; JSON for the language server and --state (header-only); pkg-config with
# libsndfile for the WAV files of a run; ncurses' terminfo for the terminal's function keys; zlib
# compresses save states.
RUN_PACKAGES=(g++ cmake make pkg-config nlohmann-json3-dev libsndfile1-dev libncurses-dev
  zlib1g-dev)

# GoogleTest and Google Benchmark; tmux drives the terminal program in the end-to-end tests and
# ncurses-term has the descriptions of the terminals whose keys they feed; gtkwave's vcd2fst checks
# the value change dump; vim and neovim run the editor tests. The Python module builds with
# pybind11 for the system's python3, whose pytest and pytest-xdist run its tests, mypy checks its
# stub and the examples, and jsonschema checks --state against its schema; pip, setuptools and wheel
# install it offline. help2man makes the man pages from --help, and man-db shows them to the test.
# The sweep example runs on a dask.distributed cluster. valgrind's callgrind_annotate reads the
# profiles and lcov (lcov, genhtml) the coverage of the profile tests.
TEST_PACKAGES=(libgtest-dev libgmock-dev libbenchmark-dev tmux ncurses-term gtkwave vim neovim
  pybind11-dev python3 python3-dev python3-pytest python3-pytest-xdist python3-mypy
  python3-jsonschema python3-setuptools python3-pip python3-wheel help2man man-db
  python3-distributed valgrind lcov)

# clang with its sanitizer and libFuzzer runtimes builds the fuzz targets.
CI_PACKAGES=(clang libclang-rt-14-dev)

usage() {
  echo "usage: tools/deps.sh run|test|ci" >&2
  exit 2
}

[ $# -eq 1 ] || usage
case "$1" in
  run) wanted=("${RUN_PACKAGES[@]}") ;;
  test) wanted=("${RUN_PACKAGES[@]}" "${TEST_PACKAGES[@]}") ;;
  ci) wanted=("${RUN_PACKAGES[@]}" "${TEST_PACKAGES[@]}" "${CI_PACKAGES[@]}") ;;
  *) usage ;;
esac
[ "${ZARN_NO_DEPS:-}" = 1 ] && exit 0

if ! command -v dpkg-query >/dev/null 2>&1; then
  echo "tools/deps.sh: no dpkg-query, so not a Debian system: make sure these (or their" \
    "equivalents) are installed: ${wanted[*]}" >&2
  exit 0
fi

# The packages of the list that are not installed (dpkg-query names only those it knows of).
installed=$(dpkg-query -W -f='${Package} ${db:Status-Status}\n' "${wanted[@]}" 2>/dev/null |
  awk '$2 == "installed" { print $1 }' || true)
need=()
for pkg in "${wanted[@]}"; do
  grep -qxF -- "$pkg" <<<"$installed" || need+=("$pkg")
done
# The editor tests' tool comes from the npm registry; Node.js may come from elsewhere than Debian.
if [ "$1" = ci ] && ! command -v npm >/dev/null 2>&1; then
  need+=(nodejs npm)
fi
[ "${#need[@]}" -eq 0 ] && exit 0

if [ "$(id -u)" -ne 0 ]; then
  {
    echo "tools/deps.sh: the packages for '$1' are not all installed. Install them with"
    echo
    echo "    sudo apt-get install ${need[*]}"
    echo
    echo "and start again."
  } >&2
  exit 1
fi

export DEBIAN_FRONTEND=noninteractive
apt_get=(apt-get -y -o DPkg::Lock::Timeout=600)
# A fresh machine's apt may hold no package lists yet, or old ones that lack a package.
for pkg in "${need[@]}"; do
  if ! apt-cache show -- "$pkg" >/dev/null 2>&1; then
    "${apt_get[@]}" update
    break
  fi
done
echo "tools/deps.sh: installing ${need[*]}" >&2
"${apt_get[@]}" install --no-install-recommends "${need[@]}"
