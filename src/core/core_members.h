// The list of the core's state members (core_members.def) as C++: walks over the members of one
// object or of several side by side, for code that copies, compares, writes or shows the whole
// state without naming each member again.
#pragma once

#include <cstdint>
#include <type_traits>

#include "core.h"

// What an array member of core is indexed by.
enum class member_index : uint8_t { none, stage, thread };

// The part of main memory that a state holds (the bytes; see ZARN_MAIN_MEM_MEMBER).
struct main_mem_state {
#define ZARN_MAIN_MEM_MEMBER(name, type) std::type_identity_t<type> name;
#include "core_members.def"
};

// The classes with a list of members; any other type of the list is a leaf: a number, a flag
// set, an ALU word or an array of them. A main_mem_state stands for main memory.
template <class T>
inline constexpr bool has_members =
    std::is_same_v<T, ::fifo> || std::is_same_v<T, ::stacks> || std::is_same_v<T, ::main_mem> ||
    std::is_same_v<T, main_mem_state> || std::is_same_v<T, ctrl_ring_state> ||
    std::is_same_v<T, data_ring_state> || std::is_same_v<T, rbus_regs_state>;

// Calls f(name, member of each object...) for every listed member of the first object's class in
// order. The other objects are of the same class or of one with the same member names (a core
// and a copy of its state, a core and a reference model).
template <class F, class O1, class... O>
void visit_members(F&& f, O1& o1, O&... o) {
  using T = std::remove_cvref_t<O1>;
  static_assert(has_members<T>);
#define ZARN_VISIT(name, type) f(#name, o1.name, o.name...);
  if constexpr (std::is_same_v<T, ::fifo>) {
#define ZARN_FIFO_MEMBER ZARN_VISIT
#include "core_members.def"
  } else if constexpr (std::is_same_v<T, ::stacks>) {
#define ZARN_STACKS_MEMBER ZARN_VISIT
#include "core_members.def"
  } else if constexpr (std::is_same_v<T, ::main_mem> || std::is_same_v<T, main_mem_state>) {
#define ZARN_MAIN_MEM_MEMBER ZARN_VISIT
#include "core_members.def"
  } else if constexpr (std::is_same_v<T, ctrl_ring_state>) {
#define ZARN_CTRL_RING_NEXT ZARN_VISIT
#include "core_members.def"
  } else if constexpr (std::is_same_v<T, data_ring_state>) {
#define ZARN_DATA_RING_NEXT ZARN_VISIT
#include "core_members.def"
  } else if constexpr (std::is_same_v<T, rbus_regs_state>) {
#define ZARN_RBUS_REGS_NEXT ZARN_VISIT
#include "core_members.def"
  }
#undef ZARN_VISIT
}

// The members of core, with what each array is indexed by and its description:
// visit_core_members(f, objects...) calls f(name, index, description, member of each object...).
template <class F, class... O>
void visit_core_members(F&& f, O&... o) {
#define ZARN_CORE_MEMBER(name, type, index, description) \
  f(#name, member_index::index, description, o.name...);
#include "core_members.def"
}

// The type under which a copy of a core's state holds a member: the member's own type, but for
// main memory only what a run changes of it.
template <class T>
struct state_member {
  using type = T;
};
template <>
struct state_member<::main_mem> {
  using type = main_mem_state;
};
template <class T>
using state_member_t = typename state_member<std::type_identity_t<T>>::type;
