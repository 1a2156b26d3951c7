# Runs pytest with the module's interpreter: $1 is that interpreter, the rest pytest's arguments.
# Without pytest or pytest-xdist the test reports itself skipped, except in CI, where it fails.
py=$1
shift
if ! "$py" -c "import pytest, xdist" 2>/dev/null; then
  echo "pytest and pytest-xdist are not installed for $py" >&2
  [[ ${CI:-} == true ]] && exit 1
  exit 77
fi
exec "$py" -m pytest -q -p no:cacheprovider "$@"
