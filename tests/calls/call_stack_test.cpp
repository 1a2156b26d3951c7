// The slots of every thread as the feed reads them, and the call chains built from them, on a
// program with nested calls and an interrupt whose routine calls too (tests/data/profile.zsm).
#include "call_stack.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "console_linux.h"
#include "frame_follow.h"
#include "test_util.h"

namespace {

// A slot paired with the thread it was reported for, so that a whole run can be compared as one
// vector, order included. The slot's four fields are compared one by one.
struct seen_t {
  uint32_t t;
  slot_t s;
  bool operator==(const seen_t& o) const {
    return t == o.t && s.pc == o.s.pc && s.oc == o.s.oc && s.clt == o.s.clt && s.irq == o.s.irq;
  }
};

// GoogleTest builds a new fixture for each test, so every test starts from a freshly configured
// core. The scratch directory is declared before the core and is therefore destroyed after it.
class Calls : public ::testing::Test {
 protected:
  zsm_test::scratch_dir dir;
  std::unique_ptr<core> c = std::make_unique<core>();

  void SetUp() override {
    for (const char* f : {"profile.zsm", "profile_lib.zsm"})
      zsm_test::write_file(f, zsm_test::read_file(std::string(ZARN_TEST_DATA "/") + f));
    c->main_mem.out_files_f = false;
    cout_capture quiet;
    ASSERT_FALSE(c->cfg("profile.zsm", false));
  }

  // eval returns true on error, hence EXPECT_FALSE. A failed look-up marks the test as failed but
  // does not stop it.
  uint32_t at(const std::string& label) const {
    uint32_t v = 0;
    std::string error;
    EXPECT_FALSE(c->main_mem.symbols.eval(label, v, error)) << error;
    return v;
  }
};

// What a look every `step` clocks reports over `clocks` clocks (core::run between looks).
std::vector<seen_t> feed_every(core& c, uint64_t clocks, const std::vector<uint64_t>& steps) {
  std::vector<seen_t> v;
  auto f = [&](uint32_t t, const slot_t& s) { v.push_back({t, s}); };
  slot_feed feed;
  feed.start(c);
  for (uint64_t done = 0, k = 0; done < clocks; ++k) {
    run_stop_t stop;
    // The last look is cut short so that exactly `clocks` slots are compared: with steps 8, 8, 6
    // and 2000 clocks, 90 rounds give 1980, then come 8, 8 and 4.
    stop.clocks = std::min(steps[k % steps.size()], clocks - done);
    done += c.run(stop).clocks;
    feed.catch_up(c, f);
  }
  EXPECT_EQ(feed.lost(), 0u);
  return v;
}

TEST_F(Calls, FeedSeesEverySlotOnceInClockOrderWhateverTheLooks) {
  // The reference: after every clock, the slot then at stage 0.
  auto ref_core = std::make_unique<core>(*c);
  std::vector<seen_t> ref;
  for (int k = 0; k < 2000; ++k) {
    ref_core->clk();
    const core& r = *ref_core;
    // One slot enters per clock, so 2000 clocks give 2000 entries. The program counter is masked
    // here because the comparison with the feed's slots is exact.
    ref.push_back({r.id[0], {r.pc[0] & PC_MSK, r.oc[0], r.clt[0], r.irq[0]}});
  }
  // No step is longer than 8 clocks, and feed_every expects no loss on the way. The uneven lists
  // make the looks fall at changing distances from each other.
  for (const std::vector<uint64_t>& steps :
       {std::vector<uint64_t>{1}, {8}, {3, 8, 1, 5, 7, 2}, {8, 8, 6}}) {
    auto run_core = std::make_unique<core>(*c);
    EXPECT_EQ(feed_every(*run_core, 2000, steps), ref) << "looks every " << steps[0];
  }
  // The batch run's hook, at every cycle boundary.
  auto hooked = std::make_unique<core>(*c);
  // The hook captures nothing and gets its state through hook_ctx, so the feed and its output
  // travel together in one struct that must outlive the run.
  struct ctx_t {
    slot_feed feed;
    std::vector<seen_t> v;
  } ctx;
  ctx.feed.start(*hooked);
  run_stop_t stop;
  stop.clocks = 2000;
  stop.hook_ctx = &ctx;
  stop.hook = [](core& cc, void* p) {
    auto& x = *static_cast<ctx_t*>(p);
    auto f = [&](uint32_t t, const slot_t& s) { x.v.push_back({t, s}); };
    x.feed.catch_up(cc, f);
    // False has to let the run go on: a run ended here would leave fewer than the 2000 slots of
    // the reference.
    return false;
  };
  hooked->run(stop);
  EXPECT_EQ(ctx.v, ref);
}

TEST_F(Calls, FeedLosesTheSlotsOfALateLookAndCountsIt) {
  slot_feed feed;
  feed.start(*c);
  for (int k = 0; k < 100; ++k) c->clk();
  int n = 0;
  auto f = [&](uint32_t, const slot_t&) { ++n; };
  EXPECT_EQ(feed.catch_up(*c, f), slot_feed::look_t::lost);
  EXPECT_EQ(n, 0);
  // What is counted is the late look, not its slots: about 100 clocks went by, none of their slots
  // was delivered, and the count is 1.
  EXPECT_EQ(feed.lost(), 1u);
  c->clk();
  EXPECT_EQ(feed.catch_up(*c, f), slot_feed::look_t::on);  // counting goes on from the late look
  EXPECT_EQ(n, 1);
}

TEST_F(Calls, FeedTakesTheSlotsSinceAResetItDidNotSee) {
  for (int k = 0; k < 100; ++k) c->clk();
  slot_feed feed;
  feed.start(*c);
  c->rst();
  // Copied after the reset, so that both cores run the same five clocks from the same state.
  auto ref = std::make_unique<core>(*c);
  std::vector<seen_t> want;
  for (int k = 0; k < 5; ++k) {
    c->clk();
    ref->clk();
    want.push_back({ref->id[0], {ref->pc[0] & PC_MSK, ref->oc[0], ref->clt[0], ref->irq[0]}});
  }
  std::vector<seen_t> got;
  auto f = [&](uint32_t t, const slot_t& s) { got.push_back({t, s}); };
  EXPECT_EQ(feed.catch_up(*c, f), slot_feed::look_t::reset);
  EXPECT_EQ(got, want);
  EXPECT_EQ(feed.lost(), 0u);
}

TEST_F(Calls, FeedTakesUpToEightClocksSinceAResetAndLosesMore) {
  for (int k = 0; k < 100; ++k) c->clk();
  for (const int clocks : {8, 9}) {
    slot_feed feed;
    feed.start(*c);
    c->rst();
    for (int k = 0; k < clocks; ++k) c->clk();
    int n = 0;
    auto f = [&](uint32_t, const slot_t&) { ++n; };
    const slot_feed::look_t l = feed.catch_up(*c, f);
    EXPECT_EQ(l, clocks <= 8 ? slot_feed::look_t::reset : slot_feed::look_t::lost) << clocks;
    EXPECT_EQ(n, clocks <= 8 ? clocks : 0) << clocks;
    // Takes the core well away from the reset before the next round. Without it the second feed
    // would start 8 clocks after one reset and look 9 clocks after the next.
    for (int k = 0; k < 100; ++k) c->clk();
  }
}

TEST_F(Calls, ALateLookLeavesNoChains) {
  frame_chains fc;
  // A frame planted by hand gives thread 2 a chain, so the check that all chains are empty has
  // something to find.
  fc.calls.threads[2].frames.push_back(call_frame{});
  fc.start(*c);
  for (int k = 0; k < 100; ++k) c->clk();
  fc.observe(*c);
  EXPECT_EQ(fc.feed.lost(), 1u);
  for (int t = 0; t < 8; ++t) EXPECT_TRUE(fc.calls.threads[t].frames.empty()) << t;
}

TEST_F(Calls, ChainsThroughNestedCallsAndAnInterrupt) {
  call_stacks calls;
  slot_feed feed;
  feed.start(*c);
  std::vector<call_frame> in_inner[8];  // the chain the first time each thread runs @inner
  size_t deepest[8] = {};
  auto f = [&](uint32_t t, const slot_t& s) {
    calls.step(t, s);
    // Read after the step: a call's frame opens with the slot that follows the call, so it is the
    // step for @inner's own slot that adds the frame of the call to it.
    const auto& fr = calls.threads[t].frames;
    deepest[t] = std::max(deepest[t], fr.size());
    if (s.pc == at("@inner") && in_inner[t].empty()) in_inner[t] = fr;
  };
  for (int k = 0; k < 8 * 400; ++k) {
    c->clk();
    feed.catch_up(*c, f);
  }
  // The chains are expected to be empty at the end only because the program has run to its halt
  // within the 3200 clocks.
  ASSERT_TRUE(c->halted());
  using K = call_frame::kind_t;
  // Thread 0: @main.loop calls @outer, which calls @inner.
  ASSERT_EQ(in_inner[0].size(), 2u);
  EXPECT_EQ(in_inner[0][0].kind, K::call);
  EXPECT_EQ(in_inner[0][0].site, at("@main.loop"));
  EXPECT_EQ(in_inner[0][0].entry, at("@outer"));
  // The call takes three bytes, so its return address is its site plus 3.
  EXPECT_EQ(in_inner[0][0].ret, at("@main.loop") + 3);
  EXPECT_EQ(in_inner[0][0].stack, 7);
  EXPECT_EQ(in_inner[0][1].site, at("@outer"));
  EXPECT_EQ(in_inner[0][1].entry, at("@inner"));
  // Thread 1: interrupted in its spin loop; the routine calls @inner.
  ASSERT_EQ(in_inner[1].size(), 2u);
  EXPECT_EQ(in_inner[1][0].kind, K::irq);
  EXPECT_EQ(in_inner[1][0].entry, 0x24u);
  EXPECT_EQ(in_inner[1][0].stack, 7);
  // The interrupt may fall on either of two places in the spin loop, so both are accepted.
  EXPECT_TRUE(in_inner[1][0].site == at("@worker.spin") ||
              in_inner[1][0].site == at("@worker.spin") + 3);
  // Unlike a call, an interrupt returns to the very address it broke in at, not to the one after
  // it.
  EXPECT_EQ(in_inner[1][0].ret, in_inner[1][0].site);
  EXPECT_EQ(in_inner[1][1].kind, K::call);
  EXPECT_EQ(in_inner[1][1].site, at("@isr1"));
  EXPECT_EQ(deepest[0], 2u);
  EXPECT_EQ(deepest[1], 2u);
  for (int t = 0; t < 8; ++t) EXPECT_TRUE(calls.threads[t].frames.empty()) << t;
}

// Slots made up for the cases a real program rarely shows.
slot_t op(uint32_t pc, uint32_t oc) { return {pc, oc, false, false}; }
constexpr uint32_t CALL_S7 = 0x00078c;  // s7 := pc += 0 (three bytes)
constexpr uint32_t CALL_S6 = 0x00068c;
constexpr uint32_t RET_P7 = 0xf04b;  // pc := P7
constexpr uint32_t RET_S7 = 0x704b;  // pc := s7 (does not pop)
constexpr uint32_t NOP = 0x00;

TEST(CallStacks, ReturnsCloseTheFrameWhoseAddressTheyPopFromItsStack) {
  struct case_t {
    const char* what;
    std::vector<slot_t> slots;
    size_t depth;
  };
  // The call at 0x10 is three bytes long and returns to 0x13. A return is judged by the slot after
  // it, so the cases with one end in an extra slot: 0x13 closes the frame, 0x20 leaves it open. In
  // "past an inner frame" the pop from s7 closes the outer frame and the unreturned s6 frame above
  // it, giving 0. The recursive calls share the return address 0x13, yet one return closes just
  // one of them.
  const case_t cases[] = {
      {"call then return", {op(0x10, CALL_S7), op(0x40, RET_P7), op(0x13, NOP)}, 0},
      {"a jump that does not pop", {op(0x10, CALL_S7), op(0x40, RET_S7), op(0x13, NOP)}, 1},
      {"popped from another stack", {op(0x10, CALL_S6), op(0x40, RET_P7), op(0x13, NOP)}, 1},
      {"to somewhere else", {op(0x10, CALL_S7), op(0x40, RET_P7), op(0x20, NOP)}, 1},
      {"a recursive call returns once",
       {op(0x10, CALL_S7), op(0x10, CALL_S7), op(0x40, RET_P7), op(0x13, NOP)},
       1},
      {"past an inner frame",
       {op(0x10, CALL_S7), op(0x40, CALL_S6), op(0x50, RET_P7), op(0x13, NOP)},
       0},
      {"an interrupt returns with irt",
       {op(0x10, NOP), {0x11, 0, false, true}, op(0x24, 0xf04c), op(0x11, NOP)},
       0},
      {"a clear ends all", {op(0x10, CALL_S7), op(0x40, CALL_S7), {0x43, 0, true, false}}, 0},
      {"a call in progress when interrupted",
       {op(0x10, CALL_S7), {0x40, 0, false, true}, op(0x2c, NOP)},
       2},
  };
  for (const case_t& k : cases) {
    call_stacks calls;
    for (const slot_t& s : k.slots) calls.step(3, s);
    EXPECT_EQ(calls.threads[3].frames.size(), k.depth) << k.what;
    // The slots went to thread 3 alone, so no other thread may have gained a frame.
    for (int t = 0; t < 8; ++t) {
      if (t == 3) continue;
      EXPECT_TRUE(calls.threads[t].frames.empty()) << k.what;
    }
  }
}

TEST(CallStacks, ACallBeyondTheDepthDropsTheOldestFrame) {
  call_stacks calls;
  struct count_t {
    int opened = 0, closed = 0;
    void open(uint32_t, const thread_calls&) { ++opened; }
    // Called while the frame is still in the list, so the hook can read the one about to go; depth
    // is its index, 0 for the oldest.
    void close(uint32_t, const thread_calls& tc, size_t depth) {
      EXPECT_EQ(depth, 0u);
      EXPECT_EQ(tc.frames[0].site, 0u);  // the first call made
      ++closed;
    }
  } count;
  // Each call's frame opens with the next slot: one more call than the depth, and one to open it.
  for (uint32_t k = 0; k <= CALL_DEPTH_MAX + 1; ++k) calls.step(0, op(3 * k, CALL_S7), count);
  EXPECT_EQ(calls.threads[0].frames.size(), CALL_DEPTH_MAX);
  // The loop makes CALL_DEPTH_MAX + 2 calls, but the last has no slot after it and never opens.
  // One frame more than fits was opened, so one was closed.
  EXPECT_EQ(count.opened, static_cast<int>(CALL_DEPTH_MAX) + 1);
  EXPECT_EQ(count.closed, 1);
  // The calls stand 3 apart from address 0; with the one at 0 dropped, the oldest left is at 3.
  EXPECT_EQ(calls.threads[0].frames.front().site, 3u);
}

}  // namespace
