// Data ring: the ring function and the three stack decoders (the stage work is in data_ring.h).
#include "data_ring.h"

using namespace data_ring_stages;

std::bitset<8> core::op_cls(bool clt_i, bool irq_i, uint32_t oc_i) {
  return cls_of(clt_i, irq_i, oc_i);
}

std::bitset<8> core::op_pop(bool clt_i, bool irq_i, uint32_t oc_i) {
  return pop_of(clt_i, irq_i, oc_i);
}

std::bitset<8> core::op_psh(bool clt_i, bool irq_i, uint32_t oc_i) {
  return psh_of(clt_i, irq_i, oc_i);
}

void core::data_ring_clk(bool clk_phase_i) {
  if (clk_phase_i)
    data_commit<ring_shift>(*this, data_st);
  else
    data_compute<ring_shift>(*this, data_st);
}
