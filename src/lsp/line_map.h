// The lines of an earlier text matched to those of the text now, by a line difference of the two
// (the lines both share, in order, as many as can be): a question about a line now can then be
// answered from an analysis of the earlier text, and its answer placed back. A line that was
// edited, put in or taken out has no counterpart.
#pragma once

#include <cstdint>
#include <vector>

#include "documents.h"

class lsp_line_map {
 public:
  // Every line its own counterpart: the texts are the same.
  lsp_line_map() = default;
  lsp_line_map(const lsp_text& old_i, const lsp_text& now_i);

  // Lines from 1; 0 for a line without a counterpart.
  uint32_t to_old(uint32_t now_i) const { return look_up(old_of_now_, now_i); }
  uint32_t to_now(uint32_t old_i) const { return look_up(now_of_old_, old_i); }
  // The counterpart of the nearest line at or above now_i that has one; 0 when none has.
  uint32_t to_old_above(uint32_t now_i) const;
  // The counterpart of the nearest line at or above old_i that has one, but not above floor_i.
  uint32_t to_now_above(uint32_t old_i, uint32_t floor_i) const;

 private:
  bool same_ = true;
  std::vector<uint32_t> old_of_now_;  // by line now - 1: its line in the earlier text, or 0
  std::vector<uint32_t> now_of_old_;
  uint32_t look_up(const std::vector<uint32_t>& v_i, uint32_t line_i) const {
    if (same_) return line_i;
    return line_i >= 1 && line_i <= v_i.size() ? v_i[line_i - 1] : 0;
  }
};
