// Differential test of the run engine: every cycle it takes against eight calls of clk() on a
// second core, every member and state object compared at every cycle boundary, on random and
// directed programs (shared counters, stores into the words other threads fetch next, requests
// and returns through VECT, stack errors, every opcode) with outside changes between the cycles.
#include "run_engine.h"

#include <gtest/gtest.h>

#include <bitset>
#include <memory>

#include "core.h"
#include "core_rig.h"
#include "diff_rig.h"
#include "rbus_regs.h"

namespace {

using namespace diff_rig;

// How many cycles the engine took, and the opcodes of the words it ran.
struct tally_t {
  uint64_t cycles = 0;
  uint64_t engine = 0;
  std::bitset<256> ops;
};

// One cycle on each core: the engine's wherever it takes it (with its state objects made), else
// clk(); clk() on the other.
void cycle_both(core& a, core& b, run_engine::threads_t& th, tally_t& n) {
  ++n.cycles;
  if (run_engine::cycle_ok(a)) {
    for (int e = 0; e < 6; ++e) n.ops.set(a.oc[e] & 0xff);  // the words of the slots to run
    run_engine::last_clock_t last;
    th.set(a);
    run_engine::cycle(a, th, last);
    run_engine::finish(a, last);
    ++n.engine;
  } else {
    for (int k = 0; k < 8; ++k) a.clk();
  }
  for (int k = 0; k < 8; ++k) b.clk();
}

std::string differences(core& a, core& b) {
  differ d;
  same(d, a, b, true, 0xff);
  for (uint8_t addr = 0; addr < 16; ++addr)
    d.eq("rbus_regs_rd(inactive)", addr, a.rbus_regs_rd(addr, false), b.rbus_regs_rd(addr, false));
  return d.bad ? d.out.str() : std::string();
}

// Outside changes between cycles, the same on both cores: the memory commands and a buffer
// written directly (both near the running code), stack and FIFO commands, and now and then
// input pulses, which end the calm for a while.
void between(gen& g, core& a, core& b) {
  if (g.chance(30)) {
    const uint32_t addr = b.pc[g.u(8)] + g.u(12), n = 1u << g.u(3), v = g.value();
    a.main_mem.wr(addr, n, v);
    b.main_mem.wr(addr, n, v);
  }
  if (g.chance(30)) {
    const uint32_t addr = (b.pc[g.u(8)] + g.u(12)) & MEM_ADDR_MSK;
    a.main_mem.mem[addr] = b.main_mem.mem[addr] = static_cast<uint8_t>(g.rng());
  }
  uint32_t in[7] = {};
  in[0] = !g.calm && g.chance(3) ? 1 : 0;
  in[1] = g.chance(10) ? g.u(256) : 0;
  in[2] = g.chance(10) ? g.u(256) : 0;
  for (uint32_t bit = 1; bit < 128; bit <<= 1) in[3] |= g.chance(40) ? bit : 0;
  in[4] = g.value();
  in[5] = static_cast<uint32_t>(g.rng());
  in[6] = g.u(64);
  apply_inputs(a, in);
  apply_inputs(b, in);
}

// Cycles of both cores from the same state; the first difference fails the test.
bool run_cycles(core& a, core& b, gen* g, int cycles, tally_t& n, const std::string& what) {
  run_engine::threads_t th;
  for (int k = 0; k < cycles; ++k) {
    cycle_both(a, b, th, n);
    const std::string d = differences(a, b);
    if (!d.empty()) {
      ADD_FAILURE() << what << " after cycle " << k << ": " << d;
      return false;
    }
    if (g != nullptr) between(*g, a, b);
  }
  return true;
}

// A random start of the ring relative to the cycles: 0 to 7 clocks on both.
void misalign(core& a, core& b, uint32_t clocks) {
  for (uint32_t k = 0; k < clocks; ++k) a.clk(), b.clk();
}

TEST(RunEngine, RandomProgramsMatchClocksAtEveryCycle) {
  const uint32_t seeds = env_count("ZARN_ENGINE_SEEDS", 40);
  const int cycles = static_cast<int>(env_count("ZARN_ENGINE_CYCLES", 600));
  tally_t n;
  for (uint32_t seed = 1; seed <= seeds; ++seed) {
    auto a = std::make_unique<core>(), b = std::make_unique<core>();
    gen g = boot_random(seed, *a, *b);
    misalign(*a, *b, seed % 8);
    if (!run_cycles(*a, *b, &g, cycles, n, "seed " + std::to_string(seed))) return;
  }
  // The comparison means something only where the engine ran.
  EXPECT_GT(n.engine * 4, n.cycles) << n.engine << " of " << n.cycles << " cycles";
}

// Random words of every opcode byte, defined or not, in every code area of both cores.
void random_words(uint32_t seed, core& a, core& b) {
  gen g = boot_random(1000 + seed, a, b);
  for (uint32_t t = 0; t < 8; ++t)
    for (uint32_t at = 0x200 + t * 0x400, end = at + 0x300; at < end;) {
      uint8_t op = static_cast<uint8_t>(g.rng());
      if (op == OP_HLT) op = OP_NOP;
      at = g.ins(at, op, g.stack_byte(), g.chance(500) ? g.u(24) - 12 : g.value());
    }
  std::memcpy(b.main_mem.mem, a.main_mem.mem, MEM_DEPTH);
}

// Every opcode byte, defined or not, runs in the engine.
TEST(RunEngine, EveryOpcodeMatchesClocks) {
  tally_t n;
  for (uint32_t seed = 1; seed <= 24; ++seed) {
    auto a = std::make_unique<core>(), b = std::make_unique<core>();
    random_words(seed, *a, *b);
    if (!run_cycles(*a, *b, nullptr, 400, n, "seed " + std::to_string(seed))) return;
  }
  EXPECT_EQ(n.ops.count(), 256u);
}

using namespace rig;

// Every thread increments one counter in memory (read, add, write back), so that each store
// reaches the read of the threads behind it within the same cycle.
void shared_counter(machine& m) {
  for (uint32_t t = 0; t < 8; ++t) m.boot(t, 0x400);
  m.put(0x400, prog({ins(OP_LIT_HU, stk(s(1), s(1)), 0x2000),
                     ins(OP_MEM_R, stk(s(0), s(1))),      // loop: s0 = [0x2000]
                     ins(OP_ADD_8S, stk(P(0), s(0)), 1),  // s0 += 1
                     ins(OP_MEM_W, stk(P(0), s(1))),      // [0x2000] = s0
                     ins(OP_JMP_8, 0, -(2 + 3 + 2 + 2))}));
}

// Every thread adds the immediate byte of its addition to a stack and writes the low byte of the
// sum over that immediate, in the code all of them run: the thread right behind fetches that word
// next.
void patched_code(machine& m) {
  for (uint32_t t = 0; t < 8; ++t) m.boot(t, 0x400);
  const uint32_t loop = 0x400 + 4;
  m.put(0x400, prog({ins(OP_LIT_HU, stk(s(1), s(1)), loop + 2),  // the immediate byte
                     ins(OP_ADD_8S, stk(P(2), s(2)), 5),         // loop: s2 += (patched)
                     ins(OP_MEM_8WB, stk(s(2), s(1)), 0),        // the byte = s2
                     ins(OP_JMP_8, 0, -(3 + 3 + 2))}));
}

// Register-bus traffic with requests: every thread writes VECT asking for interrupts of the
// others, whose handlers read and return; some threads disarm and arm, others clear a thread.
void requests(machine& m, uint32_t clears) {
  for (uint32_t t = 0; t < 8; ++t) m.boot(t, 0x400);
  m.put(0x400, prog({ins(OP_LIT_BU, stk(s(1), s(1)), 0x41), ins(OP_LIT_BU, stk(s(4), s(4)), 0),
                     ins(OP_REG_8W, stk(s(1), s(0)), RBUS_UART_TX),              // loop + 0
                     ins(OP_REG_8W, stk(s(1), s(0)), RBUS_LCD),                  // + 3
                     ins(OP_REG_8R, stk(s(0), s(0)), RBUS_TIME),                 // + 6
                     ins(OP_REG_8R, stk(P(0), s(0)), RBUS_VECT),                 // + 9
                     ins(OP_LIT, stk(s(2), s(2)), 0x00fe0201 | (clears << 24)),  // + 12
                     ins(OP_REG_8W, stk(P(2), s(0)), RBUS_VECT),                 // + 18
                     ins(OP_POP, 0x01),                                          // + 21
                     ins(OP_JMP_8, 0, -25)}));                                   // + 23
  const uint32_t handler = 0x600;
  for (uint32_t t = 0; t < 8; ++t) {
    const uint32_t v = IRQ_BASE + 4 * t;
    m.put(v, ins(OP_JMP_16, 0, static_cast<int64_t>(handler) - (v + 3)));
  }
  m.put(handler,
        prog({ins(OP_REG_8R, stk(P(4), s(0)), RBUS_UART_RX), ins(OP_IRT, stk(s(0), P(7)))}));
}

// Stacks run full and empty: pushes without pops on one stack, pops of an empty one.
void stack_errors(machine& m) {
  for (uint32_t t = 0; t < 8; ++t) m.boot(t, 0x400 + 0x40 * t);
  for (uint32_t t = 0; t < 8; ++t)
    m.put(0x400 + 0x40 * t, prog({ins(OP_LIT_BU, stk(s(3), s(3)), t),
                                  ins(OP_ADD_8S, stk(s(3), s(3)), 1),  // s3 grows and overflows
                                  ins(OP_POP, 0x20),                   // s5 is empty
                                  ins(OP_REG_8R, stk(s(6), s(6)), RBUS_ERROR),
                                  ins(OP_REG_8W, stk(P(6), s(6)), RBUS_ERROR),  // clear them
                                  ins(OP_JMP_8, 0, -(3 + 2 + 3 + 3 + 2))}));
}

// The directed programs, and whether they write VECT.
struct directed_t {
  const char* name;
  void (*make)(machine&);
  bool vect;
};
const directed_t DIRECTED[] = {
    {"shared counter", shared_counter, false},
    {"patched code", patched_code, false},
    {"requests", [](machine& m) { requests(m, 0); }, true},
    {"requests and clears", [](machine& m) { requests(m, 0x10); }, true},
    {"stack errors", stack_errors, false},
};

// f(ma, mb, what) for each directed program on two machines, at all eight ring phases.
template <class F>
void each_directed_phase(F f) {
  for (const auto& k : DIRECTED)
    for (uint32_t phase = 0; phase < 8; ++phase) {
      machine ma, mb;
      k.make(ma);
      k.make(mb);
      misalign(*ma.c, *mb.c, phase);
      if (!f(k, ma, mb, std::string(k.name) + ", phase " + std::to_string(phase))) return;
    }
}

TEST(RunEngine, DirectedProgramsMatchClocksAtEveryCycle) {
  each_directed_phase([](const directed_t&, machine& ma, machine& mb, const std::string& what) {
    tally_t n;
    if (!run_cycles(*ma.c, *mb.c, nullptr, 3000, n, what)) return false;
    EXPECT_GT(n.engine * 10, n.cycles) << what << ": " << n.engine << " of " << n.cycles;
    return true;
  });
}

// Runs of whole cycles (run_engine::cycles) of random lengths, now and then with a breakpoint,
// against clk() on the other core: the same state where they stop, no breakpoint passed over at
// a boundary inside them, and whole cycles run on every program.
struct whole_tally_t {
  uint64_t runs = 0;
  uint64_t inner = 0;  // boundaries passed without being made
  uint64_t bp = 0;     // runs a breakpoint ended early
};

bool whole_runs(core& a, core& b, gen* g, int runs, whole_tally_t& n, const std::string& what) {
  run_engine::threads_t th;
  uint32_t seed = 7;
  for (int k = 0; k < runs; ++k) {
    seed = seed * 1103515245u + 12345u;
    if (!run_engine::cycle_ok(a) || a.rbus_rd_data_3 != a.rbus_st.rbus_rd_data_async_2) {
      for (int i = 0; i < 8; ++i) a.clk(), b.clk();
      continue;
    }
    const uint64_t most = 1 + (seed >> 8) % 64;
    th.set(a);
    int bp_e = -1;
    uint32_t bp_addr = 0;
    if ((seed >> 20) % 3 == 0) {  // a place the thread in entry bp_e is near
      bp_e = static_cast<int>((seed >> 4) % 8);
      bp_addr = a.pc_0[th.thd[bp_e]] + 2 * ((seed >> 12) % 6);
    }
    run_engine::last_clock_t last;
    const uint64_t done = run_engine::cycles(a, th, last, nullptr, 0, most, bp_e, bp_addr);
    run_engine::finish(a, last);
    ++n.runs;
    n.inner += done - 1;
    for (uint64_t c = 0; c < done; ++c) {
      for (int i = 0; i < 8; ++i) b.clk();
      const bool hit = bp_e >= 0 && b.pc_0[th.thd[bp_e]] == bp_addr;
      if (hit && c + 1 < done) {
        ADD_FAILURE() << what << ", run " << k << ": breakpoint passed at cycle " << c;
        return false;
      }
      if (hit && done < most) ++n.bp;
    }
    if (done == 0 || done > most) {
      ADD_FAILURE() << what << ", run " << k << ": " << done << " of at most " << most << " cycles";
      return false;
    }
    const std::string d = differences(a, b);
    if (!d.empty()) {
      ADD_FAILURE() << what << ", run " << k << " of " << done << " cycles: " << d;
      return false;
    }
    if (g != nullptr) between(*g, a, b);
  }
  return true;
}

TEST(RunEngine, WholeCyclesMatchClocksWhereTheyStop) {
  const uint32_t seeds = env_count("ZARN_ENGINE_SEEDS", 40);
  const int runs = static_cast<int>(env_count("ZARN_ENGINE_CYCLES", 600) / 4);
  whole_tally_t n;
  for (uint32_t seed = 1; seed <= seeds; ++seed) {
    auto a = std::make_unique<core>(), b = std::make_unique<core>();
    gen g = boot_random(seed, *a, *b);
    misalign(*a, *b, seed % 8);
    if (!whole_runs(*a, *b, &g, runs, n, "seed " + std::to_string(seed))) return;
  }
  EXPECT_GT(n.inner, n.runs * 2) << n.inner << " inner boundaries in " << n.runs << " runs";
  EXPECT_GT(n.bp, 0u);
}

// The same random words in whole cycles.
TEST(RunEngine, EveryOpcodeMatchesClocksInWholeCycles) {
  whole_tally_t n;
  for (uint32_t seed = 1; seed <= 24; ++seed) {
    auto a = std::make_unique<core>(), b = std::make_unique<core>();
    random_words(seed, *a, *b);
    if (!whole_runs(*a, *b, nullptr, 100, n, "seed " + std::to_string(seed))) return;
  }
  EXPECT_GT(n.inner, n.runs);
}

// The directed programs in whole cycles at every ring phase, with requests made by the
// program itself: the whole cycles stop before a word that may write VECT.

TEST(RunEngine, WholeCyclesOfDirectedProgramsMatchClocks) {
  each_directed_phase([](const directed_t& k, machine& ma, machine& mb, const std::string& what) {
    whole_tally_t n;
    if (!whole_runs(*ma.c, *mb.c, nullptr, 300, n, what)) return false;
    if (!k.vect) {
      EXPECT_GT(n.inner, n.runs * 4) << what;
    }
    return true;
  });
}

// The same programs through core::run, in runs of every length, against clk() one by one: the
// run hands over between the engine and the ring functions and makes the state objects only
// where it stops.
TEST(RunEngine, RunsOfEveryLengthMatchClocks) {
  void (*const makes[])(machine&) = {shared_counter, patched_code,
                                     [](machine& m) { requests(m, 0x10); }, stack_errors};
  for (auto make : makes) {
    machine ma, mb;
    make(ma);
    make(mb);
    for (uint64_t len = 1; len < 300; len += 7) {
      run_stop_t stop;
      stop.clocks = len;
      ma.c->run(stop);
      for (uint64_t k = 0; k < len; ++k) mb.c->clk();
      const std::string d = differences(*ma.c, *mb.c);
      ASSERT_TRUE(d.empty()) << "after a run of " << len << ": " << d;
    }
  }
}

// A state that clk() never leaves, as outside code may make it: the read register and the state
// object's copy of it differ, or the stage-indexed members name a thread out of the rotation. The
// run still does what clk() does.
TEST(RunEngine, RunsFromOddStatesMatchClocks) {
  for (uint32_t seed = 1; seed <= 40; ++seed) {
    auto a = std::make_unique<core>(), b = std::make_unique<core>();
    gen g = boot_random(seed, *a, *b);
    for (int n = 0; n < 30; ++n) {
      if (g.chance(300)) a->rbus_rd_data_3 = b->rbus_rd_data_3 = static_cast<int32_t>(g.value());
      if (g.chance(100)) a->pcr_3 = b->pcr_3 = g.u(MEM_DEPTH);
      if (g.chance(100)) a->pcr_4 = b->pcr_4 = g.u(MEM_DEPTH);
      run_stop_t stop;
      stop.clocks = 8 * g.u(20) + g.u(3);
      a->run(stop);
      for (uint64_t k = 0; k < stop.clocks; ++k) b->clk();
      ASSERT_EQ(differences(*a, *b), "") << "seed " << seed << ", run " << n;
      between(g, *a, *b);
    }
  }
}

// Two cores in one process keep their own engine state: runs interleaved on both match each
// core's run alone.
TEST(RunEngine, CoresRunIndependently) {
  machine m1, m2, r1, r2;
  shared_counter(m1);
  shared_counter(r1);
  patched_code(m2);
  patched_code(r2);
  run_stop_t stop;
  stop.clocks = 800;
  for (int k = 0; k < 5; ++k) m1.c->run(stop), m2.c->run(stop);
  stop.clocks = 4000;
  r1.c->run(stop);
  r2.c->run(stop);
  EXPECT_EQ(differences(*m1.c, *r1.c), "");
  EXPECT_EQ(differences(*m2.c, *r2.c), "");
}

}  // namespace

namespace {

using namespace diff_rig;

// Register writes as text, one line each, for comparing two runs' lists.
struct writes_t {
  std::string text;
  uint64_t base = 0;  // the run's first clock
  void add(const reg_write_t& w, uint64_t clock) {
    text += std::to_string(clock) + " " + std::to_string(w.thread) + " " + std::to_string(w.pc) +
            " " + std::to_string(w.addr) + " " + std::to_string(w.data) + "\n";
  }
  static void told(const reg_write_t& w, void* ctx) {
    writes_t& s = *static_cast<writes_t*>(ctx);
    s.add(w, s.base + w.clock);
  }
};

// A run told of register writes reports each where clk() one by one, looking at the stage-1 slot
// before each clock, finds it, in order, and leaves the same core; runs of random lengths, with
// on random programs with requests and clears.
TEST(RunEngine, RunsTellTheRegisterWritesClocksMake) {
  for (uint32_t seed = 1; seed <= 24; ++seed) {
    auto a = std::make_unique<core>(), b = std::make_unique<core>();
    gen g = boot_random(seed, *a, *b);
    writes_t wa, wb;
    uint64_t clock = 0;
    for (int n = 0; n < 40; ++n) {
      run_stop_t stop;
      stop.clocks = g.chance(200) ? g.u(20) : g.u(400);
      stop.reg_write = writes_t::told;
      stop.reg_write_ctx = &wa;
      wa.base = clock;
      const run_done_t done = a->run(stop);
      for (uint64_t k = 0; k < stop.clocks; ++k) {
        reg_write_t w;
        if (rbus_regs_stages::next_reg_write(*b, w)) wb.add(w, clock + k);
        b->clk();
      }
      clock += done.clocks;
      ASSERT_EQ(done.clocks, stop.clocks);
      ASSERT_EQ(differences(*a, *b), "") << "seed " << seed << ", run " << n;
      between(g, *a, *b);
    }
    ASSERT_EQ(wa.text, wb.text) << "seed " << seed;
    EXPECT_NE(wa.text, "") << "seed " << seed;
  }
}

}  // namespace
