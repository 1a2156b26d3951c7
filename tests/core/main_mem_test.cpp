// Main memory storage: little-endian access with byte-wise wrap, and clearing.
#include "main_mem.h"

#include <gtest/gtest.h>

#include <memory>

TEST(MainMem, ReadAndWriteWrapByteByByte) {
  auto m = std::make_unique<main_mem>();
  m->z();
  // Four bytes starting two below the end: 0x11 and 0x22 fill the last two cells, and 0x33 and
  // 0x44 must continue at addresses 0 and 1.
  m->wr(MEM_DEPTH - 2, 4, 0x44332211);
  EXPECT_EQ(m->mem[MEM_DEPTH - 2], 0x11);
  EXPECT_EQ(m->mem[MEM_DEPTH - 1], 0x22);
  EXPECT_EQ(m->mem[0], 0x33);
  EXPECT_EQ(m->mem[1], 0x44);
  // Reads 0x22 from the last cell, then 0x33, 0x44 and the cleared mem[2], hence 0x00443322.
  EXPECT_EQ(m->rd(16383, 4), 0x443322u);
  EXPECT_EQ(m->rd(MEM_DEPTH - 2 + 16384, 4), 0x44332211u);  // addresses reduced
  // Only the low half 0xffff is stored; bytes 102 and 103 keep their zeros from z(), so the
  // four-byte read gives 0x0000ffff.
  m->wr(100, 2, 0xabcdffff);
  EXPECT_EQ(m->rd(100, 4), 0xffffu);  // two bytes only, never sign-extended
  EXPECT_EQ(m->rd(100, 0), 0u);
  EXPECT_EQ(m->rd(100, -1), 0u);
  m->wr(200, 8, 0x8877665544332211ull);
  EXPECT_EQ(m->rd(200, 8), 0x8877665544332211ull);
  EXPECT_EQ(m->rd(200, 3), 0x332211u);
}

TEST(MainMem, ZClearsBytesAndMetadataButNotCrc) {
  auto m = std::make_unique<main_mem>();
  m->mem[5] = 1;
  m->use_f[5] = m->lit_f[5] = true;
  m->bytes[5] = 2;
  const std::string name("a.zsm"), note("c");  // named strings: g++ 12 warns on literals here
  m->file[5] = name;
  m->line[5] = 9;
  m->eolc[5] = note;
  m->crc = 0x1234;
  m->z();
  EXPECT_EQ(m->rd(5, 1), 0u);
  EXPECT_FALSE(m->use_f[5] || m->lit_f[5]);
  EXPECT_EQ(m->bytes[5], 0);
  EXPECT_TRUE(m->file[5].empty() && m->eolc[5].empty());
  EXPECT_EQ(m->line[5], 0u);
  EXPECT_EQ(m->crc, 0x1234u);
}

// A copy of memory shares the assembler's notes with the original (a fork costs no copy of
// them), yet a write into either, or clearing either, never shows in the other.
TEST(MainMem, CopiesShareTheNotesUntilOneOfThemWrites) {
  const std::string name("a.zsm"), other("b.zsm"), note("c");
  auto a = std::make_unique<main_mem>();
  a->use_f[5] = a->lit_f[5] = true;
  a->bytes[5] = 2;
  a->file[5] = name;
  a->line[5] = 9;
  a->eolc[5] = note;
  auto b = std::make_unique<main_mem>(*a);
  const main_mem& cb = *b;
  EXPECT_TRUE(cb.file[5] == name && cb.eolc[5] == note && cb.line[5] == 9u && cb.bytes[5] == 2);
  EXPECT_TRUE(cb.file.shares_with(a->file) && cb.eolc.shares_with(a->eolc) &&
              cb.use_f.shares_with(a->use_f) && cb.bytes.shares_with(a->bytes));

  b->file[5] = other;
  b->use_f[6] = true;
  b->bytes[5] = 3;
  b->line[5] = 10;
  EXPECT_EQ(a->file[5], name);
  EXPECT_FALSE(a->use_f[6]);
  EXPECT_EQ(a->bytes[5], 2);
  EXPECT_EQ(a->line[5], 9u);
  EXPECT_TRUE(cb.eolc.shares_with(a->eolc) && cb.lit_f.shares_with(a->lit_f));  // not written

  a->eolc[5].clear();
  a->lit_f[5] = false;
  EXPECT_EQ(cb.eolc[5], note);
  EXPECT_TRUE(cb.lit_f[5]);

  auto c = std::make_unique<main_mem>(*b);
  c->z();
  EXPECT_EQ(b->file[5], other);
  EXPECT_TRUE(b->use_f[5] && b->use_f[6]);
  EXPECT_TRUE(c->file[5].empty() && !c->use_f[6]);
  // Assigning over a memory shares the other's notes again and leaves the other as it was.
  *c = *a;
  c->file[5] = other;
  EXPECT_EQ(a->file[5], name);
}

// A moved-from array reads as blank, and a filled one is never blank (a save state tells an
// array of zeros written by the assembler from none).
TEST(SharedArray, MovedFromIsBlankAndFilledIsNot) {
  const std::string x("x");
  shared_array<std::string, 4> a;
  EXPECT_TRUE(a.blank());
  a[1] = x;
  EXPECT_FALSE(a.blank());
  shared_array<std::string, 4> b = std::move(a);
  EXPECT_TRUE(a.blank() && a[1].empty());  // NOLINT(bugprone-use-after-move): the point here
  EXPECT_EQ(b[1], x);
  a = std::move(b);
  EXPECT_TRUE(b.blank() && b[1].empty());  // NOLINT(bugprone-use-after-move)
  EXPECT_EQ(a[1], x);
  shared_array<uint32_t, 4> z;
  z.fill(0);
  EXPECT_FALSE(z.blank());
  EXPECT_EQ(z[3], 0u);
  z.clear();
  EXPECT_TRUE(z.blank());
}
