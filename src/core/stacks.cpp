#include "stacks.h"

// Both stacks are protected: an unprotected stack has no defined behaviour in this design.
static_assert(STK_PROT_POP && STK_PROT_PSH, "only protected stacks are modelled");

void stacks::cls(int32_t stk_i) {
  const int32_t k = stk_i & (STACKS - 1);
  level[k] = 0;
  pop_er.reset(static_cast<size_t>(k));
  psh_er.reset(static_cast<size_t>(k));
  top_hist[k] = alu_t{};
  level_hist[k] = 0;
  hist_changed |= static_cast<uint8_t>(1u << k);
}

void stacks::rst() {
  for (int32_t k = 0; k < STACKS; ++k) cls(k);
}

void stacks::z() {
  for (auto& stk : mem)
    for (auto& e : stk) e = alu_t{};
  hist_changed = 0xff;
}
