// The headless tool's run loop with coverage and with a profile, on the programs of the core
// benchmark: coverage must keep at least 70 % and a profile 50 % of the clocks per second of
// the same run without them (compare with BM_tool_run_alu and BM_tool_run_rbus).
#include <benchmark/benchmark.h>

#include <cstdio>

#include "bench_programs.h"
#include "cli.h"

using namespace bench_programs;

namespace {

constexpr uint64_t CYCLES = 512;  // cycles per benchmark iteration (4096 clocks)

void run_counted(benchmark::State& state, machine& m, bool profile) {
  std::FILE* sink = std::fopen("/dev/null", "w");
  m.clocks(4096);  // past the clears, into the loops, as the core benchmark does
  profiling prof;
  if (profile) {
    prof.prof = std::make_unique<profiler>();
  } else {
    prof.cov = std::make_unique<coverage>();
  }
  run_cfg_t cfg;
  cfg.cycles = CYCLES;
  cfg.uart_out = sink;
  cfg.observers.push_back(counting_observer(prof));
  prof.start(*m.c);
  for (auto _ : state) benchmark::DoNotOptimize(run_core(*m.c, cfg));
  std::fclose(sink);
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * CYCLES * 8));
}

void BM_tool_run_alu_coverage(benchmark::State& state) { run_counted(state, *alu_loop(), false); }
void BM_tool_run_alu_profile(benchmark::State& state) { run_counted(state, *alu_loop(), true); }
void BM_tool_run_rbus_coverage(benchmark::State& state) { run_counted(state, *rbus_irq(), false); }
void BM_tool_run_rbus_profile(benchmark::State& state) { run_counted(state, *rbus_irq(), true); }

BENCHMARK(BM_tool_run_alu_coverage);
BENCHMARK(BM_tool_run_alu_profile);
BENCHMARK(BM_tool_run_rbus_coverage);
BENCHMARK(BM_tool_run_rbus_profile);

}  // namespace
