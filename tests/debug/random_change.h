// A random change from outside for the differential tests of the debugger.
#pragma once

#include "diff_rig.h"
#include "stim_event.h"

namespace diff_rig {

// A change of every kind the simulator's commands make, now and then close to the code in
// flight (a memory write may hit an instruction already fetched).
inline stim_event random_change(gen& g, const core& c) {
  stim_event e;
  switch (g.u(9)) {
    case 0:
      e.kind = stim_kind::reg_in;
      e.target = RBUS_IO;
      e.value = g.value();
      break;
    case 1:
      e.kind = stim_kind::fifo_psh;
      e.target = RBUS_UART_RX;
      e.value = g.value();
      break;
    case 2:
      e.kind = stim_kind::fifo_pop;
      e.target = g.chance(500) ? RBUS_UART_TX : RBUS_LCD;
      break;
    case 3:
      e.kind = stim_kind::cla;
      break;
    case 4:
    case 5:
      e.kind = g.chance(500) ? stim_kind::xsr : stim_kind::isr;
      e.threads = static_cast<uint8_t>(g.u(256));
      e.value = g.u(2);
      break;
    case 6: {
      static const stim_kind stack[] = {stim_kind::stk_wr, stim_kind::stk_pop, stim_kind::stk_psh};
      e.kind = stack[g.u(3)];
      e.threads = static_cast<uint8_t>(1u << g.u(8));
      e.target = g.u(8);
      e.value = g.value();
      break;
    }
    default:
      e.kind = stim_kind::mem_wr;
      e.target = g.chance(500) ? c.pc[g.u(8)] + g.u(8) : g.u(MEM_DEPTH);
      for (uint32_t i = 0, n = 1 + g.u(4); i < n; ++i) e.bytes += static_cast<char>(g.rng());
      break;
  }
  return e;
}

}  // namespace diff_rig
