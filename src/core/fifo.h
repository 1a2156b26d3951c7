// A word queue with free-running 32-bit pointers over a 1024-word ring.
#pragma once

#include <cstdint>

#include "pkg.h"

class fifo {
 public:
  uint32_t mem[FIFO_DEPTH] = {};
  uint32_t wr_ptr = 0;  // words ever written
  uint32_t rd_ptr = 0;  // words ever removed

  void zm();
  void wr(uint32_t addr_i, uint32_t data_i) { mem[addr_i & FIFO_ADDR_MSK] = data_i; }
  uint32_t rd(uint32_t addr_i) const { return mem[addr_i & FIFO_ADDR_MSK]; }
  void rst();
  void cfg();
  uint32_t level() const { return wr_ptr - rd_ptr; }
  bool empty() const { return level() == 0; }
  bool full() const { return level() >= FIFO_DEPTH; }
  uint32_t top() const { return rd(rd_ptr); }
  int32_t pop();
  void psh(int32_t data_i);
};
