// Data stacks: slot-0 addressing, protection, sticky errors and the view snapshot.
#include "stacks.h"

#include <gtest/gtest.h>

#include <memory>

namespace {

alu_t w(int32_t v, uint32_t f = 0) {
  alu_t r;
  r.val = v;
  r.flg = std::bitset<ALU_F_W>(f);
  return r;
}

// z zeroes the entries and their flags but leaves the levels alone, while rst drops the sticky
// errors, so a clean start takes both calls.
std::unique_ptr<stacks> fresh() {
  auto s = std::make_unique<stacks>();
  s->z();
  s->rst();
  return s;
}

}  // namespace

TEST(Stacks, EmptyStackReadsSlotZeroAndRefusesPop) {
  auto s = fresh();
  EXPECT_EQ(s->top(2).val, 0);
  // True means refused: the level stays at 0 instead of wrapping below it, and only this stack's
  // error bit is set.
  EXPECT_TRUE(s->pop(2));
  EXPECT_EQ(s->level[2], 0u);
  EXPECT_TRUE(s->pop_er[2]);
  EXPECT_EQ(s->pop_er.count(), 1u);
}

TEST(Stacks, FullCycleOfThirtyTwoEntries) {
  auto s = fresh();
  for (int i = 1; i <= 32; ++i) {
    EXPECT_FALSE(s->psh(5, w(i, i & 15)));
    EXPECT_EQ(s->level[5], static_cast<uint32_t>(i));
  }
  // The entry pushed at level n lands in slot n mod 32, so the 32nd goes to slot 0, the slot an
  // empty stack reads.
  EXPECT_EQ(s->mem[5][1].val, 1);
  EXPECT_EQ(s->mem[5][31].val, 31);
  EXPECT_EQ(s->mem[5][0].val, 32);
  EXPECT_EQ(s->top(5).val, 32);
  EXPECT_EQ(s->top(5).flg.to_ulong(), 0u);  // 32 & 15
  EXPECT_TRUE(s->psh(5, w(99)));            // full: refused
  EXPECT_EQ(s->level[5], 32u);
  EXPECT_EQ(s->mem[5][1].val, 1);
  EXPECT_TRUE(s->psh_er[5]);
  // The first pop takes the level from 32 to 31 and uncovers slot 31; the loop ends at level 1
  // with value 1 on top.
  for (int i = 31; i >= 1; --i) {
    EXPECT_FALSE(s->pop(5));
    EXPECT_EQ(s->top(5).val, i);
  }
  EXPECT_FALSE(s->pop(5));
  EXPECT_EQ(s->level[5], 0u);
  EXPECT_EQ(s->top(5).val, 32);  // slot 0 still holds the 32nd entry
  EXPECT_TRUE(s->psh_er[5]);     // sticky until the stack is cleared
}

TEST(Stacks, ClsRstZAndHistory) {
  auto s = fresh();
  s->psh(1, w(7, 3));
  s->psh(1, w(8));
  s->pop(4);
  // Takes the snapshot while stack 1 is filled, so the zeros after cls show that it clears the
  // history too.
  s->hist_upd();
  EXPECT_EQ(s->level_hist[1], 2u);
  EXPECT_EQ(s->top_hist[1].val, 8);
  s->cls(1);
  EXPECT_EQ(s->level[1], 0u);
  EXPECT_EQ(s->level_hist[1], 0u);
  EXPECT_EQ(s->top_hist[1].val, 0);
  EXPECT_EQ(s->mem[1][1].val, 7);  // entries stay
  EXPECT_TRUE(s->pop_er[4]);
  s->rst();
  EXPECT_TRUE(s->pop_er.none());
  s->psh(3, w(5, 15));
  s->z();
  EXPECT_EQ(s->level[3], 1u);  // z keeps levels
  EXPECT_EQ(s->mem[3][1].val, 0);
  EXPECT_TRUE(s->mem[3][1].flg.none());
}
