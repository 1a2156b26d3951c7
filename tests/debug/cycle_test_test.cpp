// The test of a whole cycle ahead, which lets runs with points go as batches: on random programs
// with points where the threads go and where they store and load, the stops must be those of the
// run that tests every clock; for points of every kind, wherever it finds a cycle quiet the test
// of every clock must find no hit in it.
#include <gtest/gtest.h>

#include <memory>

#include "core_rig.h"
#include "debugger.h"
#include "diff_rig.h"
#include "random_change.h"

namespace {

using namespace diff_rig;

struct stop_t {
  uint64_t clock;
  uint32_t id;
  int32_t thread;
  bool operator==(const stop_t&) const = default;
};

std::ostream& operator<<(std::ostream& os, const stop_t& s) {
  return os << s.id << "@" << s.clock << "/t" << s.thread;
}

std::vector<stop_t> stops(core& c, const std::vector<dbg_point>& points, bool cycle_test) {
  debugger d;
  d.set_cycle_test(cycle_test);
  d.set_history(c, 0);
  for (const dbg_point& p : points) d.add(p);
  std::vector<stop_t> v;
  dbg_run r;
  while (d.clock() < 30000) {
    r.clocks = 30000 - d.clock();
    const dbg_stop s = d.run(c, r);
    if (s.end != dbg_end::hit) break;
    for (const dbg_hit& h : s.hits) v.push_back({h.clock, h.id, h.thread});
  }
  return v;
}

// Program counters where the threads go: those of a short run of a copy of the program.
std::vector<uint32_t> places(const core& c, gen& g) {
  auto probe = std::make_unique<core>();
  std::copy(c.main_mem.mem, c.main_mem.mem + MEM_DEPTH, probe->main_mem.mem);
  start(*probe);
  std::vector<uint32_t> pcs;
  for (int n = 0; n < 3000; ++n) {
    probe->clk();
    if (n % 97 == 0) pcs.push_back(probe->pc_0[g.u(8)]);
  }
  return pcs;
}

TEST(CycleTest, StopsAsAtEveryClock) {
  const uint32_t seeds = env_count("ZARN_CYCLE_TEST_SEEDS", 24);
  size_t total = 0;
  for (uint32_t seed = 1; seed <= seeds; ++seed) {
    auto a = std::make_unique<core>();
    auto b = std::make_unique<core>();
    gen g = boot_random(seed, *a, *b);
    // Breakpoints where the threads go.
    const std::vector<uint32_t> pcs = places(*a, g);
    std::vector<dbg_point> points;
    for (int k = 0; k < 4; ++k) {
      dbg_point p;
      p.first = pcs[g.u(static_cast<uint32_t>(pcs.size()))];
      if (g.chance(300)) p.thread = static_cast<int32_t>(g.u(8));
      p.id = static_cast<uint32_t>(points.size() + 1);
      points.push_back(p);
    }
    for (int k = 0; k < 4; ++k) {
      dbg_point p;
      p.kind = point_kind::mem;
      p.first = g.u(MEM_DEPTH);
      p.last = std::min<uint32_t>(MEM_DEPTH - 1, p.first + g.u(g.chance(500) ? 4 : 600));
      p.access = static_cast<uint8_t>(1 + g.u(3));
      p.ignore = g.chance(300) ? g.u(4) : 0;
      points.push_back(p);
    }
    const std::vector<stop_t> every = stops(*a, points, false);
    const std::vector<stop_t> ahead = stops(*b, points, true);
    ASSERT_EQ(ahead, every) << "seed " << seed;
    differ d;
    same(d, *b, *a, true, 0xff);
    ASSERT_FALSE(d.bad) << "seed " << seed << ": " << d.out.str();
    total += every.size();
  }
  EXPECT_GT(total, 50u);  // the points do hit
}

// ---- Points of every kind -----------------------------------------------------------------

// Threads that rewrite the instructions the others are about to fetch: thread t loops over a
// toggle of its stack 2, a byte store of it into one loop's code, a byte store of stack 0 into
// data with a 16-bit address and a nop. Each toggle flips one byte of another thread's loop: the
// operation byte of its store (which becomes a register write and back), the low or the high
// address byte of that store (the high one is the last byte of the word fetched for the store),
// or its nop (which becomes a halt and back). Stack 7, which takes the return address of an
// interrupt, is full. In a and in b; returns points aimed at what the threads do.
std::vector<dbg_point> boot_rewriters(uint32_t seed, core& a, core& b) {
  using namespace rig;
  constexpr uint32_t CODE = 0x400, SPAN = 0x20, DATA = 0x2000;
  constexpr uint32_t STORE = 11 + 6;  // in a loop: its data store (4 bytes), then its nop
  gen g(seed, a.main_mem.mem);
  a.main_mem.z();
  std::vector<dbg_point> aims;
  const auto aim = [&](point_kind k, uint32_t t, uint32_t first) {
    dbg_point p;
    p.kind = k;
    p.thread = static_cast<int32_t>(t);
    p.first = p.last = first;
    aims.push_back(p);
  };
  // What the data stores write, and the addresses (bytes) they write with their flips.
  uint32_t data[8];
  for (uint32_t& d : data) d = g.u(256);
  for (uint32_t t = 0; t < 8; ++t) {
    // Often the thread that fetches in the clock after this one's store.
    const uint32_t victim = (t + (g.chance(500) ? 7 : 1 + g.u(7))) & THD_MSK;
    uint32_t start = 0, flip = 0, off = SPAN * victim + STORE;
    switch (g.u(4)) {
      case 0:  // store <-> register write
        start = OP_MEM_16WB;
        flip = OP_MEM_16WB ^ OP_REG_8W;
        aim(point_kind::mem, victim, DATA + data[victim]);
        aim(point_kind::reg, victim, data[victim] & RBUS_MSK);
        break;
      case 1:  // the address byte
        start = g.u(256);
        flip = 1 + g.u(255);
        off += 2;
        aim(point_kind::mem, victim, DATA + start);
        aim(point_kind::mem, victim, DATA + (start ^ flip));
        break;
      case 2:  // the high address byte, the last of the fetched word
        start = g.u(0x20);
        flip = 1 + g.u(0x1f);
        off += 3;
        aim(point_kind::mem, victim, DATA + data[victim] + (start << 8));
        aim(point_kind::mem, victim, DATA + data[victim] + ((start ^ flip) << 8));
        break;
      default:  // nop <-> hlt
        flip = OP_HLT;
        off += 4;
        aim(point_kind::halt, victim, 0);
        break;
    }
    const bytes_t code = prog({
        ins(OP_LIT_HU, stk(s(1), s(1)), CODE), ins(OP_LIT_HU, stk(s(3), s(3)), DATA),
        ins(OP_LIT_BU, stk(s(2), s(2)), start),
        ins(OP_XOR_8, stk(P(2), s(2)), flip),                        // loop: s2 ^= flip
        ins(OP_MEM_8WB, stk(s(2), s(1)), off),                       // the byte into a loop
        ins(OP_MEM_16WB, stk(s(0), s(3)), data[t]),                  // the data store
        ins(OP_NOP),                                                 //
        ins(OP_JMP_8, 0, -static_cast<int64_t>(3 + 3 + 4 + 1 + 2)),  // back to the loop
    });
    std::copy(code.begin(), code.end(), a.main_mem.mem + CODE + SPAN * t);
    g.jmp16(4 * t, CODE + SPAN * t);
    g.jmp16(IRQ_BASE + 4 * t, 0x100 + 0x10 * t);  // interrupt handlers return at once, to
    g.ins(0x100 + 0x10 * t, OP_IRT, 0x77, 0);     // the loop: stack 7 stays full
    aim(point_kind::stack_err, t, 0);
    aim(point_kind::error_reg, t, 0);
  }
  std::copy(a.main_mem.mem, a.main_mem.mem + MEM_DEPTH, b.main_mem.mem);
  for (core* c : {&a, &b}) {
    start(*c);
    for (uint32_t t = 0; t < 8; ++t) {
      ::stacks& st = c->stacks[t];
      for (uint32_t k = 0; k < STK_DEPTH; ++k) st.psh(7, ref::word(CODE + SPAN * t + 11));
      st.hist_upd();
    }
  }
  return aims;
}

// A point of any kind, mostly of registers and thread events, with a thread filter half the
// time.
dbg_point random_point(gen& g, const std::vector<uint32_t>& pcs) {
  static const point_kind KINDS[] = {
      point_kind::reg,       point_kind::reg,   point_kind::stack_err,  point_kind::error_reg,
      point_kind::irq_enter, point_kind::clear, point_kind::irq_return, point_kind::halt,
      point_kind::brk,       point_kind::mem};
  static const uint32_t BUSY[] = {RBUS_VECT,    RBUS_TIME,    RBUS_ERROR, RBUS_IO,
                                  RBUS_UART_TX, RBUS_UART_RX, RBUS_LCD};
  dbg_point p;
  p.kind = KINDS[g.u(std::size(KINDS))];
  if (g.chance(600)) p.thread = static_cast<int32_t>(g.u(8));
  p.access = static_cast<uint8_t>(1 + g.u(3));
  switch (p.kind) {
    case point_kind::reg:
      p.first = g.chance(700) ? BUSY[g.u(std::size(BUSY))] : g.u(16);
      break;
    case point_kind::brk:
      p.first = pcs[g.u(static_cast<uint32_t>(pcs.size()))];
      break;
    case point_kind::mem:
      p.first = g.chance(300)   ? 0x2000 + g.u(256)
                : g.chance(500) ? 0x400 + g.u(256)
                                : g.u(MEM_DEPTH);
      p.last = std::min<uint32_t>(MEM_DEPTH - 1, p.first + g.u(g.chance(500) ? 8 : 2048));
      break;
    default:
      break;
  }
  return p;
}

// A program in a and in b: the random programs of the core's differential tests (odd seeds) or
// the rewriting threads (even ones), with the places where the threads go and the points aimed
// at the program.
struct program_t {
  gen g;
  std::vector<uint32_t> pcs;
  std::vector<dbg_point> aims;

  program_t(uint32_t seed, core& a, core& b) : g(seed * 7919, a.main_mem.mem) {
    if (seed % 2 != 0) {
      g = boot_random(seed, a, b);
    } else {
      aims = boot_rewriters(seed, a, b);
    }
    pcs = places(a, g);
  }

  // One point most of the time, else up to four; half of them aimed at the program, where it
  // has aims.
  std::vector<dbg_point> points() {
    std::vector<dbg_point> v;
    for (uint32_t k = 0, n = g.chance(600) ? 1 : 2 + g.u(3); k < n; ++k) {
      v.push_back(!aims.empty() && g.chance(500) ? aims[g.u(static_cast<uint32_t>(aims.size()))]
                                                 : random_point(g, pcs));
      v.back().id = k + 1;
    }
    return v;
  }
};

// Wherever the test of a cycle ahead finds the next eight clocks quiet, the test of every clock
// finds no hit in them: at every clock of the programs, for many sets of points side by side
// (mostly one point each, so that no other part of the test hides a fault), with random changes
// from outside (which void the verdicts on the clocks before them), ERROR cleared among them.
TEST(CycleTest, QuietCyclesHoldNoHit) {
  constexpr uint64_t CLOCKS = 6000;
  constexpr int SETS = 24;
  // More programs than the other tests: some faults show on one seed in a hundred.
  const uint32_t seeds = env_count("ZARN_CYCLE_TEST_SEEDS", 24) * 10;
  uint64_t verdicts = 0, quiet = 0;
  uint64_t hits[9] = {};
  const symbol_table none;
  struct set_t {
    std::vector<dbg_point> points;
    point_check check;
    std::vector<char> said;
    std::vector<std::string> hit;  // by clocks run: what hit in that clock
  };
  for (uint32_t seed = 1; seed <= seeds && !::testing::Test::HasFailure(); ++seed) {
    auto c = std::make_unique<core>();
    auto spare = std::make_unique<core>();
    program_t prog(seed, *c, *spare);
    gen& g = prog.g;
    std::vector<set_t> sets(SETS);
    for (set_t& set : sets) {
      set.points = prog.points();
      set.check.arm(set.points);
      set.said.assign(CLOCKS + 8, 0);
      set.hit.assign(CLOCKS + 8, "");
    }
    stim_pending pending;
    std::vector<dbg_hit> found;
    for (uint64_t n = 0; n < CLOCKS; ++n) {
      if (g.chance(20)) {
        if (g.chance(300))
          c->error_reg = 0;  // (the errors stay until a thread clears them)
        else if (g.chance(300))
          c->isr_i = std::bitset<8>(1u << g.u(8));
        else
          stim_apply(*c, random_change(g, *c), pending);
        for (set_t& set : sets)
          for (uint64_t k = n > 7 ? n - 7 : 0; k < n; ++k) set.said[k] = 0;
      }
      for (set_t& set : sets) {
        set.said[n] = set.check.quiet_cycle(*c) ? 1 : 0;
        set.check.before(*c);
      }
      c->clk();
      for (set_t& set : sets) {
        found.clear();
        set.check.after(*c, n + 1, found);
        for (const dbg_hit& h : found) {
          ++hits[static_cast<int>(h.kind)];
          set.hit[n + 1] += hit_text(h, none) + "; ";
        }
      }
    }
    for (size_t k = 0; k < sets.size(); ++k) {
      for (uint64_t n = 0; n + 8 <= CLOCKS; ++n) {
        ++verdicts;
        if (!sets[k].said[n]) continue;
        ++quiet;
        for (uint64_t m = n + 1; m <= n + 8; ++m) {
          if (sets[k].hit[m].empty()) continue;
          std::string points;
          for (const dbg_point& p : sets[k].points) points += point_spec(p) + "; ";
          FAIL() << "seed " << seed << " points " << points << "quiet at clock " << n
                 << ", a hit at clock " << m << ": " << sets[k].hit[m];
        }
      }
    }
  }
  std::printf("verdicts %lu quiet %lu hits", verdicts, quiet);
  for (int k = 0; k < 9; ++k) std::printf(" %lu", hits[k]);
  std::printf("\n");
  EXPECT_GT(quiet, verdicts / 4);  // the test does find quiet cycles
  for (int k = 0; k < 9; ++k) EXPECT_GT(hits[k], 20u) << "kind " << k;  // every kind hits
}

// The debugger's runs with points of every kind stop where those that test every clock do, with
// the same hits (point, clock, thread, PC, what was accessed, the values), through random
// changes between the runs; and leave the same core.
TEST(CycleTest, EveryKindStopsAsAtEveryClock) {
  const uint32_t seeds = env_count("ZARN_CYCLE_TEST_SEEDS", 24);
  const symbol_table none;
  const auto text = [&](const dbg_stop& s) {
    std::string t = std::to_string(static_cast<int>(s.end)) + " " + std::to_string(s.clocks);
    for (const dbg_hit& h : s.hits) t += "; " + hit_text(h, none);
    return t;
  };
  uint64_t stops_hit = 0;
  for (uint32_t seed = 1; seed <= seeds && !::testing::Test::HasFailure(); ++seed) {
    auto a = std::make_unique<core>();
    auto b = std::make_unique<core>();
    program_t prog(seed, *a, *b);
    gen& g = prog.g;
    std::vector<dbg_point> points = prog.points();
    for (dbg_point& p : points) {
      p.ignore = g.chance(300) ? g.u(5) : 0;
      p.once = g.chance(200);
    }
    debugger every, ahead;
    every.set_cycle_test(false);
    every.set_history(*a, 0);
    ahead.set_history(*b, 0);
    for (const dbg_point& p : points) {
      every.add(p);
      ahead.add(p);
    }
    dbg_run r;
    while (every.clock() < 20000) {
      r.clocks = 1 + g.u(g.chance(300) ? 30 : 3000);
      const dbg_stop s = every.run(*a, r);
      ASSERT_EQ(text(ahead.run(*b, r)), text(s))
          << "seed " << seed << " from clock " << every.clock() - s.clocks;
      stops_hit += s.end == dbg_end::hit;
      if (g.chance(300)) {
        const stim_event e = random_change(g, *a);
        every.apply(*a, e);
        ahead.apply(*b, e);
      }
    }
    differ d;
    same(d, *b, *a, true, 0xff);
    ASSERT_FALSE(d.bad) << "seed " << seed << ": " << d.out.str();
  }
  EXPECT_GT(stops_hit, 100u);
}

}  // namespace
