// The line difference: the lines the texts share at their start and their end, and between them
// the shortest edit script (Myers' greedy search), given up for a middle that differs in more
// than EDITS_MAX lines, which then has no counterparts.
#include "line_map.h"

#include <algorithm>
#include <string_view>

namespace {

constexpr int64_t EDITS_MAX = 512;

// The matched line pairs of old [0, n) and now [0, m) of the middle, by the shortest edit
// script, as (old, now) indexes relative to the middle's start; false when it is too long.
template <class Eq>
bool middle_pairs(int64_t n_i, int64_t m_i, Eq eq_i,
                  std::vector<std::pair<int64_t, int64_t>>& pairs_o) {
  const int64_t max = std::min(n_i + m_i, EDITS_MAX);
  const int64_t off = max + 1;
  std::vector<int64_t> v(static_cast<size_t>(2 * max + 3), 0);
  std::vector<std::vector<int64_t>> trace;
  const auto at = [&](std::vector<int64_t>& w, int64_t k) -> int64_t& {
    return w[static_cast<size_t>(k + off)];
  };
  for (int64_t d = 0; d <= max; ++d) {
    trace.push_back(v);
    for (int64_t k = -d; k <= d; k += 2) {
      int64_t x =
          (k == -d || (k != d && at(v, k - 1) < at(v, k + 1))) ? at(v, k + 1) : at(v, k - 1) + 1;
      int64_t y = x - k;
      while (x < n_i && y < m_i && eq_i(x, y)) ++x, ++y;
      at(v, k) = x;
      if (x < n_i || y < m_i) continue;
      // Back from the end along the rounds, each diagonal run a stretch of shared lines.
      for (int64_t e = d; e > 0; --e) {
        std::vector<int64_t>& w = trace[static_cast<size_t>(e)];
        const int64_t kk = x - y;
        const int64_t pk =
            (kk == -e || (kk != e && at(w, kk - 1) < at(w, kk + 1))) ? kk + 1 : kk - 1;
        const int64_t px = at(w, pk);
        const int64_t py = px - pk;
        while (x > px && y > py) pairs_o.emplace_back(--x, --y);
        x = px;
        y = py;
      }
      while (x > 0 && y > 0) pairs_o.emplace_back(--x, --y);
      return true;
    }
  }
  return false;
}

}  // namespace

lsp_line_map::lsp_line_map(const lsp_text& old_i, const lsp_text& now_i) {
  if (old_i.str() == now_i.str()) return;
  same_ = false;
  const size_t n = old_i.lines();
  const size_t m = now_i.lines();
  old_of_now_.assign(m, 0);
  now_of_old_.assign(n, 0);
  const auto pair = [&](size_t o, size_t w) {
    now_of_old_[o] = static_cast<uint32_t>(w + 1);
    old_of_now_[w] = static_cast<uint32_t>(o + 1);
  };
  size_t head = 0;
  while (head < n && head < m && old_i.line(head) == now_i.line(head)) pair(head, head), ++head;
  size_t tail = 0;
  while (tail < n - head && tail < m - head &&
         old_i.line(n - 1 - tail) == now_i.line(m - 1 - tail)) {
    pair(n - 1 - tail, m - 1 - tail);
    ++tail;
  }
  std::vector<std::pair<int64_t, int64_t>> pairs;
  const auto eq = [&](int64_t x, int64_t y) {
    return old_i.line(head + static_cast<size_t>(x)) == now_i.line(head + static_cast<size_t>(y));
  };
  if (middle_pairs(static_cast<int64_t>(n - head - tail), static_cast<int64_t>(m - head - tail), eq,
                   pairs)) {
    for (const auto& [x, y] : pairs)
      pair(head + static_cast<size_t>(x), head + static_cast<size_t>(y));
  }
}

uint32_t lsp_line_map::to_old_above(uint32_t now_i) const {
  for (uint32_t l = now_i; l >= 1; --l)
    if (const uint32_t o = to_old(l)) return o;
  return 0;
}

uint32_t lsp_line_map::to_now_above(uint32_t old_i, uint32_t floor_i) const {
  for (uint32_t l = old_i; l >= 1 && l >= floor_i; --l)
    if (const uint32_t w = to_now(l)) return w;
  return 0;
}
