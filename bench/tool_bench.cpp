// The headless tool's run loop against the bare clock on the same programs: without a trace or a
// dump, `zarn run` must keep at least 90% of core::cycle's clocks per second.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <memory>
#include <vector>

#include "zarn_cli.h"

namespace {

// Every thread jumps from its clear vector to one loop at 0x40 that pops, increments and pushes
// stack 0 (P0 += 1), optionally writes it to the UART transmit register, and jumps back.
std::unique_ptr<core> busy_core(bool uart_i) {
  auto c = std::make_unique<core>();
  c->main_mem.z();
  for (auto& st : c->stacks) st.z();
  c->uart_tx_fifo.cfg();
  c->uart_rx_fifo.cfg();
  c->lcd_fifo.cfg();
  c->rst();
  auto put = [&](uint32_t addr, std::vector<uint8_t> b) {
    for (uint8_t v : b) c->main_mem.wr(addr++, 1, v);
    return addr;
  };
  for (uint32_t t = 0; t < 8; ++t) {
    put(4 * t, {OP_JMP_8, static_cast<uint8_t>(0x40 - (4 * t + 2))});
  }
  uint32_t a = put(0x40, {OP_ADD_8S, 0x88, 1});
  if (uart_i) a = put(a, {OP_REG_8W, 0x00, RBUS_UART_TX});
  put(a, {OP_JMP_8, static_cast<uint8_t>(0x40 - (a + 2))});
  return c;
}

constexpr uint64_t CYCLES = 4096;

void bm_core_cycle(benchmark::State& state) {
  auto c = busy_core(state.range(0) != 0);
  for (auto _ : state) {
    for (uint64_t n = 0; n < CYCLES; ++n) c->cycle();
    benchmark::DoNotOptimize(c->time_2);
  }
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * CYCLES * 8));
  state.SetLabel("clocks");
}

void bm_tool_run(benchmark::State& state) {
  auto c = busy_core(state.range(0) != 0);
  std::FILE* sink = std::fopen("/dev/null", "w");
  run_cfg_t cfg;
  cfg.cycles = CYCLES;
  cfg.uart_out = sink;
  for (auto _ : state) {
    benchmark::DoNotOptimize(run_core(*c, cfg));
  }
  std::fclose(sink);
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * CYCLES * 8));
  state.SetLabel("clocks");
}

// For scale: what a trace costs when it is asked for.
void bm_tool_run_traced(benchmark::State& state) {
  auto c = busy_core(true);
  std::FILE* sink = std::fopen("/dev/null", "w");
  trace_writer trace(sink);
  run_cfg_t cfg;
  cfg.cycles = CYCLES;
  cfg.uart_out = sink;
  cfg.trace = &trace;
  for (auto _ : state) {
    benchmark::DoNotOptimize(run_core(*c, cfg));
  }
  std::fclose(sink);
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * CYCLES * 8));
  state.SetLabel("clocks");
}

// Argument: 0 the counting loop alone, 1 with a UART write in every iteration.
BENCHMARK(bm_core_cycle)->Arg(0)->Arg(1);
BENCHMARK(bm_tool_run)->Arg(0)->Arg(1);
BENCHMARK(bm_tool_run_traced);

}  // namespace
