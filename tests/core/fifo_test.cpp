// FIFOs: capacity, stale reads, dropped overflow and pointer wrap.
#include "fifo.h"

#include <gtest/gtest.h>

TEST(Fifo, HoldsExactly1024Words) {
  fifo f;
  f.cfg();
  // The 1025th push, i = 1024, finds the queue full, so neither the stored words nor the level may
  // change.
  for (int i = 0; i < 1025; ++i) f.psh(i);
  EXPECT_EQ(f.level(), 1024u);
  EXPECT_TRUE(f.full());
  EXPECT_EQ(f.mem[0], 0u);  // the 1025th push was dropped, not wrapped onto word 0
  for (int i = 0; i < 1024; ++i) EXPECT_EQ(f.pop(), i);
  EXPECT_TRUE(f.empty());
}

TEST(Fifo, PopOfEmptyQueueReturnsTheStaleWord) {
  fifo f;
  f.cfg();
  f.psh(0x41);
  EXPECT_EQ(f.pop(), 0x41);
  f.wr(1, 0x99);
  // The queue is empty with rd_ptr at 1, so this pop returns whatever mem[1] holds, here the
  // planted 0x99, and leaves the pointer alone.
  EXPECT_EQ(f.pop(), 0x99);
  EXPECT_EQ(f.level(), 0u);
  EXPECT_EQ(f.rd_ptr, 1u);
}

TEST(Fifo, PointersWrapAt2To32) {
  fifo f;
  f.cfg();
  f.wr_ptr = f.rd_ptr = 0xfffffffeu;
  // 0xfffffffe + 5 is 3 modulo 2^32, so the level must come out as the unsigned difference 3 -
  // 0xfffffffe = 5.
  for (int i = 0; i < 5; ++i) f.psh(100 + i);
  EXPECT_EQ(f.wr_ptr, 3u);
  EXPECT_EQ(f.level(), 5u);
  EXPECT_FALSE(f.empty());
  for (int i = 0; i < 5; ++i) EXPECT_EQ(f.pop(), 100 + i);
  EXPECT_TRUE(f.empty());
  f.rd_ptr = 0xfffffe00u;  // 1024 words across the wrap
  f.wr_ptr = f.rd_ptr + 1024;
  EXPECT_TRUE(f.full());
  f.psh(1);
  EXPECT_EQ(f.level(), 1024u);
}

TEST(Fifo, RstKeepsContentsCfgClearsThem) {
  fifo f;
  f.cfg();
  f.psh(5);
  f.rst();
  EXPECT_TRUE(f.empty());
  EXPECT_EQ(f.mem[0], 5u);
  f.cfg();
  EXPECT_EQ(f.mem[0], 0u);
}
