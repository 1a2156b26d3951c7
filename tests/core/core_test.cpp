// Reset state, the clock, the clear sequence after reset, and independence of two cores.
#include <gtest/gtest.h>

#include <cstring>

#include "core_rig.h"

using namespace rig;

// id[] and pc[] go by pipeline stage, pc_0[] by thread. Neighbouring stages hold neighbouring
// threads, so id[s] is (1 - s) & 7, and pc[s] is 4 * id[s]: stage 3 holds thread 6, hence 24.
TEST(CoreReset, PipelineStartsAsIfRunning) {
  machine m;
  const core& c = *m.c;
  const uint8_t ids[8] = {1, 0, 7, 6, 5, 4, 3, 2};
  const uint32_t pcs[8] = {4, 0, 28, 24, 20, 16, 12, 8};
  for (int s = 0; s < 8; ++s) {
    EXPECT_EQ(c.id[s], ids[s]);
    EXPECT_EQ(c.pc[s], pcs[s]);
    EXPECT_EQ(c.oc[s], 0u);
    EXPECT_EQ(c.pc_0[s], 4u * s);
  }
  // These agree with the tables above: thread 7 is at stage 2, and pcr_3 and pcr_4 belong to
  // threads 6 and 5 (4 * 6 and 4 * 5).
  EXPECT_EQ(c.time_2, 7u);
  EXPECT_EQ(c.pcr_3, 24u);
  EXPECT_EQ(c.pcr_4, 20u);
  EXPECT_EQ(c.clt_pend.to_ulong(), 0xffu);
  EXPECT_TRUE(c.irq_pend.none() && c.armed.none() && c.insvc.none() && c.clt.none());
}

TEST(CoreReset, ResetKeepsMemoryAndStackEntries) {
  machine m;
  m.c->main_mem.wr(100, 1, 0x5a);
  m.push(3, 2, 77);
  m.c->uart_rx_fifo.psh(9);
  m.c->rst();
  EXPECT_EQ(m.c->main_mem.rd(100, 1), 0x5au);
  EXPECT_EQ(m.level(3, 2), 0u);
  // The first push onto an empty stack lands in entry 1, not 0. The reset drops the level but
  // leaves the 77 in place.
  EXPECT_EQ(m.c->stacks[3].mem[2][1].val, 77);
  EXPECT_TRUE(m.c->uart_rx_fifo.empty());
  EXPECT_EQ(m.c->uart_rx_fifo.mem[0], 9u);
}

TEST(CoreClock, OneClockFromReset) {
  machine m;
  m.clocks(1);
  const uint8_t ids[8] = {2, 1, 0, 7, 6, 5, 4, 3};
  for (int s = 0; s < 8; ++s) EXPECT_EQ(m.c->id[s], ids[s]);
  EXPECT_EQ(m.c->time_2, 8u);
  EXPECT_EQ(m.c->pc[1], 5u);  // thread 1 ran the one-byte no-operation of the reset word
}

TEST(CoreClock, InvariantsHoldEveryClockAndCyclesRestoreOrder) {
  machine m;
  for (int n = 1; n <= 40; ++n) {
    m.clocks(1);
    for (int s = 0; s < 8; ++s) {
      EXPECT_EQ(m.c->id[s], (m.c->id[0] - s) & 7);
      EXPECT_LT(m.c->pc[s], PC_DEPTH);
    }
    EXPECT_EQ(m.c->id[2], m.c->time_2 & 7);
  }
  machine k;
  for (uint32_t n = 1; n <= 3; ++n) {
    k.c->cycle();
    // A cycle is eight clocks, so the counter reads 15, 23 and 31, with thread 1 back at stage 0.
    EXPECT_EQ(k.c->time_2, 7 + 8 * n);
    EXPECT_EQ(k.c->id[0], 1);
  }
}

TEST(CoreClock, ThreadsAreClearedInOrderAfterReset) {
  machine m;
  // Clock count after which each thread sits at stage 0 in its clear slot.
  const int expect[8] = {7, 8, 9, 10, 11, 12, 13, 6};
  // After n clocks stage 0 holds thread (1 + n) & 7. Thread 6 first gets there at n = 5, still
  // without the clear bit, so its clear slot is the next pass at 13.
  int seen[8] = {-1, -1, -1, -1, -1, -1, -1, -1};
  for (int n = 1; n <= 16; ++n) {
    m.clocks(1);
    if (m.c->clt[0] && seen[m.c->id[0]] < 0) seen[m.c->id[0]] = n;
  }
  for (int t = 0; t < 8; ++t) EXPECT_EQ(seen[t], expect[t]) << "thread " << t;
}

TEST(CoreClock, ClearSlotResetsPcStacksThenArming) {
  machine m;
  core& c = *m.c;
  m.push(1, 3, 5);
  c.armed[1] = true;
  c.insvc[1] = true;
  m.clocks(8);
  ASSERT_TRUE(c.clt[0]);
  ASSERT_EQ(c.id[0], 1);
  m.clocks(1);
  // Thread 1 started at 4 and its first slot moved it to 5, so a 4 here means the clear slot
  // reloaded its vector.
  EXPECT_EQ(c.pc[1], 4u);
  EXPECT_EQ(m.level(1, 3), 0u);
  // Arming is cleared one stage after the program counter and the stacks, so the flag must survive
  // this clock.
  EXPECT_TRUE(c.armed[1]);
  m.clocks(1);
  EXPECT_FALSE(c.armed[1]);
  EXPECT_FALSE(c.insvc[1]);
}

TEST(CoreClock, FirstRealInstructionComesFromTheClearVector) {
  machine m;
  core& c = *m.c;
  m.put(12, ins(OP_LIT_BU, stk(s(0), s(0)), 0x5a));
  // Thread 3 is cleared after 10 clocks and fetches at 12 during its clear slot.
  m.clocks(18);
  EXPECT_EQ(c.id[0], 3);
  EXPECT_EQ(c.pc_0[3], 12u);
  // The lowest byte comes first: opcode 0x5f, stack byte 0x00, literal 0x5a. The mask drops a
  // fourth byte that lies beyond this instruction.
  EXPECT_EQ(c.oc_0[3] & 0xffffffu, 0x5a005fu);
  EXPECT_FALSE(c.clt_0[3]);
  EXPECT_EQ(m.level(3, 0), 0u);
  m.clocks(6);  // pushed at stage 5
  EXPECT_EQ(m.level(3, 0), 1u);
  EXPECT_EQ(m.top(3, 0).val, 0x5a);
  EXPECT_EQ(c.pc[6], 15u);  // 2 at stage 0 and the literal byte at stage 3
}

TEST(CoreClock, ComputePhaseChangesNoMember) {
  machine m;
  m.boot(2, 0x100);
  m.put(0x100, prog({ins(OP_LIT, stk(s(0), s(0)), 0x12345678),
                     ins(OP_MEM_16W, stk(s(0), s(1)), 0x300), ins(OP_JMP_8, 0, -10)}));
  m.clocks(60);
  auto snap = std::make_unique<core>(*m.c);
  m.c->ctrl_ring_clk(false);
  m.c->data_ring_clk(false);
  m.c->rbus_regs_clk(false);
  EXPECT_EQ(std::memcmp(snap->pc, m.c->pc, sizeof m.c->pc), 0);
  EXPECT_EQ(std::memcmp(snap->oc, m.c->oc, sizeof m.c->oc), 0);
  EXPECT_EQ(std::memcmp(snap->main_mem.mem, m.c->main_mem.mem, sizeof m.c->main_mem.mem), 0);
  for (int t = 0; t < 8; ++t)
    EXPECT_EQ(
        std::memcmp(snap->stacks[t].level, m.c->stacks[t].level, sizeof snap->stacks[t].level), 0);
  for (int s = 0; s < 8; ++s) EXPECT_EQ(snap->a[s].val, m.c->a[s].val);
  EXPECT_EQ(snap->armed, m.c->armed);
  EXPECT_EQ(snap->time_2, m.c->time_2);
}

TEST(CoreClock, TwoCoresStayIndependent) {
  auto load = [](machine& m, int32_t step) {
    m.boot(4, 0x200);
    // The jump ends at 0x208, so -5 leads to 0x203: the literal is loaded once, then the addition
    // repeats and raises the top of stack 0 by step.
    m.put(0x200, prog({ins(OP_LIT_BU, stk(s(0), s(0)), 0), ins(OP_ADD_8U, stk(P(0), s(0)), step),
                       ins(OP_JMP_8, 0, -5)}));
  };
  machine solo, x, y;
  load(solo, 3);
  load(x, 3);
  load(y, 5);
  for (int i = 0; i < 500; ++i) {
    if (i == 100) y.c->isr_i[4] = true;  // disturb only the second core
    solo.clocks(1);
    x.clocks(1);
    y.clocks(1);
  }
  // solo has the same program as x, so a difference would mean that stepping y leaked into x.
  for (int s = 0; s < 8; ++s) {
    EXPECT_EQ(x.c->pc[s], solo.c->pc[s]);
    EXPECT_EQ(x.c->a[s].val, solo.c->a[s].val);
  }
  EXPECT_EQ(x.top(4, 0).val, solo.top(4, 0).val);
  // Rules out that the two agree merely because neither ran the loop.
  EXPECT_GT(x.top(4, 0).val, 0);
  EXPECT_NE(y.top(4, 0).val, x.top(4, 0).val);
  EXPECT_EQ(y.level(4, 7), 1u);
  EXPECT_EQ(x.level(4, 7), 0u);
}

TEST(CoreCfg, ResetsAndZeroesEvenWhenAssemblyFails) {
  machine m;
  core& c = *m.c;
  m.clocks(50);
  m.push(3, 2, 77);
  c.uart_tx_fifo.psh(5);
  c.armed[4] = true;
  testing::internal::CaptureStdout();
  const bool failed = c.cfg("no_such_file_for_cfg_test.zsm", false);
  // Standard output stays redirected until this call; the captured text is dropped.
  testing::internal::GetCapturedStdout();
  EXPECT_TRUE(failed);
  EXPECT_EQ(c.time_2, 7u);
  EXPECT_EQ(c.id[0], 1);
  EXPECT_TRUE(c.armed.none());
  EXPECT_EQ(c.clt_pend.to_ulong(), 0xffu);
  EXPECT_EQ(m.level(3, 2), 0u);
  // Here cfg goes further than rst, which would have kept the 77 and the FIFO byte.
  EXPECT_EQ(c.stacks[3].mem[2][1].val, 0);
  EXPECT_TRUE(c.uart_tx_fifo.empty());
  EXPECT_EQ(c.uart_tx_fifo.mem[0], 0u);
}
