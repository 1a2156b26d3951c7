// Data ring: operands from the stacks, clears and pops, the ALU, memory and literal access, and
// the result push; plus the three decoders that say which stacks a slot clears, pops and pushes.
// The stage work is inline here so that core::clk runs all six phases in one function.
#pragma once

#include <bit>
#include <cstring>

#include "alu_funcs.h"
#include "core.h"
#include "core_decode.h"
#include "ring_map.h"

namespace data_ring_stages {

using namespace core_decode;

// The decoders of which stacks a slot clears, pops and pushes (core::op_cls, op_pop, op_psh).
inline std::bitset<8> fields_mask(uint32_t oc_i) {
  const uint16_t w = static_cast<uint16_t>(oc_i);
  uint32_t m = 0;
  if (oc_pa(w)) m |= 1u << oc_sa(w);
  if (oc_pb(w)) m |= 1u << oc_sb(w);  // both naming one stack pop it once
  return std::bitset<8>(m);
}

inline std::bitset<8> cls_of(bool clt_i, bool irq_i, uint32_t oc_i) {
  if (clt_i) return std::bitset<8>(0xff);
  if (op_of(oc_i) != OP_CLS || irq_i) return {};
  return std::bitset<8>(byte1(oc_i));
}

// The stacks that an ordinary slot with decode row d and word w pops.
inline std::bitset<8> pop_mask(const op_dec_t& d, uint32_t oc_i) {
  switch (d.pop) {
    case pop_t::none:
      return {};
    case pop_t::mask:
      return std::bitset<8>(byte1(oc_i));
    case pop_t::fields:
      return fields_mask(oc_i);
  }
  return {};
}

inline std::bitset<8> pop_of(bool clt_i, bool irq_i, uint32_t oc_i) {
  const op_dec_t& d = DEC[op_of(oc_i)];
  if (d.pop == pop_t::none || clt_i || irq_i) return {};  // most slots pop nothing
  return pop_mask(d, oc_i);
}

inline std::bitset<8> psh_of(bool clt_i, bool irq_i, uint32_t oc_i) {
  if (clt_i) return {};
  if (irq_i) return std::bitset<8>(0x80);  // the return address goes onto stack 7
  if (!DEC[op_of(oc_i)].psh) return {};
  return std::bitset<8>(1u << oc_sa(static_cast<uint16_t>(oc_i)));
}

// core::to_alu_t, inline: a value with clear flags.
inline alu_t word(uint32_t v) { return alu_ops::word(v); }

// The stage-3 result of an ordinary slot whose opcode is OP: the row's operand sources,
// signedness and width are constants here, so that each opcode's function is its bare ALU
// operation. Immediate forms: the stack operand B takes the first place, the immediate the second.
template <uint8_t OP>
alu_t s3_result(alu_t a, alu_t b, uint32_t w, uint32_t pcr_3, int32_t rd_3) {
  constexpr op_dec_t d = DEC[OP];
  using namespace alu_ops;
  alu_t x = a;
  alu_t y = b;
  if constexpr (d.src == src_t::b_im8 || d.src == src_t::b_im16) x = b;
  if constexpr (d.src == src_t::b_im8 || d.src == src_t::im8)
    y = word(static_cast<uint32_t>(im8(w)));
  if constexpr (d.src == src_t::b_im16) y = word(static_cast<uint32_t>(im16(w)));
  if constexpr (d.alu == alu_op_t::add) return add(x, y, d.as, d.bs, d.x);
  if constexpr (d.alu == alu_op_t::sub) return sub(x, y, d.as, d.bs, d.x);
  if constexpr (d.alu == alu_op_t::sbr) return sbr(x, y, d.as, d.bs, d.x);
  if constexpr (d.alu == alu_op_t::mul) return mul(x, y, d.as, d.bs, d.x);
  if constexpr (d.alu == alu_op_t::shl) return shl(x, y, d.as);
  if constexpr (d.alu == alu_op_t::rol) return rol(x, y);
  if constexpr (d.alu == alu_op_t::pow) return pow(y);
  if constexpr (d.alu == alu_op_t::and_) return and_(x, y);
  if constexpr (d.alu == alu_op_t::orr) return orr(x, y);
  if constexpr (d.alu == alu_op_t::xor_) return xor_(x, y);
  if constexpr (d.alu == alu_op_t::cpy) return b;
  if constexpr (d.alu == alu_op_t::nsb) return nsb(b);
  if constexpr (d.alu == alu_op_t::lim) return lim(b);
  if constexpr (d.alu == alu_op_t::sat) return sat(b);
  if constexpr (d.alu == alu_op_t::flp) return flp(b);
  if constexpr (d.alu == alu_op_t::swp) return swp(b);
  if constexpr (d.alu == alu_op_t::not_) return not_(b);
  if constexpr (d.alu == alu_op_t::brx) return brx(b);
  if constexpr (d.alu == alu_op_t::sgn) return sgn(b);
  if constexpr (d.alu == alu_op_t::lzc) return lzc(b);
  if constexpr (d.alu == alu_op_t::pcr) return word(pcr_3);
  if constexpr (d.alu == alu_op_t::reg) return word(static_cast<uint32_t>(rd_3));
  return a;  // no result: A passes on
}

using s3_fn = alu_t (*)(alu_t a, alu_t b, uint32_t w, uint32_t pcr_3, int32_t rd_3);

template <size_t... I>
constexpr std::array<s3_fn, 256> make_s3(std::index_sequence<I...>) {
  return {&s3_result<static_cast<uint8_t>(I)>...};
}

// One stage-3 function per opcode byte.
inline constexpr std::array<s3_fn, 256> S3 = make_s3(std::make_index_sequence<256>{});

// Stage 3: the result of the slot, flags included.
template <class M>
inline alu_t stage3_result(const core& c) {
  constexpr int S = M::at(3);
  if (irq_of<M>(c, S)) return word(c.pcr_3);  // the interrupted instruction's address
  const uint32_t w = c.oc[S];
  return S3[op_of(w)](c.a[S], c.b[S], w, c.pcr_3, c.rbus_rd_data_3);
}

// Address of a memory access; b is operand B, p the program counter as advanced at stage 0.
inline uint32_t mem_addr(addr_t mode, uint32_t w, uint32_t b, uint32_t p) {
  switch (mode) {
    case addr_t::b:
      return b;
    case addr_t::b_im8u:
      return b + byte2(w);
    case addr_t::b_im16u:
      return b + im16u(w);
    case addr_t::p_im8:
      return p + static_cast<uint32_t>(im8(w));
    case addr_t::p_im16:
      return p + static_cast<uint32_t>(im16(w));
    case addr_t::p:
      return p;
  }
  return b;
}

// main_mem::rd and wr of 1, 2 or 4 bytes, with the common case of an access that does not wrap
// past the top of memory done as one little-endian move.
constexpr bool LITTLE = std::endian::native == std::endian::little;

inline uint32_t read_bytes(const main_mem& m, uint32_t addr_i, uint32_t len_i) {
  const uint32_t a = addr_i & MEM_ADDR_MSK;
  if (!LITTLE || a > MEM_ADDR_MSK - 3)
    return static_cast<uint32_t>(m.rd(a, static_cast<int32_t>(len_i)));
  uint32_t v;
  std::memcpy(&v, &m.mem[a], sizeof v);
  return len_i >= 4 ? v : v & ((1u << (8 * len_i)) - 1u);
}

inline void write_bytes(main_mem& m, uint32_t addr_i, uint32_t len_i, uint32_t data_i) {
  const uint32_t a = addr_i & MEM_ADDR_MSK;
  if (!LITTLE || a > MEM_ADDR_MSK - 3) return m.wr(a, len_i, data_i);
  std::memcpy(&m.mem[a], &data_i, len_i);
}

// The stage-4 memory or literal read of an ordinary slot whose row reads (rd_len set); b is the
// value of operand B and p the program counter as advanced at stage 0.
inline alu_t read_of(const main_mem& m, const op_dec_t& d, uint32_t w, uint32_t b, uint32_t p) {
  uint32_t v = read_bytes(m, mem_addr(d.addr, w, b, p), d.rd_len);
  if (d.rd_sext) v = static_cast<uint32_t>(sx(v, 8 * d.rd_len));
  return word(v);
}

// Stage 4: a memory or literal read replaces A; every other slot keeps it.
template <class M>
inline alu_t stage4_read(const core& c) {
  constexpr int S = M::at(4);
  const uint32_t w = c.oc[S];
  const op_dec_t& d = DEC[op_of(w)];
  if (d.rd_len == 0 || clt_of<M>(c, S) || irq_of<M>(c, S)) return c.a[S];
  return read_of(c.main_mem, d, w, static_cast<uint32_t>(c.b[S].val), c.pcr_4);
}

inline void copy_word(alu_t& d, const alu_t& s) { std::memcpy(&d, &s, sizeof(alu_t)); }

inline uint8_t m8(const std::bitset<8>& b) { return static_cast<uint8_t>(b.to_ulong()); }

// The stage-3 memory write of an ordinary slot, decided here and carried out by the commit;
// without one, address and data are 0, so that the state names only this clock's write.
template <class M>
inline void stage3_write(const core& c, data_ring_state& n) {
  constexpr int S = M::at(3);
  const uint32_t w = c.oc[S];
  const op_dec_t& d = DEC[op_of(w)];
  n.wr_len_async_3 =
      (d.wr_len == 0 || clt_of<M>(c, S) || irq_of<M>(c, S)) ? 0 : d.wr_len;  // most write none
  n.wr_addr_async_3 = 0;
  n.wr_data_async_3 = 0;
  if (n.wr_len_async_3 == 0) return;
  n.wr_addr_async_3 = mem_addr(d.addr, w, static_cast<uint32_t>(c.b[S].val), c.pcr_3);
  n.wr_data_async_3 = static_cast<uint32_t>(c.a[S].val);  // operand A: a write has no result
}

// The top slot of stack k, addressed as a byte offset within the stack memory (row and slot
// folded into one index, where indexing the two dimensions costs extra arithmetic).
inline const unsigned char* top_slot(const ::stacks& st, int k) {
  const size_t off = sizeof st.mem[0] * size_t(k) + sizeof(alu_t) * (st.level[k] & STK_ADDR_MSK);
  return reinterpret_cast<const unsigned char*>(st.mem) + off;
}

template <class M>
inline void data_compute(const core& c, data_ring_state& n) {
  constexpr int S0 = M::at(0), S1 = M::at(1), S5 = M::at(5);
  n.id_async_0 = c.id[S0] & THD_MSK;
  n.id_async_1 = c.id[S1] & THD_MSK;
  n.id_async_5 = c.id[S5] & THD_MSK;
  n.id_async_7 = c.id[M::at(7)] & THD_MSK;
  // Stage 0: operands are read in every slot, clear and interrupt slots included.
  const uint16_t w0 = static_cast<uint16_t>(c.oc[S0]);
  const ::stacks& st = c.stacks[n.id_async_0];
  const int sa = oc_sa(w0);
  const int sb = oc_sb(w0);
  std::memcpy(&n.a_async_0, top_slot(st, sa), sizeof(alu_t));
  std::memcpy(&n.b_async_0, top_slot(st, sb), sizeof(alu_t));
  n.cls_async_0 = m8(cls_of(clt_of<M>(c, S0), irq_of<M>(c, S0), c.oc[S0]));
  n.pop_async_1 = m8(pop_of(clt_of<M>(c, S1), irq_of<M>(c, S1), c.oc[S1]));
  n.a_async_3 = stage3_result<M>(c);
  stage3_write<M>(c, n);
  n.a_async_4 = stage4_read<M>(c);
  copy_word(n.a_async_5, c.a[S5]);
  n.psh_async_5 = m8(psh_of(clt_of<M>(c, S5), irq_of<M>(c, S5), c.oc[S5]));
}

// The pipeline step of the A and B arrays fused with this clock's results: every entry is moved
// once as a whole word, from the top stage down so that no second copy of the array is needed,
// and the stages that take new work (A at 1, 4, 5; B at 1) are written directly.
inline void step_a(alu_t (&r)[8], const alu_t& in_1, const alu_t& in_4, const alu_t& in_5) {
  alu_t last;
  copy_word(last, r[7]);
  copy_word(r[7], r[6]);
  copy_word(r[6], r[5]);
  copy_word(r[5], in_5);
  copy_word(r[4], in_4);
  copy_word(r[3], r[2]);
  copy_word(r[2], r[1]);
  copy_word(r[1], in_1);
  copy_word(r[0], last);
}

inline void step_b(alu_t (&r)[8], const alu_t& in_1) {
  alu_t last;
  copy_word(last, r[7]);
  copy_word(r[7], r[6]);  // written out: a loop here becomes a call to memmove
  copy_word(r[6], r[5]);
  copy_word(r[5], r[4]);
  copy_word(r[4], r[3]);
  copy_word(r[3], r[2]);
  copy_word(r[2], r[1]);
  copy_word(r[1], in_1);
  copy_word(r[0], last);
}

// A per-stage error set after the commit: stepped on, with this clock's result in entry `at`.
template <class M>
inline std::bitset<8> step_flag(const std::bitset<8>& b, int at, bool v) {
  const uint8_t r = M::step(m8(b));
  return std::bitset<8>((r & ~(1u << at)) | (uint32_t{v} << at));
}

// Calls f(k) for every set bit k of a stack mask.
template <typename F>
inline void for_each_stack(uint32_t mask, F f) {
  for (uint32_t m = mask; m != 0; m &= m - 1) f(std::countr_zero(m));
}

template <class M>
inline void data_commit(core& c, const data_ring_state& n) {
  // Every slot one stage on; stages 1, 4 and 5 (A) and 1 (B) take this clock's work (A at stage
  // 6 is the word pushed, already there).
  if constexpr (M::SHIFT) {
    step_a(c.a, n.a_async_0, n.a_async_3, n.a_async_4);
    step_b(c.b, n.b_async_0);
  } else {
    copy_word(c.a[M::next(0)], n.a_async_0);
    copy_word(c.a[M::next(3)], n.a_async_3);
    copy_word(c.a[M::next(4)], n.a_async_4);
    copy_word(c.b[M::next(0)], n.b_async_0);
  }
  if (n.cls_async_0 != 0) {
    ::stacks& st = c.stacks[n.id_async_0];
    for_each_stack(n.cls_async_0, [&](int k) { st.cls(k); });
  }
  bool pop_fail = false;
  if (n.pop_async_1 != 0) {
    ::stacks& st = c.stacks[n.id_async_1];
    for_each_stack(n.pop_async_1, [&](int k) { pop_fail |= st.pop(k); });
  }
  c.pop_er = step_flag<M>(c.pop_er, M::next(1), pop_fail);
  if (n.wr_len_async_3 != 0)
    write_bytes(c.main_mem, n.wr_addr_async_3, n.wr_len_async_3, n.wr_data_async_3);
  bool psh_fail = false;
  if (n.psh_async_5 != 0) {
    ::stacks& st = c.stacks[n.id_async_5];
    for_each_stack(n.psh_async_5, [&](int k) { psh_fail |= st.psh(k, n.a_async_5); });
  }
  c.psh_er = step_flag<M>(c.psh_er, M::next(5), psh_fail);
  c.stacks[n.id_async_7].hist_upd_changed();  // the others are as the last update left them
}

}  // namespace data_ring_stages
