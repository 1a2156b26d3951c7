// "FILE save" and "FILE load" in the simulator: a load puts back the machine as it was saved, is
// recorded in the history (going back across it and forward again gives the same cores as the
// way there), moves the points written with a label to the loaded program, and a bad file
// changes nothing.
#include <gtest/gtest.h>

#include <memory>

#include "console_linux.h"
#include "core_state.h"
#include "diff_rig.h"
#include "sim.h"
#include "test_util.h"

namespace {

bool no_key() { return false; }
int64_t any_key() { return 'x'; }

// Two programs with the same labels at other addresses; thread 0 counts in memory.
const char* const ONE = R"(pc := @main
0x04 hlt
0x08 hlt
0x0c hlt
0x10 hlt
0x14 hlt
0x18 hlt
0x1c hlt
@main {
@loop
  s0 := mem[0x200]
  s0 += 1
  mem[0x200] := P0
  pc := @loop
}
)";
std::string two() {
  std::string t = ONE;
  return t.replace(t.find("@loop"), 0, "  nop\n");  // the loop one byte on
}

class SimState : public ::testing::Test {
 protected:
  zsm_test::scratch_dir dir;
  std::unique_ptr<core> c = std::make_unique<core>();
  sim_state st;

  void SetUp() override {
    zsm_test::write_file("one.zsm", ONE);
    zsm_test::write_file("two.zsm", two());
    c->main_mem.out_files_f = false;
    st.cmd_str.clear();
    st.first_f = false;
    st.key_poll = no_key;
    st.key_get = any_key;
  }
  // Runs a command line as Enter does; returns the previous-command line.
  std::string run(const std::string& line) {
    cout_capture cap;
    st.cmd_str = line;
    sim_key(*c, st, static_cast<uint64_t>(KEY_ENTER));
    sim_exec(*c, st);
    return st.cmd_prev;
  }
  std::unique_ptr<core_state> copy() const {
    auto s = std::make_unique<core_state>();
    s->save(*c);
    return s;
  }
  void expect_core(const core_state& want, const std::string& what) {
    auto w = std::make_unique<core>();
    want.load(*w);
    diff_rig::differ d;
    diff_rig::same(d, *c, *w, true, 0xff);
    EXPECT_FALSE(d.bad) << what << ": " << d.out.str();
  }
};

TEST_F(SimState, ALoadIsAChangeTheHistoryGoesBackAndForthAcross) {
  run("one.zsm cfg");
  run("100 cy");
  EXPECT_EQ(run("a.state save"), "a.state save <OK> clock 800 saved");
  const auto saved = copy();
  run("36 cy");
  const auto before = copy();  // a cycle before the load
  run("1 cy");
  const uint64_t load_clock = st.dbg.clock();
  EXPECT_EQ(run("a.state load"), "a.state load <OK> clock 800 loaded");
  expect_core(*saved, "just loaded");
  EXPECT_EQ(st.dbg.clock(), load_clock);  // the session's clock goes on
  EXPECT_EQ(st.dbg.stim_clock(), 800u);   // the stimulus clock is the state's
  run("50 cy");
  const auto after = copy();
  run(std::to_string(load_clock - 8) + " clk");
  expect_core(*before, "back to a cycle before the load");
  run(std::to_string(load_clock) + " clk");
  expect_core(*saved, "forward to the clock of the load, which it holds");
  run(std::to_string(load_clock + 400) + " clk");
  expect_core(*after, "forward again through the load");
}

TEST_F(SimState, PointsWrittenWithALabelMoveToTheLoadedProgram) {
  run("two.zsm cfg");
  run("10 cy");
  run("two.state save");
  run("one.zsm cfg");
  run("@main.loop ba");
  run("0x24 ba");
  run("@main.loop w wa");
  const uint32_t one_loop = st.dbg.point(1)->first;
  EXPECT_EQ(run("two.state load"), "two.state load <OK> clock 80 loaded");
  EXPECT_EQ(st.dbg.point(1)->first, one_loop + 1);  // two.zsm has its loop a byte on
  EXPECT_EQ(st.dbg.point(2)->first, 0x24u);         // a number stays
  EXPECT_EQ(st.dbg.point(3)->first, one_loop + 1);
  EXPECT_TRUE(st.dbg.point(3)->enabled);
  // A label that the loaded program lacks switches its point off.
  zsm_test::write_file("three.zsm", "0x00 hlt\n");
  run("three.zsm cfg");
  run("three.state save");
  run("one.zsm cfg");
  EXPECT_EQ(run("three.state load"), "three.state load <OK> clock 0 loaded, points off: 1,3");
  EXPECT_FALSE(st.dbg.point(1)->enabled);
}

TEST_F(SimState, ABadFileChangesNothing) {
  run("one.zsm cfg");
  run("20 cy");
  run("a.state save");
  run("5 cy");
  const auto now = copy();
  const uint64_t clock = st.dbg.clock();
  zsm_test::write_file("bad.state", "ZARNSAVE\x01");
  const std::string cut = zsm_test::read_file("a.state").substr(0, 60);
  zsm_test::write_file("cut.state", cut);
  for (const char* f : {"bad.state", "cut.state", "one.zsm", "none.state"}) {
    const std::string line = std::string(f) + " load";
    EXPECT_NE(run(line).find(line + " <?> " + f + ": "), std::string::npos) << st.cmd_prev;
    expect_core(*now, f);
    EXPECT_EQ(st.dbg.clock(), clock);
  }
  // Saving over the program's source is refused.
  EXPECT_EQ(run("one.zsm save"),
            "one.zsm save <?> won't write over a source of the program: one.zsm");
  EXPECT_EQ(zsm_test::read_file("one.zsm"), ONE);
}

}  // namespace
