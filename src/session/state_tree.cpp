// The state tree: every member of the core that `--state` and state() show, read in one place.
#include "state_tree.h"

#include "number_text.h"

namespace {

void stack_of(const stacks& st_i, uint32_t k_i, state_tree::stack_t& s_o) {
  const uint32_t level = st_i.level[k_i];
  s_o.stack = k_i;
  s_o.level = level;
  s_o.pop_er = st_i.pop_er.test(k_i);
  s_o.psh_er = st_i.psh_er.test(k_i);
  s_o.entries.resize(level);
  for (uint32_t i = 0; i < level; ++i)
    s_o.entries[i] = st_i.mem[k_i][state_entry_slot(level, i)].val;
}

void thread_of(const core& c, uint32_t t, slot_dis& dis, state_tree::thread_t& t_o) {
  const uint32_t pc = c.pc_0[t] & PC_MSK;
  t_o.thread = t;
  t_o.pc_0 = pc;
  t_o.pc_label = c.main_mem.symbols.addr_text(pc);
  t_o.text = &dis.thread_text(c, t);
  t_o.text_labels = slot_dis::thread_text_labels(c, t);
  t_o.armed = c.armed.test(t);
  t_o.insvc = c.insvc.test(t);
  for (uint32_t k = 0; k < STACKS; ++k) stack_of(c.stacks[t], k, t_o.stacks[k]);
}

}  // namespace

void state_tree_of(core& core_io, slot_dis& dis_io, uint64_t clocks_i, bool halted_i,
                   state_tree& tree_o) {
  const core& c = core_io;
  state_tree& s = tree_o;
  s.clocks = clocks_i;
  s.time_2 = c.time_2;
  s.halted = halted_i;
  s.error_reg = c.error_reg;
  s.armed = static_cast<uint32_t>(c.armed.to_ulong());
  s.insvc = static_cast<uint32_t>(c.insvc.to_ulong());
  s.clt_pend = static_cast<uint32_t>(c.clt_pend.to_ulong());
  s.irq_pend = static_cast<uint32_t>(c.irq_pend.to_ulong());
  for (uint32_t t = 0; t < THREADS; ++t) thread_of(c, t, dis_io, s.threads[t]);
  for (uint8_t a = 0; a < 15; ++a) {
    state_tree::register_t& r = s.registers[a];
    r.address = a;
    r.name = reg_name(a);
    r.rd = core_io.rbus_regs_rd(a, false);
    r.io = core_io.rbus_regs_io(a);
  }
  s.uart_tx = c.uart_tx_fifo.level();
  s.uart_rx = c.uart_rx_fifo.level();
  s.lcd = c.lcd_fifo.level();
}

void state_tree_frames(const core& core_i, const call_stacks& calls_i, state_tree& tree_io) {
  for (uint32_t t = 0; t < THREADS; ++t)
    tree_io.threads[t].frames = thread_frames(core_i, calls_i.threads[t], t);
}
