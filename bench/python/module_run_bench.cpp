// The C++ side of the Python module's run benchmark (bench/python/bench_module.py compares
// Core.run(10**7) with it): the demo program for 10^7 clocks through the headless tool's run
// loop, one cycle of the core and a look at the UART transmit FIFO at a time.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <memory>
#include <string>

#include "cli.h"

namespace {

void BM_demo_run_1e7(benchmark::State& state) {
  auto c = std::make_unique<core>();
  c->main_mem.out_files_f = false;
  std::string report;
  if (assemble_captured(*c, std::string(ZARN_SOURCE_DIR) + "/demo/theremin.zsm", report)) {
    state.SkipWithError("the demo program does not assemble");
    return;
  }
  std::FILE* sink = std::fopen("/dev/null", "w");
  run_cfg_t cfg;
  cfg.uart_out = sink;
  cfg.cycles = 512;
  run_core(*c, cfg);  // past the clears and the greeting, as the Python side does
  cfg.cycles = 10'000'000 / 8;
  for (auto _ : state) benchmark::DoNotOptimize(run_core(*c, cfg));
  std::fclose(sink);
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * 10'000'000);
}
BENCHMARK(BM_demo_run_1e7)->Unit(benchmark::kMillisecond)->Iterations(1);

}  // namespace
