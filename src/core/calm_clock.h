// The calm clock: one clock of the three rings written out for ordinary slots only. It applies
// when no clear or interrupt is anywhere in the ring, none pending, sampled or requested, and
// neither the stage-1 slot (no write, return, opcode or stack error) nor the stage-2 slot (no read)
// uses the register bus, which is nearly every clock of a running program; the general ring
// functions take every other one. Both core::clk (ring_shift) and the batch run (ring_phase) use
// it.
#pragma once

#include <cstring>

#include "core.h"
#include "ctrl_ring.h"
#include "data_ring.h"
#include "rbus_regs.h"

namespace calm_clock_stages {

using namespace core_decode;

// The stage-3 work of an ordinary slot whose opcode is OP, as one function: the result (the data
// ring) and the program counter (the control ring), from the operands a and b, the word w, the
// advanced counter p, pcr_3 and the register-bus read data.
struct stage3_t {
  alu_t r;
  uint32_t pc;
};

template <uint8_t OP>
stage3_t stage3_of(alu_t a, alu_t b, uint32_t w, uint32_t p, uint32_t pcr_3, int32_t rd_3) {
  constexpr op_dec_t d = DEC[OP];
  uint32_t pc = p;
  if constexpr (d.jmp != jmp_t::none) pc = ctrl_ring_stages::jump_of(d, OP, w, p, a.val, b.val);
  return {data_ring_stages::s3_result<OP>(a, b, w, pcr_3, rd_3), pc};
}

using stage3_fn = stage3_t (*)(alu_t a, alu_t b, uint32_t w, uint32_t p, uint32_t pcr_3,
                               int32_t rd_3);

template <size_t... I>
constexpr std::array<stage3_fn, 256> make_stage3(std::index_sequence<I...>) {
  return {&stage3_of<static_cast<uint8_t>(I)>...};
}

inline constexpr std::array<stage3_fn, 256> STAGE3 = make_stage3(std::make_index_sequence<256>{});

// No clear or interrupt in the ring, none pending, sampled or requested.
inline bool calm(const core& c) {
  return (c.clt | c.irq | c.clt_sr | c.irq_sr | c.clt_pend | c.irq_pend | c.xsr_i | c.isr_i)
             .none() &&
         !c.cla_i;
}

// What the calm clock keeps of each entry of the stage-indexed members besides the members: the
// decode row of its instruction word, and its thread with that thread's stacks (a calm clock's
// thread numbers form the ring's rotation, so they stay in their entries).
struct entries_t {
  const op_dec_t* dec[8];
  ::stacks* st[8];
  uint8_t thd[8];

  void set_dec(const core& c, int e) { dec[e] = &DEC[op_of(c.oc[e])]; }
  void set_thd(core& c, int e) {
    thd[e] = c.id[e] & THD_MSK;
    st[e] = &c.stacks[thd[e]];
  }
};

// In a calm state: the register bus has nothing to do this clock (quiet, as rbus_compute says).
template <class M>
inline bool quiet_bus(const core& c, const entries_t& x) {
  constexpr int L1 = M::at(1);
  return !x.dec[L1]->rbus_1 && x.dec[M::at(2)]->alu != alu_op_t::reg && !c.pop_er[L1] &&
         !c.psh_er[L1];
}

// Bit e of a stage-indexed error set, written only when it changes (it nearly never does).
inline void set_bit(std::bitset<8>& b, int e, bool v) {
  if (v != b[static_cast<size_t>(e)]) b.set(static_cast<size_t>(e), v);
}

// The clock, K clocks into a cycle of slots left in place (ring_phase<K>). x holds the entries'
// decode rows (the fetch renews stage 5's) and threads; cn, dn and rn are the rings' next-value
// registers, which it fills as the ring functions do when FILL is set (and whose read register it
// keeps). The thread numbers must form the ring's rotation (ids_in_order): the stages then work on
// eight different threads, and the number that stage 1 passes to stage 2 is already there. One
// block per stage, each reading its slot and writing it back at once, in an order in which nothing
// is read after another stage has written it: the memory reads of stages 4 and 5 before the write
// of stage 3, stage 3's pcr_3 and stage 4's pcr_4 before stage 2 moves them on. A register bus with
// work (a register write, return or error at stage 1, a read at stage 2) runs as the ring function,
// computing before the first block and committing after the last; the clock then returns true, as a
// VECT write may end the calm.
template <int K, bool FILL>
inline bool calm_clock(core& c, ctrl_ring_state& cn, data_ring_state& dn, rbus_regs_state& rn,
                       entries_t& x) {
  const op_dec_t* const* dec = x.dec;
  using namespace data_ring_stages;
  using M = ring_phase<K, true>;
  constexpr int L0 = M::at(0), L1 = M::at(1), L2 = M::at(2), L3 = M::at(3), L4 = M::at(4),
                L5 = M::at(5), L7 = M::at(7);
  const uint32_t time = c.time_2;
  const bool quiet = quiet_bus<M>(c, x);
  if (!quiet) rbus_regs_stages::rbus_compute<M>(c, rn);

  // Stage 4: the memory or literal read replaces A.
  {
    const op_dec_t& d = *dec[L4];
    if (d.rd_len != 0) {
      const alu_t r = read_of(c.main_mem, d, c.oc[L4], static_cast<uint32_t>(c.b[L4].val), c.pcr_4);
      copy_word(c.a[L4], r);
    }
    if constexpr (FILL) dn.a_async_4 = c.a[L4];
  }
  // Stage 5: the push of the result, then the fetch of the thread's next instruction word.
  {
    const op_dec_t& d = *dec[L5];
    const uint32_t w = c.oc[L5];
    const int sa = oc_sa(static_cast<uint16_t>(w));
    const bool fail = d.psh && x.st[L5]->psh(sa, c.a[L5]);
    set_bit(c.psh_er, L5, fail);
    const uint32_t next = ctrl_ring_stages::fetch(c.main_mem, c.pc[L5]);
    c.oc[L5] = next;
    x.dec[L5] = &DEC[op_of(next)];
    if constexpr (FILL) {
      dn.a_async_5 = c.a[L5];
      dn.id_async_5 = x.thd[L5];
      dn.psh_async_5 = d.psh ? static_cast<uint8_t>(1u << sa) : 0;
      cn.oc_async_5 = next;
    }
  }
  // Stage 3: the result and the jump in one function of the opcode, then the memory write.
  {
    const uint32_t w = c.oc[L3], pcr = c.pcr_3;
    const alu_t a = c.a[L3], b = c.b[L3];
    const stage3_t x = STAGE3[op_of(w)](a, b, w, c.pc[L3], pcr, c.rbus_rd_data_3);
    c.pc[L3] = x.pc & PC_MSK;
    copy_word(c.a[L3], x.r);
    const op_dec_t& d = *dec[L3];
    uint32_t addr = 0, data = 0;
    if (d.wr_len != 0) {
      addr = mem_addr(d.addr, w, static_cast<uint32_t>(b.val), pcr);
      data = static_cast<uint32_t>(a.val);  // operand A: a write has no result
      write_bytes(c.main_mem, addr, d.wr_len, data);
    }
    if constexpr (FILL) {
      cn.pc_async_3 = x.pc & PC_MSK;
      dn.a_async_3 = x.r;
      dn.wr_len_async_3 = d.wr_len;
      dn.wr_addr_async_3 = addr;
      dn.wr_data_async_3 = data;
    }
  }
  // Stage 2: no interrupt vector; the copies of the program counter move on.
  {
    const uint32_t p = c.pc[L2];
    if constexpr (FILL) {
      cn.pc_async_2 = p & PC_MSK;
      cn.pcr_async_2 = p;
      cn.pcr_async_3 = c.pcr_3;
    }
    c.pcr_4 = c.pcr_3;
    c.pcr_3 = p;
  }
  // Stage 1: the pops; the thread entering stage 2 is named by the clock count.
  {
    const op_dec_t& d = *dec[L1];
    const uint32_t w = c.oc[L1];
    bool fail = false;
    if (d.pop == pop_t::fields) {  // stack sa if pa, stack sb if pb, one pop if both are one
      ::stacks& st = *x.st[L1];
      const int sa = oc_sa(static_cast<uint16_t>(w)), sb = oc_sb(static_cast<uint16_t>(w));
      const bool pa = oc_pa(static_cast<uint16_t>(w)), pb = oc_pb(static_cast<uint16_t>(w));
      if (pa) fail |= st.pop(sa);
      if (pb && !(pa && sb == sa)) fail |= st.pop(sb);
    } else if (d.pop == pop_t::mask) {
      ::stacks& st = *x.st[L1];
      for_each_stack(byte1(w), [&](int k) { fail |= st.pop(k); });
    }
    set_bit(c.pop_er, L1, fail);
    if constexpr (FILL) {
      dn.id_async_1 = x.thd[L1];
      dn.pop_async_1 = d.pop == pop_t::none ? 0 : m8(pop_mask(d, w));
      cn.id_async_1 = static_cast<uint8_t>((time + 1) & THD_MSK);
    }
  }
  // Stage 0: the operands from the stack tops, the clears, the length (no clear vector or
  // interrupt hold in a calm clock).
  {
    const uint32_t w = c.oc[L0];
    ::stacks& st = *x.st[L0];
    alu_t a, b;
    std::memcpy(&a, top_slot(st, oc_sa(static_cast<uint16_t>(w))), sizeof a);
    std::memcpy(&b, top_slot(st, oc_sb(static_cast<uint16_t>(w))), sizeof b);
    copy_word(c.a[L0], a);
    copy_word(c.b[L0], b);
    const uint8_t m = op_of(w) == OP_CLS ? byte1(w) : 0;
    if (m != 0) for_each_stack(m, [&](int k) { st.cls(k); });
    const uint32_t p = (c.pc[L0] + dec[L0]->adv0) & PC_MSK;
    c.pc[L0] = p;
    if constexpr (FILL) {
      dn.a_async_0 = a;
      dn.b_async_0 = b;
      dn.id_async_0 = x.thd[L0];
      dn.cls_async_0 = m;
      cn.pc_async_0 = p;
    }
  }
  // Stage 7: the snapshots of the thread entering stage 0 and its stack history.
  {
    const uint8_t t = x.thd[L7];
    c.oc_0[t] = c.oc[L7];
    c.pc_0[t] = c.pc[L7];
    x.st[L7]->hist_upd_changed();
    if constexpr (FILL) dn.id_async_7 = t;
  }
  c.time_2 = time + 1;
  if constexpr (FILL) cn.time_async_1 = time + 1;
  if (!quiet) {
    rbus_regs_stages::rbus_commit<M>(c, rn);
    return true;
  }
  // A quiet bus: the read register stays, the thread entering stage 0 is neither cleared nor
  // interrupted.
  const uint8_t t7 = x.thd[L7];
  c.rbus_rd_data_3 = rn.rbus_rd_data_async_2;
  c.clt_0[t7] = false;
  c.irq_0[t7] = false;
  if constexpr (FILL) {
    rbus_regs_stages::quiet_state(c, rn);
    rn.id_async_7 = t7;
    rn.quiet_async = true;
  }
  return false;
}

// The thread numbers form the ring's rotation: id[s] = (time_2 + 2 - s) mod 8, as after reset and
// every clock (outside code does not write them).
constexpr std::array<uint64_t, 8> make_id_orders() {
  std::array<uint64_t, 8> r{};
  for (uint32_t t = 0; t < 8; ++t)
    for (uint32_t s = 0; s < 8; ++s) r[t] |= uint64_t{(t + 2 - s) & THD_MSK} << (8 * s);
  return r;
}
inline constexpr std::array<uint64_t, 8> ID_ORDERS = make_id_orders();  // by time_2 mod 8

inline bool ids_in_order(const core& c) {
  static_assert(std::endian::native == std::endian::little, "the ids read as one word");
  uint64_t v;
  std::memcpy(&v, c.id, sizeof v);
  return v == ID_ORDERS[c.time_2 & THD_MSK];
}

// core::clk for a calm clock: the clock in place, then every stage-indexed member one stage on
// (masking each program counter as the ring's step does; the clear and interrupt flags are clear).
inline void calm_clk(core& c, entries_t& x) {
  calm_clock<0, true>(c, c.ctrl_st, c.data_st, c.rbus_st, x);
  ctrl_ring_stages::shift_ids(c.id);
  shift_stages(c.oc);
  shift_stages(c.pc, [](uint32_t p) { return p & PC_MSK; });
  shift_stages(c.a);
  shift_stages(c.b);
  c.pop_er = ring_shift::step(data_ring_stages::m8(c.pop_er));
  c.psh_er = ring_shift::step(data_ring_stages::m8(c.psh_er));
}

}  // namespace calm_clock_stages
