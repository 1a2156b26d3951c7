#!/usr/bin/env bash
# The core's speed on the three benchmark programs (bench/bench_programs.h): host instructions per
# simulated clock of core::clk and of the batch entry core::run, counted by callgrind (repeatable
# even on a loaded machine: two runs that differ by 100000 clocks), then clocks per second as
# medians of pinned repetitions of the Google Benchmark binary (noisy on a shared machine), for the
# core and for the commands and the tool that run it. A benchmark, not a test.
#   bench/core/instructions.sh [BUILD_DIR] [CPU]      (make bench-core)
set -euo pipefail
build=${1:-build}
cpu=${2:-0}
count="$build/bench/zarn_clock_count"
bench="$build/bench/zarn_bench"
for f in "$count" "$bench"; do
  [ -x "$f" ] || { echo "missing $f: build with the benchmarks first (make build)" >&2; exit 2; }
done
command -v valgrind >/dev/null || { echo "needs valgrind (apt-get install valgrind)" >&2; exit 2; }

refs() {
  valgrind --tool=callgrind --callgrind-out-file=/dev/null "$count" "$@" 2>&1 |
    sed -n 's/.*refs: *\([0-9,]*\).*/\1/p' | tr -d ,
}

# One row per program: the host instructions per clock of each mode named.
per_clock() {
  for p in alu mem rbus; do
    row=()
    for m in "$@"; do
      a=$(refs "$p" "$m" 16000)
      b=$(refs "$p" "$m" 116000)
      row+=("$(((b - a) / 100000))")
    done
    printf '  %-8s' "$p"
    printf ' %8s' "${row[@]}"
    printf '\n'
  done
}

echo "Host instructions per clock (callgrind): clk(), run(), run() telling of register writes"
printf '  %-8s %8s %8s %8s\n' program "clk()" "run()" "told"
per_clock clk run told

echo
echo "Host instructions per clock of the batch run with coverage, with a profile and following"
echo "the call chains (callgrind)"
printf '  %-8s %8s %8s %8s %8s\n' program "run()" "coverage" "profile" "frames"
per_clock run cov prof frames

echo
echo "Host instructions per clock of the debugger's runs (callgrind): history off, on (the"
echo "default), eight breakpoints and eight memory watchpoints, four of those watching registers,"
echo "clears and halts, six watching registers and the other thread events"
printf '  %-8s %8s %8s %8s %8s %8s\n' program "off" "history" "points" "events" "events2"
per_clock dbg0 dbg dbgpts dbgev dbgev2

echo
echo "Host instructions per clock of the debugger's runs with one point over all of memory that"
echo "never hits (callgrind): an rw watchpoint, a race point"
printf '  %-8s %8s %8s\n' program "rw" "race"
per_clock dbgrw dbgrace

echo
echo "Clocks per second, medians of 5 (pinned to CPU $cpu)"
taskset -c "$cpu" "$bench" --benchmark_repetitions=5 --benchmark_report_aggregates_only=true \
  --benchmark_filter='BM_(alu_loop|mem_loop|rbus_irq)(_run)?$|BM_tool_run_(alu|rbus)$|BM_(Cy|Bp)Command|BM_CoreCycle|BM_run_(alu|rbus)_(plain|capture|stim_capture|stim100_capture)$' |
  grep '_median'
