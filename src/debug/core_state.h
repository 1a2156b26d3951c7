// A copy of everything in a core that can change while it runs: every pipeline and machine
// member, the FIFOs, the stacks, the memory bytes and the rings' next-value registers, as the
// member list names them. Not the assembler's notes about each byte (file, line, comment, item
// lengths, symbols), which change only when a program is assembled. Saving a state and loading it
// into the same core, or into another core holding the same program, gives a core equal to the
// first member by member.
#pragma once

#include "core.h"
#include "core_members.h"

struct core_state {
#define ZARN_CORE_MEMBER(name, type, index, description) state_member_t<type> name;
#include "core_members.def"

  void save(const core& core_i);
  void load(core& core_o) const;
};
