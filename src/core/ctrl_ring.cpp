// Control ring: the ring function (the stage work is in ctrl_ring.h).
#include "ctrl_ring.h"

using namespace ctrl_ring_stages;

void core::ctrl_ring_clk(bool clk_phase_i) {
  if (clk_phase_i)
    ctrl_commit<ring_shift>(*this, ctrl_st);
  else
    ctrl_compute<ring_shift>(*this, ctrl_st);
}
