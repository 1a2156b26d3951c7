// The eight protected data stacks of one thread.
#pragma once

#include <bitset>
#include <cstdint>

#include "pkg.h"

class stacks {
 public:
  alu_t mem[STACKS][STK_DEPTH];  // mem[stk][slot]; the top is slot level AND 31
  uint32_t level[STACKS] = {};   // entries on each stack, 0 (empty) to 32 (full)
  std::bitset<8> psh_er;         // sticky: a push met a full stack
  std::bitset<8> pop_er;         // sticky: a pop met an empty stack
  alu_t top_hist[STACKS];        // the top at the last hist_upd, for the views
  uint32_t level_hist[STACKS] = {};

  void cls(int32_t stk_i);
  void rst();
  void z();
  alu_t top(int32_t stk_i) const {
    return mem[stk_i & (STACKS - 1)][level[stk_i & (STACKS - 1)] & STK_ADDR_MSK];
  }
  bool pop(int32_t stk_i);
  bool psh(int32_t stk_i, alu_t data_i);
  void hist_upd();
};
