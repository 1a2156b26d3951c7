// Register bus: register reads and writes by threads, ERROR, the FIFOs, and the interrupt and
// clear machinery.
#include <gtest/gtest.h>

#include "core_rig.h"

using namespace rig;

namespace {

// Thread `t` writes `value` to register `reg` with REG_8W, then halts; returns the clock count
// after which the write has taken effect, counted from the thread's first instruction.
constexpr uint8_t AB = stk(s(0), s(1));

bytes_t write_reg(uint8_t reg, uint32_t value) {
  return prog({ins(OP_LIT, AB, value), ins(OP_REG_8W, AB, reg), ins(OP_HLT)});
}

bytes_t read_reg(uint8_t reg) { return prog({ins(OP_REG_8R, AB, reg), ins(OP_HLT)}); }

// The interrupt vector of thread t returns at once: IRT to the address on stack 7, popped.
void plain_handler(machine& m, uint32_t t) {
  m.put(IRQ_BASE + 4 * t,
        prog({ins(OP_LIT_BU, stk(s(1), s(1)), 0x77), ins(OP_IRT, stk(s(0), P(7)))}));
}

uint32_t vect(core& c) { return static_cast<uint32_t>(c.rbus_regs_rd(RBUS_VECT, false)); }

}  // namespace

TEST(RbusRegs, ReadsByAThread) {
  const struct {
    uint8_t reg;
    uint32_t expect;
  } cases[] = {
      {RBUS_VECT, 0x13040000},
      {RBUS_IO, 0xabc},
      {RBUS_ERROR, 0x10000},
      {RBUS_UART_TX, 0},
      {RBUS_UART_RX, 0x41},
      {RBUS_LCD, 0},
      {7, 0},
      {RBUS_TUNER, 0},
      {15, 0},
      {0x13, 0xabc},  // only the low four bits of the address count
  };
  for (const auto& k : cases) {
    machine m;
    m.boot(1, 0x100);
    m.put(0x100, read_reg(k.reg));
    ASSERT_TRUE(m.run_to(1, 0x100));
    m.c->io_rd_reg = 0xabc;
    m.c->error_reg = 0x10000;
    m.c->uart_rx_fifo.psh(0x41);
    m.c->tuner_wr_reg = 5;
    m.c->uart_tx_reg = 0x34;
    m.clocks(6);
    EXPECT_EQ(static_cast<uint32_t>(m.top(1, 0).val), k.expect) << int(k.reg);
  }
}

TEST(RbusRegs, TimeIsTheCounterAtStageTwo) {
  machine m;
  m.boot(1, 0x100);
  m.put(0x100, read_reg(RBUS_TIME));
  ASSERT_TRUE(m.run_to(1, 0x100));
  const uint32_t t0 = m.c->time_2;
  m.clocks(6);
  EXPECT_EQ(static_cast<uint32_t>(m.top(1, 0).val), t0 + 2);
  EXPECT_EQ(m.top(1, 0).val & 7, 1);
}

TEST(RbusRegs, RegWTakesTheLowFourAddressBitsFromB) {
  machine m;
  m.boot(0, 0x100);
  m.put(0x100, prog({ins(OP_LIT_BU, stk(s(1), s(1)), 0x12), ins(OP_LIT_BU, stk(s(0), s(0)), 3),
                     ins(OP_REG_W, stk(s(0), s(1))), ins(OP_HLT)}));
  m.c->error_reg = 0x10003;  // bits 0, 1 and 16
  m.clocks(100);
  EXPECT_EQ(m.c->error_reg, 0x10000u);
}

TEST(RbusRegs, StackErrorIsVisibleToTheNextSlotOnly) {
  machine m;
  m.boot(6, 0x100);
  m.put(0x100, prog({ins(OP_REG_8R, stk(s(0), P(1)), RBUS_ERROR), ins(OP_REG_8R, AB, RBUS_ERROR),
                     ins(OP_HLT)}));
  m.clocks(100);
  ASSERT_EQ(m.level(6, 0), 2u);
  EXPECT_EQ(m.c->stacks[6].mem[0][1].val, 0);
  EXPECT_EQ(m.c->stacks[6].mem[0][2].val, 1 << 6);
}

TEST(RbusRegs, WritesReachRegistersAndFifos) {
  const struct {
    uint8_t reg;
    uint32_t value;
  } writes[] = {{RBUS_IO, 0xdead},   {RBUS_UART_TX, 0x1234}, {RBUS_TUNER, 77},
                {RBUS_LCD, 0x12345}, {RBUS_TIME, 5},         {RBUS_UART_RX, 9}};
  for (const auto& k : writes) {
    machine m;
    m.boot(3, 0x100);
    m.put(0x100, write_reg(k.reg, k.value));
    ASSERT_TRUE(m.run_to(3, 0x106));
    m.clocks(1);
    EXPECT_EQ(m.c->io_wr_reg, 0u);
    m.clocks(1);  // stage 1 commits the write
    core& c = *m.c;
    switch (k.reg) {
      case RBUS_IO:
        EXPECT_EQ(c.io_wr_reg, 0xdeadu);
        EXPECT_EQ(c.rbus_regs_io(RBUS_IO), 0xdead);
        break;
      case RBUS_UART_TX:
        EXPECT_EQ(c.uart_tx_fifo.level(), 1u);
        EXPECT_EQ(c.uart_tx_fifo.top(), 0x34u);
        EXPECT_EQ(c.uart_tx_reg, 0x34u);
        EXPECT_EQ(c.rbus_regs_rd(RBUS_UART_TX, false), 0x34);
        EXPECT_EQ(c.rbus_regs_rd(RBUS_UART_TX, true), 0);
        EXPECT_EQ(c.rbus_regs_io(RBUS_UART_TX), 0x34);
        break;
      case RBUS_TUNER:
        EXPECT_EQ(c.tuner_wr_reg, 77u);
        EXPECT_EQ(c.rbus_regs_io(RBUS_TUNER), 77);
        break;
      case RBUS_LCD:
        EXPECT_EQ(c.lcd_fifo.top(), 0x12345u);
        EXPECT_EQ(c.lcd_wr_reg, 0x12345u);
        EXPECT_EQ(c.rbus_regs_rd(RBUS_LCD, false), 0x145);
        EXPECT_EQ(c.rbus_regs_io(RBUS_LCD), 0x12345);
        break;
      default:  // read-only registers ignore writes
        EXPECT_EQ(c.time_2 & 7, c.id[2]);
        EXPECT_TRUE(c.uart_rx_fifo.empty());
        EXPECT_EQ(c.uart_rx_reg, 0u);
        break;
    }
  }
}

TEST(RbusRegs, FifoStatusBits) {
  machine m;
  core& c = *m.c;
  EXPECT_EQ(static_cast<uint32_t>(c.rbus_regs_rd(RBUS_UART_RX, true)), 0x80000000u);
  EXPECT_EQ(c.uart_rx_fifo.rd_ptr, 0u);  // popping an empty queue changes nothing
  c.uart_rx_fifo.psh(0x41);
  c.uart_rx_fifo.psh(0x42);
  EXPECT_EQ(c.rbus_regs_rd(RBUS_UART_RX, false), 0x41);  // the view does not remove
  EXPECT_EQ(c.uart_rx_fifo.level(), 2u);
  EXPECT_EQ(c.rbus_regs_rd(RBUS_UART_RX, true), 0x41);
  EXPECT_EQ(c.rbus_regs_rd(RBUS_UART_RX, true), 0x42);
  c.uart_rx_fifo.wr(2, 0x55);
  EXPECT_EQ(static_cast<uint32_t>(c.rbus_regs_rd(RBUS_UART_RX, true)), 0x80000055u);  // stale
  EXPECT_EQ(c.uart_rx_fifo.rd_ptr, 2u);
  c.uart_tx_fifo.wr_ptr = FIFO_DEPTH;
  c.lcd_fifo.wr_ptr = FIFO_DEPTH;
  EXPECT_EQ(static_cast<uint32_t>(c.rbus_regs_rd(RBUS_UART_TX, true)), 0x80000000u);
  EXPECT_EQ(static_cast<uint32_t>(c.rbus_regs_rd(RBUS_LCD, true)), 0x80000000u);
}

TEST(RbusRegs, ReadInAnInterruptSlotStillPopsTheReceiveFifo) {
  machine m;
  m.boot(1, 0x100);
  m.put(0x100, prog({ins(OP_NOP), read_reg(RBUS_UART_RX)}));
  m.put(IRQ_BASE + 4, ins(OP_HLT));
  ASSERT_TRUE(m.run_to(1, 0x100));
  m.c->uart_rx_fifo.psh(0x41);
  m.c->isr_i[1] = true;  // the next slot, which would read UART_RX, becomes the interrupt
  m.clocks(100);
  EXPECT_TRUE(m.c->uart_rx_fifo.empty());
  EXPECT_EQ(m.level(1, 0), 0u);
  EXPECT_EQ(m.level(1, 7), 1u);
  EXPECT_EQ(m.top(1, 7).val, 0x101);
}

TEST(RbusRegs, VectArmAndDisarmInOneWriteDisarms) {
  machine m;
  m.boot(2, 0x100);
  m.put(0x100, write_reg(RBUS_VECT, 0x404));
  m.clocks(100);
  EXPECT_EQ(vect(*m.c), 0x13040000u);
  EXPECT_FALSE(m.c->armed[2]);
}

TEST(RbusRegs, VectRequestInterruptsAThread) {
  machine m;
  core& c = *m.c;
  m.boot(2, 0x100);
  m.put(0x100, write_reg(RBUS_VECT, 1u << 21));
  m.boot(5, 0x500);
  m.put(0x500, ins(OP_HLT));
  m.put(IRQ_BASE + 4 * 5, ins(OP_HLT));  // a handler that never returns keeps the address
  ASSERT_TRUE(m.run_to(2, 0x106));
  m.clocks(1);
  EXPECT_FALSE(c.insvc[5]);
  m.clocks(1);
  EXPECT_TRUE(c.insvc[5]);
  EXPECT_TRUE(c.irq_pend[5]);
  EXPECT_EQ(vect(c), 0x13040000u | (1u << 13));
  m.clocks(40);
  EXPECT_EQ(m.level(5, 7), 1u);
  EXPECT_EQ(m.top(5, 7).val, 0x500);
  EXPECT_EQ(c.pc_0[5], IRQ_BASE + 4 * 5);
  EXPECT_TRUE(c.insvc[5]);
}

TEST(RbusRegs, IrtEndsServiceAndResumes) {
  machine m;
  core& c = *m.c;
  m.boot(5, 0x500);
  m.put(0x500, ins(OP_HLT));
  plain_handler(m, 5);
  ASSERT_TRUE(m.run_to(5, 0x500));
  c.isr_i[5] = true;
  m.clocks(8 * 6);
  EXPECT_FALSE(c.insvc[5]);
  EXPECT_EQ(c.pc_0[5], 0x500u);
  EXPECT_EQ(m.level(5, 7), 0u);
  EXPECT_EQ(m.level(5, 1), 1u);
  EXPECT_EQ(m.top(5, 1).val, 0x77);
}

TEST(RbusRegs, SecondRequestInServiceIsLost) {
  machine m;
  core& c = *m.c;
  m.boot(5, 0x500);
  m.put(0x500, ins(OP_HLT));
  // A handler of several slots, so that a second request arrives while in service.
  m.put(IRQ_BASE + 4 * 5, ins(OP_JMP_16, 0, 0x700 - (IRQ_BASE + 4 * 5 + 3)));
  m.put(0x700, prog({ins(OP_LIT_BU, stk(s(1), s(1)), 0x77), ins(OP_NOP), ins(OP_NOP), ins(OP_NOP),
                     ins(OP_IRT, stk(s(0), P(7)))}));
  ASSERT_TRUE(m.run_to(5, 0x500));
  c.isr_i[5] = true;
  m.clocks(8 * 3);
  ASSERT_TRUE(c.insvc[5]);
  c.isr_i[5] = true;
  m.clocks(8 * 12);
  EXPECT_FALSE(c.insvc[5]);
  EXPECT_EQ(m.level(5, 1), 1u);
  c.isr_i[5] = true;  // after the return a request is taken again
  m.clocks(8 * 12);
  EXPECT_EQ(m.level(5, 1), 2u);
}

TEST(RbusRegs, ExternalRequestNeedsArming) {
  machine m;
  core& c = *m.c;
  m.boot(4, 0x400);
  m.put(0x400, ins(OP_HLT));
  plain_handler(m, 4);
  m.boot(1, 0x100);
  m.put(0x100, prog({ins(OP_JMP_8, 0, 0), ins(OP_JMP_8, 0, 0), ins(OP_JMP_8, 0, 0),
                     ins(OP_JMP_8, 0, 0), ins(OP_JMP_8, 0, 0), ins(OP_JMP_8, 0, 0)}));
  m.put(0x10c, write_reg(RBUS_VECT, 0x10));
  ASSERT_TRUE(m.run_to(4, 0x400));
  c.xsr_i[4] = true;
  m.clocks(1);
  EXPECT_FALSE(c.insvc[4]);
  EXPECT_FALSE(c.irq_pend[4]);
  EXPECT_TRUE(c.xsr_i.none());  // inputs last one clock
  m.clocks(8 * 12);
  ASSERT_TRUE(c.armed[4]);
  EXPECT_EQ(m.level(4, 1), 0u);
  c.xsr_i[4] = true;
  m.clocks(1);
  EXPECT_TRUE(c.insvc[4]);
  EXPECT_TRUE(c.irq_pend[4]);
  m.clocks(8 * 6);
  EXPECT_EQ(m.level(4, 1), 1u);
  EXPECT_FALSE(c.insvc[4]);
  EXPECT_TRUE(c.armed[4]);
}

TEST(RbusRegs, ServiceInputNeedsNoArming) {
  machine m;
  core& c = *m.c;
  m.boot(4, 0x400);
  m.put(0x400, ins(OP_HLT));
  plain_handler(m, 4);
  ASSERT_TRUE(m.run_to(4, 0x400));
  c.isr_i[4] = true;
  m.clocks(1);
  EXPECT_TRUE(c.insvc[4]);
  m.clocks(8 * 6);
  EXPECT_EQ(m.level(4, 1), 1u);
}

TEST(RbusRegs, ClearAllClearsEveryThreadInTurn) {
  machine m;
  core& c = *m.c;
  m.clocks(40);
  for (uint32_t t = 0; t < 8; ++t) {
    m.push(t, 3, 1);
    c.armed[t] = true;
  }
  c.cla_i = true;
  m.clocks(1);
  // The request beats the consumption by the thread that was at stage 2.
  EXPECT_EQ(c.clt_pend.to_ulong(), 0xffu);
  int cleared = 0;
  for (int n = 0; n < 16; ++n) {
    m.clocks(1);
    if (c.clt[0]) ++cleared;
  }
  EXPECT_EQ(cleared, 8);
  for (uint32_t t = 0; t < 8; ++t) {
    EXPECT_EQ(m.level(t, 3), 0u) << t;
    EXPECT_FALSE(c.armed[t]) << t;
    EXPECT_EQ(c.pc_0[t], 4 * t) << t;
  }
}

TEST(RbusRegs, VectClearRestartsAThread) {
  machine m;
  core& c = *m.c;
  m.boot(2, 0x100);
  m.put(0x100, prog({ins(OP_JMP_8, 0, 0), ins(OP_JMP_8, 0, 0), ins(OP_JMP_8, 0, 0)}));
  m.put(0x106, write_reg(RBUS_VECT, 1u << 27));
  m.boot(3, 0x300);
  m.put(0x300, prog({ins(OP_LIT_BU, stk(s(0), s(0)), 1), ins(OP_HLT)}));
  ASSERT_TRUE(m.run_to(3, 0x303));
  m.push(3, 0, 2);
  ASSERT_EQ(m.level(3, 0), 2u);
  m.clocks(8 * 12);
  EXPECT_EQ(m.level(3, 0), 1u);  // cleared, then its program pushed once more
  EXPECT_EQ(c.pc_0[3], 0x303u);
  EXPECT_FALSE(c.clt_pend[3]);
}

TEST(RbusRegs, ClearBeatsInterrupt) {
  machine m;
  core& c = *m.c;
  m.boot(4, 0x400);
  m.put(0x400, ins(OP_HLT));
  plain_handler(m, 4);
  ASSERT_TRUE(m.run_to(4, 0x400));
  c.isr_i[4] = true;
  c.cla_i = true;
  m.clocks(8 * 8);
  EXPECT_EQ(m.level(4, 7), 0u);
  EXPECT_EQ(m.level(4, 1), 0u);  // the handler never ran
  EXPECT_FALSE(c.insvc[4]);
  EXPECT_EQ(c.pc_0[4], 0x400u);
}

TEST(RbusRegs, InterruptWithStackSevenFullLosesTheReturnAddress) {
  machine m;
  core& c = *m.c;
  m.boot(4, 0x400);
  m.put(0x400, ins(OP_HLT));
  m.put(IRQ_BASE + 4 * 4, ins(OP_HLT));
  ASSERT_TRUE(m.run_to(4, 0x400));
  for (int i = 0; i < 32; ++i) m.push(4, 7, i);
  c.isr_i[4] = true;
  m.clocks(8 * 4);
  EXPECT_EQ(c.pc_0[4], IRQ_BASE + 4 * 4);  // the interrupt was taken
  EXPECT_EQ(m.level(4, 7), 32u);
  EXPECT_EQ(m.top(4, 7).val, 31);
  EXPECT_TRUE(c.stacks[4].psh_er[7]);
  EXPECT_EQ(c.error_reg, 1u << (8 + 4));
}

// A stack error of a thread's previous slot is recorded in the clock in which its next slot, here
// a write of all ones to ERROR, takes effect: the error must survive that write.
TEST(RbusRegs, StackErrorSurvivesAnErrorWriteOfTheSameClock) {
  machine m;
  m.boot(6, 0x100);
  m.put(0x100, prog({ins(OP_LIT, AB, -1), ins(OP_POP, 0x02),  // pops the empty stack 1
                     ins(OP_REG_8W, AB, RBUS_ERROR), ins(OP_HLT)}));
  m.c->error_reg = 0x10004;  // other errors, which the write clears
  m.clocks(100);
  EXPECT_EQ(m.c->error_reg, 1u << 6);
}

// Words a thread writes to UART_TX while the transmit FIFO holds 1023 and 1024 words: the first
// fits and fills it, the second is dropped; UART_TX reads the full bit only at 1024.
TEST(RbusRegs, UartTransmitFifoAtItsLast) {
  machine m;
  core& c = *m.c;
  for (uint32_t i = 0; i < FIFO_DEPTH - 1; ++i) c.uart_tx_fifo.psh(static_cast<int32_t>(i));
  m.boot(3, 0x100);
  m.put(0x100, prog({ins(OP_REG_8R, AB, RBUS_UART_TX), ins(OP_LIT_BU, AB, 0x41),
                     ins(OP_REG_8W, AB, RBUS_UART_TX), ins(OP_REG_8R, AB, RBUS_UART_TX),
                     ins(OP_LIT_BU, AB, 0x42), ins(OP_REG_8W, AB, RBUS_UART_TX), ins(OP_HLT)}));
  m.clocks(200);
  ASSERT_EQ(m.level(3, 0), 4u);
  EXPECT_EQ(static_cast<uint32_t>(c.stacks[3].mem[0][1].val), 0u);           // 1023 words: not full
  EXPECT_EQ(static_cast<uint32_t>(c.stacks[3].mem[0][3].val), 0x80000000u);  // 1024: full
  EXPECT_EQ(c.uart_tx_fifo.level(), FIFO_DEPTH);
  EXPECT_EQ(c.uart_tx_fifo.rd(FIFO_DEPTH - 1), 0x41u);
  EXPECT_EQ(c.uart_tx_fifo.rd(FIFO_DEPTH), 0u);  // the dropped word did not wrap onto word 0
}
