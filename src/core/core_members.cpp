// The member list against the classes that declare the members: every listed member has the
// listed type, and the listed members, in list order, cover each class from its first byte to its
// last. A member left out of the list, moved or retyped stops the build, and so does one added to
// a class without the list, unless it is small enough to sit in the padding after a flag.
#include "core_members.h"

#include <cstddef>
#include <type_traits>

namespace {

// Where a member starts and how large it is, in bytes.
struct member_place {
  size_t offset;
  size_t size;
  size_t align;
};

// The places follow each other as the compiler lays out members one after the other (each at the
// next multiple of its alignment), and the last one ends the class but for its tail padding.
template <size_t N>
constexpr bool tight(const member_place (&m)[N], size_t class_size, size_t class_align) {
  size_t end = 0;
  for (const member_place& p : m) {
    const size_t start = (end + p.align - 1) / p.align * p.align;
    if (p.offset != start) return false;
    end = start + p.size;
  }
  return (end + class_align - 1) / class_align * class_align == class_size;
}

// offsetof in a class that holds strings (main memory's notes) is what every compiler of the
// project gives, even though the language leaves it to them.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Winvalid-offsetof"

// A listed member's place; the build stops here when its type is not the listed one.
template <bool listed_type>
constexpr member_place place(size_t offset, size_t size, size_t align) {
  static_assert(listed_type, "a member's type differs from the list");
  return {offset, size, align};
}
#define ZARN_PLACE(owner, name, type)                                                     \
  place<std::is_same_v<decltype(owner::name), type>>(offsetof(owner, name), sizeof(type), \
                                                     alignof(type)),

constexpr member_place core_places[] = {
#define ZARN_CORE_MEMBER(name, type, index, description) ZARN_PLACE(core, name, type)
#include "core_members.def"
};
static_assert(tight(core_places, sizeof(core), alignof(core)), "core: a member outside the list");

constexpr member_place fifo_places[] = {
#define ZARN_FIFO_MEMBER(name, type) ZARN_PLACE(::fifo, name, type)
#include "core_members.def"
};
static_assert(tight(fifo_places, sizeof(::fifo), alignof(::fifo)),
              "fifo: a member outside the list");

constexpr member_place stacks_places[] = {
#define ZARN_STACKS_MEMBER(name, type) ZARN_PLACE(::stacks, name, type)
#include "core_members.def"
};
static_assert(tight(stacks_places, sizeof(::stacks), alignof(::stacks)),
              "stacks: a member outside the list");

constexpr member_place ctrl_places[] = {
#define ZARN_CTRL_RING_NEXT(name, type) ZARN_PLACE(ctrl_ring_state, name, type)
#include "core_members.def"
};
static_assert(tight(ctrl_places, sizeof(ctrl_ring_state), alignof(ctrl_ring_state)),
              "ctrl_ring_state: a member outside the list");

constexpr member_place data_places[] = {
#define ZARN_DATA_RING_NEXT(name, type) ZARN_PLACE(data_ring_state, name, type)
#include "core_members.def"
};
static_assert(tight(data_places, sizeof(data_ring_state), alignof(data_ring_state)),
              "data_ring_state: a member outside the list");

constexpr member_place rbus_places[] = {
#define ZARN_RBUS_REGS_NEXT(name, type) ZARN_PLACE(rbus_regs_state, name, type)
#include "core_members.def"
};
static_assert(tight(rbus_places, sizeof(rbus_regs_state), alignof(rbus_regs_state)),
              "rbus_regs_state: a member outside the list");

// Main memory lists only what a run changes: its bytes come first, and the rest are the program's.
static_assert(std::is_same_v<decltype(::main_mem::mem), uint8_t[MEM_DEPTH]>);
static_assert(offsetof(::main_mem, mem) == 0);

#pragma GCC diagnostic pop

}  // namespace
