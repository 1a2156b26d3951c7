// Control ring: program-counter advance, jumps and their tests, calls, literals, interrupt and
// clear slots as the program counter sees them.
#include <gtest/gtest.h>

#include "core_rig.h"

using namespace rig;

namespace {

constexpr uint32_t T = 2;       // the thread under test
constexpr uint32_t AT = 0x200;  // where its instruction sits

struct jump_case {
  const char* what;
  bytes_t code;
  int32_t a;      // top of stack 0 (operand A)
  int32_t b;      // top of stack 1 (operand B)
  uint32_t next;  // program counter of the thread's next slot
};

// Runs one instruction of thread T at `at` with A on stack 0 and B on stack 1 and returns the
// program counter its next slot starts with.
uint32_t next_pc(machine& m, const bytes_t& code, int32_t a, int32_t b, uint32_t at = AT) {
  m.boot(T, at);
  m.put(at, code);
  EXPECT_TRUE(m.run_to(T, at));
  m.push(T, 0, a);
  m.push(T, 1, b);
  m.clocks(8);
  EXPECT_EQ(m.c->id[0], T);
  return m.c->pc_0[T];
}

}  // namespace

TEST(CtrlRing, NextProgramCounter) {
  const uint8_t ab = stk(s(0), s(1));
  const jump_case cases[] = {
      {"nop advances one byte", ins(OP_NOP), 0, 0, AT + 1},
      {"halt stays", ins(OP_HLT), 0, 0, AT},
      {"undefined byte takes two", {0x02, 0x00}, 0, 0, AT + 2},
      {"pop is two bytes", ins(OP_POP, 0x00), 0, 0, AT + 2},
      {"jmp_8 -2 loops on itself", ins(OP_JMP_8, 0, -2), 0, 0, AT},
      {"jmp_8 forward", ins(OP_JMP_8, 0, 5), 0, 0, AT + 7},
      {"jmp_16 back", ins(OP_JMP_16, 0, -0x100), 0, 0, AT + 3 - 0x100},
      {"jmp_24 forward", ins(OP_JMP_24, 0, 0x1000), 0, 0, AT + 4 + 0x1000},
      {"lit skips its word", ins(OP_LIT, ab, 0x11223344), 0, 0, AT + 6},
      {"lit_hs", ins(OP_LIT_HS, ab, 0x1234), 0, 0, AT + 4},
      {"lit_bu", ins(OP_LIT_BU, ab, 0x12), 0, 0, AT + 3},
      {"8-bit immediate op", ins(OP_ADD_8U, ab, 1), 0, 0, AT + 3},
      {"16-bit immediate op", ins(OP_AND_16, ab, 1), 0, 0, AT + 4},
      {"jmp_z taken", ins(OP_JMP_Z, ab), 0, 0x20, AT + 2 + 0x20},
      {"jmp_z not taken", ins(OP_JMP_Z, ab), 1, 0x20, AT + 2},
      {"jmp_lz negative", ins(OP_JMP_LZ, ab), -1, -2, AT},
      {"jmp_nlz zero", ins(OP_JMP_NLZ, ab), 0, 6, AT + 8},
      {"jmp by B", ins(OP_JMP, ab), 7, -2, AT},
      {"gto wraps at 14 bits", ins(OP_GTO, ab), 0, 16389, 5},
      {"gsb absolute", ins(OP_GSB, ab), 0, 0x300, 0x300},
      {"irt absolute", ins(OP_IRT, ab), 0, 0x345, 0x345},
      {"jsb relative", ins(OP_JSB, ab), 0, 0x10, AT + 0x12},
      {"jsb_8 relative", ins(OP_JSB_8, ab, 4), 0, 0, AT + 7},
      {"jsb_16 backwards", ins(OP_JSB_16, ab, -0x104), 0, 0, AT - 0x100},
      {"8z taken", ins(OP_JMP_8Z, ab, 0x10), 0, 9, AT + 0x13},
      {"8z not taken", ins(OP_JMP_8Z, ab, 0x10), 1, 9, AT + 3},
      {"8nz", ins(OP_JMP_8NZ, ab, 0x10), 1, 9, AT + 0x13},
      {"8o odd", ins(OP_JMP_8O, ab, 0x10), 3, 0, AT + 0x13},
      {"8o even", ins(OP_JMP_8O, ab, 0x10), 2, 0, AT + 3},
      {"8no even", ins(OP_JMP_8NO, ab, 0x10), 2, 0, AT + 0x13},
      {"8e", ins(OP_JMP_8E, ab, 0x10), 4, 4, AT + 0x13},
      {"8ne equal", ins(OP_JMP_8NE, ab, 0x10), 4, 4, AT + 3},
      {"8ls -1 < 0 signed", ins(OP_JMP_8LS, ab, 0x10), -1, 0, AT + 0x13},
      {"8lu -1 not < 0 unsigned", ins(OP_JMP_8LU, ab, 0x10), -1, 0, AT + 3},
      {"8nls", ins(OP_JMP_8NLS, ab, -3), 5, 5, AT},
      {"8nlu", ins(OP_JMP_8NLU, ab, 0x10), -1, 0, AT + 0x13},
      {"8nlu equal is not less", ins(OP_JMP_8NLU, ab, 0x10), -7, -7, AT + 0x13},
      {"16nlu equal is not less", ins(OP_JMP_16NLU, ab, 0x400), 5, 5, AT + 0x404},
      {"8lu equal falls through", ins(OP_JMP_8LU, ab, 0x10), 5, 5, AT + 3},
      {"16ne equal falls through", ins(OP_JMP_16NE, ab, 0x400), 4, 4, AT + 4},
      {"16lu", ins(OP_JMP_16LU, ab, 0x400), 1, 2, AT + 0x404},
      {"16nlz", ins(OP_JMP_16NLZ, ab, -0x204), 0, 0, 0},
  };
  for (const auto& k : cases) {
    machine m;
    EXPECT_EQ(next_pc(m, k.code, k.a, k.b), k.next) << k.what;
  }
}

TEST(CtrlRing, RelativeTargetsWrapAroundMemory) {
  machine m;
  // A call placed 4 bytes below the top of memory with offset +4 lands at 4.
  EXPECT_EQ(next_pc(m, ins(OP_JSB_16, stk(s(0), s(1)), 4), 0, 0, 16380), 4u);
}

TEST(CtrlRing, HaltKeepsTheSameSnapshotEveryCycle) {
  machine m;
  m.boot(T, AT);
  m.put(AT, ins(OP_HLT));
  ASSERT_TRUE(m.run_to(T, AT));
  for (int i = 0; i < 4; ++i) {
    m.c->cycle();
    EXPECT_EQ(m.c->pc_0[T], AT);
  }
}

TEST(CtrlRing, CallsPushTheAddressAfterTheInstruction) {
  const uint8_t ab = stk(s(3), s(1));
  const struct {
    bytes_t code;
    uint32_t ret;
  } cases[] = {{ins(OP_JSB_8, ab, 0x20), AT + 3},
               {ins(OP_JSB_16, ab, 0x20), AT + 4},
               {ins(OP_GSB, ab), AT + 2},
               {ins(OP_PCR, ab), AT + 2}};
  for (const auto& k : cases) {
    machine m;
    next_pc(m, k.code, 0, 0x300, AT);
    EXPECT_EQ(m.level(T, 3), 1u);
    EXPECT_EQ(m.top(T, 3).val, static_cast<int32_t>(k.ret));
    EXPECT_TRUE(m.top(T, 3).flg.none());
  }
}

TEST(CtrlRing, InterruptSlotStaysThenTakesTheVector) {
  machine m;
  core& c = *m.c;
  m.boot(T, AT);
  m.put(AT, ins(OP_JMP_8, 0, 0x40));  // a jump that the interrupt slot must not take
  ASSERT_TRUE(m.run_to(T, AT));
  c.isr_i[T] = true;
  // Sampled as the thread passes stage 2 two clocks later, its next slot is the interrupt.
  m.clocks(8);
  ASSERT_EQ(c.id[0], T);
  ASSERT_TRUE(c.irq[0]);
  const uint32_t at = c.pc[0];  // the instruction it was about to run
  m.clocks(1);
  EXPECT_EQ(c.pc[1], at);
  m.clocks(2);
  EXPECT_EQ(c.pc[3], IRQ_BASE + 4 * T);
  EXPECT_EQ(c.pcr_3, at);
  m.clocks(1);
  EXPECT_EQ(c.pc[4], IRQ_BASE + 4 * T);  // no jump at stage 3
}

TEST(CtrlRing, ClearSlotSuppressesVectorAndJumps) {
  machine m;
  core& c = *m.c;
  m.boot(T, AT);
  m.put(AT, ins(OP_JMP_8, 0, 0x40));
  ASSERT_TRUE(m.run_to(T, AT));
  c.isr_i[T] = true;
  c.cla_i = true;
  m.clocks(8);
  ASSERT_EQ(c.id[0], T);
  ASSERT_TRUE(c.clt[0]);
  ASSERT_TRUE(c.irq[0]);  // both sampled in the same pass
  m.clocks(4);
  EXPECT_EQ(c.pc[4], 4 * T);
}
