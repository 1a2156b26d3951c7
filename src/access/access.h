// The data accesses of one clock: which memory and register-bus accesses the slots in flight
// make in the next clock (the stage-1 register write, the stage-2 register read, the stage-3
// memory write and the stage-4 memory read), decoded from the committed state with the rings'
// own decoders, so that whoever watches them sees exactly what the clock does.
#pragma once

#include <cstdint>

#include "core.h"
#include "core_decode.h"
#include "data_ring.h"
#include "rbus_regs.h"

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

// ---- The decoding, inline: the point check runs it before every clock it tests ---------------

namespace access_detail {

using namespace core_decode;

inline void memory_accesses(const core& c, clock_accesses& out) {
  const uint32_t w3 = c.oc[3];
  const op_dec_t& d3 = DEC[op_of(w3)];
  if (d3.wr_len != 0 && !c.clt[3] && !c.irq[3]) {
    const uint32_t a =
        data_ring_stages::mem_addr(d3.addr, w3, static_cast<uint32_t>(c.b[3].val), c.pcr_3) &
        MEM_ADDR_MSK;
    out.mem_wr = {true,
                  c.id[3] & THD_MSK,
                  a,
                  d3.wr_len,
                  static_cast<uint32_t>(c.a[3].val) & width_mask(d3.wr_len),
                  mem_value(c, a, d3.wr_len)};
  }
  const uint32_t w4 = c.oc[4];
  const op_dec_t& d4 = DEC[op_of(w4)];
  // Literals are read at stage 4 too, as part of their instruction: not a data read.
  if (d4.rd_len != 0 && d4.jmp != jmp_t::lit && !c.clt[4] && !c.irq[4]) {
    const uint32_t a =
        data_ring_stages::mem_addr(d4.addr, w4, static_cast<uint32_t>(c.b[4].val), c.pcr_4) &
        MEM_ADDR_MSK;
    const uint32_t v = mem_value(c, a, d4.rd_len);
    out.mem_rd = {true, c.id[4] & THD_MSK, a, d4.rd_len, v, v};
  }
}

inline void register_accesses(const core& c, clock_accesses& out) {
  uint8_t addr = 0;
  if (!c.clt[1] && !c.irq[1] && rbus_regs_stages::decode_write(c.oc[1], c.b[1], addr))
    out.reg_wr = {
        true, c.id[1] & THD_MSK, addr, 4, static_cast<uint32_t>(c.a[1].val), reg_value(c, addr)};
  const uint32_t w2 = c.oc[2];
  if (reg_rd(op_of(w2))) {
    const uint32_t a =
        (op_of(w2) == OP_REG_R ? static_cast<uint32_t>(c.b[2].val) : byte2(w2)) & RBUS_MSK;
    const uint32_t v = reg_read_value(c, a);
    out.reg_rd = {true, c.id[2] & THD_MSK, a, 4, v, v};
  }
}

}  // namespace access_detail

// The accesses of the clock that core_i is about to run: those of memory with mem_i, those of
// the register bus with reg_i (the others are left off).
inline void next_accesses(const core& c, bool mem_i, bool reg_i, clock_accesses& out) {
  out.mem_wr.on = out.mem_rd.on = out.reg_wr.on = out.reg_rd.on = false;
  if (mem_i) access_detail::memory_accesses(c, out);
  if (reg_i) access_detail::register_accesses(c, out);
}
