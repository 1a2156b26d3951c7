// The stack view: the selected thread's eight stacks as the last snapshot (hist_upd) saw them,
// with the stacks its next slot will clear, pop and push.
#include <iostream>

#include "console_linux.h"
#include "core.h"
#include "sim.h"

// Writes the heading on row y_i and stack s on row y_i + 1 + s, so stack 7 lands on y_i + 8.
void core::draw_stack_info(int16_t x_i, int16_t y_i, uint8_t thd_i,
                           const std::string& radix_i) const {
  // The masked number indexes the per-thread arrays below, so flags and stack contents belong to
  // the same thread.
  const uint8_t t = thd_i & THD_MSK;
  const std::bitset<8> cls = op_cls(clt_0[t], irq_0[t], oc_0[t]);
  const std::bitset<8> pop = op_pop(clt_0[t], irq_0[t], oc_0[t]);
  const std::bitset<8> psh = op_psh(clt_0[t], irq_0[t], oc_0[t]);
  const ::stacks& stk = stacks[t];

  con_xy(x_i, y_i);
  con_font('i');
  // These widths (6, 4, 4, 4, 4, 12, 3: 37 columns) must match those in the loop, or headings and
  // values drift apart.
  std::cout << pad_left("ERROR", 6) << pad_left("CLS", 4) << pad_left("POP", 4)
            << pad_left("PSH", 4) << pad_left("LVL", 4) << pad_left("TOP", 12) << pad_left("S", 3);
  con_font('n');
  for (int s = 0; s < STACKS; ++s) {
    con_xy(x_i, static_cast<int16_t>(y_i + 1 + s));
    const bool pe = stk.pop_er[s];
    const bool ue = stk.psh_er[s];
    // The error font covers the first column only; the normal font returns before the rest of the
    // row.
    if (pe || ue) con_font('e');
    std::cout << pad_left(pe && ue ? "!BTH!" : pe ? "!POP!" : ue ? "!PSH!" : ".", 6);
    con_font('n');
    // At level 0 both LVL and TOP show a dot, so an empty stack displays no top value.
    const uint32_t level = stk.level_hist[s];
    std::cout << pad_left(cls[s] ? "CLS" : ".", 4) << pad_left(pop[s] ? "POP" : ".", 4)
              << pad_left(psh[s] ? "PSH" : ".", 4)
              << pad_left(
                     level == 0 ? "." : int_to_str(static_cast<int32_t>(level), "INT", 8, false), 4)
              << pad_left(level == 0 ? "." : int_to_str(stk.top_hist[s].val, radix_i, 32, true), 12)
              << pad_left(std::to_string(s), 3);
  }
}
