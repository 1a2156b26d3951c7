// Data ring: operands, pops and pushes with their errors, results of the stage-3 functions
// through the pipeline, memory and literal access.
#include <gtest/gtest.h>

#include "core_rig.h"

using namespace rig;

namespace {

// The error tests shift by this number: a failed pop of thread 5 sets bit 5 of error_reg, a failed
// push bit 13 and an undefined opcode bit 21.
constexpr uint32_t T = 5;
constexpr uint32_t AT = 0x300;

// Thread T at its instruction, stage 0, with the given program placed at AT.
void start(machine& m, const bytes_t& code) {
  m.boot(T, AT);
  m.put(AT, code);
  // A failed ASSERT returns from this helper only, and the calling test carries on. The macro also
  // requires the helper to return void.
  ASSERT_TRUE(m.run_to(T, AT));
}

}  // namespace

// Each case puts A on stack 0 and B on stack 1 while the thread is at stage 0, then lets one
// instruction run and reads value and flags back from stack 0. Flags count as part of the result:
// 5 + 0xFFFFFFFF and 5 + (-1) both leave 4, but the unsigned sum exceeds 32 bits and carries
// 0b0110, while the signed one carries none.
TEST(DataRing, StageThreeResultsAreReadFromTheStack) {
  struct alu_case {
    const char* what;
    bytes_t code;
    int32_t a, b;    // tops of stacks 0 and 1 before the slot
    uint32_t b_flg;  // flags of the word on stack 1
    int32_t val;     // pushed onto stack 0
    uint32_t flg;
  };
  const uint8_t ab = stk(s(0), s(1));
  // Some rows worked out: mul_xs gives -2 * 0x40000000 = -2^31, whose upper word is -1; shl_8s
  // reads 0xfc as -4 and shifts -64 right to -4; sbr_us computes 0 - (-1) = 1.
  const alu_case cases[] = {
      {"add_8u sees 0xFFFFFFFF", ins(OP_ADD_8U, ab, 0xff), 0, 5, 0, 4, 0b0110},
      {"add_8s sees -1", ins(OP_ADD_8S, ab, 0xff), 0, 5, 0, 4, 0},
      {"sbr_8s immediate minus B", ins(OP_SBR_8S, ab, 1), 0, 5, 0, -4, 0b1001 | 0b0110},
      {"sub_16u B minus immediate", ins(OP_SUB_16U, ab, 0x10), 0, 0x30, 0, 0x20, 0},
      {"add stack form", ins(OP_ADD_S, ab), 7, -9, 0, -2, 0b1111},
      {"sbr_us is unsigned B minus signed A", ins(OP_SBR_US, ab), -1, 0, 0, 1, 0},
      {"mul_xs upper word", ins(OP_MUL_XS, ab), -2, 0x40000000, 0, -1, 0b1111},
      {"mul_8u", ins(OP_MUL_8U, ab, 3), 0, 7, 0, 21, 0},
      {"shl_8s right", ins(OP_SHL_8S, ab, 0xfc), 0, -64, 0, -4, 0},
      {"shl_u by B", ins(OP_SHL_U, ab), 3, 4, 0, 48, 0},
      {"rol_8 by -1", ins(OP_ROL_8, ab, 0xff), 0, 1, 0, INT32_MIN, 0},
      {"pow_8 exponent sign-extended", ins(OP_POW_8, ab, 0xff), 0, 0, 0, INT32_MIN, 0},
      {"pow of B", ins(OP_POW, ab), 0, 4, 0, 16, 0},
      {"and keeps B's flags", ins(OP_AND, ab), 6, 3, 0b0101, 2, 0b0101},
      {"and_8 takes the immediate's clear flags", ins(OP_AND_8, ab, 3), 0, 6, 0b0101, 2, 0},
      {"xor_16", ins(OP_XOR_16, ab, 0xffff), 0, 5, 0, -6, 0},
      {"cpy passes B with flags", ins(OP_CPY, ab), 1, 9, 0b1000, 9, 0b1000},
      {"lim clamps a negative wide result", ins(OP_LIM, ab), 0, -1, 0b1111, 0, 0b1111},
      {"sat clamps an unsigned overflow", ins(OP_SAT, ab), 0, 0, 0b0110, INT32_MAX, 0b0110},
      {"not", ins(OP_NOT, ab), 0, 0, 0, -1, 0},
      {"lzc", ins(OP_LZC, ab), 0, 1, 0, 31, 0},
      {"sgn of 0", ins(OP_SGN, ab), 0, 0, 0, 1, 0},
  };
  for (const auto& k : cases) {
    machine m;
    m.boot(T, AT);
    m.put(AT, k.code);
    ASSERT_TRUE(m.run_to(T, AT));
    m.push(T, 0, k.a);
    m.push(T, 1, k.b, k.b_flg);
    // The result is pushed at stage 5, so six clocks from stage 0 are the fewest that show it.
    m.clocks(6);
    // The stack byte has no pop bits, so operand A stays and the result lies on top of it.
    EXPECT_EQ(m.level(T, 0), 2u) << k.what;
    EXPECT_EQ(m.top(T, 0).val, k.val) << k.what;
    EXPECT_EQ(m.top(T, 0).flg.to_ulong(), k.flg) << k.what;
  }
}

// Stack 0 holds 1 and 4 with 4 on top, and stack 1 holds 3. Adding across the stacks gives 7;
// adding stack 0 to itself gives 8, with one pop and one push leaving its level at 2. The
// undefined opcode pops both stacks and pushes nothing, which uncovers the 1.
TEST(DataRing, PopBitsAndResultPlacement) {
  // pa replaces the top of stack A; pa and pb on one stack pop it once; cpy onto itself keeps it.
  const struct {
    const char* what;
    bytes_t code;
    uint32_t level0, level1;
    int32_t top0;
  } cases[] = {
      {"no pops adds on top", ins(OP_ADD_U, stk(s(0), s(1))), 3, 1, 7},
      {"pa replaces", ins(OP_ADD_U, stk(P(0), s(1))), 2, 1, 7},
      {"pa and pb", ins(OP_ADD_U, stk(P(0), P(1))), 2, 0, 7},
      {"same stack popped once", ins(OP_ADD_U, stk(P(0), P(0))), 2, 1, 8},
      {"cpy onto itself", ins(OP_CPY, stk(P(0), s(0))), 2, 1, 4},
      {"pop mask", ins(OP_POP, 0x03), 1, 0, 1},
      {"cls mask", ins(OP_CLS, 0x01), 0, 1, 0},
      {"undefined pops by its fields", {0x07, stk(P(0), P(1))}, 1, 0, 1},
  };
  for (const auto& k : cases) {
    machine m;
    start(m, k.code);
    m.push(T, 0, 1);
    m.push(T, 0, 4);
    m.push(T, 1, 3);
    m.clocks(6);
    EXPECT_EQ(m.level(T, 0), k.level0) << k.what;
    EXPECT_EQ(m.level(T, 1), k.level1) << k.what;
    EXPECT_EQ(m.top(T, 0).val, k.top0) << k.what;
    EXPECT_TRUE(m.c->stacks[T].pop_er.none()) << k.what;
  }
}

// Mask 0x09 selects stacks 0 and 3. Read as a stack byte, the same value would ask for a pop of
// stack 1, so the second loop, run after the pop stage has passed, also shows that the mask is not
// taken for pop fields.
TEST(DataRing, ClsClearsAtStageZeroAndPopsNothing) {
  machine m;
  start(m, ins(OP_CLS, 0x09));
  for (int k = 0; k < 8; ++k) m.push(T, k, k);
  m.clocks(1);
  for (int k = 0; k < 8; ++k) EXPECT_EQ(m.level(T, k), (k == 0 || k == 3) ? 0u : 1u) << k;
  m.clocks(7);
  for (int k = 1; k < 8; ++k) EXPECT_EQ(m.level(T, k), k == 3 ? 0u : 1u) << k;
}

TEST(DataRing, PopErrorReachesErrorOneSlotLater) {
  machine m;
  core& c = *m.c;
  // pb names the empty stack 2: the pop fails, B was its stale slot 0, and the sum still lands.
  start(m, prog({ins(OP_ADD_U, stk(s(0), P(2))), ins(OP_HLT)}));
  m.push(T, 0, 10);
  // An empty stack still reads entry 0, so a marker there makes the stale operand visible: 10 +
  // 100 = 110.
  c.stacks[T].mem[2][0].val = 100;
  m.clocks(2);
  // The two indices match by coincidence: c.pop_er goes by pipeline stage, the stack set's own
  // pop_er by stack number.
  EXPECT_TRUE(c.pop_er[2]);
  EXPECT_TRUE(c.stacks[T].pop_er[2]);
  m.clocks(4);
  EXPECT_EQ(m.top(T, 0).val, 110);
  // Nine clocks have passed since the instruction was at stage 0, so the thread is at stage 1 of
  // its next slot. The HLT there adds no error of its own, and the tenth clock records the old
  // one.
  m.clocks(3);  // the next slot at stage 0 ... then its stage 1 records the error
  EXPECT_EQ(c.error_reg, 0u);
  m.clocks(1);
  EXPECT_EQ(c.error_reg, 1u << T);
}

TEST(DataRing, PushErrorReachesErrorOneSlotLater) {
  machine m;
  core& c = *m.c;
  start(m, prog({ins(OP_LIT_BU, stk(s(0), s(0)), 0x33), ins(OP_HLT)}));
  // Fills the stack to its depth of 32 with the values 1 to 32. The first lies in entry 1, and
  // that is where a 33rd push would wrap to.
  for (int i = 0; i < 32; ++i) m.push(T, 0, i + 1);
  m.clocks(6);
  EXPECT_TRUE(c.psh_er[6]);
  EXPECT_EQ(m.level(T, 0), 32u);
  EXPECT_EQ(m.top(T, 0).val, 32);
  // The refused push must leave the oldest entry intact as well as the level and the top.
  EXPECT_EQ(c.stacks[T].mem[0][1].val, 1);
  m.clocks(3);
  EXPECT_EQ(c.error_reg, 0u);
  m.clocks(1);
  EXPECT_EQ(c.error_reg, 1u << (T + 8));
}

TEST(DataRing, UndefinedOpcodeSetsItsErrorAtStageOne) {
  machine m;
  start(m, prog({{0xff, 0x00}, ins(OP_HLT)}));
  m.clocks(1);
  EXPECT_EQ(m.c->error_reg, 0u);
  // Unlike the stack errors, this one is recorded in the slot of the instruction itself, on the
  // second clock.
  m.clocks(1);
  EXPECT_EQ(m.c->error_reg, 1u << (T + 16));
}

// Memory is little-endian: 0x88772211 puts 0x11 at 0x1000 and 0x88 at 0x1003. Addresses are taken
// modulo 16 KiB, so 0x1002 + 0xffff = 0x11001 becomes 0x1001 and reads 0x22. PC-relative offsets
// count from the end of the instruction: AT + 3 + (0x40 - 3) is AT + 0x40.
TEST(DataRing, MemoryReadsAndLiterals) {
  const uint8_t ab = stk(s(0), s(1));
  const struct {
    const char* what;
    bytes_t code;
    int32_t b;
    int32_t val;
  } cases[] = {
      {"word at B", ins(OP_MEM_R, ab), 0x1000, static_cast<int32_t>(0x88772211)},
      {"signed half", ins(OP_MEM_RHS, ab), 0x1002, static_cast<int32_t>(0xffff8877)},
      {"unsigned half", ins(OP_MEM_RHU, ab), 0x1002, 0x8877},
      {"signed byte", ins(OP_MEM_RBS, ab), 0x1003, -120},
      {"unsigned byte", ins(OP_MEM_RBU, ab), 0x1003, 0x88},
      {"8-bit offset is unsigned", ins(OP_MEM_8RBU, ab, 0xff), 0x1000 - 0xff + 1, 0x22},
      {"16-bit offset wraps", ins(OP_MEM_16RBU, ab, 0xffff), 0x1001 + 1, 0x22},
      {"address wraps at 16 KiB", ins(OP_MEM_RBU, ab), 0x1000 + 16384, 0x11},
      {"pc-relative 8", ins(OP_MEM_I8RBU, ab, 0x40 - 3), 0, 0x5a},
      {"pc-relative 16", ins(OP_MEM_I16R, ab, 0x1000 - (AT + 4)), 0,
       static_cast<int32_t>(0x88772211)},
      {"pc-relative -1 reads own last byte", ins(OP_MEM_I8RBU, ab, 0xff), 0, 0xff},
      {"lit", ins(OP_LIT, ab, 0x89abcdef), 0, static_cast<int32_t>(0x89abcdef)},
      {"lit_hs", ins(OP_LIT_HS, ab, 0x8000), 0, -32768},
      {"lit_hu", ins(OP_LIT_HU, ab, 0x8000), 0, 32768},
      {"lit_bs", ins(OP_LIT_BS, ab, 0x80), 0, -128},
      {"lit_bu", ins(OP_LIT_BU, ab, 0x80), 0, 128},
  };
  for (const auto& k : cases) {
    machine m;
    m.c->main_mem.wr(0x1000, 4, 0x88772211);
    m.c->main_mem.wr(AT + 0x40, 1, 0x5a);
    start(m, k.code);
    m.push(T, 1, k.b);
    m.clocks(6);
    EXPECT_EQ(m.level(T, 0), 1u) << k.what;
    EXPECT_EQ(m.top(T, 0).val, k.val) << k.what;
    EXPECT_TRUE(m.top(T, 0).flg.none()) << k.what;
  }
}

// The eight-byte window starts two bytes below the target, so the value written begins at bit 16
// of expect. The zeros above it check that a half or byte store leaves the following bytes alone.
TEST(DataRing, MemoryWrites) {
  const uint8_t ab = stk(s(0), s(1));
  const struct {
    const char* what;
    bytes_t code;
    int32_t b;
    uint32_t addr;
    uint64_t expect;  // eight bytes from addr - 2
  } cases[] = {
      {"word", ins(OP_MEM_W, ab), 0x1002, 0x1002, 0x0000'a1b2c3d4'0000},
      {"half", ins(OP_MEM_WH, ab), 0x1002, 0x1002, 0x0000'0000c3d4'0000},
      {"byte", ins(OP_MEM_WB, ab), 0x1002, 0x1002, 0x0000'000000d4'0000},
      {"8-bit offset", ins(OP_MEM_8WB, ab, 0x80), 0x1002 - 0x80, 0x1002, 0x0000'000000d4'0000},
      {"16-bit offset", ins(OP_MEM_16WH, ab, 0x10), 0x0ff2, 0x1002, 0x0000'0000c3d4'0000},
      {"pc-relative 8", ins(OP_MEM_I8W, ab, -3), 0, AT - 2 + 2, 0x0000'a1b2c3d4'0000},
      {"pc-relative 16", ins(OP_MEM_I16WB, ab, 0x1002 - (AT + 4)), 0, 0x1002, 0xd4'0000},
      {"word wraps at the top", ins(OP_MEM_W, ab), 16382, 16382, 0x0000'a1b2c3d4'0000},
  };
  for (const auto& k : cases) {
    machine m;
    start(m, k.code);
    m.push(T, 0, static_cast<int32_t>(0xa1b2c3d4));
    m.push(T, 1, k.b);
    // Taken after start, because the 8-bit pc-relative case writes to AT + 3 - 3 = AT, over its
    // own instruction, which must already be in memory.
    const uint64_t before = m.c->main_mem.rd(k.addr - 2, 8);
    // The store happens at stage 3: three clocks must leave memory as it was, and the fourth
    // changes it.
    m.clocks(3);
    EXPECT_EQ(m.c->main_mem.rd(k.addr - 2, 8), before) << k.what;
    m.clocks(1);
    // Drops the two bytes below the target address from the comparison and keeps the six from the
    // target upwards.
    const uint64_t mask = 0xffff'ffffffff'0000;
    EXPECT_EQ(m.c->main_mem.rd(k.addr - 2, 8) & mask, k.expect & mask) << k.what;
    EXPECT_EQ(m.level(T, 0), 1u) << k.what;
  }
}

TEST(DataRing, WriteAndReadInTheSameClockSeeTheOldByte) {
  machine m;
  m.c->main_mem.wr(0x600, 1, 0x11);
  // Threads 2 and 3 run in lockstep, thread 2 one stage ahead: its read at stage 4 meets thread
  // 3's write at stage 3 in the same clock.
  m.boot(2, 0x400);
  m.boot(3, 0x500);
  // The leading literal goes to stack 2 just to use up a slot, so that the first read runs in the
  // same round as thread 3's write. Stack 1 is empty and its entry 0 supplies a zero base, leaving
  // 0x600 as the address.
  m.put(0x400, prog({ins(OP_LIT_BU, stk(s(2), s(2)), 0), ins(OP_MEM_16RBU, stk(s(0), s(1)), 0x600),
                     ins(OP_MEM_16RBU, stk(s(0), s(1)), 0x600), ins(OP_HLT)}));
  m.put(0x500, prog({ins(OP_LIT_BU, stk(s(0), s(0)), 0x22),
                     ins(OP_MEM_16WB, stk(s(0), s(1)), 0x600), ins(OP_HLT)}));
  m.clocks(100);
  EXPECT_EQ(m.c->main_mem.rd(0x600, 1), 0x22u);
  ASSERT_EQ(m.level(2, 0), 2u);
  // The first read meets the write and gets the old 0x11; the second comes eight clocks later and
  // gets 0x22.
  EXPECT_EQ(m.c->stacks[2].mem[0][1].val, 0x11);
  EXPECT_EQ(m.c->stacks[2].mem[0][2].val, 0x22);
}

TEST(DataRing, HistoryIsTheStateAfterTheLastSlot) {
  machine m;
  start(m, prog({ins(OP_LIT_BU, stk(s(4), s(4)), 9), ins(OP_HLT)}));
  m.clocks(7);
  // The literal was pushed at stage 5 and is already on the live stack, but the history still
  // shows the previous slot until the eighth clock.
  EXPECT_EQ(m.c->stacks[T].level_hist[4], 0u);
  m.clocks(1);
  EXPECT_EQ(m.c->stacks[T].level_hist[4], 1u);
  EXPECT_EQ(m.c->stacks[T].top_hist[4].val, 9);
}

// The first flag stands for a clear slot, the second for an interrupt slot, and the last argument
// is the instruction word with the opcode in its lowest byte. These functions need no machine.
// Where both flags are set, the clear slot wins.
TEST(DataRing, Decoders) {
  // op_pop: nothing for words whose byte 1 is no stack byte, the mask for POP, fields otherwise.
  const uint32_t all = 0xff00;
  EXPECT_EQ(core::op_pop(false, false, OP_NOP | all).to_ulong(), 0u);
  EXPECT_EQ(core::op_pop(false, false, OP_HLT | all).to_ulong(), 0u);
  EXPECT_EQ(core::op_pop(false, false, OP_JMP_8 | all).to_ulong(), 0u);
  EXPECT_EQ(core::op_pop(false, false, OP_JMP_24 | all).to_ulong(), 0u);
  EXPECT_EQ(core::op_pop(false, false, OP_CLS | all).to_ulong(), 0u);
  EXPECT_EQ(core::op_pop(false, false, OP_POP | 0x8100).to_ulong(), 0x81u);
  // Each pop field becomes one bit: stacks 2 and 6 give 0x04 | 0x40 = 0x44. In the next line the
  // second field lacks its pop bit, so stack 1 alone remains.
  EXPECT_EQ(core::op_pop(false, false, OP_ADD_U | stk(P(2), P(6)) << 8).to_ulong(), 0x44u);
  EXPECT_EQ(core::op_pop(false, false, 0x3b | stk(P(1), s(6)) << 8).to_ulong(), 0x02u);
  EXPECT_EQ(core::op_pop(true, false, OP_POP | all).to_ulong(), 0u);
  EXPECT_EQ(core::op_pop(false, true, OP_POP | all).to_ulong(), 0u);
  // op_cls: everything in a clear slot, the mask for CLS, nothing in an interrupt slot.
  EXPECT_EQ(core::op_cls(true, true, OP_NOP).to_ulong(), 0xffu);
  EXPECT_EQ(core::op_cls(false, false, OP_CLS | 0x0900).to_ulong(), 0x09u);
  EXPECT_EQ(core::op_cls(false, true, OP_CLS | 0x0900).to_ulong(), 0u);
  EXPECT_EQ(core::op_cls(false, false, OP_POP | 0x0900).to_ulong(), 0u);
  // op_psh: stack 7 in an interrupt slot, stack A of a result, never in a clear slot.
  EXPECT_EQ(core::op_psh(false, true, OP_NOP).to_ulong(), 0x80u);
  EXPECT_EQ(core::op_psh(true, true, OP_ADD_U).to_ulong(), 0u);
  // Goes through all 256 opcodes, undefined ones included. With A on stack 3 and B on stack 1, a
  // push may set bit 3 and no other. The total pins how many opcodes push, so a new or changed
  // opcode that alters it must update the 128.
  int pushing = 0;
  for (uint32_t op = 0; op < 256; ++op) {
    const auto p = core::op_psh(false, false, op | stk(s(3), s(1)) << 8);
    EXPECT_TRUE(p.none() || p.to_ulong() == 0x08u);
    pushing += p.any() ? 1 : 0;
  }
  EXPECT_EQ(pushing, 128);
}
