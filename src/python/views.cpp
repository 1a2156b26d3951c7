// The views a Core hands out: each holds a reference to the Core it came from (so the core
// outlives it) and reads the core's members when used, never a copy; what they change goes
// through the session as an outside change, which the history records.
#include <algorithm>

#include "number_text.h"
#include "py_zarn.h"

namespace zpy {

namespace {

// What every view holds: the Python Core (kept alive) and its session.
struct view_base {
  // The session pointer below is a plain pointer and keeps nothing alive by itself. A view built
  // from another view must therefore copy both fields together, as the thread's stacks property
  // does.
  py::object owner;
  core_session* s;
  // Asked of the session at the time of use, so no core reference is stored in the view that could
  // go stale.
  core& c() const { return s->c(); }
};

// ---- Stacks ---------------------------------------------------------------------------------

struct stack_view : view_base {
  // The thread picks the stacks object of the core, the stack number picks the level, memory and
  // error bits inside it.
  uint32_t thd;
  uint32_t stk;
  ::stacks& st() const { return c().stacks[thd]; }
  uint32_t level() const { return st().level[stk]; }
  // The slot of entry i_i counted from the top (0 is the top).
  alu_t& entry(uint32_t i_i) const { return st().mem[stk][(level() - i_i) & STK_ADDR_MSK]; }
  // The bound is the level at the moment of the call, so an index that was good before a pop may
  // be refused after it.
  uint32_t index(py::handle i_i) const { return to_index(i_i, level(), "stack entry", true); }
};

// Builds a new tuple, so what Python gets is a snapshot that later pushes and pops leave alone.
// With a level of 3 the loop reads slots 3, 2 and 1 in that order, because entry() subtracts the
// index from the level.
py::tuple stack_entries(const stack_view& v) {
  const uint32_t n = v.level();
  py::tuple out(n);
  for (uint32_t i = 0; i < n; ++i) out[i] = py::int_(v.entry(i).val);
  return out;
}

// Shared by the error messages of push and pop, so both name the stack in the same way.
std::string stack_name(const stack_view& v) {
  return "stack " + std::to_string(v.stk) + " of thread " + std::to_string(v.thd);
}

// A change of this stack; target_i above the stack number for an entry below the top.
void stack_change(const stack_view& v, stim_kind kind_i, uint32_t value_i = 0,
                  uint32_t entry_i = 0) {
  stim_event e;
  e.kind = kind_i;
  // A mask with one bit per thread, not a thread number: thread 3 gives 0x08.
  e.threads = static_cast<uint8_t>(1u << v.thd);
  // Stack and entry share one number. With eight stacks, entry 3 of stack 2 gives 2 + 8 * 3 = 26;
  // the remainder by STACKS gives back the stack, the quotient the entry. For entry 0 it is just
  // the stack number.
  e.target = v.stk + STACKS * entry_i;
  e.value = value_i;
  v.s->apply(e);
}

// The value is converted and the level tested before an event is made, so a refused push leaves
// the stack and the session untouched.
void stack_push(const stack_view& v, py::handle value) {
  const uint32_t w = to_word(value, "value");
  if (v.level() >= STK_DEPTH) throw py::index_error(stack_name(v) + " is full");
  stack_change(v, stim_kind::stk_psh, w);
}

int32_t stack_pop(const stack_view& v) {
  if (v.level() == 0) throw py::index_error("pop from an empty " + stack_name(v));
  // Read before the change is applied: the pop lowers the level, after which entry(0) means the
  // next entry. With 5 lying on 9, reading afterwards would return 9.
  const int32_t top = v.entry(0).val;
  stack_change(v, stim_kind::stk_pop);
  return top;
}

void bind_stack(py::module_& m) {
  // No constructor is bound, so Python code cannot create a Stack itself; it gets one from a
  // Thread's stacks.
  py::class_<stack_view>(m, "Stack",
                         "One data stack of a thread, entries counted from the top: ``len(s)`` "
                         "is its level, ``s[0]`` its top.")
      .def_property_readonly("level", &stack_view::level, "Entries on the stack, 0 to 32.")
      .def_property_readonly("entries", &stack_entries, "The entries as a tuple, top first.")
      .def_property_readonly(
          "top",
          [](const stack_view& v) {
            // The level is tested first because entry(0) of an empty stack still addresses a slot,
            // slot 0, and would show a leftover value. The cast to py::object gives both arms of
            // the conditional a common type.
            return v.level() == 0 ? py::object(py::none()) : py::int_(v.entry(0).val);
          },
          "The top entry, None when the stack is empty.")
      .def_property_readonly(
          "pop_error", [](const stack_view& v) { return v.st().pop_er.test(v.stk); },
          "Sticky: a pop met the empty stack (until the stack is cleared).")
      .def_property_readonly(
          "push_error", [](const stack_view& v) { return v.st().psh_er.test(v.stk); },
          "Sticky: a push met the full stack (until the stack is cleared).")
      .def("__len__", &stack_view::level)
      .def("__getitem__", [](const stack_view& v, py::handle i) { return v.entry(v.index(i)).val; })
      .def("__setitem__",
           [](const stack_view& v, py::handle i, py::handle value) {
             // Resolved in a statement of its own, so a bad index is reported before the value is
             // looked at.
             const uint32_t k = v.index(i);
             stack_change(v, stim_kind::stk_set, to_word(value, "value"), k);
           })
      .def("__iter__", [](const stack_view& v) { return stack_entries(v).attr("__iter__")(); })
      .def("push", &stack_push, py::arg("value"),
           "Pushes a word (flags clear); IndexError when the stack is full.")
      .def("pop", &stack_pop, "Pops and returns the top entry; IndexError when the stack is empty.")
      .def(
          "clear", [](const stack_view& v) { stack_change(v, stim_kind::stk_cls); },
          "Empties the stack and clears its error bits; the entries' slots keep their values.")
      .def("__repr__", [](const stack_view& v) {
        return "<Stack " + std::to_string(v.stk) + " of thread " + std::to_string(v.thd) + ": " +
               py::repr(stack_entries(v)).cast<std::string>() + ">";
      });
}

// ---- Threads --------------------------------------------------------------------------------

struct thread_view : view_base {
  uint32_t thd;
};

void bind_thread(py::module_& m) {
  py::class_<thread_view>(m, "Thread",
                          "One hardware thread as it is about to enter stage 0: its program "
                          "counter, instruction, interrupt and clear state and its eight stacks.")
      .def_readonly("number", &thread_view::thd)
      .def_property_readonly(
          "pc", [](const thread_view& v) { return v.c().pc_0[v.thd] & PC_MSK; },
          "Program counter of the slot it executes next (pc_0).")
      .def_property_readonly(
          "instruction", [](const thread_view& v) { return v.c().oc_0[v.thd]; },
          "The four instruction bytes at pc, little-endian (oc_0).")
      .def_property_readonly(
          "text", [](const thread_view& v) { return v.s->thread_text(v.thd); },
          "The instruction in the memory view's notation; \"clear\" or \"interrupt\" for such a "
          "slot.")
      .def_property_readonly(
          "text_labels",
          [](const thread_view& v) { return slot_dis::thread_text_labels(v.s->c(), v.thd); },
          "The same instruction written with the program's labels (\"mem[@count] := P0\").")
      .def_property_readonly(
          "label",
          [](const thread_view& v) {
            // Masked in the same way as the pc property, so the label and the number describe the
            // same address.
            return v.c().main_mem.symbols.addr_text(v.c().pc_0[v.thd] & PC_MSK);
          },
          "The pc as \"@label+offset\", \"\" where no label lies at or below it.")
      .def_property_readonly(
          "clear", [](const thread_view& v) { return v.c().clt_0[v.thd]; },
          "The next slot is a clear (clt_0).")
      .def_property_readonly(
          "interrupt", [](const thread_view& v) { return v.c().irq_0[v.thd]; },
          "The next slot is an interrupt (irq_0).")
      .def_property_readonly("armed", [](const thread_view& v) { return v.c().armed.test(v.thd); })
      .def_property_readonly("in_service",
                             [](const thread_view& v) { return v.c().insvc.test(v.thd); })
      .def_property_readonly("clear_pending",
                             [](const thread_view& v) { return v.c().clt_pend.test(v.thd); })
      .def_property_readonly("interrupt_pending",
                             [](const thread_view& v) { return v.c().irq_pend.test(v.thd); })
      .def_property_readonly(
          "stacks",
          [](const thread_view& v) {
            // A new tuple of new views on each access. Every stack view copies the owner
            // reference, so a stack kept by the caller stays usable after the thread view is gone.
            py::tuple out(STACKS);
            for (uint32_t k = 0; k < STACKS; ++k)
              out[k] = py::cast(stack_view{{v.owner, v.s}, v.thd, k});
            return out;
          },
          "The eight stacks, stack 0 first.")
      .def_property_readonly(
          "frames",
          [](const thread_view& v) {
            // Combines two sources: the call chain the session keeps for this thread and the
            // current state of the core.
            return frames_of(thread_frames(v.c(), v.s->call_chains().threads[v.thd], v.thd));
          },
          FRAMES_DOC)
      .def("__repr__", [](const thread_view& v) {
        return "<Thread " + std::to_string(v.thd) + " at " +
               std::to_string(v.c().pc_0[v.thd] & PC_MSK) + ": " + v.s->thread_text(v.thd) + ">";
      });
}

// ---- FIFOs ----------------------------------------------------------------------------------

struct fifo_view : view_base {
  ::fifo core::*which;
  // Held as a bare pointer, not copied, so the text passed to make_fifo must outlive the view; a
  // string literal does.
  const char* name;
  uint32_t addr;  // its register-bus address, which names it in a change
  ::fifo& f() const { return c().*which; }
  // Shared by pop and drain. The removal goes through the session by bus address instead of
  // calling the FIFO directly, so that it counts as an outside change just as a push does.
  uint32_t pop() const {
    if (f().empty()) throw py::index_error(std::string("pop from an empty ") + name);
    return s->fifo_pop(addr);
  }
};

void bind_fifo(py::module_& m) {
  py::class_<fifo_view>(m, "Fifo",
                        "One of the core's word FIFOs (1024 words): the UART transmit and "
                        "receive FIFOs and the LCD FIFO.")
      .def_readonly("name", &fifo_view::name)
      .def_property_readonly("level", [](const fifo_view& v) { return v.f().level(); })
      .def_property_readonly("empty", [](const fifo_view& v) { return v.f().empty(); })
      .def_property_readonly("full", [](const fifo_view& v) { return v.f().full(); })
      .def("__len__", [](const fifo_view& v) { return v.f().level(); })
      .def(
          "push",
          [](const fifo_view& v, py::handle w) {
            stim_event e;
            e.kind = stim_kind::fifo_psh;
            e.target = v.addr;
            // Unlike a stack push, nothing here tests for a full FIFO, so the caller gets no
            // exception; code that must not lose a word has to look at full first.
            e.value = to_word(w, "word");
            v.s->apply(e);
          },
          py::arg("word"), "Pushes a word; a push into a full FIFO is dropped, as in the core.")
      .def("pop", &fifo_view::pop,
           "Removes and returns the oldest word; IndexError when the FIFO is empty.")
      .def(
          "peek",
          [](const fifo_view& v) {
            // None keeps an empty FIFO apart from one whose oldest word is 0.
            return v.f().empty() ? py::object(py::none()) : py::int_(v.f().top());
          },
          "The oldest word without removing it, None when the FIFO is empty.")
      .def(
          "drain",
          [](const fifo_view& v) {
            // The loop tests for empty before each removal, so the IndexError of pop() does not
            // arise here. Every word leaves through a session pop of its own.
            py::list out;
            while (!v.f().empty()) out.append(v.pop());
            return out;
          },
          "Removes and returns every word, oldest first.")
      .def("__repr__", [](const fifo_view& v) {
        return std::string("<Fifo ") + v.name + ": " + std::to_string(v.f().level()) + " words>";
      });
}

// ---- Registers ------------------------------------------------------------------------------

// The addresses whose I/O column the register view fills: what they drive outwards.
bool drives_out(uint8_t a) {
  // Must stay in step with the cases of core::rbus_regs_io, which returns 0 for other addresses:
  // one added only here would read as 0, one added only there could not be reached through the
  // outputs.
  return a == RBUS_IO || a == RBUS_UART_TX || a == RBUS_UART_RX || a == RBUS_SPI ||
         a == RBUS_TUNER || a == RBUS_LCD;
}

struct registers_view : view_base {
  // One class serves both mappings; this flag chooses the set of names, the column that is read
  // and whether setting is allowed.
  bool outputs;  // the I/O column instead of the read column
  // Without outputs this accepts even an address that has no name; such addresses are dropped
  // earlier, by register_names() and register_address().
  bool has(uint8_t a) const { return !outputs || drives_out(a); }
  uint32_t value(uint8_t a) const {
    // The false matters: an active read of the UART receive register would pop its FIFO. It also
    // adds the last written word to the transmit and LCD registers, so a full transmit FIFO after
    // a write of 0x41 reads 0x80000041. The cast to unsigned makes Python see that as a positive
    // number.
    return static_cast<uint32_t>(outputs ? c().rbus_regs_io(a) : c().rbus_regs_rd(a, false));
  }
  uint8_t address(py::handle key) const {
    // Unknown names already raise KeyError in here; the test that follows adds the registers that
    // exist but have no I/O column.
    const uint8_t a = register_address(key);
    if (!has(a)) throw py::key_error(REG_NAMES[a] + " drives nothing outwards");
    return a;
  }
  // Keeps the address order of register_names(), which fixes the order of iteration, keys, values,
  // items and the repr.
  std::vector<std::pair<uint8_t, std::string>> names() const {
    std::vector<std::pair<uint8_t, std::string>> out;
    for (const auto& n : register_names())
      if (has(n.first)) out.push_back(n);
    return out;
  }
};

void set_input(const registers_view& v, py::handle key, py::handle value) {
  // A TypeError, since the whole mapping is read-only and no other key would do better.
  if (v.outputs) throw py::type_error("the outputs of the registers cannot be set");
  const uint8_t a = register_address(key);
  const uint32_t w = to_word(value, "value");
  // A null result marks a register that is not an input. The test comes after both conversions, so
  // a bad key or value is reported first.
  if (stim_input_reg(v.c(), a) == nullptr) {
    // Built from the STIM_INPUTS table, so the message follows the table when an input is added.
    std::string inputs;
    for (const stim_input_t& in : STIM_INPUTS)
      inputs += (inputs.empty() ? "" : ", ") + REG_NAMES[in.addr];
    throw py::value_error(REG_NAMES[a] + " is not an input register; the inputs are " + inputs);
  }
  stim_event e;
  e.kind = stim_kind::reg_in;
  // For a register input the target is the bus address itself, not a stack or thread number.
  e.target = a;
  e.value = w;
  v.s->apply(e);
}

void bind_registers(py::module_& m) {
  py::class_<registers_view>(
      m, "Registers",
      "The register bus by the register view's names (letter case ignored) or addresses, as a "
      "mapping. Core.registers gives what a read returns (read without side effects, the view's "
      "RD column) and sets the input registers (IO, SPI, SPD_L, SPD_R, PTCH, VOL, ENC); "
      "Core.outputs gives what IO, U_TX, U_RX, SPI, TUNER and LCD drive outwards (the I/O "
      "column).")
      .def("__getitem__",
           [](const registers_view& v, py::handle key) { return v.value(v.address(key)); })
      .def("__setitem__", &set_input)
      .def("__contains__",
           [](const registers_view& v, py::handle key) {
             // Only KeyError becomes False. A key of the wrong type, such as 1.5, still raises the
             // TypeError of register_address().
             try {
               v.address(key);
               return true;
             } catch (const py::key_error&) {
               return false;
             }
           })
      .def("__len__", [](const registers_view& v) { return v.names().size(); })
      .def("__iter__",
           [](const registers_view& v) {
             // The names are collected in a list first; the iterator returned holds a reference to
             // it, so it outlives this function.
             py::list keys;
             for (const auto& n : v.names()) keys.append(n.second);
             return keys.attr("__iter__")();
           })
      .def("keys",
           [](const registers_view& v) {
             py::list keys;
             for (const auto& n : v.names()) keys.append(n.second);
             return keys;
           })
      .def("values",
           [](const registers_view& v) {
             py::list out;
             // Values are read one by one in the order of names(), so they pair up with the result
             // of keys().
             for (const auto& n : v.names()) out.append(v.value(n.first));
             return out;
           })
      .def("items",
           [](const registers_view& v) {
             py::list out;
             for (const auto& n : v.names()) out.append(py::make_tuple(n.second, v.value(n.first)));
             return out;
           })
      .def(
          "get",
          [](const registers_view& v, py::handle key, py::object dflt) -> py::object {
            // The lookup raises KeyError both for an unknown name and, on the outputs, for a
            // register that drives nothing; either one gives the default.
            try {
              return py::int_(v.value(v.address(key)));
            } catch (const py::key_error&) {
              return dflt;
            }
          },
          py::arg("key"), py::arg("default") = py::none())
      .def("__repr__", [](const registers_view& v) {
        std::string s = v.outputs ? "<Outputs" : "<Registers";
        for (const auto& n : v.names())
          s += " " + n.second + "=" + std::to_string(v.value(n.first));
        return s + ">";
      });
}

// ---- Memory ---------------------------------------------------------------------------------

struct memory_buffer : view_base {};

void bind_memory(py::module_& m) {
  py::class_<memory_buffer>(m, "_MemoryBuffer", py::buffer_protocol())
      .def_buffer([](memory_buffer& b) {
        // Describes the core's own memory array, with no copy: one dimension of MEM_DEPTH bytes
        // with a stride of 1. The last argument is the read-only flag; being false, it lets Python
        // write through the view straight into the array, with no event made here.
        return py::buffer_info(b.c().main_mem.mem, 1, py::format_descriptor<uint8_t>::format(), 1,
                               {static_cast<py::ssize_t>(MEM_DEPTH)}, {1}, false);
      });
}

}  // namespace

const std::vector<std::pair<uint8_t, std::string>>& register_names() {
  // Built once, on the first call, and kept until the program ends, so callers may hold the
  // returned reference.
  static const std::vector<std::pair<uint8_t, std::string>> names = [] {
    std::vector<std::pair<uint8_t, std::string>> out;
    // Stops at 14, the same limit register_address() sets for integer keys; the two must change
    // together.
    for (uint8_t a = 0; a < 15; ++a) {
      const std::string n = str_trim(REG_NAMES[a]);
      // A blank name marks an address without a register, so the list can be shorter than 15 and
      // its positions are not addresses; the address is stored beside each name for that reason.
      if (!n.empty()) out.emplace_back(a, n);
    }
    return out;
  }();
  return names;
}

uint8_t register_address(py::handle key_i) {
  if (py::isinstance<py::str>(key_i)) {
    // A negative result means the name is unknown, so it has to be tested as signed before it is
    // narrowed to a byte.
    if (const int32_t a = reg_addr(key_i.cast<std::string>()); a >= 0)
      return static_cast<uint8_t>(a);
    std::string all;
    for (const auto& n : register_names()) all += (all.empty() ? "" : ", ") + n.second;
    throw py::key_error("no register named '" + key_i.cast<std::string>() +
                        "'; the registers: " + all);
  }
  // In Python bool is a subclass of int. Without the second test, True would pass as address 1
  // instead of raising TypeError.
  if (py::isinstance<py::int_>(key_i) && !py::isinstance<py::bool_>(key_i)) {
    const uint32_t a = to_index(key_i, 15, "register address", false);
    // The test works for a blank name at any address, but the message has 7 written into it and
    // must change if another address loses its name.
    if (str_trim(REG_NAMES[a]).empty()) throw py::key_error("no register at address 7");
    return static_cast<uint8_t>(a);
  }
  throw py::type_error("a register is named by a str or its address as an int");
}

// Views for the Core binding, made here where their classes are.
py::object make_threads(py::object owner, core_session* s) {
  py::tuple out(THREADS);
  // The owner is copied, not moved, because each thread view needs a reference of its own.
  for (uint32_t t = 0; t < THREADS; ++t) out[t] = py::cast(thread_view{{owner, s}, t});
  return out;
}

py::object make_fifo(py::object owner, core_session* s, ::fifo core::*which, const char* name) {
  // The bus address follows from which member is meant. Whatever is neither UART FIFO falls
  // through to the LCD address, so a further FIFO would need its own case here.
  const uint32_t addr = which == &core::uart_tx_fifo   ? RBUS_UART_TX
                        : which == &core::uart_rx_fifo ? RBUS_UART_RX
                                                       : RBUS_LCD;
  // The inner braces fill view_base, the rest fill the view's own fields in the order they are
  // declared; reordering the fields means reordering these values.
  return py::cast(fifo_view{{std::move(owner), s}, which, name, addr});
}

py::object make_registers(py::object owner, core_session* s, bool outputs) {
  return py::cast(registers_view{{std::move(owner), s}, outputs});
}

py::object make_memory(py::object owner, core_session* s) {
  // The memoryview holds the buffer object and that holds the owner, so the array stays valid for
  // as long as Python keeps the memoryview.
  return py::memoryview(py::cast(memory_buffer{{std::move(owner), s}}));
}

// Has to run before the make_ functions above are used: py::cast fails for a class that is not yet
// registered.
void bind_views(py::module_& m) {
  bind_stack(m);
  bind_thread(m);
  bind_fifo(m);
  bind_registers(m);
  bind_memory(m);
}

}  // namespace zpy
