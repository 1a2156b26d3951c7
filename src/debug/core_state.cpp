// Saving and loading a core's dynamic state: the member list, walked in both directions.
#include "core_state.h"

#include <cstring>
#include <type_traits>

namespace {

// A member of a core or a core_state into its counterpart: a plain copy where both hold the same
// type, member by member where the state holds only part of it (main memory).
template <class To, class From>
void copy_member(To& to, const From& from) {
  if constexpr (std::is_same_v<To, From>) {
    static_assert(std::is_trivially_copyable_v<To>);
    std::memcpy(&to, &from, sizeof to);
  } else {
    visit_members([](const char*, auto& t, const auto& f) { copy_member(t, f); }, to, from);
  }
}

template <class To, class From>
void copy_state(To& to, const From& from) {
  visit_core_members(
      [](const char*, member_index, const char*, auto& t, const auto& f) { copy_member(t, f); }, to,
      from);
}

}  // namespace

void core_state::save(const core& core_i) { copy_state(*this, core_i); }

void core_state::load(core& core_o) const { copy_state(core_o, *this); }
