// The run request's observers and poll: each hook sees every clock, slot or cycle boundary of the
// run exactly once, in order, whichever loop the run chooses; a slot observer sees what the trace
// writes; the poll ends a run at a cycle boundary.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "core_rig.h"
#include "run.h"

namespace {

using namespace rig;

// Every thread counts on stack 1, forever.
std::unique_ptr<machine> counting() {
  auto m = std::make_unique<machine>();
  for (uint32_t t = 0; t < 8; ++t) m->boot(t, 0x100);
  const uint32_t loop = m->put(0x100, ins(OP_LIT_BU, stk(s(1), s(1)), 1));
  m->put(loop, ins(OP_JMP_8, 0, -2));
  return m;
}

struct seen_t {
  std::vector<uint64_t> slots, clocks, cycles;
  std::string slot_threads;  // the thread at stage 0 of each slot
};

run_observer watcher(seen_t& seen) {
  run_observer o;
  o.ctx = &seen;
  o.slot = [](void* ctx, const core& c, uint64_t clock) {
    auto& s = *static_cast<seen_t*>(ctx);
    s.slots.push_back(clock);
    s.slot_threads += static_cast<char>('0' + (c.id[0] & 7));
  };
  o.clocked = [](void* ctx, const core&, uint64_t clock) {
    static_cast<seen_t*>(ctx)->clocks.push_back(clock);
  };
  o.cycle = [](void* ctx, const core&, uint64_t clock) {
    static_cast<seen_t*>(ctx)->cycles.push_back(clock);
  };
  return o;
}

std::vector<uint64_t> counts(uint64_t first, uint64_t last, uint64_t step) {
  std::vector<uint64_t> v;
  for (uint64_t k = first; k <= last; k += step) v.push_back(k);
  return v;
}

struct sink_t {
  std::FILE* f = std::tmpfile();
  ~sink_t() { std::fclose(f); }
  std::string text() {
    std::fflush(f);
    std::rewind(f);
    std::string s;
    for (int ch; (ch = std::fgetc(f)) != EOF;) s += static_cast<char>(ch);
    return s;
  }
};

// With and without a trace, with only a cycle hook (which keeps to whole batches), with a stimulus
// (whose loop runs stretches between events): the same clocks, slots and boundaries.
TEST(RunObserver, SeesEveryClockSlotAndCycleOnceInOrder) {
  for (int variant = 0; variant < 3; ++variant) {
    SCOPED_TRACE(variant);
    auto m = counting();
    sink_t uart, trace_out;
    seen_t seen;
    trace_writer trace(trace_out.f);
    stim_script script;
    std::string err;
    ASSERT_FALSE(stim_parse("20 IO 5\n", "t.stim", script, err)) << err;
    stim_player player(script, 0);
    run_cfg_t cfg;
    cfg.cycles = 5;
    cfg.uart_out = uart.f;
    cfg.observers.push_back(watcher(seen));
    if (variant == 1) cfg.trace = &trace;
    if (variant == 2) cfg.stim = &player;
    const run_result_t r = run_core(*m->c, cfg);
    EXPECT_EQ(r.clocks, 40u);
    EXPECT_EQ(seen.slots, counts(0, 39, 1));
    EXPECT_EQ(seen.clocks, counts(1, 40, 1));
    EXPECT_EQ(seen.cycles, counts(8, 40, 8));
    EXPECT_EQ(seen.slot_threads.substr(0, 16), "1234567012345670");  // after reset: 1 at stage 0
    if (variant == 1) {
      // The trace, an observer of slots too, wrote one line per slot the watcher saw.
      const std::string lines = trace_out.text();
      EXPECT_EQ(static_cast<size_t>(std::count(lines.begin(), lines.end(), '\n')), 40u);
    }
  }
}

// Only a cycle hook: the run stays a batch of the core and still sees every boundary.
TEST(RunObserver, CycleHookAloneSeesEveryBoundary) {
  auto m = counting();
  sink_t uart;
  seen_t seen;
  run_observer o = watcher(seen);
  o.slot = nullptr;
  o.clocked = nullptr;
  run_cfg_t cfg;
  cfg.cycles = 1000;
  cfg.uart_out = uart.f;
  cfg.observers.push_back(o);
  run_core(*m->c, cfg);
  EXPECT_EQ(seen.cycles, counts(8, 8000, 8));
  EXPECT_TRUE(seen.slots.empty());
}

// The poll is asked at every boundary; true ends the run there, and the run says so.
TEST(RunObserver, PollEndsTheRunAtABoundary) {
  for (const bool until_halt : {false, true}) {
    auto m = counting();
    sink_t uart;
    int asked = 0;
    run_cfg_t cfg;
    cfg.cycles = 100;
    cfg.until_halt = until_halt;
    cfg.uart_out = uart.f;
    cfg.poll = [](void* ctx) { return ++*static_cast<int*>(ctx) == 7; };
    cfg.poll_ctx = &asked;
    const run_result_t r = run_core(*m->c, cfg);
    EXPECT_TRUE(r.stopped);
    EXPECT_FALSE(r.limit);
    EXPECT_EQ(r.cycles, 7u);
    EXPECT_EQ(r.clocks, 56u);
  }
}

}  // namespace
