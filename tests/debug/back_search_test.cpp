// The searches back in batches: on random programs with random changes from outside on the way,
// going back to the latest earlier hit of points (breakpoints where the threads go, watchpoints
// of memory they access) and to the last write of a byte must find the clock, the hit and the
// core that the search testing every clock finds.
#include <gtest/gtest.h>

#include <memory>

#include "debugger.h"
#include "diff_rig.h"
#include "random_change.h"

namespace {

using namespace diff_rig;

struct found_t {
  bool failed = true;
  dbg_hit hit;
  std::string error;
  std::unique_ptr<core> at;
};

// A search from clock from_i with the test of a cycle ahead on or off.
template <class F>
found_t search(debugger& d, core& c, uint64_t from_i, bool cycle_test_i, F&& how_i) {
  std::string error;
  EXPECT_FALSE(d.go_to(c, from_i, error)) << error;
  d.set_cycle_test(cycle_test_i);
  found_t f;
  f.failed = how_i(f.hit, f.error);
  f.at = std::make_unique<core>(c);
  d.set_cycle_test(true);
  return f;
}

void expect_same_find(debugger& d, core& c, uint64_t from, uint32_t seed, const char* what,
                      const std::function<bool(dbg_hit&, std::string&)>& how) {
  const found_t every = search(d, c, from, false, how);
  const uint64_t every_clock = d.clock();
  const found_t ahead = search(d, c, from, true, how);
  ASSERT_EQ(ahead.failed, every.failed) << "seed " << seed << " " << what << " from " << from;
  EXPECT_EQ(d.clock(), every_clock) << "seed " << seed << " " << what << " from " << from;
  EXPECT_EQ(ahead.error, every.error);
  EXPECT_EQ(ahead.hit.clock, every.hit.clock);
  EXPECT_EQ(ahead.hit.id, every.hit.id);
  EXPECT_EQ(ahead.hit.thread, every.hit.thread);
  EXPECT_EQ(ahead.hit.addr, every.hit.addr);
  differ diff;
  same(diff, *ahead.at, *every.at, true, 0xff);
  EXPECT_FALSE(diff.bad) << "seed " << seed << " " << what << " from " << from << ": "
                         << diff.out.str();
}

TEST(BackSearch, BatchesFindWhatTheScanOfEveryClockFinds) {
  const uint32_t seeds = env_count("ZARN_BACK_SEARCH_SEEDS", 12);
  uint64_t found = 0, hits = 0;
  for (uint32_t seed = 1; seed <= seeds && !::testing::Test::HasFailure(); ++seed) {
    auto c = std::make_unique<core>();
    auto unused = std::make_unique<core>();
    gen g = boot_random(seed, *c, *unused);
    debugger d;
    d.set_period(200 + g.u(3000));  // several stretches, not on cycle boundaries
    dbg_run r;
    r.points = false;
    std::vector<uint32_t> pcs, addrs;
    while (d.clock() < 20000) {
      r.clocks = 1 + g.u(700);
      const std::vector<uint8_t> before(c->main_mem.mem, c->main_mem.mem + MEM_DEPTH);
      d.run(*c, r);
      pcs.push_back(c->pc_0[g.u(8)]);
      // Bytes the threads wrote (or, without one, where a thread stands).
      std::vector<uint32_t> written;
      for (uint32_t a = 0; a < MEM_DEPTH; ++a)
        if (before[a] != c->main_mem.mem[a]) written.push_back(a);
      addrs.push_back(written.empty() ? c->pc_0[g.u(8)]
                                      : written[g.u(static_cast<uint32_t>(written.size()))]);
      if (g.chance(400)) d.apply(*c, random_change(g, *c));
    }
    const uint64_t end = d.clock();
    for (int k = 0; k < 3; ++k) {
      dbg_point p;
      p.first = pcs[g.u(static_cast<uint32_t>(pcs.size()))];
      if (g.chance(300)) p.thread = static_cast<int32_t>(g.u(8));
      d.add(p);
      dbg_point w;
      w.kind = point_kind::mem;
      w.first = addrs[g.u(static_cast<uint32_t>(addrs.size()))];
      w.last = std::min<uint32_t>(MEM_DEPTH - 1, w.first + g.u(g.chance(500) ? 4 : 300));
      w.access = static_cast<uint8_t>(1 + g.u(3));
      d.add(w);
    }
    for (int n = 0; n < 4; ++n) {
      const uint64_t from = g.u(static_cast<uint32_t>(end) + 1);
      expect_same_find(d, *c, from, seed, "rc", [&](dbg_hit& h, std::string& e) {
        const bool failed = d.reverse(*c, h, e);
        hits += failed ? 0 : 1;
        return failed;
      });
      const uint32_t id = d.points()[g.u(static_cast<uint32_t>(d.points().size()))].id;
      expect_same_find(d, *c, from, seed, "N rc",
                       [&](dbg_hit& h, std::string& e) { return d.reverse(*c, id, h, e); });
      const uint32_t a = addrs[g.u(static_cast<uint32_t>(addrs.size()))];
      expect_same_find(d, *c, from, seed, "lw", [&](dbg_hit& h, std::string& e) {
        const bool failed = d.last_write(*c, a, h, e);
        found += failed ? 0 : 1;
        return failed;
      });
    }
  }
  EXPECT_GT(found, 4u);  // the writes are found
  EXPECT_GT(hits, 10u);  // and the hits
}

}  // namespace
