#include "fifo.h"

void fifo::zm() {
  for (auto& w : mem) w = 0;
}

void fifo::rst() {
  wr_ptr = 0;
  rd_ptr = 0;
}

void fifo::cfg() {
  rst();
  zm();
}

int32_t fifo::pop() {
  const uint32_t w = top();
  if (!empty()) ++rd_ptr;  // an empty queue hands out the stale word and stays put
  return static_cast<int32_t>(w);
}

void fifo::psh(int32_t data_i) {
  if (full()) return;  // overflow drops the word silently
  wr(wr_ptr, static_cast<uint32_t>(data_i));
  ++wr_ptr;
}
