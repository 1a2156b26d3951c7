// Simulated clocks per second of core::clk and of the batch entry core::run on three programs that
// keep all eight threads busy.
#include <benchmark/benchmark.h>

#include "bench_programs.h"

using namespace bench_programs;

namespace {

constexpr int BATCH = 1024;  // clocks per benchmark iteration

void run(benchmark::State& state, machine& m, bool drain, bool batch) {
  core& c = *m.c;
  m.clocks(4096);  // past the clears, into the loops
  run_stop_t stop;
  stop.clocks = BATCH;
  for (auto _ : state) {
    if (batch)
      c.run(stop);
    else
      for (int i = 0; i < BATCH; ++i) c.clk();
    if (drain) {  // keep the output FIFOs accepting words
      c.uart_tx_fifo.rd_ptr = c.uart_tx_fifo.wr_ptr;
      c.lcd_fifo.rd_ptr = c.lcd_fifo.wr_ptr;
    }
    benchmark::DoNotOptimize(c.time_2);
  }
  state.SetItemsProcessed(state.iterations() * BATCH);
  // The programs are written to run without stack or opcode errors; one would mean a broken
  // program (or core), not a measurement.
  if (c.error_reg != 0) state.SkipWithError("the program raised errors");
}

void BM_alu_loop(benchmark::State& state) { run(state, *alu_loop(), false, false); }
BENCHMARK(BM_alu_loop);

void BM_mem_loop(benchmark::State& state) { run(state, *mem_loop(), false, false); }
BENCHMARK(BM_mem_loop);

void BM_rbus_irq(benchmark::State& state) { run(state, *rbus_irq(), true, false); }
BENCHMARK(BM_rbus_irq);

void BM_alu_loop_run(benchmark::State& state) { run(state, *alu_loop(), false, true); }
BENCHMARK(BM_alu_loop_run);

void BM_mem_loop_run(benchmark::State& state) { run(state, *mem_loop(), false, true); }
BENCHMARK(BM_mem_loop_run);

void BM_rbus_irq_run(benchmark::State& state) { run(state, *rbus_irq(), true, true); }
BENCHMARK(BM_rbus_irq_run);

}  // namespace
