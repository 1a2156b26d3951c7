// Control ring: program counters, jumps, instruction fetch, thread numbers and the clock count.
// The stage work is inline here so that core::clk runs all six phases in one function.
#pragma once

#include <bit>
#include <cstring>

#include "core.h"
#include "core_decode.h"
#include "ring_map.h"

namespace ctrl_ring_stages {

using namespace core_decode;

// The four bytes at addr, little-endian, wrapping at the top of memory like main_mem::rd.
inline uint32_t fetch(const main_mem& m, uint32_t addr_i) {
  const uint32_t a = addr_i & MEM_ADDR_MSK;
  if (a > MEM_ADDR_MSK - 3) return static_cast<uint32_t>(m.rd(a, 4));
  if constexpr (std::endian::native == std::endian::little) {
    uint32_t v;
    std::memcpy(&v, &m.mem[a], sizeof v);  // one load
    return v;
  }
  return uint32_t{m.mem[a]} | (uint32_t{m.mem[a + 1]} << 8) | (uint32_t{m.mem[a + 2]} << 16) |
         (uint32_t{m.mem[a + 3]} << 24);
}

[[gnu::always_inline]] inline bool test(uint8_t tst, int32_t a, int32_t b) {
  switch (tst) {
    case TST_Z:
      return a == 0;
    case TST_NZ:
      return a != 0;
    case TST_LZ:
      return a < 0;
    case TST_NLZ:
      return a >= 0;
    case TST_O:
      return (a & 1) != 0;
    case TST_NO:
      return (a & 1) == 0;
    case TST_E:
      return a == b;
    case TST_NE:
      return a != b;
    case TST_LS:
      return a < b;
    case TST_NLS:
      return a >= b;
    case TST_LU:
      return static_cast<uint32_t>(a) < static_cast<uint32_t>(b);
    case TST_NLU:
      return static_cast<uint32_t>(a) >= static_cast<uint32_t>(b);
    default:
      return false;
  }
}

// Stage 0: the program counter after this slot's instruction (or clear or interrupt).
template <class M>
inline uint32_t next_pc_0(const core& c) {
  constexpr int S = M::at(0);
  if (clt_of<M>(c, S)) return CLT_BASE + (uint32_t{c.id[S]} << CLT_SPAN);
  if (irq_of<M>(c, S)) return c.pc[S];  // the interrupted instruction runs again after the return
  return c.pc[S] + DEC[op_of(c.oc[S])].adv0;
}

// Stage 2: an interrupt slot goes to the thread's interrupt vector.
template <class M>
inline uint32_t next_pc_2(const core& c) {
  constexpr int S = M::at(2);
  if (irq_of<M>(c, S) && !clt_of<M>(c, S)) return IRQ_BASE | (uint32_t{c.id[S]} << IRQ_SPAN);
  return c.pc[S];
}

// The stage-3 program counter of an ordinary slot with opcode op, decode row d and word w: jumps,
// branches, calls, returns and the literal skip; p is the advanced counter, a and b the operands.
inline uint32_t jump_of(const op_dec_t& d, uint8_t op, uint32_t w, uint32_t p, int32_t a,
                        int32_t b) {
  const uint32_t ub = static_cast<uint32_t>(b);
  const auto rel = [p](int32_t off) { return p + static_cast<uint32_t>(off); };
  switch (d.jmp) {
    case jmp_t::none:
      return p;
    case jmp_t::d8:
      return rel(sx(w >> 8, 8));
    case jmp_t::d16:
      return rel(sx(w >> 8, 16));
    case jmp_t::d24:
      return rel(sx(w >> 8, 24));
    case jmp_t::lit:
      return p + d.rd_len;  // the literal read at stage 4
    case jmp_t::tst_b:
      return test(op & 15, a, b) ? p + ub : p;
    case jmp_t::rel_b:
      return p + ub;
    case jmp_t::abs_b:
      return ub;
    case jmp_t::tst_im8:
      return test(op & 15, a, b) ? rel(im8(w)) : p;
    case jmp_t::rel_im8:
      return rel(im8(w));
    case jmp_t::tst_im16:
      return test(op & 15, a, b) ? rel(im16(w)) : p;
    case jmp_t::rel_im16:
      return rel(im16(w));
  }
  return p;
}

// Stage 3: clear and interrupt slots keep P.
template <class M>
inline uint32_t next_pc_3(const core& c) {
  constexpr int S = M::at(3);
  const uint32_t w = c.oc[S];
  const op_dec_t& d = DEC[op_of(w)];
  // Most slots do not jump: that test first.
  if (d.jmp == jmp_t::none || clt_of<M>(c, S) || irq_of<M>(c, S)) return c.pc[S];
  return jump_of(d, op_of(w), w, c.pc[S], c.a[S].val, c.b[S].val);
}

// The program counters of the state are kept to their 14 bits, as the commit stores them.
template <class M>
inline void ctrl_compute(const core& c, ctrl_ring_state& n) {
  // The thread entering stage 2 is named by the counter, which keeps id[2] = time_2 mod 8.
  n.id_async_1 = static_cast<uint8_t>((c.time_2 + 1) & THD_MSK);
  n.time_async_1 = c.time_2 + 1;
  n.oc_async_5 = fetch(c.main_mem, c.pc[M::at(5)]);
  n.pcr_async_2 = c.pc[M::at(2)];
  n.pcr_async_3 = c.pcr_3;
  n.pc_async_0 = next_pc_0<M>(c) & PC_MSK;
  n.pc_async_2 = next_pc_2<M>(c) & PC_MSK;
  n.pc_async_3 = next_pc_3<M>(c) & PC_MSK;
}

// The thread numbers are eight bytes: on a little-endian host their pipeline step is one
// rotation of a 64-bit word (id[0] in the low byte moves up to id[1], id[7] wraps to id[0]).
inline void shift_ids(uint8_t (&id)[8]) {
  if constexpr (std::endian::native == std::endian::little) {
    uint64_t v;
    std::memcpy(&v, id, sizeof v);
    v = std::rotl(v, 8);
    std::memcpy(id, &v, sizeof v);
  } else {
    shift_stages(id);
  }
}

// A batch run starts its cycles only with every program counter within its 14 bits (ring_phase
// leaves the entries without work as they are, where the step of clk() masks them).
template <class M>
inline void ctrl_commit(core& c, const ctrl_ring_state& n) {
  // The thread leaving stage 7 enters stage 0 with these.
  const uint8_t t = c.id[M::at(7)] & THD_MSK;
  c.oc_0[t] = c.oc[M::at(7)];
  c.pc_0[t] = c.pc[M::at(7)];
  if constexpr (M::SHIFT) {
    shift_ids(c.id);
    shift_stages(c.oc);
    shift_stages(c.pc, [](uint32_t p) { return p & PC_MSK; });
  }
  c.id[M::next(1)] = n.id_async_1;
  c.oc[M::next(5)] = n.oc_async_5;
  c.pc[M::next(0)] = n.pc_async_0;
  c.pc[M::next(2)] = n.pc_async_2;
  c.pc[M::next(3)] = n.pc_async_3;
  c.time_2 = n.time_async_1;
  c.pcr_3 = n.pcr_async_2;
  c.pcr_4 = n.pcr_async_3;
}

}  // namespace ctrl_ring_stages
