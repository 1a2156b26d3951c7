// Walking the leaves of the member list's members, for tests that change one leaf at a time and
// look for the change in a reader of the list.
#pragma once

#include <bitset>
#include <type_traits>

#include "core_members.h"

namespace member_leaves {

// Changes a leaf so that it differs (and changes it back when called again).
template <class T>
void flip(T& v) {
  if constexpr (std::is_same_v<T, alu_t>) {
    v.val ^= 1;
  } else if constexpr (std::is_same_v<T, std::bitset<8>>) {
    v.flip(0);
  } else if constexpr (std::is_same_v<T, bool>) {
    v = !v;
  } else {
    v = static_cast<T>(v ^ 1u);
  }
}

// Calls f on the first and the last element of every array and on every other leaf.
template <class T, class F>
void each_leaf(T& v, F& f) {
  if constexpr (std::is_array_v<T>) {
    each_leaf(v[0], f);
    each_leaf(v[std::extent_v<T> - 1], f);
  } else if constexpr (has_members<T>) {
    visit_members([&](const char*, auto& m) { each_leaf(m, f); }, v);
  } else {
    f(v);
  }
}

}  // namespace member_leaves
