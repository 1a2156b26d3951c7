// The batch entry core::run: whole cycles of eight clocks in which every slot stays in its entry
// of the stage-indexed members (ring_phase), so that no array moves and every stage offset is a
// constant; after the eighth clock each slot is back where clk() would have put it.
#include <cstring>

#include "core.h"
#include "ctrl_ring.h"
#include "data_ring.h"
#include "rbus_regs.h"

namespace {

// No clear or interrupt in the ring, none pending, sampled or requested: the clocks from here
// on are calm ones (ring_phase) until a VECT write requests one.
bool calm(const core& c) {
  return (c.clt | c.irq | c.clt_sr | c.irq_sr | c.clt_pend | c.irq_pend | c.xsr_i | c.isr_i)
             .none() &&
         !c.cla_i;
}

// One clock, K clocks into the cycle. The next-value registers are the cycle's own, so that the
// compiler keeps them in registers; the last clock hands them to the core's state objects.
template <int K, bool CALM>
inline void phase(core& c, ctrl_ring_state& cn, data_ring_state& dn, rbus_regs_state& rn) {
  using M = ring_phase<K, CALM>;
  ctrl_ring_stages::ctrl_compute<M>(c, cn);
  data_ring_stages::data_compute<M>(c, dn);
  rbus_regs_stages::rbus_compute<M>(c, rn);
  ctrl_ring_stages::ctrl_commit<M>(c, cn);
  data_ring_stages::data_commit<M>(c, dn);
  rbus_regs_stages::rbus_commit<M>(c, rn);
}

template <int K>
inline void any_phase(core& c, ctrl_ring_state& cn, data_ring_state& dn, rbus_regs_state& rn,
                      bool& calm_io) {
  if (calm_io) {
    phase<K, true>(c, cn, dn, rn);
    if (rn.quiet_async) return;  // a quiet clock changes no flag
  } else {
    phase<K, false>(c, cn, dn, rn);
  }
  calm_io = calm(c);
}

template <int... K>
inline void phases(core& c, std::integer_sequence<int, K...>) {
  ctrl_ring_state cn;
  data_ring_state dn;
  std::memcpy(dn.hist_dirty, c.data_st.hist_dirty, sizeof dn.hist_dirty);
  rbus_regs_state rn = c.rbus_st;  // its read register keeps its value between reads
  bool calm_f = calm(c);
  (any_phase<K>(c, cn, dn, rn, calm_f), ...);
  c.ctrl_st = cn;
  c.data_st = dn;
  c.rbus_st = rn;
}

// Eight clocks in place. Entries without work stay as they are, where the step of clk() masks
// every program counter to its 14 bits; so this needs them within range (as after any clock).
[[gnu::flatten]] void fast_cycle(core& c) { phases(c, std::make_integer_sequence<int, 8>{}); }

bool pcs_in_range(const core& c) {
  uint32_t any = 0;
  for (uint32_t p : c.pc) any |= p;
  return any <= PC_MSK;
}

}  // namespace

run_done_t core::run(const run_stop_t& stop_i) {
  run_done_t r;
  // Outside code may have changed any stack since the last clock: every thread's first history
  // update in the run takes all eight.
  if (stop_i.clocks >= 8) std::memset(data_st.hist_dirty, 0xff, sizeof data_st.hist_dirty);
  while (stop_i.clocks - r.clocks >= 8) {
    if (pcs_in_range(*this)) {
      fast_cycle(*this);
    } else {
      for (int k = 0; k < 8; ++k) clk();
    }
    r.clocks += 8;
    if (stop_i.bp_thd >= 0 && pc_0[stop_i.bp_thd & THD_MSK] == stop_i.bp_addr) {
      r.end = run_end_t::bp;
      return r;
    }
    if (stop_i.hook != nullptr && stop_i.hook(*this, stop_i.hook_ctx)) {
      r.end = run_end_t::hook;
      return r;
    }
    if (stop_i.until_halt && halted()) {
      r.end = run_end_t::halt;
      return r;
    }
  }
  for (; r.clocks < stop_i.clocks; ++r.clocks) clk();
  return r;
}
