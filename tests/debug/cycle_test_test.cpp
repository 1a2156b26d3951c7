// The test of a whole cycle ahead, which lets runs with breakpoints and memory watchpoints go as
// batches: on random programs with points where the threads go and where they store and load,
// the stops must be those of the run that tests every clock.
#include <gtest/gtest.h>

#include <memory>

#include "debugger.h"
#include "diff_rig.h"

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

TEST(CycleTest, StopsAsAtEveryClock) {
  const uint32_t seeds = env_count("ZARN_CYCLE_TEST_SEEDS", 24);
  size_t total = 0;
  for (uint32_t seed = 1; seed <= seeds; ++seed) {
    auto a = std::make_unique<core>();
    auto b = std::make_unique<core>();
    gen g = boot_random(seed, *a, *b);
    // Breakpoints where the threads go: program counters of a short run of a third copy.
    auto probe = std::make_unique<core>();
    std::copy(a->main_mem.mem, a->main_mem.mem + MEM_DEPTH, probe->main_mem.mem);
    start(*probe);
    std::vector<uint32_t> pcs;
    for (int n = 0; n < 3000; ++n) {
      probe->clk();
      if (n % 97 == 0) pcs.push_back(probe->pc_0[g.u(8)]);
    }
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

}  // namespace
