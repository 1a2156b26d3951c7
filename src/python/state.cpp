// Core.state(): the whole state at once, in the structure and with the values that
// `zarn run --state` writes as JSON, so that the two can be compared member by member.
#include "py_zarn.h"

namespace zpy {

namespace {

py::list stacks_of(const ::stacks& st) {
  py::list out(STACKS);
  for (uint32_t k = 0; k < STACKS; ++k) {
    const uint32_t level = st.level[k];
    py::list entries(level);
    for (uint32_t i = 0; i < level; ++i)  // top first: the top sits in the slot the level names
      entries[i] = py::int_(st.mem[k][(level - i) & STK_ADDR_MSK].val);
    py::dict d;
    d["stack"] = k;
    d["level"] = level;
    d["pop_er"] = st.pop_er.test(k);
    d["psh_er"] = st.psh_er.test(k);
    d["entries"] = std::move(entries);
    out[k] = std::move(d);
  }
  return out;
}

py::list threads_of(py_core& s) {
  const core& c = s.c();
  py::list out(THREADS);
  for (uint32_t t = 0; t < THREADS; ++t) {
    const uint32_t pc = c.pc_0[t] & PC_MSK;
    py::dict d;
    d["thread"] = t;
    d["pc_0"] = pc;
    d["pc_label"] = c.main_mem.symbols.addr_text(pc);
    d["text"] = s.thread_text(t);
    d["armed"] = c.armed.test(t);
    d["insvc"] = c.insvc.test(t);
    d["stacks"] = stacks_of(c.stacks[t]);
    out[t] = std::move(d);
  }
  return out;
}

py::list registers_of(core& c) {
  py::list out;
  for (uint8_t a = 0; a < 15; ++a) {
    py::dict d;
    d["address"] = a;
    d["name"] = str_trim(REG_NAMES[a]);
    d["rd"] = c.rbus_regs_rd(a, false);  // the register view's read: no FIFO pop
    d["io"] = c.rbus_regs_io(a);
    out.append(std::move(d));
  }
  return out;
}

const char* STATE_DOC = R"(The whole state as plain Python values, in the structure of
``zarn run --state``: ``clocks`` (since the load or reset), ``time_2``, ``halted``,
``error_reg``, ``armed``, ``insvc``, ``clt_pend``, ``irq_pend`` (8-bit masks), ``threads``
(per thread ``pc_0``, ``pc_label``, ``text``, ``armed``, ``insvc`` and its ``stacks``, each
with ``level``, ``pop_er``, ``psh_er`` and ``entries`` top first), ``registers`` (``rd`` and
``io`` of addresses 0-14, as signed words), ``fifos`` (levels) and ``memory`` (16384 bytes).)";

}  // namespace

void bind_state(py::class_<py_core>& cls) {
  cls.def(
      "state",
      [](py_core& s) {
        core& c = s.c();
        py::dict d;
        d["clocks"] = s.clock();
        d["time_2"] = c.time_2;
        d["halted"] = all_halted(c);
        d["error_reg"] = c.error_reg;
        d["armed"] = c.armed.to_ulong();
        d["insvc"] = c.insvc.to_ulong();
        d["clt_pend"] = c.clt_pend.to_ulong();
        d["irq_pend"] = c.irq_pend.to_ulong();
        d["threads"] = threads_of(s);
        d["registers"] = registers_of(c);
        py::dict fifos;
        fifos["uart_tx"] = c.uart_tx_fifo.level();
        fifos["uart_rx"] = c.uart_rx_fifo.level();
        fifos["lcd"] = c.lcd_fifo.level();
        d["fifos"] = std::move(fifos);
        d["memory"] = py::bytes(reinterpret_cast<const char*>(c.main_mem.mem), MEM_DEPTH);
        return d;
      },
      STATE_DOC);
}

}  // namespace zpy
