// Differential test of the batch entry: core::run against clk() one by one on a second core, with
// the stop conditions tested after every eighth clock. Random programs (diff_rig.h) run in
// segments of random length, stopped by breakpoints, hooks and halts inside the segments, with
// random outside changes between them; after every segment every member, the rings' state objects
// and what each run returned must agree.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <memory>

#include "core.h"
#include "core_rig.h"
#include "diff_rig.h"

namespace {

using namespace diff_rig;

// A hook as a run loop would write one: it takes a word out of the transmit FIFO, feeds the
// receive FIFO now and then, and stops the run after `cycles` calls.
struct hook_t {
  uint32_t cycles = 0;
  uint32_t feed = 0;
  static bool call(core& c, void* ctx) {
    hook_t& h = *static_cast<hook_t*>(ctx);
    if (c.uart_tx_fifo.level() != 0) c.uart_tx_fifo.pop();
    if (h.feed != 0 && (h.cycles % 3) == 0) c.uart_rx_fifo.psh(static_cast<int32_t>(h.feed));
    return --h.cycles == 0;
  }
};

// What run() promises: clk() one by one, the conditions tested at every cycle boundary of the run
// in the order breakpoint, hook, halt, and the clock limit exact.
run_done_t clk_by_clk(core& c, const run_stop_t& stop) {
  run_done_t r;
  while (stop.clocks - r.clocks >= 8) {
    for (int k = 0; k < 8; ++k) c.clk();
    r.clocks += 8;
    if (stop.bp_thd >= 0 && c.pc_0[stop.bp_thd & 7] == stop.bp_addr) {
      r.end = run_end_t::bp;
      return r;
    }
    if (stop.hook != nullptr && stop.hook(c, stop.hook_ctx)) {
      r.end = run_end_t::hook;
      return r;
    }
    if (stop.until_halt && c.halted()) {
      r.end = run_end_t::halt;
      return r;
    }
  }
  for (; r.clocks < stop.clocks; ++r.clocks) c.clk();
  return r;
}

// One random run configuration: its length, and now and then a breakpoint on a counter the
// program reaches, a hook that stops after some cycles, or the halt test.
run_stop_t random_stop(gen& g, const core& c, hook_t& hook) {
  run_stop_t s;
  s.clocks = g.chance(300) ? g.u(20) : g.chance(100) ? 8 * g.u(40) : g.u(400);
  if (g.chance(300)) {
    s.bp_thd = static_cast<int32_t>(g.u(8));
    // A counter the thread holds, or one a stage holds, so that some breakpoints are hit.
    s.bp_addr = g.chance(500) ? c.pc[g.u(8)] : c.pc_0[g.u(8)] + 2 * g.u(4);
  }
  if (g.chance(300)) {
    hook.cycles = 1 + g.u(30);
    hook.feed = g.chance(500) ? 0x40 + g.u(64) : 0;
    s.hook = hook_t::call;
    s.hook_ctx = &hook;
  }
  s.until_halt = g.chance(100);
  return s;
}

// Outside changes between runs, the same on both cores: input pulses, FIFO and stack commands,
// memory writes near the running code, and now and then a clock counter or snapshot written.
void outside(gen& g, core& a, core& b) {
  uint32_t in[7] = {};
  in[0] = !g.calm && g.chance(20) ? 1 : 0;
  in[1] = g.chance(200) ? g.u(256) : 0;
  in[2] = g.chance(100) ? g.u(256) : 0;
  for (uint32_t bit = 1; bit < 128; bit <<= 1) in[3] |= g.chance(150) ? bit : 0;
  in[4] = g.value();
  in[5] = static_cast<uint32_t>(g.rng());
  in[6] = g.u(64);
  apply_inputs(a, in);
  apply_inputs(b, in);
  if (g.chance(200)) {
    const uint32_t addr = b.pc[g.u(8)] + g.u(8), n = 1u << g.u(3), v = g.value();
    a.main_mem.wr(addr, n, v);
    b.main_mem.wr(addr, n, v);
  }
  if (g.chance(20)) a.time_2 = b.time_2 = g.value();  // the thread numbers then disagree
  if (g.chance(20)) {
    const uint32_t t = g.u(8);
    a.pc_0[t] = b.pc_0[t] = g.u(MEM_DEPTH);
  }
}

void run_segments(uint32_t seed, int segments) {
  auto a = std::make_unique<core>();
  auto b = std::make_unique<core>();
  gen g = boot_random(seed, *a, *b);
  for (int n = 0; n < segments; ++n) {
    hook_t ha, hb;
    run_stop_t sa = random_stop(g, *b, ha);
    run_stop_t sb = sa;
    if (sb.hook != nullptr) hb = ha, sb.hook_ctx = &hb;
    const run_done_t ra = a->run(sa);
    const run_done_t rb = clk_by_clk(*b, sb);
    differ d;
    d.eq("run.clocks", -1, ra.clocks, rb.clocks);
    d.eq("run.end", -1, static_cast<unsigned>(ra.end), static_cast<unsigned>(rb.end));
    same(d, *a, *b, true, 0xff);
    for (uint8_t addr = 0; addr < 16; ++addr)
      d.eq("rbus_regs_rd(inactive)", addr, a->rbus_regs_rd(addr, false),
           b->rbus_regs_rd(addr, false));
    if (d.bad) {
      ADD_FAILURE() << "seed " << seed << " after run " << n << " of " << sa.clocks
                    << " clocks (reference: clk() one by one): " << d.out.str();
      return;
    }
    outside(g, *a, *b);
  }
}

TEST(CoreRun, RandomRunsMatchClockByClock) {
  const uint32_t seeds = env_count("ZARN_RUN_SEEDS", 40);
  const int segments = static_cast<int>(env_count("ZARN_RUN_SEGMENTS", 60));
  for (uint32_t seed = 1; seed <= seeds; ++seed) run_segments(seed, segments);
}

// Threads that halt: the run ends at the first cycle boundary at which every thread is halted,
// as clk() one by one finds it, and the same after the program stores into a halted thread's code.
TEST(CoreRun, UntilHaltStopsWhereClocksFindIt) {
  using namespace rig;
  for (uint32_t work = 0; work < 12; ++work) {
    machine ma, mb;
    for (machine* m : {&ma, &mb}) {
      // Thread 3 counts down from `work` before it halts; the others halt at once.
      m->boot(3, 0x200);
      m->put(0x200, prog({ins(OP_LIT_BU, stk(s(1), s(1)), work), ins(OP_SUB_8S, stk(P(1), s(1)), 1),
                          ins(OP_JMP_8NLZ, stk(s(1), s(1)), -6), ins(OP_HLT)}));
    }
    run_stop_t stop;
    stop.clocks = 100000;
    stop.until_halt = true;
    const run_done_t ra = ma.c->run(stop);
    const run_done_t rb = clk_by_clk(*mb.c, stop);
    EXPECT_EQ(ra.end, run_end_t::halt) << work;
    EXPECT_EQ(ra.clocks, rb.clocks) << work;
    differ d;
    same(d, *ma.c, *mb.c, true, 0xff);
    EXPECT_FALSE(d.bad) << work << ": " << d.out.str();
  }
}

}  // namespace
