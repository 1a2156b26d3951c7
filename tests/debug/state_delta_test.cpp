// The snapshots' changes as bytes: a change holds exactly the blocks that differ (the first, the
// short last one), puts the state together byte for byte, and counts what it holds.
#include "state_delta.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <vector>

namespace {

uint8_t* raw(core_state& s) { return reinterpret_cast<uint8_t*>(&s); }

bool same(const core_state& a, const core_state& b) {
  return std::memcmp(&a, &b, sizeof(core_state)) == 0;
}

TEST(StateDelta, BlankCopiesAreZeroBytes) {
  // Memory that held other bytes before: a blank copy is zero throughout, padding included.
  for (int i = 0; i < 4; ++i) {
    auto dirty = std::make_unique<uint8_t[]>(sizeof(core_state));
    std::memset(dirty.get(), 0xa5, sizeof(core_state));
    dirty.reset();
    const auto s = blank_state();
    const std::vector<uint8_t> zero(sizeof(core_state), 0);
    ASSERT_EQ(std::memcmp(s.get(), zero.data(), sizeof(core_state)), 0);
  }
}

TEST(StateDelta, HoldsTheChangedBlocksAndPutsTheStateTogether) {
  const size_t last = state_delta::BLOCKS - 1;
  const size_t last_len = sizeof(core_state) - last * state_delta::BLOCK;
  ASSERT_GE(state_delta::BLOCKS, 4u);
  const auto before = blank_state();
  state_delta d;
  d.diff(*before, *before);
  EXPECT_EQ(d.whole, nullptr);
  EXPECT_TRUE(d.blocks.empty());
  EXPECT_TRUE(d.data.empty());
  EXPECT_EQ(d.bytes(), 0u);

  // A byte in the first block, the first byte of the third and the very last byte.
  const auto now = blank_state();
  copy_state(*now, *before);
  raw(*now)[5] = 1;
  raw(*now)[2 * state_delta::BLOCK] = 2;
  raw(*now)[sizeof(core_state) - 1] = 3;
  d.keep(*now);  // a whole copy first: the change after it must drop it
  d.diff(*before, *now);
  EXPECT_EQ(d.whole, nullptr);
  EXPECT_EQ(d.blocks, (std::vector<uint16_t>{0, 2, static_cast<uint16_t>(last)}));
  EXPECT_EQ(d.data.size(), 2 * state_delta::BLOCK + last_len);
  EXPECT_EQ(d.bytes(), d.blocks.capacity() * sizeof(uint16_t) + d.data.capacity());
  auto put = blank_state();
  copy_state(*put, *before);
  d.apply(*put);
  EXPECT_TRUE(same(*put, *now));

  // The same change again: nothing of the first one is left in it.
  d.diff(*before, *now);
  EXPECT_EQ(d.blocks.size(), 3u);
  EXPECT_EQ(d.data.size(), 2 * state_delta::BLOCK + last_len);

  // A whole copy replaces everything, whatever it is applied to, and holds nothing else.
  d.keep(*now);
  ASSERT_NE(d.whole, nullptr);
  EXPECT_TRUE(d.blocks.empty());
  EXPECT_TRUE(d.data.empty());
  EXPECT_EQ(d.bytes(), sizeof(core_state));
  auto other = blank_state();
  std::memset(raw(*other), 0x5a, sizeof(core_state));
  d.apply(*other);
  EXPECT_TRUE(same(*other, *now));
}

}  // namespace
