// Step over, finish and the run to a halt on a program with nested and recursive calls on three
// threads (tests/data/calls.zsm), the other threads running on meanwhile.
#include <gtest/gtest.h>

#include <memory>

#include "console_linux.h"
#include "debugger.h"
#include "test_util.h"

namespace {

class Stepping : public ::testing::Test {
 protected:
  zsm_test::scratch_dir dir;
  std::unique_ptr<core> c = std::make_unique<core>();
  debugger d;

  void SetUp() override {
    zsm_test::write_file("calls.zsm", zsm_test::read_file(ZARN_TEST_DATA "/calls.zsm"));
    c->main_mem.out_files_f = false;
    cout_capture quiet;
    ASSERT_FALSE(d.cfg(*c, "calls.zsm", false));
  }

  uint32_t at(const std::string& label) const {
    uint32_t v = 0;
    std::string error;
    EXPECT_FALSE(c->main_mem.symbols.eval(label, v, error)) << error;
    return v;
  }

  // Runs to a one-shot breakpoint for thread t.
  void run_to(const std::string& label, int32_t t) {
    dbg_point p;
    p.first = at(label);
    p.thread = t;
    p.once = true;
    d.add(p);
    dbg_run r;
    r.clocks = 100000;
    const dbg_stop s = d.run(*c, r);
    ASSERT_EQ(s.end, dbg_end::hit) << label;
    ASSERT_EQ(s.thread, t);
  }

  dbg_stop step(dbg_run::step_t how, int32_t t) {
    dbg_run r;
    r.step = how;
    r.step_thd = t;
    r.clocks = 100000;
    return d.run(*c, r);
  }

  uint32_t s0(int t) const { return static_cast<uint32_t>(c->stacks[t].top(0).val); }
  uint32_t s7_level(int t) const { return c->stacks[t].level[7]; }
};

TEST_F(Stepping, StepOverRunsTheWholeCallOnThatThread) {
  run_to("@after", 1);  // at the second call
  const uint32_t level = s7_level(1), before = s0(1);
  const dbg_stop s = step(dbg_run::step_t::over, 1);
  ASSERT_EQ(s.end, dbg_end::step);
  EXPECT_EQ(s.thread, 1);
  EXPECT_EQ(c->pc_0[1], at("@after") + 3);
  EXPECT_EQ(s7_level(1), level);
  EXPECT_EQ(s0(1), before + 2);  // both inner calls ran
  // Not a call: one instruction of the thread, then stop again.
  const dbg_stop one = step(dbg_run::step_t::over, 1);
  EXPECT_EQ(one.end, dbg_end::step);
  EXPECT_LE(one.clocks, 8u);
  EXPECT_EQ(c->pc_0[1], at("@after") + 6);
}

TEST_F(Stepping, StepOverARecursiveCallStopsAtItsOwnDepth) {
  run_to("@rcall", 0);  // the outermost recursive call: two more levels below it
  const uint32_t level = s7_level(0);
  const dbg_stop s = step(dbg_run::step_t::over, 0);
  ASSERT_EQ(s.end, dbg_end::step);
  EXPECT_EQ(c->pc_0[0], at("@rret"));
  EXPECT_EQ(s7_level(0), level);  // the deeper returns to @rret passed by
  EXPECT_EQ(s0(0), 6u);           // 4, and the two deeper levels added theirs
}

TEST_F(Stepping, FinishReturnsToTheCallerOfTheCurrentFrame) {
  run_to("@inner", 2);  // in the first inner call of the first outer call
  dbg_stop s = step(dbg_run::step_t::finish, 2);
  ASSERT_EQ(s.end, dbg_end::step);
  EXPECT_EQ(c->pc_0[2], at("@mid"));
  s = step(dbg_run::step_t::finish, 2);  // out of outer, past its second inner call
  ASSERT_EQ(s.end, dbg_end::step);
  EXPECT_EQ(c->pc_0[2], at("@after"));
  EXPECT_EQ(s0(2), 2u);
  EXPECT_EQ(s7_level(2), 0u);
  run_to("@rdone", 2);  // the deepest frame of the recursion: finish leaves that frame only
  const uint32_t level = s7_level(2);
  s = step(dbg_run::step_t::finish, 2);
  ASSERT_EQ(s.end, dbg_end::step);
  EXPECT_EQ(c->pc_0[2], at("@rret"));
  EXPECT_EQ(s7_level(2), level - 1);
}

// The thread may stand anywhere in the call's slot, also after the call has pushed its return
// address (the slot's last two stages): the instruction on screen is the one stepped over, and
// the frame finished is the one that holds it.
TEST_F(Stepping, StepsStartFromEveryClockOfTheSlot) {
  run_to("@outer", 0);  // at the call of inner
  const uint64_t entry = d.clock();
  std::string error;
  for (uint64_t k = 0; k < 8; ++k) {
    ASSERT_FALSE(d.go_to(*c, entry + k, error)) << error;
    ASSERT_EQ(c->pc_0[0], at("@outer")) << k;
    dbg_stop s = step(dbg_run::step_t::over, 0);
    ASSERT_EQ(s.end, dbg_end::step) << k;
    EXPECT_EQ(c->pc_0[0], at("@mid")) << k;
    EXPECT_EQ(s7_level(0), 1u) << k;
    ASSERT_FALSE(d.go_to(*c, entry + k, error)) << error;
    s = step(dbg_run::step_t::finish, 0);
    ASSERT_EQ(s.end, dbg_end::step) << k;
    EXPECT_EQ(c->pc_0[0], at("@after")) << k;
    EXPECT_EQ(s7_level(0), 0u) << k;
  }
  // At the return of the second outer call, also once it has popped the only return address.
  run_to("@mid+3", 0);
  const uint64_t ret = d.clock();
  for (uint64_t k = 0; k < 8; ++k) {
    ASSERT_FALSE(d.go_to(*c, ret + k, error)) << error;
    const dbg_stop s = step(dbg_run::step_t::finish, 0);
    ASSERT_EQ(s.end, dbg_end::step) << k;
    EXPECT_EQ(c->pc_0[0], at("@after") + 3) << k;
  }
}

TEST_F(Stepping, RunUntilHaltStopsWhereTheLastThreadReachesItsHlt) {
  run_to("@after", 0);
  // The same from here clock by clock, on a copy of the state: the halt is the clock at which
  // the last thread's hlt enters stage 0, whichever clock the run starts at.
  auto ref = std::make_unique<core>();
  std::copy(c->main_mem.mem, c->main_mem.mem + MEM_DEPTH, ref->main_mem.mem);
  core_state st;
  st.save(*c);
  st.load(*ref);
  uint64_t clocks = 0;
  do {
    ref->clk();
    ++clocks;
  } while (!halt_watch::reached(*ref));
  EXPECT_FALSE(halt_watch::reached(*c));
  dbg_run one;
  one.clocks = 3;  // a start off the cycle boundaries
  d.run(*c, one);
  dbg_run r;
  r.until_halt = true;
  const dbg_stop s = d.run(*c, r);
  EXPECT_EQ(s.end, dbg_end::halt);
  EXPECT_EQ(s.clocks, clocks - 3);
  for (int t = 0; t < 3; ++t) EXPECT_EQ(s0(t), 7u) << t;
  // Halted already: the next run to a halt runs nothing.
  const dbg_stop again = d.run(*c, r);
  EXPECT_EQ(again.end, dbg_end::halt);
  EXPECT_EQ(again.clocks, 0u);
}

}  // namespace
