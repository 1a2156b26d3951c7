// Register bus: register reads and writes, the ERROR register, and the interrupt and clear
// machinery that turns pending requests into clear and interrupt slots.
// The stage work is inline here so that core::clk runs all six phases in one function.
#pragma once

#include "core.h"
#include "core_decode.h"
#include "ring_map.h"

namespace rbus_regs_stages {

using namespace core_decode;

// Undefined opcode bytes, and every clear or interrupt slot (whose errors are never recorded).
inline bool error_of(bool clt_i, bool irq_i, uint32_t oc_i) {
  return clt_i || irq_i || !DEC[op_of(oc_i)].defined;
}

// Flag sets are computed as 8-bit masks: bit k stands for thread k or stage k.
inline uint8_t m8(const std::bitset<8>& b) { return static_cast<uint8_t>(b.to_ulong()); }
inline uint8_t bit_of(uint32_t k) { return static_cast<uint8_t>(1u << (k & 7)); }
inline uint8_t byte_of(uint32_t v, int n) { return static_cast<uint8_t>(v >> (8 * n)); }

// The register write named by an ordinary stage-1 slot: REG_W with the address in B, REG_8W
// with the address in its immediate byte; only the low four address bits count.
inline bool decode_write(uint32_t oc_i, const alu_t& b_i, uint8_t& addr_o) {
  const uint8_t op = op_of(oc_i);
  if (op == OP_REG_W) {
    addr_o = static_cast<uint8_t>(static_cast<uint32_t>(b_i.val) & RBUS_MSK);
    return true;
  }
  if (op == OP_REG_8W) {
    addr_o = byte2(oc_i) & RBUS_MSK;
    return true;
  }
  return false;
}

// The register write that the coming clock makes, read off the stage-1 slot before it runs: an
// ordinary slot (not a clear or an interrupt) with REG_W or REG_8W. False for none.
inline bool next_reg_write(const core& c, reg_write_t& w_o) {
  const uint8_t op = op_of(c.oc[1]);
  if (op != OP_REG_W && op != OP_REG_8W) return false;  // nearly every clock ends here
  if (c.clt[1] || c.irq[1]) return false;
  decode_write(c.oc[1], c.b[1], w_o.addr);
  w_o.thread = c.id[1] & THD_MSK;
  w_o.pc = c.pc_0[w_o.thread] & PC_MSK;  // the thread entered stage 0 with this instruction
  w_o.data = static_cast<uint32_t>(c.a[1].val);
  return true;
}

// The seven rules of arming, service and pending state for all threads at once: each rule is a
// mask applied in order, so a later rule overrides an earlier one on the same thread.
template <class M>
inline void service_rules(const core& c, rbus_regs_state& n, bool vect_f, bool irt_f) {
  constexpr int S1 = M::at(1);
  const uint32_t data = static_cast<uint32_t>(c.a[S1].val);
  const uint8_t wr_arm = vect_f ? byte_of(data, 0) : 0;
  const uint8_t wr_dis = vect_f ? byte_of(data, 1) : 0;
  const uint8_t wr_isr = vect_f ? byte_of(data, 2) : 0;
  const uint8_t wr_clt = vect_f ? byte_of(data, 3) : 0;
  const uint8_t en_1 = bit_of(c.id[S1]);
  const uint8_t en_2 = bit_of(c.id[M::at(2)]);
  const uint8_t armed = m8(c.armed);
  const uint8_t insvc = m8(c.insvc);
  // (A calm clock has no requests from outside and nothing pending.)
  const uint8_t req = M::CALM ? wr_isr : wr_isr | (m8(c.xsr_i) & armed) | m8(c.isr_i);
  const uint8_t clt_1 = clt_of<M>(c, S1) ? en_1 : 0;
  const uint8_t keep_2 = static_cast<uint8_t>(~en_2);

  uint8_t armed_n = armed | wr_arm;                                       // 1: arm
  uint8_t insvc_n = insvc | req;                                          // 2: request
  uint8_t irq_pend_n = M::CALM ? 0 : m8(c.irq_pend) & keep_2;             // 3: stage 2 consumes
  uint8_t clt_pend_n = M::CALM ? 0 : m8(c.clt_pend) & keep_2;             //    both pending flags
  armed_n &= static_cast<uint8_t>(~(wr_dis | clt_1));                     // 4: disarm, clear slot
  if (clt_of<M>(c, S1) || irt_f) insvc_n &= static_cast<uint8_t>(~en_1);  // 5: end of service
  irq_pend_n |= static_cast<uint8_t>(~insvc) & req;                       // 6: not yet in service
  clt_pend_n |= wr_clt | (!M::CALM && c.cla_i ? 0xff : 0);                // 7: clear request

  n.armed_async = armed_n;
  n.insvc_async = insvc_n;
  n.irq_pend_async = irq_pend_n;
  n.clt_pend_async = clt_pend_n;
}

// No clear or interrupt anywhere in the ring, none pending or requested, and neither the stage-1
// slot (no write, return, error) nor the stage-2 slot (no read) uses the bus: then every rule and
// every flag pipeline leaves the state as it is, which is the common case by far.
template <class M>
inline bool quiet(const core& c) {
  const unsigned long errors = (c.pop_er.to_ulong() | c.psh_er.to_ulong()) & (1u << M::at(1));
  const bool bus = DEC[op_of(c.oc[M::at(1)])].rbus_1 || reg_rd(op_of(c.oc[M::at(2)]));
  if constexpr (M::CALM) return errors == 0 && !bus;
  const unsigned long flags = c.clt.to_ulong() | c.irq.to_ulong() | c.clt_sr.to_ulong() |
                              c.irq_sr.to_ulong() | c.clt_pend.to_ulong() | c.irq_pend.to_ulong() |
                              c.xsr_i.to_ulong() | c.isr_i.to_ulong();
  return (flags | errors) == 0 && !c.cla_i && !bus;
}

// A quiet clock changes nothing but the snapshots: the state holds the flag sets as they stay.
inline void quiet_state(const core& c, rbus_regs_state& n) {
  n.armed_async = m8(c.armed);
  n.insvc_async = m8(c.insvc);
  n.clt_pend_async = n.irq_pend_async = 0;  // quiet: none pending, sampled or active
  n.clt_sr_async = n.irq_sr_async = n.clt_async = n.irq_async = 0;
  n.rec_async_1 = true;
  n.wr_async_1 = false;
  n.wr_addr_async_1 = 0;
  n.wr_data_async_1 = 0;
  n.errors_async_1 = 0;
}

template <class M>
inline void rbus_compute(core& c, rbus_regs_state& n) {
  constexpr int S1 = M::at(1), S2 = M::at(2), S7 = M::at(7);
  n.id_async_7 = c.id[S7] & THD_MSK;
  // A calm clock calls this only when the bus has work (calm_clock_stages::quiet_bus).
  n.quiet_async = !M::CALM && quiet<M>(c);
  if (n.quiet_async) return quiet_state(c, n);
  // Decode the stage-1 slot; a clear or interrupt slot writes nothing and ends no service.
  const bool ordinary = !clt_of<M>(c, S1) && !irq_of<M>(c, S1);
  uint8_t wr_addr = 0;
  const bool wr_f = ordinary && decode_write(c.oc[S1], c.b[S1], wr_addr);
  const bool irt_f = ordinary && op_of(c.oc[S1]) == OP_IRT;
  service_rules<M>(c, n, wr_f && wr_addr == RBUS_VECT, irt_f);
  n.rec_async_1 = ordinary;
  n.wr_async_1 = wr_f;
  n.wr_addr_async_1 = wr_addr;
  n.wr_data_async_1 = wr_f ? static_cast<uint32_t>(c.a[S1].val) : 0;
  // Errors of the stage-1 slot: stack errors of the thread's previous slot, opcode of this one.
  const uint32_t t = c.id[S1] & THD_MSK;
  n.errors_async_1 = (uint32_t{c.pop_er[S1]} << t) | (uint32_t{c.psh_er[S1]} << (t + 8)) |
                     (uint32_t{error_of(clt_of<M>(c, S1), irq_of<M>(c, S1), c.oc[S1])} << (t + 16));
  // Stage-2 register read, made whatever the slot's flags; otherwise the value is kept.
  const uint32_t w2 = c.oc[S2];
  if (reg_rd(op_of(w2))) {
    const uint8_t addr = op_of(w2) == OP_REG_R ? static_cast<uint8_t>(c.b[S2].val) : byte2(w2);
    n.rbus_rd_data_async_2 = c.rbus_regs_rd(addr, true);  // may pop the receive FIFO
  }
  // Stage 2 samples the thread's committed pending flags; stage 7 activates them for stage 0.
  if constexpr (M::CALM) {  // none pending, sampled or active
    n.clt_sr_async = n.irq_sr_async = n.clt_async = n.irq_async = 0;
    return;
  }
  const uint32_t t2 = c.id[S2] & THD_MSK;
  const uint8_t clt_sr = m8(c.clt_sr);
  const uint8_t irq_sr = m8(c.irq_sr);
  constexpr uint8_t B2 = 1u << S2, B7 = 1u << S7;
  n.clt_sr_async =
      M::step(static_cast<uint8_t>((clt_sr & ~B2) | (((m8(c.clt_pend) >> t2) & 1u) << S2)));
  n.irq_sr_async =
      M::step(static_cast<uint8_t>((irq_sr & ~B2) | (((m8(c.irq_pend) >> t2) & 1u) << S2)));
  n.clt_async = M::step(static_cast<uint8_t>((m8(c.clt) & ~B7) | (clt_sr & B7)));
  n.irq_async = M::step(static_cast<uint8_t>((m8(c.irq) & ~B7) | (irq_sr & B7)));
}

// The effect of a thread's register write; VECT writes acted through the service rules.
inline void reg_write(core& c, uint8_t addr, uint32_t data) {
  switch (addr) {
    case RBUS_ERROR:
      c.error_reg &= ~data;
      break;
    case RBUS_IO:
      c.io_wr_reg = data;
      break;
    case RBUS_UART_TX:
      c.uart_tx_fifo.psh(static_cast<int32_t>(data & 0xff));
      c.uart_tx_reg = data & 0xff;
      break;
    case RBUS_TUNER:
      c.tuner_wr_reg = data;
      break;
    case RBUS_LCD:
      c.lcd_fifo.psh(static_cast<int32_t>(data));
      c.lcd_wr_reg = data;
      break;
    default:
      break;
  }
}

template <class M>
inline void rbus_commit(core& c, const rbus_regs_state& n) {
  if constexpr (!M::CALM) {  // (a calm clock has none)
    c.cla_i = false;         // the inputs act for exactly one clock
    c.xsr_i.reset();
    c.isr_i.reset();
  }
  c.rbus_rd_data_3 = n.rbus_rd_data_async_2;
  if (n.quiet_async) {
    c.clt_0[n.id_async_7] = false;
    c.irq_0[n.id_async_7] = false;
    return;
  }
  c.armed = n.armed_async;
  c.insvc = n.insvc_async;
  c.irq_pend = n.irq_pend_async;
  c.clt_pend = n.clt_pend_async;
  if constexpr (!M::CALM) {  // (all clear in a calm clock, and they stay so)
    c.clt_sr = n.clt_sr_async;
    c.irq_sr = n.irq_sr_async;
    c.clt = n.clt_async;
    c.irq = n.irq_async;
  }
  // The thread entering stage 0 takes the flags that stage 7 activated.
  constexpr int S0 = M::next(7);
  c.clt_0[n.id_async_7] = ((n.clt_async >> S0) & 1u) != 0;
  c.irq_0[n.id_async_7] = ((n.irq_async >> S0) & 1u) != 0;
  if (!n.rec_async_1) return;  // a clear or interrupt slot records no error
  if (n.wr_async_1) reg_write(c, n.wr_addr_async_1, n.wr_data_async_1);
  c.error_reg |= n.errors_async_1;  // after an ERROR write, so same-clock errors survive it
}

}  // namespace rbus_regs_stages
