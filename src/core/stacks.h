// The eight protected data stacks of one thread.
#pragma once

#include <bit>
#include <bitset>
#include <cstdint>
#include <cstring>

#include "pkg.h"

class stacks {
 public:
  alu_t mem[STACKS][STK_DEPTH];  // mem[stk][slot]; the top is slot level AND 31
  uint32_t level[STACKS] = {};   // entries on each stack, 0 (empty) to 32 (full)
  std::bitset<8> psh_er;         // sticky: a push met a full stack
  std::bitset<8> pop_er;         // sticky: a pop met an empty stack
  alu_t top_hist[STACKS];        // the top at the last hist_upd, for the views
  uint32_t level_hist[STACKS] = {};
  // The stacks that cls, pop, psh or z changed since the last history update (bit k: stack k);
  // the ring's update at stage 7 copies only these. Code that writes mem or level directly calls
  // hist_upd afterwards, as the commands do.
  uint8_t hist_changed = 0xff;

  void cls(int32_t stk_i);
  void rst();
  void z();
  alu_t top(int32_t stk_i) const {
    return mem[stk_i & (STACKS - 1)][level[stk_i & (STACKS - 1)] & STK_ADDR_MSK];
  }
  bool pop(int32_t stk_i);
  bool psh(int32_t stk_i, alu_t data_i);
  void hist_upd();
  void hist_upd_changed();  // the history of the changed stacks only
};

// The three operations the data ring runs every clock, inline for its hot path.

// Protected pop: an empty stack stays empty and raises its sticky pop error.
inline bool stacks::pop(int32_t stk_i) {
  const int32_t k = stk_i & (STACKS - 1);
  const bool empty = level[k] == 0;
  if (empty) {
    pop_er.set(static_cast<size_t>(k));
  } else {
    --level[k];
    hist_changed |= static_cast<uint8_t>(1u << k);
  }
  return empty;
}

// Protected push: raise the level, then write the slot it names (the 32nd entry lands in slot
// 0); a full stack keeps everything and raises its sticky push error.
inline bool stacks::psh(int32_t stk_i, alu_t data_i) {
  const int32_t k = stk_i & (STACKS - 1);
  const bool full = level[k] >= STK_DEPTH;
  if (full) {
    psh_er.set(static_cast<size_t>(k));
  } else {
    ++level[k];
    hist_changed |= static_cast<uint8_t>(1u << k);
    // A byte offset within the stack memory, as in hist_upd: row and slot in one index.
    const size_t off = sizeof mem[0] * size_t(k) + sizeof(alu_t) * (level[k] & STK_ADDR_MSK);
    std::memcpy(reinterpret_cast<unsigned char*>(mem) + off, &data_i, sizeof(alu_t));
  }
  return full;
}

inline void stacks::hist_upd() {
  hist_changed = 0;
  std::memcpy(level_hist, level, sizeof level);
  // One 16-byte move per word (value, flags and padding together), unrolled: this runs for one
  // thread on every clock. Slots are addressed as byte offsets from the first row, so that each
  // row's place folds into the load's displacement instead of costing index arithmetic.
  const unsigned char* const rows = reinterpret_cast<const unsigned char*>(mem);
#pragma GCC unroll 8
  for (int32_t k = 0; k < STACKS; ++k) {
    const size_t off = size_t{level[k] & STK_ADDR_MSK} * sizeof(alu_t);
    std::memcpy(&top_hist[k], rows + sizeof mem[0] * size_t(k) + off, sizeof(alu_t));
  }
}

inline void stacks::hist_upd_changed() {
  const unsigned char* const rows = reinterpret_cast<const unsigned char*>(mem);
  for (uint32_t m = hist_changed; m != 0; m &= m - 1) {
    const int k = std::countr_zero(m);
    const size_t off = size_t{level[k] & STK_ADDR_MSK} * sizeof(alu_t);
    std::memcpy(&top_hist[k], rows + sizeof mem[0] * size_t(k) + off, sizeof(alu_t));
    level_hist[k] = level[k];
  }
  hist_changed = 0;
}
