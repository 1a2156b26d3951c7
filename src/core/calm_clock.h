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

// No clear or interrupt in the ring, none pending, sampled or requested.
inline bool calm(const core& c) {
  return (c.clt | c.irq | c.clt_sr | c.irq_sr | c.clt_pend | c.irq_pend | c.xsr_i | c.isr_i)
             .none() &&
         !c.cla_i;
}

// In a calm state: the register bus has nothing to do this clock. dec[e] is the decode row of
// entry e's instruction word.
template <class M>
inline bool quiet_bus(const core& c, const op_dec_t* const* dec) {
  constexpr int L1 = M::at(1);
  return !dec[L1]->rbus_1 && dec[M::at(2)]->alu != alu_op_t::reg && !c.pop_er[L1] && !c.psh_er[L1];
}

// The clock. dec holds the decode rows of entries 0 to 5 (the fetch updates stage 5's); cn, dn and
// rn are the rings' next-value registers, which it fills as the ring functions do when FILL is
// set (and keeps the persistent ones, the read register and the stack-history marks, either way).
template <class M, bool FILL>
inline void calm_clock(core& c, ctrl_ring_state& cn, data_ring_state& dn, rbus_regs_state& rn,
                       const op_dec_t** dec) {
  using namespace data_ring_stages;
  constexpr int L0 = M::at(0), L1 = M::at(1), L2 = M::at(2), L3 = M::at(3), L4 = M::at(4),
                L5 = M::at(5), L7 = M::at(7);
  // The stage-3 result first: its call keeps few values live across it.
  const uint32_t w3 = c.oc[L3], pcr3 = c.pcr_3;
  const alu_t a3 = c.a[L3], b3 = c.b[L3];
  const alu_t r3 = S3[op_of(w3)](a3, b3, w3, pcr3, c.rbus_rd_data_3);

  const op_dec_t& d0 = *dec[L0];
  const op_dec_t& d1 = *dec[L1];
  const op_dec_t& d3 = *dec[L3];
  const op_dec_t& d4 = *dec[L4];
  const op_dec_t& d5 = *dec[L5];
  const uint32_t w0 = c.oc[L0], w1 = c.oc[L1], w5 = c.oc[L5];
  const uint8_t t0 = c.id[L0] & THD_MSK, t1 = c.id[L1] & THD_MSK, t5 = c.id[L5] & THD_MSK,
                t7 = c.id[L7] & THD_MSK;
  const uint32_t time = c.time_2, pc2 = c.pc[L2], pc3 = c.pc[L3];

  // Compute, from committed values. Control ring: the length at stage 0 (a calm clock has no
  // clear vector, interrupt hold or interrupt vector), jumps at stage 3, the fetch at stage 5.
  const uint32_t pc0_n = (c.pc[L0] + d0.adv0) & PC_MSK;
  const uint32_t pc3_n =
      (d3.jmp == jmp_t::none ? pc3 : ctrl_ring_stages::jump_of(d3, w3, pc3, a3.val, b3.val)) &
      PC_MSK;
  const uint32_t oc5_n = ctrl_ring_stages::fetch(c.main_mem, c.pc[L5]);
  // Data ring: operands and clears at stage 0, pops at 1, the write at 3, the read at 4, the push
  // at 5.
  ::stacks& s0 = c.stacks[t0];
  alu_t a0, b0;
  std::memcpy(&a0, top_slot(s0, oc_sa(static_cast<uint16_t>(w0))), sizeof a0);
  std::memcpy(&b0, top_slot(s0, oc_sb(static_cast<uint16_t>(w0))), sizeof b0);
  const uint8_t cls0 = op_of(w0) == OP_CLS ? byte1(w0) : 0;
  const uint8_t pop1 = d1.pop == pop_t::none ? 0 : m8(pop_mask(d1, w1));
  uint32_t wr_addr = 0, wr_data = 0;
  if (d3.wr_len != 0) {
    wr_addr = mem_addr(d3.addr, w3, static_cast<uint32_t>(b3.val), pcr3);
    wr_data = static_cast<uint32_t>(a3.val);
  }
  const uint32_t w4 = c.oc[L4];
  const alu_t r4 = d4.rd_len == 0
                       ? c.a[L4]
                       : read_of(c.main_mem, d4, w4, static_cast<uint32_t>(c.b[L4].val), c.pcr_4);
  const alu_t a5 = c.a[L5];
  const int sa5 = oc_sa(static_cast<uint16_t>(w5));
  const uint8_t psh5 = d5.psh ? static_cast<uint8_t>(1u << sa5) : 0;

  // Commit. Control ring: the snapshots of the thread entering stage 0, then the stage results
  // (the stage-2 counter passes on unchanged).
  c.oc_0[t7] = c.oc[L7];
  c.pc_0[t7] = c.pc[L7];
  if constexpr (M::SHIFT) {
    ctrl_ring_stages::shift_ids(c.id);
    shift_stages(c.oc);
    shift_stages(c.pc, [](uint32_t p) { return p & PC_MSK; });
    step_a(c.a, a0, r3, r4);
    step_b(c.b, b0);
  } else {
    copy_word(c.a[L0], a0);
    copy_word(c.b[L0], b0);
    copy_word(c.a[L3], r3);
    copy_word(c.a[L4], r4);
  }
  c.id[M::next(1)] = static_cast<uint8_t>((time + 1) & THD_MSK);
  c.oc[M::next(5)] = oc5_n;
  dec[L5] = &DEC[op_of(oc5_n)];
  c.pc[M::next(0)] = pc0_n;
  c.pc[M::next(3)] = pc3_n;
  c.time_2 = time + 1;
  c.pcr_3 = pc2;
  c.pcr_4 = pcr3;
  // Data ring.
  if (cls0 != 0) for_each_stack(cls0, [&](int k) { s0.cls(k); });
  bool pop_fail = false;
  if (pop1 != 0) {
    ::stacks& s1 = c.stacks[t1];
    for_each_stack(pop1, [&](int k) { pop_fail |= s1.pop(k); });
  }
  c.pop_er = step_flag<M>(c.pop_er, M::next(1), pop_fail);
  if (d3.wr_len != 0) write_bytes(c.main_mem, wr_addr, d3.wr_len, wr_data);
  bool psh_fail = false;
  if (psh5 != 0) psh_fail = c.stacks[t5].psh(sa5, a5);
  c.psh_er = step_flag<M>(c.psh_er, M::next(5), psh_fail);
  uint8_t* const dirty = dn.hist_dirty;
  dirty[t0] |= cls0;
  dirty[t1] |= pop1;
  dirty[t5] |= psh5;
  if constexpr (M::FULL_HIST)
    c.stacks[t7].hist_upd();
  else
    hist_upd_of(c.stacks[t7], dirty[t7]);
  dirty[t7] = 0;
  // Register bus: the read register stays, the thread entering stage 0 is neither cleared nor
  // interrupted.
  c.rbus_rd_data_3 = rn.rbus_rd_data_async_2;
  c.clt_0[t7] = false;
  c.irq_0[t7] = false;

  if constexpr (FILL) {
    cn.id_async_1 = static_cast<uint8_t>((time + 1) & THD_MSK);
    cn.time_async_1 = time + 1;
    cn.oc_async_5 = oc5_n;
    cn.pc_async_0 = pc0_n;
    cn.pc_async_2 = pc2 & PC_MSK;
    cn.pc_async_3 = pc3_n;
    cn.pcr_async_2 = pc2;
    cn.pcr_async_3 = pcr3;
    dn.a_async_0 = a0;
    dn.b_async_0 = b0;
    dn.a_async_3 = r3;
    dn.a_async_4 = r4;
    dn.a_async_5 = a5;
    dn.id_async_0 = t0;
    dn.id_async_1 = t1;
    dn.id_async_5 = t5;
    dn.id_async_7 = t7;
    dn.cls_async_0 = cls0;
    dn.pop_async_1 = pop1;
    dn.psh_async_5 = psh5;
    dn.wr_len_async_3 = d3.wr_len;
    dn.wr_addr_async_3 = wr_addr;
    dn.wr_data_async_3 = wr_data;
    rbus_regs_stages::quiet_state(c, rn);
    rn.id_async_7 = t7;
    rn.quiet_async = true;
  }
}

}  // namespace calm_clock_stages
