// The history across assemblies (the assembler's notes come back with the program of that
// clock) and at its limit (a budget too small for the whole session).
#include <gtest/gtest.h>

#include <memory>

#include "console_linux.h"
#include "debugger.h"
#include "test_util.h"

namespace {

class History : public ::testing::Test {
 protected:
  zsm_test::scratch_dir dir;
  std::unique_ptr<core> c = std::make_unique<core>();
  debugger d;

  void SetUp() override {
    for (const char* f : {"calls.zsm", "points.zsm"})
      zsm_test::write_file(f, zsm_test::read_file(std::string(ZARN_TEST_DATA "/") + f));
    c->main_mem.out_files_f = false;
  }
  void cfg(const char* file) {
    cout_capture quiet;
    ASSERT_FALSE(d.cfg(*c, file, false));
  }
  void run(uint64_t clocks) {
    dbg_run r;
    r.clocks = clocks;
    d.run(*c, r);
  }
  bool has(const char* label) const {
    std::string error;
    return c->main_mem.symbols.find(label, error) != nullptr;
  }
};

TEST_F(History, GoingBackAcrossAnAssemblyBringsBackThatProgram) {
  cfg("calls.zsm");
  run(1000);
  const std::vector<uint8_t> first(c->main_mem.mem, c->main_mem.mem + MEM_DEPTH);
  const std::string file_0x1d = c->main_mem.file[0x1d];
  cfg("points.zsm");
  run(700);
  std::string error;
  ASSERT_FALSE(d.go_to(*c, 1000, error)) << error;  // after the second assembly at 1000
  EXPECT_TRUE(has("@t1loop"));
  EXPECT_EQ(d.stim_clock(), 0u);
  ASSERT_FALSE(d.go_to(*c, 999, error)) << error;  // the clock before it: the first program
  EXPECT_TRUE(has("@rcall"));
  EXPECT_FALSE(has("@t1loop"));
  EXPECT_EQ(c->main_mem.file[0x1d], file_0x1d);
  EXPECT_EQ(d.stim_clock(), 999u);
  ASSERT_FALSE(d.go_to(*c, 1000 - 1, error));
  run(1);
  EXPECT_TRUE(has("@t1loop"));  // forward through the recorded assembly
  EXPECT_EQ(c->time_2, ID_RST[2]);
  run(1);
  EXPECT_EQ(d.stim_clock(), 1u);
  ASSERT_FALSE(d.go_to(*c, 500, error));
  // The first program stores nothing: its memory as it was assembled.
  EXPECT_TRUE(std::equal(first.begin(), first.end(), c->main_mem.mem));
}

TEST_F(History, GoingBackPastTheHistoryIsRefusedWithItsReach) {
  cfg("calls.zsm");
  run(100 * d.period());
  const uint64_t budget = d.history_used() / 2;  // the older snapshots go
  d.set_history(*c, budget);
  uint64_t oldest = 0;
  ASSERT_TRUE(d.oldest(oldest));
  EXPECT_GT(oldest, 0u);
  EXPECT_LE(d.history_used(), budget);
  std::string error;
  EXPECT_TRUE(d.go_to(*c, oldest - 1, error));
  EXPECT_EQ(error, "the history reaches back to clock " + std::to_string(oldest));
  EXPECT_EQ(d.clock(), 100 * d.period());  // nothing moved
  EXPECT_FALSE(d.go_to(*c, oldest, error));
  d.set_history(*c, 0);
  EXPECT_FALSE(d.oldest(oldest));
  EXPECT_TRUE(d.go_to(*c, 0, error));
  EXPECT_EQ(error, "no history kept");
}

// A halt counts once, at the thread's first slot at its hlt: after going forward by a run that
// tests no points, or back, the watchpoint still knows which threads stand at one already.
TEST_F(History, AHaltWatchAfterGoingForwardOrBackStopsWhereTheRunDid) {
  cfg("calls.zsm");
  dbg_point p;
  p.kind = point_kind::halt;
  p.thread = 0;
  d.add(p);
  std::string error;
  ASSERT_FALSE(d.go_to(*c, 1000, error)) << error;  // past thread 0's halt
  dbg_run r;
  r.clocks = 1000;
  EXPECT_EQ(d.run(*c, r).end, dbg_end::clocks);
  ASSERT_FALSE(d.go_to(*c, 0, error)) << error;
  ASSERT_EQ(d.run(*c, r).end, dbg_end::hit);
  const uint64_t halt = d.clock();
  run(100);
  for (uint64_t k = 1; k <= 8; ++k) {
    ASSERT_FALSE(d.go_to(*c, halt - k, error)) << error;
    EXPECT_EQ(d.run(*c, r).end, dbg_end::hit) << k;
    EXPECT_EQ(d.clock(), halt) << k;
  }
}

// A smaller budget set after going back drops snapshots, but neither the one a step back from
// here needs nor the recorded changes that runs from here replay.
TEST_F(History, ASmallerBudgetAfterGoingBackKeepsWhatReplayNeeds) {
  cfg("calls.zsm");
  const auto write = [&](uint32_t addr, uint8_t value) {
    stim_event e;
    e.kind = stim_kind::mem_wr;
    e.target = addr;
    e.bytes = std::string(1, static_cast<char>(value));
    d.apply(*c, e);
  };
  run(500);
  write(0x100, 5);
  run(60 * d.period());
  write(0x200, 6);
  run(100);
  std::string error;
  ASSERT_FALSE(d.go_to(*c, 400, error)) << error;
  d.set_history(*c, 1 << 20);
  EXPECT_LE(d.history_used(), uint64_t{1} << 20);
  uint64_t oldest = 0;
  ASSERT_TRUE(d.oldest(oldest));
  EXPECT_LE(oldest, 400u);
  EXPECT_FALSE(d.go_to(*c, 399, error)) << error;
  ASSERT_FALSE(d.go_to(*c, 60 * d.period() + 600, error)) << error;
  EXPECT_EQ(c->main_mem.mem[0x100], 5);
  EXPECT_EQ(c->main_mem.mem[0x200], 6);
}

}  // namespace

namespace {

// Points set by a name follow the program of the clock the session stands at: back across an
// assembly they stand where the earlier program has the name (one it lacks is off there), and
// forward again where the later one has it.
TEST_F(History, PointsByNameFollowTheProgramAcrossAGoingBack) {
  const std::string head =
      "pc := @main\n0x04 hlt\n0x08 hlt\n0x0c hlt\n0x10 hlt\n0x14 hlt\n0x18 hlt\n0x1c hlt\n";
  zsm_test::write_file("near.zsm", head + "@main {\n@x\n  pc := @x\n}\n");
  zsm_test::write_file("far.zsm", head + "@main {\n  s0 := 1\n@y\n  s0 := 2\n@x\n  pc := @x\n}\n");
  std::string error;
  const auto at = [&](const char* label) {
    uint32_t v = 0;
    EXPECT_FALSE(c->main_mem.symbols.eval(label, v, error)) << error;
    return int64_t{v};
  };
  cfg("near.zsm");
  const int64_t near_x = at("@x");
  run(400);
  cfg("far.zsm");  // at clock 400
  const int64_t far_x = at("@x"), far_y = at("@y");
  ASSERT_NE(near_x, far_x);
  uint32_t ids[2] = {};
  for (int k = 0; k < 2; ++k) {
    dbg_point p;
    ASSERT_FALSE(point_parse(c->main_mem.symbols, false, {k == 0 ? "@x" : "@y"}, p, error));
    ids[k] = d.add(p);
  }
  run(400);
  const auto hit_at = [&]() -> int64_t {
    dbg_run r;
    r.clocks = 200;
    const dbg_stop s = d.run(*c, r);
    return s.end == dbg_end::hit ? int64_t{s.hits.front().pc} : -1;
  };
  ASSERT_FALSE(d.go_to(*c, 100, error)) << error;  // the first program, which lacks @y
  EXPECT_EQ(hit_at(), near_x);
  EXPECT_FALSE(d.point(ids[1])->enabled);
  // Forward again across the replayed assembly: the second program's places, @y on again.
  ASSERT_FALSE(d.go_to(*c, 500, error)) << error;
  EXPECT_TRUE(d.point(ids[1])->enabled);
  EXPECT_EQ(hit_at(), far_x);
  ASSERT_FALSE(d.go_to(*c, 400, error)) << error;  // right after it: @y comes first
  EXPECT_EQ(hit_at(), far_y);
}

}  // namespace
