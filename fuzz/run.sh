#!/usr/bin/env bash
# Runs every fuzz target of a build folder for a number of seconds on a working copy of its seed
# corpus, up to `parallel` targets at a time; any crash, timeout or leak fails the run and leaves
# the input in <build>/artifacts. A target's dictionary, fuzz/<subsystem>/<name>.dict beside its
# source, is used when present.
set -euo pipefail
build=$(cd "${1:?build folder}" && pwd)
seconds=${2:-60}
parallel=${3:-1}
here=$(cd "$(dirname "$0")" && pwd)
mkdir -p "$build/corpus" "$build/artifacts" "$build/status"
rm -f "$build"/status/*

# Paths are absolute: a target may change its working directory.
run_one() {
  local bin=$1 name
  name=$(basename "$bin")
  local work="$build/corpus/$name" dict=()
  mkdir -p "$work"
  if [ -d "$here/corpus/$name" ]; then cp -r "$here/corpus/$name/." "$work/"; fi
  local dict_file
  dict_file=$(find "$here" -name "$name.dict" -print -quit)
  if [ -n "$dict_file" ]; then dict=(-dict="$dict_file"); fi
  local rc=0
  "$bin" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 -print_final_stats=1 \
    "${dict[@]}" -artifact_prefix="$build/artifacts/$name-" "$work" \
    </dev/null >"$build/$name.log" 2>&1 || rc=$?
  echo "$rc" >"$build/status/$name"
}

bins=()
for bin in "$build"/fuzz/fuzz_*; do
  [ -x "$bin" ] && bins+=("$bin")
done
for bin in "${bins[@]}"; do
  while [ "$(jobs -rp | wc -l)" -ge "$parallel" ]; do wait -n || true; done
  echo "== $(basename "$bin"): ${seconds}s"
  run_one "$bin" &
done
wait

status=0
for bin in "${bins[@]}"; do
  name=$(basename "$bin")
  log="$build/$name.log"
  if [ "$(cat "$build/status/$name" 2>/dev/null || echo 1)" != 0 ]; then
    echo "!! $name failed; see $log"
    tail -n 40 "$log"
    status=1
  else
    echo "ok $name: $(grep -E '^Done' "$log" | tail -n 1)"
  fi
done
exit $status
