// `zarn run` with a stimulus file of 10^5 events (one every eight clocks, at every phase of the
// cycle) and capture on, against the same run without them: the run with both must keep at
// least 85% of the plain run's clocks per second. The same programs as the core benchmark; the
// register-bus one writes two output registers about every cycle, so its capture file is large.
// The stim100 runs have one event in every hundred cycles instead.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <string>

#include "bench_programs.h"
#include "cli.h"

using namespace bench_programs;

namespace {

constexpr uint64_t CYCLES = 100000;  // 800000 clocks
constexpr uint64_t EVENTS = 100000;

// Events every `spacing` cycles (1: the 10^5 events above, at every phase of the cycle; 100: one
// in every hundred cycles).
stim_script make_script(uint64_t spacing) {
  std::string text;
  for (uint64_t k = 0; k < EVENTS / spacing; ++k) {
    text += std::to_string(8 * spacing * k + k % 8) + (k % 2 ? " IO " : " PTCH ") +
            std::to_string(k) + "\n";
  }
  stim_script parsed;
  std::string error;
  if (stim_parse(text, "bench.stim", parsed, error)) std::fprintf(stderr, "%s\n", error.c_str());
  return parsed;
}

const stim_script& script(uint64_t spacing) {
  static const stim_script every = make_script(1), sparse = make_script(100);
  return spacing == 1 ? every : sparse;
}

void run(benchmark::State& state, machine& m, bool stim, bool capture, uint64_t spacing = 1) {
  std::FILE* sink = std::fopen("/dev/null", "w");
  m.clocks(4096);
  capture_csv csv(sink);
  for (auto _ : state) {
    state.PauseTiming();  // a run takes over the script it has read; the copy is the bench's
    stim_script copy = script(spacing);
    state.ResumeTiming();
    run_cfg_t cfg;
    cfg.cycles = CYCLES;
    cfg.uart_out = sink;
    stim_player player(std::move(copy), 0);
    if (stim) cfg.stim = &player;
    if (capture) cfg.capture = &csv;
    benchmark::DoNotOptimize(run_core(*m.c, cfg));
  }
  std::fclose(sink);
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * CYCLES * 8));
}

void BM_run_alu_plain(benchmark::State& s) { run(s, *alu_loop(), false, false); }
void BM_run_alu_stim(benchmark::State& s) { run(s, *alu_loop(), true, false); }
void BM_run_alu_capture(benchmark::State& s) { run(s, *alu_loop(), false, true); }
void BM_run_alu_stim_capture(benchmark::State& s) { run(s, *alu_loop(), true, true); }
void BM_run_rbus_plain(benchmark::State& s) { run(s, *rbus_irq(), false, false); }
void BM_run_rbus_stim_capture(benchmark::State& s) { run(s, *rbus_irq(), true, true); }
void BM_run_alu_stim100_capture(benchmark::State& s) { run(s, *alu_loop(), true, true, 100); }
void BM_run_rbus_stim100_capture(benchmark::State& s) { run(s, *rbus_irq(), true, true, 100); }

BENCHMARK(BM_run_alu_plain)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_run_alu_stim)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_run_alu_capture)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_run_alu_stim_capture)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_run_rbus_plain)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_run_rbus_stim_capture)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_run_alu_stim100_capture)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_run_rbus_stim100_capture)->Unit(benchmark::kMillisecond);

}  // namespace
