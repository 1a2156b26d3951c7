// Distinct races are few, so a row is found by a look through the rows.
#include "race_table.h"

#include <algorithm>
#include <cstdio>

// Groups hits by their three program counters and keeps each hit's clock, so that a rewind can
// take back just the later ones. A known triple gains a clock; a new one appends a row. Through
// add, rewind and clear, total_ stays the sum of the row counts.
void race_table::add(const dbg_hit& h) {
  ++total_;
  for (race_row& r : rows_) {
    if (r.read_pc == h.race_read.pc && r.other_pc == h.race_other.pc && r.write_pc == h.pc) {
      ++r.count;
      r.clocks.push_back(h.clock);
      return;
    }
  }
  rows_.push_back({h.race_read.pc, h.race_other.pc, h.pc, 1, h, {h.clock}});
}

void race_table::rewind(uint64_t clock_i) {
  for (race_row& r : rows_) {
    // The binary search needs hits added in clock order. Clocks 3, 5, 9 rewound to 5 keep two, and
    // total_ drops by 1.
    const auto later = std::upper_bound(r.clocks.begin(), r.clocks.end(), clock_i);
    total_ -= static_cast<uint64_t>(r.clocks.end() - later);
    r.clocks.erase(later, r.clocks.end());
    r.count = r.clocks.size();
  }
  // An emptied row's first hit is undone too, so the row goes.
  std::erase_if(rows_, [](const race_row& r) { return r.count == 0; });
}

void race_table::clear() {
  rows_.clear();
  total_ = 0;
}

std::string race_table::text(const symbol_table& syms_i) const {
  if (rows_.empty()) return "no races\n";
  std::string s = std::to_string(rows_.size()) + (rows_.size() == 1 ? " race" : " races") + " (" +
                  std::to_string(total_) + " lost updates)\n";
  s += "   count  first clock  race\n";
  for (const race_row& r : rows_) {
    char head[48];
    std::snprintf(head, sizeof head, "%8llu %12llu  ", static_cast<unsigned long long>(r.count),
                  static_cast<unsigned long long>(r.first.clock));
    s += head + race_text(r.first, syms_i) + "\n";
  }
  return s;
}
