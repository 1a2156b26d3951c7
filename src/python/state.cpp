// Core.state(): the whole state at once, in the structure and with the values that
// `zarn run --state` writes as JSON, so that the two can be compared member by member. Built
// with the interpreter's own calls, keys made once and the ints of unchanged stack entries kept
// from the last read: a read of everything, every stack full, takes about the time of a few
// hundred clocks.
#include "py_zarn.h"

namespace zpy {

namespace {

// A new reference, or the error the interpreter has set.
py::object own(PyObject* o) {
  if (o == nullptr) throw py::error_already_set();
  return py::reinterpret_steal<py::object>(o);
}

py::object int_of(long long v) { return own(PyLong_FromLongLong(v)); }

// The keys of the state's dicts, interned once and kept for the life of the process.
struct keys_t {
  PyObject* k[27];
  explicit keys_t(std::initializer_list<const char*> names) {
    size_t i = 0;
    for (const char* n : names) k[i++] = PyUnicode_InternFromString(n);
  }
};
enum key_t {
  STACK,
  LEVEL,
  POP_ER,
  PSH_ER,
  ENTRIES,
  THREAD,
  PC_0,
  PC_LABEL,
  TEXT,
  ARMED,
  INSVC,
  STACKS_K,
  ADDRESS,
  NAME,
  RD,
  IO,
  CLOCKS,
  TIME_2,
  HALTED,
  ERROR_REG,
  CLT_PEND,
  IRQ_PEND,
  THREADS_K,
  REGISTERS,
  FIFOS,
  MEMORY,
  UART_TX
};
PyObject* key(key_t k_i) {
  static const keys_t keys({"stack",   "level",     "pop_er",   "psh_er",   "entries", "thread",
                            "pc_0",    "pc_label",  "text",     "armed",    "insvc",   "stacks",
                            "address", "name",      "rd",       "io",       "clocks",  "time_2",
                            "halted",  "error_reg", "clt_pend", "irq_pend", "threads", "registers",
                            "fifos",   "memory",    "uart_tx"});
  return keys.k[k_i];
}

struct dict_t {
  py::object d = own(PyDict_New());
  void set(PyObject* k_i, const py::object& v_i) {
    if (PyDict_SetItem(d.ptr(), k_i, v_i.ptr()) != 0) throw py::error_already_set();
  }
  void set(key_t k_i, const py::object& v_i) { set(key(k_i), v_i); }
  void set(key_t k_i, bool v_i) {
    set(k_i, py::reinterpret_borrow<py::object>(v_i ? Py_True : Py_False));
  }
};

// A new list of n_i items, each made by item_i(i) (a new reference it steals).
template <class F>
py::object list_of(size_t n_i, F&& item_i) {
  py::object l = own(PyList_New(static_cast<Py_ssize_t>(n_i)));
  for (size_t i = 0; i < n_i; ++i) PyList_SET_ITEM(l.ptr(), i, item_i(i).release().ptr());
  return l;
}

py::object stacks_of(const ::stacks& st, uint32_t t_i, entry_ints& ints_io) {
  return list_of(STACKS, [&](size_t k) {
    const uint32_t level = st.level[k];
    dict_t d;
    d.set(STACK, int_of(static_cast<long long>(k)));
    d.set(LEVEL, int_of(level));
    d.set(POP_ER, st.pop_er.test(k));
    d.set(PSH_ER, st.psh_er.test(k));
    // Top first: the top sits in the slot that the level names.
    const size_t row = (size_t{t_i} * STACKS + k) * STK_DEPTH;
    d.set(ENTRIES, list_of(level, [&](size_t i) {
            const uint32_t slot = (level - static_cast<uint32_t>(i)) & STK_ADDR_MSK;
            return ints_io.get(row + slot, st.mem[k][slot].val);
          }));
    return d.d;
  });
}

py::object text_of(const std::string& s_i) {
  return own(PyUnicode_DecodeUTF8(s_i.data(), static_cast<Py_ssize_t>(s_i.size()), "replace"));
}

py::object threads_of(py_core& s) {
  const core& c = s.c();
  return list_of(THREADS, [&](size_t t) {
    const uint32_t pc = c.pc_0[t] & PC_MSK;
    dict_t d;
    d.set(THREAD, int_of(static_cast<long long>(t)));
    d.set(PC_0, int_of(pc));
    d.set(PC_LABEL, text_of(c.main_mem.symbols.addr_text(pc)));
    d.set(TEXT, text_of(s.thread_text(static_cast<uint32_t>(t))));
    d.set(ARMED, c.armed.test(t));
    d.set(INSVC, c.insvc.test(t));
    d.set(STACKS_K, stacks_of(c.stacks[t], static_cast<uint32_t>(t), s.entries));
    return d.d;
  });
}

py::object registers_of(core& c) {
  return list_of(15, [&](size_t a) {
    const auto addr = static_cast<uint8_t>(a);
    dict_t d;
    d.set(ADDRESS, int_of(addr));
    d.set(NAME, text_of(str_trim(REG_NAMES[a])));
    d.set(RD, int_of(c.rbus_regs_rd(addr, false)));  // the register view's read: no FIFO pop
    d.set(IO, int_of(c.rbus_regs_io(addr)));
    return d.d;
  });
}

py::object fifos_of(const core& c) {
  dict_t d;
  d.set(UART_TX, int_of(c.uart_tx_fifo.level()));
  static PyObject* const UART_RX = PyUnicode_InternFromString("uart_rx");
  static PyObject* const LCD = PyUnicode_InternFromString("lcd");
  d.set(UART_RX, int_of(c.uart_rx_fifo.level()));
  d.set(LCD, int_of(c.lcd_fifo.level()));
  return d.d;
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
        dict_t d;
        d.set(CLOCKS, own(PyLong_FromUnsignedLongLong(s.clock())));
        d.set(TIME_2, int_of(c.time_2));
        d.set(HALTED, c.halted());
        d.set(ERROR_REG, int_of(c.error_reg));
        d.set(ARMED, int_of(static_cast<long long>(c.armed.to_ulong())));
        d.set(INSVC, int_of(static_cast<long long>(c.insvc.to_ulong())));
        d.set(CLT_PEND, int_of(static_cast<long long>(c.clt_pend.to_ulong())));
        d.set(IRQ_PEND, int_of(static_cast<long long>(c.irq_pend.to_ulong())));
        d.set(THREADS_K, threads_of(s));
        d.set(REGISTERS, registers_of(c));
        d.set(FIFOS, fifos_of(c));
        d.set(MEMORY, own(PyBytes_FromStringAndSize(reinterpret_cast<const char*>(c.main_mem.mem),
                                                    MEM_DEPTH)));
        return d.d;
      },
      STATE_DOC);
}

}  // namespace zpy
