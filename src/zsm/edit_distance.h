// The edit distance between two sequences of n_i and m_i elements: the fewest elements put in,
// left out or changed (and, with swaps_i, two neighbours swapped) that turn one into the other.
// same_i(i, j) tells whether element i of the first matches element j of the second.
#pragma once

#include <algorithm>
#include <cstddef>
#include <vector>

template <class Same>
size_t edit_distance(size_t n_i, size_t m_i, bool swaps_i, Same same_i) {
  const size_t w = m_i + 1;
  std::vector<size_t> d((n_i + 1) * w);
  for (size_t i = 0; i <= n_i; ++i) d[i * w] = i;
  for (size_t j = 0; j <= m_i; ++j) d[j] = j;
  for (size_t i = 1; i <= n_i; ++i) {
    for (size_t j = 1; j <= m_i; ++j) {
      const size_t cost = same_i(i - 1, j - 1) ? 0 : 1;
      size_t v =
          std::min({d[(i - 1) * w + j - 1] + cost, d[(i - 1) * w + j] + 1, d[i * w + j - 1] + 1});
      if (swaps_i && i > 1 && j > 1 && same_i(i - 1, j - 2) && same_i(i - 2, j - 1))
        v = std::min(v, d[(i - 2) * w + j - 2] + 1);
      d[i * w + j] = v;
    }
  }
  return d[n_i * w + m_i];
}
