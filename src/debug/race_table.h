// The races of a run as a table: one row per distinct race, told apart by the instructions of
// its three accesses (the read, the other thread's write, the write that loses it), with how
// often it happened and its first hit.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "points.h"

struct race_row {
  uint32_t read_pc = 0, other_pc = 0, write_pc = 0;
  uint64_t count = 0;
  dbg_hit first;                 // the first hit of this race
  std::vector<uint64_t> clocks;  // of every hit, oldest first
};

class race_table {
 public:
  void add(const dbg_hit& hit_i);
  // Rows in the order of their first clocks.
  const std::vector<race_row>& rows() const { return rows_; }
  uint64_t total() const { return total_; }
  void clear();
  // Back to clock_i: the hits of later clocks are no longer counted.
  void rewind(uint64_t clock_i);
  // The table as `zarn run --races` prints it: a heading, then per row its count, its first
  // clock and the first hit's line.
  std::string text(const symbol_table& syms_i) const;

 private:
  std::vector<race_row> rows_;
  uint64_t total_ = 0;
};
