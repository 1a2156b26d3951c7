// The run loops with stimulus: the one that runs plain stretches between events, the one that
// looks at every clock for capture, and the player's own run reach the same state.
#include <gtest/gtest.h>

#include <cstdio>
#include <sstream>

#include "cli.h"
#include "core_rig.h"

namespace {

using namespace rig;

// Every thread adds up what it reads from IO on stack 2 and writes the sum to TUNER, forever, so
// that the sums show at which clock each value arrived; interrupts return at once.
std::unique_ptr<machine> build() {
  auto m = std::make_unique<machine>();
  const uint32_t code = 0x100;
  for (uint32_t t = 0; t < 8; ++t) {
    m->boot(t, code);
    m->put(IRQ_BASE + 4 * t, ins(OP_IRT, stk(s(0), P(7))));
  }
  const bytes_t body =
      prog({ins(OP_REG_8R, stk(s(1), s(0)), RBUS_IO), ins(OP_ADD_S, stk(P(2), P(1))),
            ins(OP_REG_8W, stk(s(2), s(0)), RBUS_TUNER)});
  const uint32_t loop = m->put(code, ins(OP_LIT_BU, stk(s(2), s(2)), 0));
  m->put(m->put(loop, body), ins(OP_JMP_8, 0, -static_cast<int64_t>(body.size() + 2)));
  return m;
}

std::string state_of(const core& c) {
  std::ostringstream s;
  s << c.time_2 << ' ' << c.tuner_wr_reg << ' ' << c.io_rd_reg << ' ' << c.clt_pend << c.irq_pend
    << c.insvc << ' ' << c.error_reg;
  for (int t = 0; t < 8; ++t) {
    s << ' ' << c.pc_0[t] << ':' << c.stacks[t].level[2] << ':' << c.stacks[t].top(2).val << ':'
      << c.stacks[t].level[7];
  }
  return s.str();
}

stim_player player() {
  stim_script s;
  std::string err;
  // Events on cycle boundaries and between them.
  EXPECT_FALSE(
      stim_parse("0 isr all every 64 times 15\n0 IO 7 every 24 times 30 step 5\n"
                 "5 IO 1 every 101 times 5\n37 clr 4\n301 xsr all\n403 cla\n400 clr 7\n",
                 "t.stim", s, err))
      << err;
  return stim_player(s, 0);
}

// Runs of every length, so that the state at every cycle boundary is compared, events of that
// boundary applied.
TEST(ZarnRunStim, EveryRunLoopAppliesEventsAtTheSameClocks) {
  std::FILE* sink = std::tmpfile();
  ASSERT_NE(sink, nullptr);
  for (uint64_t cycles = 1; cycles <= 64; ++cycles) {
    SCOPED_TRACE(cycles);
    auto own = build();
    stim_player p0 = player();
    stim_run(*own->c, p0, 0, cycles * 8);

    auto stretches = build();
    stim_player p1 = player();
    run_cfg_t cfg;
    cfg.cycles = cycles;
    cfg.uart_out = sink;
    cfg.stim = &p1;
    EXPECT_EQ(run_core(*stretches->c, cfg).cycles, cycles);

    auto watched = build();
    stim_player p2 = player();
    capture_csv capture(sink);
    cfg.stim = &p2;
    cfg.capture = &capture;
    run_core(*watched->c, cfg);

    ASSERT_EQ(state_of(*stretches->c), state_of(*own->c));
    ASSERT_EQ(state_of(*watched->c), state_of(*own->c));
    ASSERT_EQ(p1.applied(), p0.applied());
    ASSERT_EQ(p2.applied(), p0.applied());
  }
  std::fclose(sink);
}

}  // namespace

namespace {

std::string read_all(std::FILE* f) {
  std::string r;
  std::rewind(f);
  for (int ch; (ch = std::fgetc(f)) != EOF;) r += static_cast<char>(ch);
  return r;
}

// Capture in batches, with and without stimulus, writes the rows that looking at the stage-1 slot
// before every clock finds, with the events applied at the same clocks.
TEST(ZarnRunStim, CaptureInBatchesWritesTheRowsOfEveryClock) {
  for (const bool with_stim : {false, true}) {
    SCOPED_TRACE(with_stim);
    std::FILE* sink = std::tmpfile();
    std::FILE* ours = std::tmpfile();
    std::FILE* theirs = std::tmpfile();
    ASSERT_TRUE(sink != nullptr && ours != nullptr && theirs != nullptr);
    const uint64_t cycles = 700;
    auto batched = build();
    stim_player p1 = player();
    {
      capture_csv capture(ours);
      run_cfg_t cfg;
      cfg.cycles = cycles;
      cfg.uart_out = sink;
      cfg.capture = &capture;
      if (with_stim) cfg.stim = &p1;
      run_core(*batched->c, cfg);
    }
    auto clocked = build();
    stim_player p2 = player();
    {
      capture_csv capture(theirs);
      for (uint64_t clock = 0; clock < 8 * cycles; ++clock) {
        if (with_stim) p2.catch_up(*clocked->c, clock);
        out_write_t w;
        if (next_out_write(*clocked->c, w)) capture.row(clock + 1, w);  // named by its end
        clocked->c->clk();
      }
    }
    const std::string rows = read_all(ours);
    EXPECT_EQ(rows, read_all(theirs));
    EXPECT_GT(rows.size(), 1000u);
    EXPECT_EQ(state_of(*batched->c), state_of(*clocked->c));
    for (std::FILE* f : {sink, ours, theirs}) std::fclose(f);
  }
}

}  // namespace
