// The halt of a run until every thread halts.
#include "halt_watch.h"

#include "core_decode.h"

halt_watch::halt_watch() {
  dbg_point p;
  p.kind = point_kind::halt;
  check_.arm({p});
}

bool halt_watch::quiet_cycle(const core& c) const {
  // The cheap case first: a slot in stage 6 or 7 has fetched the word it executes at its entry
  // in this cycle; one that is no hlt keeps its thread running past the cycle, so the halt
  // cannot come in it (unless a clear or an interrupt on the way changes the slot).
  const bool redirect = (c.clt_pend | c.irq_pend | c.clt_sr | c.irq_sr | c.clt | c.irq).any() ||
                        c.xsr_i.any() || c.isr_i.any() || c.cla_i;
  if (!redirect && (core_decode::op_of(c.oc[6]) != OP_HLT || core_decode::op_of(c.oc[7]) != OP_HLT))
    return true;
  return check_.quiet_cycle(c);
}

bool halt_watch::reached(const core& c) {
  if (!c.halted()) return false;
  for (uint32_t t = 0; t < THREADS; ++t)
    if (!ordinary_slot(c, t) || core_decode::op_of(c.oc_0[t]) != OP_HLT) return false;
  return true;
}
