// The headless tool's run loop on the programs of the core benchmark: without a trace or a dump,
// `zarn run` must keep at least 90% of the clocks per second that core::clk reaches there
// (compare BM_tool_run_alu with BM_alu_loop and BM_tool_run_rbus with BM_rbus_irq).
#include <benchmark/benchmark.h>

#include <cstdio>

#include "bench_programs.h"
#include "cli.h"

using namespace bench_programs;

namespace {

constexpr uint64_t CYCLES = 512;  // cycles per benchmark iteration (4096 clocks)

void run_tool(benchmark::State& state, machine& m, trace_writer* trace) {
  std::FILE* sink = std::fopen("/dev/null", "w");
  m.clocks(4096);  // past the clears, into the loops, as the core benchmark does
  run_cfg_t cfg;
  cfg.cycles = CYCLES;
  cfg.uart_out = sink;
  cfg.trace = trace;
  for (auto _ : state) benchmark::DoNotOptimize(run_core(*m.c, cfg));
  std::fclose(sink);
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * CYCLES * 8));
}

void BM_tool_run_alu(benchmark::State& state) { run_tool(state, *alu_loop(), nullptr); }
void BM_tool_run_rbus(benchmark::State& state) { run_tool(state, *rbus_irq(), nullptr); }

// For scale: what a trace costs when it is asked for.
void BM_tool_run_rbus_traced(benchmark::State& state) {
  std::FILE* sink = std::fopen("/dev/null", "w");
  trace_writer trace(sink);
  run_tool(state, *rbus_irq(), &trace);
  std::fclose(sink);
}

BENCHMARK(BM_tool_run_alu);
BENCHMARK(BM_tool_run_rbus);
BENCHMARK(BM_tool_run_rbus_traced);

}  // namespace
