// Going back by thread and by point against a forward run: the clocks a thread was about to
// execute an instruction at, the calls that opened its frames (through nested calls and an
// interrupt whose routine calls too, tests/data/profile.zsm) and one point's hits, each reached
// backwards with the core equal member by member to the core a plain forward run had there.
#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <vector>

#include "call_stack.h"
#include "console_linux.h"
#include "debugger.h"
#include "diff_rig.h"
#include "test_util.h"

namespace {

constexpr uint64_t CLOCKS = 8 * 400;  // past the interrupt, to the halt of every thread

// Where a forward run, clock by clock from the assembly, stood: per thread the clocks at which
// it was about to execute an instruction, the depth of its call chain and the clocks its slots
// entered stage 0; and the state at every clock that a test goes back to.
struct forward_t {
  std::vector<uint64_t> steps[8];
  std::vector<size_t> depth[8];  // by clock
  std::vector<uint64_t> slots[8];
  std::map<uint64_t, std::unique_ptr<core_state>> states;
};

forward_t forward(const core& start, uint64_t clocks) {
  forward_t f;
  auto c = std::make_unique<core>(start);
  call_stacks calls;
  for (uint64_t k = 0;; ++k) {
    const uint32_t t = c->id[0] & THD_MSK;
    if (k != 0) {
      calls.step(t, {c->pc[0] & PC_MSK, c->oc[0], c->clt[0], c->irq[0]});
      f.slots[t].push_back(k);
      if (!c->clt_0[t] && !c->irq_0[t]) f.steps[t].push_back(k);
    }
    for (int u = 0; u < 8; ++u) f.depth[u].push_back(calls.threads[u].frames.size());
    if (t <= 1 || k % 64 == 0) {
      f.states[k] = std::make_unique<core_state>();
      f.states[k]->save(*c);
    }
    if (k == clocks) return f;
    c->clk();
  }
}

uint32_t label_at(const core& c, const char* label) {
  uint32_t v = 0;
  std::string error;
  EXPECT_FALSE(c.main_mem.symbols.eval(label, v, error)) << error;
  return v;
}

class BackSteps : public ::testing::Test {
 protected:
  zsm_test::scratch_dir dir;
  std::unique_ptr<core> c = std::make_unique<core>();
  std::unique_ptr<core> scratch;
  debugger d;
  forward_t fwd;

  void SetUp() override {
    for (const char* f : {"profile.zsm", "profile_lib.zsm"})
      zsm_test::write_file(f, zsm_test::read_file(std::string(ZARN_TEST_DATA "/") + f));
    c->main_mem.out_files_f = false;
    cout_capture quiet;
    ASSERT_FALSE(d.cfg(*c, "profile.zsm", false));
    scratch = std::make_unique<core>(*c);
    fwd = forward(*c, CLOCKS);
    // Snapshots off the cycle boundaries, many calls and returns apart: the searches start
    // from snapshots at which a thread's chain is not known.
    d.set_period(44);
    dbg_run r;
    r.clocks = CLOCKS;
    r.points = false;
    d.run(*c, r);
  }
  uint32_t at(const char* label) const { return label_at(*c, label); }
  // The core equals the forward run's at the debugger's clock, member by member.
  void expect_forward_state(const char* how) {
    const auto it = fwd.states.find(d.clock());
    ASSERT_NE(it, fwd.states.end()) << how << ": no state kept for clock " << d.clock();
    it->second->load(*scratch);
    diff_rig::differ diff;
    diff_rig::same(diff, *c, *scratch, true, 0xff);
    EXPECT_FALSE(diff.bad) << how << " at clock " << d.clock() << ": " << diff.out.str();
  }
  void go(uint64_t clock) {
    std::string error;
    ASSERT_FALSE(d.go_to(*c, clock, error)) << error;
  }
};

// Every instruction of threads 0 and 1 (calls, returns, the interrupt) back to clock 0, where
// nothing is earlier; and from clocks within a slot.
TEST_F(BackSteps, BackStepReachesEveryInstructionOfTheForwardRun) {
  for (uint32_t t : {0u, 1u}) {
    go(CLOCKS);
    std::string error;
    std::vector<uint64_t> steps = fwd.steps[t];
    if (steps.back() == CLOCKS) steps.pop_back();  // where it stands: not earlier
    for (size_t k = steps.size(); k-- > 0;) {
      ASSERT_FALSE(d.back_step(*c, t, error)) << error;
      ASSERT_EQ(d.clock(), steps[k]) << "thread " << t;
      ASSERT_EQ(c->id[0] & THD_MSK, t);
      if (k % 16 == 0) expect_forward_state("back step");
    }
    const uint64_t first = d.clock();
    EXPECT_TRUE(d.back_step(*c, t, error));
    EXPECT_EQ(error, "no earlier instruction of thread " + std::to_string(t) + " back to clock 0");
    EXPECT_EQ(d.clock(), first);  // where it was
  }
  // From between two of its instructions: the one the thread is executing.
  const uint64_t s = fwd.steps[1][100];
  for (uint64_t from = s + 1; from <= s + 8; ++from) {
    go(from);
    std::string error;
    ASSERT_FALSE(d.back_step(*c, 1, error)) << error;
    EXPECT_EQ(d.clock(), s) << from;
  }
  go(0);
  std::string error;
  EXPECT_TRUE(d.back_step(*c, 3, error));
  EXPECT_EQ(error, "no earlier instruction of thread 3 back to clock 0");
}

// At clocks inside calls and inside the interrupt's frame: back to the clock of the slot before
// the frame's first one (the call, or the instruction the interrupt came after), which the depth
// of the forward run's chain shows.
TEST_F(BackSteps, BackFinishGoesToTheCallOfTheFrame) {
  bool irq = false, nested = false;
  for (uint32_t t : {0u, 1u}) {
    const std::vector<size_t>& depth = fwd.depth[t];
    for (uint64_t x = 1; x <= CLOCKS; x += 5) {
      if (depth[x] == 0) continue;
      uint64_t open = x;  // the first clock of the frame's slots
      while (depth[open - 1] >= depth[x]) --open;
      // The thread's last slot before the frame's first.
      const std::vector<uint64_t>& slots = fwd.slots[t];
      const auto it = std::lower_bound(slots.begin(), slots.end(), open);
      ASSERT_NE(it, slots.begin());
      const uint64_t want = *(it - 1);
      go(x);
      irq |= depth[x] == 1 && t == 1;
      nested |= depth[x] == 2;
      std::string error;
      ASSERT_FALSE(d.back_finish(*c, t, error)) << "thread " << t << " at " << x << ": " << error;
      ASSERT_EQ(d.clock(), want) << "thread " << t << " from clock " << x;
      if (x % 25 == 1) expect_forward_state("back finish");
    }
  }
  EXPECT_TRUE(irq);
  EXPECT_TRUE(nested);
  // At the top level and at a hlt, as a finish answers; nothing moves.
  for (const auto& [t, clock, message] :
       {std::tuple{0u, uint64_t{40}, "not in a subroutine"},
        std::tuple{1u, uint64_t{40}, "not in a subroutine"},
        std::tuple{2u, uint64_t{400}, "thread halted"}, std::tuple{0u, CLOCKS, "thread halted"}}) {
    go(clock);
    ASSERT_EQ(fwd.depth[t][clock], 0u);
    std::string error;
    EXPECT_TRUE(d.back_finish(*c, t, error));
    EXPECT_EQ(error, message) << t << " at " << clock;
    EXPECT_EQ(d.clock(), clock);
  }
}

// The latest earlier hit of one point only, enabled or not, against the hits a forward run
// counted; then nothing earlier.
TEST_F(BackSteps, BackToOnePointsHitsIsTheForwardRunsHitsInReverse) {
  dbg_point inner;
  inner.kind = point_kind::brk;
  inner.first = at("@inner");
  const uint32_t a = d.add(inner);
  dbg_point count;
  count.kind = point_kind::irq_enter;
  const uint32_t b = d.add(count);
  dbg_point isr;
  isr.kind = point_kind::brk;
  isr.first = at("@isr1");
  isr.enabled = false;
  const uint32_t off = d.add(isr);
  go(0);
  dbg_run r;
  r.clocks = CLOCKS;
  r.points = false;
  r.pass_points = true;  // count every hit on the way
  d.run(*c, r);
  const std::vector<uint64_t> hits_a = d.point(a)->hit_clocks;
  const std::vector<uint64_t> hits_b = d.point(b)->hit_clocks;
  ASSERT_GT(hits_a.size(), 5u);
  ASSERT_EQ(hits_b.size(), 1u);
  std::string error;
  dbg_hit h;
  ASSERT_FALSE(d.reverse(*c, b, h, error)) << error;
  EXPECT_EQ(h.clock, hits_b[0]);
  EXPECT_EQ(h.kind, point_kind::irq_enter);
  EXPECT_EQ(d.clock(), hits_b[0]);
  expect_forward_state("back to the interrupt");
  go(CLOCKS);
  for (size_t k = hits_a.size(); k-- > 0;) {
    ASSERT_FALSE(d.reverse(*c, a, h, error)) << error;
    ASSERT_EQ(h.clock, hits_a[k]);
    ASSERT_EQ(h.id, a);
    ASSERT_EQ(d.clock(), hits_a[k]);
  }
  EXPECT_TRUE(d.reverse(*c, a, h, error));
  EXPECT_EQ(error, "no hit of point " + std::to_string(a) + " back to clock 0");
  EXPECT_EQ(d.clock(), hits_a[0]);
  go(CLOCKS);
  ASSERT_FALSE(d.reverse(*c, off, h, error)) << error;  // disabled, named: searched all the same
  EXPECT_EQ(h.pc, at("@isr1"));
  EXPECT_TRUE(d.reverse(*c, 99, h, error));
  EXPECT_EQ(error, "no point 99");
}

// A small program of thread 0 (the others halt at once), run through the debugger with
// snapshots every period_i clocks for clocks_i clocks.
struct small_run {
  zsm_test::scratch_dir dir;
  std::unique_ptr<core> c = std::make_unique<core>();
  debugger d;

  small_run(const std::string& main_i, uint64_t period_i, uint64_t clocks_i) {
    zsm_test::write_file("small.zsm",
                         "0x00 pc := @main\n0x04 hlt\n0x08 hlt\n0x0c hlt\n"
                         "0x10 hlt\n0x14 hlt\n0x18 hlt\n0x1c hlt\n" +
                             main_i);
    c->main_mem.out_files_f = false;
    cout_capture quiet;
    EXPECT_FALSE(d.cfg(*c, "small.zsm", false));
    d.set_period(period_i);
    dbg_run r;
    r.clocks = clocks_i;
    r.points = false;
    d.run(*c, r);
  }
  uint32_t at(const char* label) const { return label_at(*c, label); }
};

// A frame entered before the history's reach, and no history.
TEST(BackStepsReach, ACallBeforeTheHistoryIsNotFound) {
  small_run s(R"(@main
  s7 := pc := @sub
  hlt
@sub
  s1 := 3000
@spin
  P1--
  (s1 != 0) ? pc := @spin
  pc := P7
)",
              256, 8 * 2000);
  core& c = *s.c;
  debugger& d = s.d;
  std::string error;
  ASSERT_FALSE(d.back_finish(c, 0, error)) << error;  // the whole session is kept
  EXPECT_EQ(c.pc_0[0], s.at("@main"));                // at the call
  const uint64_t call = d.clock();
  EXPECT_LT(call, 40u);
  d.go_to(c, 8 * 2000, error);
  d.set_history(c, d.history_used() / 2);  // the older snapshots go
  uint64_t oldest = 0;
  ASSERT_TRUE(d.oldest(oldest));
  ASSERT_GT(oldest, call);
  EXPECT_TRUE(d.back_finish(c, 0, error));
  EXPECT_EQ(error, "no earlier call of thread 0 back to clock " + std::to_string(oldest));
  EXPECT_EQ(d.clock(), 8u * 2000);
  d.set_history(c, 0);
  EXPECT_TRUE(d.back_finish(c, 0, error));
  EXPECT_EQ(error, "no history kept");
  EXPECT_TRUE(d.back_step(c, 0, error));
  EXPECT_EQ(error, "no history kept");
}

// A return past the frame on top (a routine called with s6 that returns through its caller's
// return address on s7): both frames end, also when the search starts from a snapshot taken
// inside the outer one.
TEST(BackStepsReach, AReturnPastTheInnerFrameEndsBoth) {
  small_run s(R"(@main
  s7 := pc := @a
  s1 := 300
@spin
  P1--
  (s1 != 0) ? pc := @spin
  hlt
@a
  s1 := 300
@wait
  P1--
  (s1 != 0) ? pc := @wait
  s6 := pc := @b
@b
  pc := P7
)",
              256, 8 * 3 * 300 + 8 * 200);  // in @main's spin after @b returned
  core& c = *s.c;
  debugger& d = s.d;
  ASSERT_GE(c.pc_0[0], s.at("@spin"));
  const uint64_t here = d.clock();
  std::string error;
  EXPECT_TRUE(d.back_finish(c, 0, error));
  EXPECT_EQ(error, "not in a subroutine");
  EXPECT_EQ(d.clock(), here);
}

}  // namespace
