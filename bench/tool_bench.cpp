// The headless tool's run loop on the programs of the core benchmark: without a trace or a dump,
// `zarn run` must keep at least 90% of the clocks per second that core::clk reaches there
// (compare BM_tool_run_alu with BM_alu_loop and BM_tool_run_rbus with BM_rbus_irq).
#include <benchmark/benchmark.h>

#include <cstdio>

#include "../tests/core_rig.h"
#include "zarn_cli.h"

using namespace rig;

namespace {

constexpr uint32_t CODE = 0x400;
constexpr uint64_t CYCLES = 512;  // cycles per benchmark iteration (4096 clocks)

std::unique_ptr<machine> boot_all() {
  auto m = std::make_unique<machine>();
  for (uint32_t t = 0; t < 8; ++t) m->boot(t, CODE);
  return m;
}

// The core benchmark's program (1): arithmetic with immediates and a conditional jump.
std::unique_ptr<machine> alu_loop() {
  auto m = boot_all();
  const uint32_t loop = CODE + 9;
  m->put(CODE, prog({ins(OP_LIT_BU, stk(s(0), s(0)), 0), ins(OP_LIT_BU, stk(s(2), s(2)), 0),
                     ins(OP_LIT_BS, stk(s(1), s(1)), 0xff), ins(OP_ADD_8S, stk(P(0), s(0)), 3),
                     ins(OP_XOR_16, stk(P(2), s(0)), 0x5a5a), ins(OP_MUL_8S, stk(P(2), s(2)), -7),
                     ins(OP_JMP_8NE, stk(s(0), s(1)), loop - (loop + 13)),
                     ins(OP_JMP_8, 0, CODE - (loop + 15))}));
  return m;
}

// The core benchmark's program (3): register-bus traffic with a UART write in every iteration of
// every thread, and interrupts; here the tool drains the UART for real.
std::unique_ptr<machine> rbus_irq() {
  auto m = boot_all();
  m->put(
      CODE,
      prog({ins(OP_LIT_BU, stk(s(1), s(1)), 0x41), ins(OP_LIT_BU, stk(s(4), s(4)), 0),
            ins(OP_REG_8W, stk(s(1), s(0)), RBUS_UART_TX),
            ins(OP_REG_8W, stk(s(1), s(0)), RBUS_LCD), ins(OP_REG_8R, stk(s(0), s(0)), RBUS_TIME),
            ins(OP_REG_8R, stk(P(0), s(0)), RBUS_IO), ins(OP_LIT, stk(s(2), s(2)), 0x00fe0000),
            ins(OP_REG_8W, stk(P(2), s(0)), RBUS_VECT), ins(OP_POP, 0x01), ins(OP_JMP_8, 0, -25)}));
  const uint32_t handler = 0x600;
  for (uint32_t t = 0; t < 8; ++t) {
    const uint32_t v = IRQ_BASE + 4 * t;
    m->put(v, ins(OP_JMP_16, 0, static_cast<int64_t>(handler) - (v + 3)));
  }
  m->put(handler,
         prog({ins(OP_REG_8R, stk(P(4), s(0)), RBUS_UART_RX), ins(OP_IRT, stk(s(0), P(7)))}));
  return m;
}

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
