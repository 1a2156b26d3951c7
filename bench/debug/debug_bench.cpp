// What the debugger costs, on the core benchmark's three programs: forward runs with nothing set
// (history off and on) and with eight breakpoints and eight watchpoints that never hit, against
// the core's own batch run; stepping back one clock at the worst place in a snapshot period;
// running back to a watchpoint hit 10^7 clocks ago, against running them forward; and how far back
// the default history reaches after 1.2 * 10^8 clocks, in how much memory.
#include <benchmark/benchmark.h>

#include <iostream>

#include "debug_points.h"

using namespace bench_programs;

namespace {

constexpr uint64_t CLOCKS = uint64_t{1} << 20;

// Keeps the output FIFOs accepting words (the register-bus program writes two every cycle).
void drain(core& c) {
  c.uart_tx_fifo.rd_ptr = c.uart_tx_fifo.wr_ptr;
  c.lcd_fifo.rd_ptr = c.lcd_fifo.wr_ptr;
}

std::unique_ptr<machine> program(int k) {
  return k == 0 ? alu_loop() : k == 1 ? mem_loop() : rbus_irq();
}

void BM_core_run(benchmark::State& state) {
  auto m = program(static_cast<int>(state.range(0)));
  m->clocks(4096);
  for (auto _ : state) {
    run_stop_t s;
    s.clocks = CLOCKS;
    m->c->run(s);
    drain(*m->c);
  }
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * CLOCKS));
}
BENCHMARK(BM_core_run)->DenseRange(0, 2)->Unit(benchmark::kMillisecond);

// range(1): 0 nothing set and no history, 1 nothing set (history on, the default), 2 the eight
// breakpoints and eight memory watchpoints, 3 the same with four of the watchpoints of registers,
// clears and halts, 4 with six of registers and the other thread events.
void BM_debug_run(benchmark::State& state) {
  auto m = program(static_cast<int>(state.range(0)));
  m->clocks(4096);
  debugger d;
  if (state.range(1) == 0) d.set_history(*m->c, 0);
  static const watch_set SETS[] = {watch_set::memory, watch_set::events, watch_set::more_events};
  if (state.range(1) >= 2) set_points(d, SETS[state.range(1) - 2]);
  dbg_run r;
  r.clocks = CLOCKS;
  for (auto _ : state) {
    if (d.run(*m->c, r).end != dbg_end::clocks) state.SkipWithError("a point hit");
    drain(*m->c);
  }
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * CLOCKS));
}
BENCHMARK(BM_debug_run)->ArgsProduct({{0, 1, 2}, {0, 1, 2, 3, 4}})->Unit(benchmark::kMillisecond);

// A watchpoint on the word thread 0 stores every pass of the memory program's loop, which never
// stops the run: range(0) 0 passes every hit by its skip count, 1 by a value it never writes
// (v=5), 2 by a condition that is never true (if=new==5), 3 by a log point that logs every hit.
void BM_debug_condition(benchmark::State& state) {
  auto m = mem_loop();
  m->clocks(4096);
  debugger d;
  d.set_history(*m->c, 0);
  static const char* const OPTIONS[] = {"skip=4000000000", "v=5", "if=new==5", "log"};
  dbg_point p;
  std::string error;
  if (point_parse(symbol_table(), true, {"0x2000..0x2003", OPTIONS[state.range(0)]}, p, error))
    state.SkipWithError(error.c_str());
  d.add(p);
  dbg_run r;
  r.clocks = CLOCKS / 16;
  for (auto _ : state) {
    if (d.run(*m->c, r).end != dbg_end::clocks) state.SkipWithError("a point hit");
    d.clear_log();
  }
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * r.clocks));
}
BENCHMARK(BM_debug_condition)->DenseRange(0, 3)->Unit(benchmark::kMillisecond);

// One point over all of memory on each benchmark program (range(0)), which never hits: range(1)
// 0 an rw watchpoint waiting for a value no access has, 1 a race point.
void BM_debug_race(benchmark::State& state) {
  auto m = program(static_cast<int>(state.range(0)));
  m->clocks(4096);
  debugger d;
  d.set_history(*m->c, 0);
  set_wide_point(d, state.range(1) == 1);
  dbg_run r;
  r.clocks = CLOCKS / 16;
  for (auto _ : state) {
    if (d.run(*m->c, r).end != dbg_end::clocks) state.SkipWithError("a point hit");
    drain(*m->c);
  }
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * r.clocks));
}
BENCHMARK(BM_debug_race)->ArgsProduct({{0, 1, 2}, {0, 1}})->Unit(benchmark::kMillisecond);

// One clock back from the last clock of a snapshot period: the longest replay there is.
void BM_step_back(benchmark::State& state) {
  auto m = mem_loop();
  debugger d;
  dbg_run r;
  r.clocks = 10 * d.period() - 1;
  d.run(*m->c, r);
  const uint64_t at = d.clock();
  std::string error;
  for (auto _ : state) {
    if (d.go_to(*m->c, at - 1, error)) state.SkipWithError(error.c_str());
    state.PauseTiming();
    d.go_to(*m->c, at, error);
    state.ResumeTiming();
  }
}
BENCHMARK(BM_step_back)->Unit(benchmark::kMillisecond);

// Back to the one hit of a breakpoint, 10^7 clocks after it: the last thread's first pass
// through the arithmetic loop's prologue.
// The arithmetic program with that breakpoint, run to its hit: what follows runs 10^7 clocks.
struct past_hit {
  std::unique_ptr<machine> m = alu_loop();
  debugger d;
  dbg_run r;
  explicit past_hit(benchmark::State& state) {
    dbg_point p;
    p.first = CODE;
    p.thread = 7;
    d.add(p);
    r.clocks = 10000000;
    if (d.run(*m->c, r).end != dbg_end::hit) state.SkipWithError("no hit");
  }
};

void BM_reverse_1e7(benchmark::State& state) {
  past_hit x(state);
  auto& m = x.m;
  debugger& d = x.d;
  d.run(*m->c, x.r);
  const uint64_t at = d.clock();
  std::string error;
  for (auto _ : state) {
    dbg_hit h;
    if (d.reverse(*m->c, h, error)) state.SkipWithError(error.c_str());
    state.PauseTiming();
    state.counters["clocks_back"] = static_cast<double>(at - h.clock);
    d.go_to(*m->c, at, error);
    state.ResumeTiming();
  }
}
BENCHMARK(BM_reverse_1e7)->Unit(benchmark::kMillisecond)->Iterations(3);

// The same 10^7 clocks forward with the same breakpoint set, for the ratio of going back to
// running forward.
void BM_forward_1e7(benchmark::State& state) {
  past_hit x(state);
  for (auto _ : state) {
    if (x.d.run(*x.m->c, x.r).end != dbg_end::clocks) state.SkipWithError("a hit");
  }
}
BENCHMARK(BM_forward_1e7)->Unit(benchmark::kMillisecond)->Iterations(3);

// 1.2 * 10^8 clocks with the default history: how far back it reaches, in how much memory.
void BM_history_reach(benchmark::State& state) {
  for (auto _ : state) {
    auto m = mem_loop();
    debugger d;
    dbg_run r;
    r.clocks = 120000000;
    d.run(*m->c, r);
    uint64_t oldest = 0;
    d.oldest(oldest);
    state.counters["reach_clocks"] = static_cast<double>(d.clock() - oldest);
    state.counters["MiB"] = static_cast<double>(d.history_used()) / (1 << 20);
  }
}
BENCHMARK(BM_history_reach)->Unit(benchmark::kMillisecond)->Iterations(1);

// The demo program for 10^8 clocks without a history (range 0) and with the default one (1):
// what the history holds of them and what it costs in time.
void BM_history_demo(benchmark::State& state) {
  for (auto _ : state) {
    state.PauseTiming();
    auto c = std::make_unique<core>();
    c->main_mem.out_files_f = false;
    debugger d;
    std::streambuf* old = std::cout.rdbuf(nullptr);  // the assembler's report
    if (d.cfg(*c, ZARN_SOURCE_DIR "/demo/theremin.zsm", false))
      state.SkipWithError("the demo does not assemble");
    std::cout.rdbuf(old);
    if (state.range(0) == 0) d.set_history(*c, 0);
    state.ResumeTiming();
    dbg_run r;
    r.clocks = 100000000;
    d.run(*c, r);
    state.counters["MiB"] = static_cast<double>(d.history_used()) / (1 << 20);
  }
}
BENCHMARK(BM_history_demo)->DenseRange(0, 1)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace
