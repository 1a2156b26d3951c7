// The data accesses of one clock: which memory and register-bus accesses the slots in flight
// make in the next clock (the stage-1 register write, the stage-2 register read, the stage-3
// memory write and the stage-4 memory read), decoded from the committed state with the rings'
// own decoders, so that whoever watches them sees exactly what the clock does.
#pragma once

#include <cstdint>

#include "core.h"

// One access of a clock: the thread whose slot makes it, where, how many bytes and the value.
struct data_access {
  bool on = false;
  int32_t thread = 0;
  uint32_t addr = 0;  // a memory address, or a register-bus address
  uint8_t len = 0;    // bytes (4 for a register)
  uint32_t data = 0;  // the value written, or read
  uint32_t old = 0;   // the value before the clock (what a read returns)
};

// The accesses the next clock makes. Only instructions' own data accesses: not the fetches, not
// the literals read as part of their instruction, nothing of clear or interrupt slots.
struct clock_accesses {
  data_access mem_wr, mem_rd, reg_wr, reg_rd;
};

// The accesses of the clock that core_i is about to run: those of memory with mem_i, those of
// the register bus with reg_i (the others are left off).
void next_accesses(const core& core_i, bool mem_i, bool reg_i, clock_accesses& out_o);

// The first len_i bytes from addr_i, little-endian, wrapping at the top of memory.
inline uint32_t mem_value(const core& core_i, uint32_t addr_i, uint8_t len_i) {
  return static_cast<uint32_t>(core_i.main_mem.rd(addr_i & MEM_ADDR_MSK, len_i));
}
// What a register shows as written: the output side for IO and TUNER, else what an inactive
// read returns (which pops no FIFO).
uint32_t reg_value(const core& core_i, uint32_t addr_i);
// What a thread's read of a register returns (the same read without its effects).
uint32_t reg_read_value(const core& core_i, uint32_t addr_i);
// The low len_i bytes of a word.
inline uint32_t width_mask(uint8_t len_i) {
  return len_i >= 4 ? 0xffffffffu : (1u << (8 * len_i)) - 1u;
}
