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
  PyObject* k[19];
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
  PC_LABEL,
  TEXT,
  STACKS_K,
  ADDRESS,
  NAME,
  RD,
  IO,
  CLOCKS,
  HALTED,
  THREADS_K,
  REGISTERS,
  FIFOS,
  MEMORY
};
PyObject* key(key_t k_i) {
  static const keys_t keys({"stack", "level", "pop_er", "psh_er", "entries", "thread", "pc_label",
                            "text", "stacks", "address", "name", "rd", "io", "clocks", "halted",
                            "threads", "registers", "fifos", "memory"});
  return keys.k[k_i];
}

// The keys of the tree's places (state_tree_places), interned once.
PyObject* place_key(uint32_t place_i) {
  static const std::vector<PyObject*> keys = [] {
    std::vector<PyObject*> k;
    for (const tree_place& p : state_tree_places())
      k.push_back(PyUnicode_InternFromString(std::string(p.key()).c_str()));
    return k;
  }();
  return keys[place_i];
}

struct dict_t {
  py::object d = own(PyDict_New());
  void set(PyObject* k_i, const py::object& v_i) {
    if (PyDict_SetItem(d.ptr(), k_i, v_i.ptr()) != 0) throw py::error_already_set();
  }
  void set(key_t k_i, const py::object& v_i) { set(key(k_i), v_i); }
  void set(key_t k_i, bool v_i) { set(key(k_i), v_i); }
  void set(PyObject* k_i, bool v_i) {
    set(k_i, py::reinterpret_borrow<py::object>(v_i ? Py_True : Py_False));
  }
  // The numbers of a part of the tree, each under its key.
  void set(const std::vector<state_value>& values_i) {
    for (const state_value& v : values_i)
      set(place_key(v.place), own(PyLong_FromUnsignedLongLong(v.value)));
  }
};

// A new list of n_i items, each made by item_i(i) (a new reference it steals).
template <class F>
py::object list_of(size_t n_i, F&& item_i) {
  py::object l = own(PyList_New(static_cast<Py_ssize_t>(n_i)));
  for (size_t i = 0; i < n_i; ++i) PyList_SET_ITEM(l.ptr(), i, item_i(i).release().ptr());
  return l;
}

py::object stacks_of(const state_tree::thread_t& t_i, entry_ints& ints_io) {
  return list_of(STACKS, [&](size_t k) {
    const state_tree::stack_t& st = t_i.stacks[k];
    dict_t d;
    d.set(STACK, int_of(st.stack));
    d.set(LEVEL, int_of(st.level));
    d.set(POP_ER, st.pop_er);
    d.set(PSH_ER, st.psh_er);
    // The ints by the slot each entry sits in, so that an unchanged entry keeps its int.
    const size_t row = (size_t{t_i.thread} * STACKS + k) * STK_DEPTH;
    d.set(ENTRIES, list_of(st.level, [&](size_t i) {
            return ints_io.get(row + state_entry_slot(st.level, static_cast<uint32_t>(i)),
                               st.entries[i]);
          }));
    return d.d;
  });
}

py::object text_of(const std::string& s_i) {
  return own(PyUnicode_DecodeUTF8(s_i.data(), static_cast<Py_ssize_t>(s_i.size()), "replace"));
}

py::object threads_of(const state_tree& tree_i, entry_ints& ints_io) {
  static PyObject* const FRAMES = PyUnicode_InternFromString("frames");
  return list_of(THREADS, [&](size_t t) {
    const state_tree::thread_t& th = tree_i.threads[t];
    dict_t d;
    d.set(THREAD, int_of(th.thread));
    d.set(place_key(th.pc.place), int_of(static_cast<long long>(th.pc.value)));
    d.set(PC_LABEL, text_of(th.pc_label));
    d.set(TEXT, text_of(*th.text));
    static PyObject* const TEXT_LABELS = PyUnicode_InternFromString("text_labels");
    d.set(TEXT_LABELS, text_of(th.text_labels));
    for (const state_value& f : th.flags) d.set(place_key(f.place), f.value != 0);
    d.set(STACKS_K, stacks_of(th, ints_io));
    d.set(FRAMES, frames_of(th.frames));
    return d.d;
  });
}

py::object registers_of(const state_tree& tree_i) {
  return list_of(15, [&](size_t a) {
    const state_tree::register_t& r = tree_i.registers[a];
    dict_t d;
    d.set(ADDRESS, int_of(r.address));
    d.set(NAME, text_of(r.name));
    d.set(RD, int_of(r.rd));
    d.set(IO, int_of(r.io));
    return d.d;
  });
}

py::object fifos_of(const state_tree& tree_i) {
  dict_t d;
  d.set(tree_i.fifos);
  return d.d;
}

const char* STATE_DOC = R"(The whole state as plain Python values, in the structure of
``zarn run --state``: ``clocks`` (since the load or reset), ``time_2``, ``halted``,
``error_reg``, ``armed``, ``insvc``, ``clt_pend``, ``irq_pend`` (8-bit masks), ``threads``
(per thread ``pc_0``, ``pc_label``, ``text``, ``armed``, ``insvc``, its ``stacks``, each
with ``level``, ``pop_er``, ``psh_er`` and ``entries`` top first, and its call ``frames`` as
Thread.frames gives them), ``registers`` (``rd`` and
``io`` of addresses 0-14, as signed words), ``fifos`` (levels) and ``memory`` (16384 bytes).)";

}  // namespace

const char* const FRAMES_DOC = R"(The thread's chain of calls, innermost first, each frame a dict:
``kind`` ("call", "irq" for an interrupt, "top" for the thread's top level, always last),
``at`` where the frame stands now (the pc for the innermost, the call into the frame above
for the others) with ``at_label`` ("@label+offset"), ``file`` and ``line`` ("" and 0 where
unknown), ``entry`` (the call target or interrupt vector) with ``entry_label``, ``site`` (the
call or the interrupted instruction) and ``return`` (the return address); 0 and "" for the top.
The chains are followed by every run of the Core from its start, and through going back.)";

py::list frames_of(const std::vector<frame_view>& frames_i) {
  py::list out;
  for (const frame_view& f : frames_i) {
    py::dict d;
    d["kind"] = f.kind;
    d["at"] = f.at;
    d["at_label"] = text_of(f.at_label);
    d["file"] = text_of(f.file);
    d["line"] = f.line;
    d["entry"] = f.entry;
    d["entry_label"] = text_of(f.entry_label);
    d["site"] = f.site;
    d["return"] = f.ret;
    out.append(d);
  }
  return out;
}

void bind_state(py::class_<py_core>& cls) {
  cls.def(
      "state",
      [](py_core& s) {
        state_tree tree;
        s.state(tree);
        dict_t d;
        d.set(CLOCKS, own(PyLong_FromUnsignedLongLong(tree.clocks)));
        d.set(tree.clock_values);
        d.set(HALTED, tree.halted);
        d.set(tree.values);
        d.set(THREADS_K, threads_of(tree, s.entries));
        d.set(REGISTERS, registers_of(tree));
        d.set(FIFOS, fifos_of(tree));
        const core& c = s.c();
        d.set(MEMORY, own(PyBytes_FromStringAndSize(reinterpret_cast<const char*>(c.main_mem.mem),
                                                    MEM_DEPTH)));
        return d.d;
      },
      STATE_DOC);
}

}  // namespace zpy
