// zarn.Core: a core with its program, runs that stay in C++ until they end, the changes a test
// bench makes from outside (inputs, UART bytes, clears, interrupts, events at given clocks, a
// stimulus file), and every public member of `core` under its own name.
#include <deque>
#include <filesystem>
#include <string_view>

#include "py_zarn.h"

namespace zpy {

namespace {

// ---- Programs ---------------------------------------------------------------------------------

std::shared_ptr<assembly_t> load(py_core& s, py::handle source, py::handle include_dirs,
                                 py::handle out_dir, bool check) {
  // An Assembly carries its finished image, so options that steer the assembler are refused with
  // it instead of being silently ignored. The defaults, an empty tuple and None, count as not
  // given.
  if (py::isinstance<assembly_t>(source)) {
    if (py::len(include_dirs) != 0 || !out_dir.is_none())
      throw py::type_error("include_dirs and out_dir belong to a source file, not an Assembly");
    // The shared pointer keeps the caller's own Assembly object, so `assembly` later hands back
    // the same one, while the core gets its image through install().
    auto a = source.cast<std::shared_ptr<assembly_t>>();
    s.install(*a->mem, a->ok());
    s.assembly = a;
  } else {
    const std::string file = to_path(source, "source");
    // The assembler takes its include and output directories from the core's memory object, so
    // they must be set before s.load() runs. Each source load sets them anew.
    set_asm_opts(s.c().main_mem, to_asm_opts(include_dirs, out_dir));
    std::string report;
    const bool error_f = s.load(file, report);
    // The Assembly gets a copy of the memory as it stands right after assembling. Sharing the
    // core's own memory would let later writes by the program or a script change the Assembly's
    // image.
    s.assembly =
        make_assembly(std::make_shared<main_mem>(s.c().main_mem), file, std::move(report), error_f);
  }
  // The check comes last on purpose: when AssemblyError is raised the core has already been
  // reconfigured and s.assembly names the failed program. A failed load does not bring the
  // previous program back.
  if (check && !s.assembly->ok()) raise_assembly_error(s.assembly);
  return s.assembly;
}

// ---- Runs -------------------------------------------------------------------------------------

// Between two stretches of a long run: a pending signal (Ctrl-C) stops it.
bool signal_poll(void*) { return PyErr_CheckSignals() != 0; }

// Gives the text of RunResult.reason, which scripts compare against. dbg_end::clocks has no case
// of its own, so an enumerator added without one would also read as "clocks".
const char* end_name(dbg_end end_i) {
  switch (end_i) {
    case dbg_end::hit:
      return "hit";
    case dbg_end::halt:
      return "halt";
    case dbg_end::step:
      return "step";
    default:
      return "clocks";
  }
}

}  // namespace

// Carries out a run request and turns its outcome into what Python sees: a RunResult, or the
// pending Python exception. The request is taken by value, so setting the poll here leaves the
// caller's copy alone.
run_result_t run_session(py_core& s_i, core_session::run_req_t req_i) {
  req_i.poll = &signal_poll;
  // When signal_poll returns true, PyErr_CheckSignals has already set the Python error, which
  // error_already_set then picks up. The clocks run up to that point are not undone; only the
  // result is lost.
  const core_session::run_t r = s_i.run(req_i);
  // A signal, or an exception of on_hit, which stopped the run.
  if (r.stopped || PyErr_Occurred() != nullptr) throw py::error_already_set();
  run_result_t out;
  out.clocks = r.clocks;
  out.end = r.end;
  out.thread = r.thread;
  // The hits are converted while the core still stands at the clock where the run stopped, since
  // make_hit reads from the core.
  for (const dbg_hit& h : r.hits) out.hits.push_back(make_hit(s_i.c(), h));
  return out;
}

namespace {

// The plain form of a run, by clock count and halt condition, shared by run(), clk() and cycle().
run_result_t run_for(py_core& s, uint64_t clocks, bool until_halt) {
  core_session::run_req_t q;
  q.clocks = clocks;
  q.until_halt = until_halt;
  return run_session(s, q);
}

// clk() and cycle(): the result of a run that went its whole way is the same every time.
py::object short_run(py_core& s, uint64_t clocks, py::object& done_io) {
  run_result_t r = run_for(s, clocks, false);
  // Both tests are needed. A hit in the third clock of a cycle() gives clocks 3, but a hit in the
  // eighth gives the full 8 and differs only in its end. Either way the caller gets a RunResult of
  // its own.
  if (r.end != dbg_end::clocks || r.clocks != clocks) return py::cast(std::move(r));
  // Made on the first full run and handed out again afterwards, which spares an allocation for
  // each step of a clocked test bench. Sharing works because a RunResult is read-only in Python.
  // The cached object holds its clock count, so each run length needs its own done_io.
  if (!done_io) done_io = py::cast(std::move(r));
  return done_io;
}

// Reduces the ways of asking for a run to one clock count. With a count and until_halt together,
// the run ends at whichever comes first.
run_result_t run(py_core& s, py::handle clocks, py::handle cycles, bool until_halt) {
  if (!clocks.is_none() && !cycles.is_none())
    throw py::type_error("run takes clocks or cycles, not both");
  // Stands for no limit when only until_halt is given. core_session adds counts to its clock with
  // saturation, so this value cannot wrap round to an end in the past.
  uint64_t n = UINT64_MAX;
  if (!clocks.is_none()) {
    n = to_count(clocks, "clocks");
  } else if (!cycles.is_none()) {
    const uint64_t k = to_count(cycles, "cycles");
    // Tested before multiplying, as 8 * k would wrap: the largest k accepted is 2^61 - 1, giving
    // 2^64 - 8 clocks, while 2^61 would turn into 0 and run nothing.
    if (k > UINT64_MAX / 8) throw py::value_error("cycles out of range");
    n = 8 * k;
  } else if (!until_halt) {
    throw py::type_error("run needs clocks, cycles or until_halt=True");
  }
  return run_for(s, n, until_halt);
}

// ---- Changes from outside ---------------------------------------------------------------------

std::string to_bytes(py::handle data_i) {
  // A str must be caught before the iterable case below: it is iterable too, but yields
  // one-character strings, not ints.
  if (py::isinstance<py::str>(data_i)) return data_i.cast<std::string>();  // UTF-8
  if (py::isinstance<py::bytes>(data_i)) return data_i.cast<std::string>();
  // Copies the raw contents of the buffer. A memoryview of wider items thus gives all its bytes in
  // memory order, where iterating would give whole items and reject those above 255.
  if (PyByteArray_Check(data_i.ptr()) || PyMemoryView_Check(data_i.ptr())) {
    PyObject* b = PyBytes_FromObject(data_i.ptr());
    if (b == nullptr) throw py::error_already_set();
    // PyBytes_FromObject returns a new reference; stealing it lets the temporary release it once
    // the contents are copied.
    return py::reinterpret_steal<py::bytes>(b).cast<std::string>();
  }
  // A bare int ends here with the TypeError, so a single byte has to be given as [65] or b"A".
  if (!py::isinstance<py::iterable>(data_i))
    throw py::type_error("data must be bytes, str or an iterable of ints 0-255");
  std::string out;
  // A value outside 0-255 raises in the middle of the loop, but nothing has reached the core yet:
  // the callers build the whole event first and apply it afterwards.
  for (py::handle b : data_i) out += static_cast<char>(to_below(b, 256, "byte"));
  return out;
}

// Builds one event for all the bytes. The clock is left open: apply() stamps the current one, at()
// fills in its own.
stim_event uart_event(py::handle data_i) {
  stim_event e;
  e.kind = stim_kind::uart_rx;
  e.bytes = to_bytes(data_i);
  return e;
}

// Shared by interrupt(), clear() and at(), which differ only in the kind of event; the clock is
// left to them here as well.
stim_event threads_event(stim_kind kind_i, py::handle threads_i) {
  stim_event e;
  e.kind = kind_i;
  e.threads = to_threads(threads_i);
  return e;
}

// The event of at(): a target as a stimulus file names it, with its value.
stim_event target_event(const std::string& target_i, py::handle value_i) {
  // Targets compare in lower case, so "IO" and "io" mean the same register. Messages keep the
  // caller's spelling.
  const std::string t = str_to_lower(target_i);
  // Called only after a target has matched, so a misspelt target without a value is reported as
  // unknown and not as lacking a value.
  const auto need_value = [&] {
    if (value_i.is_none()) throw py::type_error(target_i + " needs a value");
  };
  // U_RX takes bytes, not a 32-bit word, so it has its own branch ahead of the register inputs.
  if (t == "u_rx") {
    need_value();
    return uart_event(value_i);
  }
  if (t == "cla") {
    if (!value_i.is_none()) throw py::type_error("cla takes no value");
    stim_event e;
    e.kind = stim_kind::cla;
    return e;
  }
  const std::pair<const char*, stim_kind> sets[] = {
      {"xsr", stim_kind::xsr}, {"isr", stim_kind::isr}, {"clr", stim_kind::clr}};
  for (const auto& [word, kind] : sets) {
    if (t != word) continue;
    need_value();
    return threads_event(kind, value_i);
  }
  std::string names;
  // The names are collected during the search and are complete only when no input matched, which
  // is just when the error message below needs them. Each ends in ", " so that the fixed targets
  // can follow directly.
  for (const stim_input_t& in : STIM_INPUTS) {
    names += REG_NAMES[in.addr] + ", ";
    if (str_to_lower(REG_NAMES[in.addr]) != t) continue;
    need_value();
    stim_event e;
    e.kind = stim_kind::reg_in;
    e.target = in.addr;
    e.value = to_word(value_i, "value");
    return e;
  }
  throw py::value_error("unknown target '" + target_i + "'; the targets: " + names +
                        "U_RX, cla, xsr, isr, clr");
}

// The event is built in full before the clock is looked at, so a bad target or value raises with
// nothing queued. With the core at clock 96, a clock of 96 applies at once, 200 waits in the queue
// and 95 makes schedule() return false, hence the ValueError.
void at(py_core& s, py::handle clock, const std::string& target, py::handle value) {
  stim_event e = target_event(target, value);
  e.clock = to_count(clock, "clock");
  if (!s.schedule(e)) {
    throw py::value_error("clock " + std::to_string(e.clock) + " has passed (the core is at " +
                          std::to_string(s.clock()) + ")");
  }
}

// The script is parsed into a local first and handed to play() only when it is sound, so an error
// in a new stimulus leaves the one now playing untouched. Without arguments, play() gets no script
// and just drops the earlier one.
void stimulus(py_core& s, py::handle path, py::handle text) {
  if (!path.is_none() && !text.is_none()) throw py::type_error("give a path or a text, not both");
  if (path.is_none() && text.is_none()) return s.play(std::nullopt);
  stim_script script;
  std::string error;
  bool bad = false;
  if (!text.is_none()) {
    // The explicit test is needed because the cast to std::string would accept bytes as well.
    if (!py::isinstance<py::str>(text)) throw py::type_error("text must be a str");
    bad = stim_parse(text.cast<std::string>(), "<text>", script, error);
  } else {
    const std::string file = to_path(path, "path");
    std::error_code ec;
    // With the error_code overload a path that cannot be examined counts as not a regular file
    // instead of throwing a C++ exception, so a missing file and a directory both end in
    // FileNotFoundError.
    if (!std::filesystem::is_regular_file(file, ec)) {
      PyErr_SetString(PyExc_FileNotFoundError, ("no stimulus file '" + file + "'").c_str());
      throw py::error_already_set();
    }
    bad = stim_load(file, script, error);
  }
  // Both stim_parse and stim_load return true for failure and leave the message in error.
  if (bad) throw py::value_error(error);
  s.play(std::move(script));
}

// ---- Members ----------------------------------------------------------------------------------

// A member as Python sees it: a number, a bool, an 8-bit mask for a flag set, a tuple for an
// array of eight, a (value, flags) pair for an ALU word.
template <class T>
py::object py_value(const T& v) {
  // Works through an array element by element and calls itself, so an array of ALU words becomes a
  // tuple of pairs and a nested array a tuple of tuples. The tuple is a snapshot: it does not
  // follow the core as it runs on.
  if constexpr (std::is_array_v<T>) {
    py::tuple out(std::extent_v<T>);
    for (size_t k = 0; k < std::extent_v<T>; ++k) out[k] = py_value(v[k]);
    return out;
  } else if constexpr (std::is_same_v<T, alu_t>) {
    return py::make_tuple(v.val, v.flg.to_ulong());
  } else if constexpr (std::is_same_v<T, std::bitset<8>>) {
    return py::int_(v.to_ulong());
  } else {
    return py::cast(v);
  }
}

uint32_t mask_of(const std::bitset<8>& b) { return static_cast<uint32_t>(b.to_ulong()); }

// The members behind STIM_INPUTS, in its order.
constexpr const char* REG_MEMBER_NAMES[] = {"io_rd_reg",      "spi_rd_reg",   "spdif_l_rd_reg",
                                            "spdif_r_rd_reg", "pitch_rd_reg", "volume_rd_reg",
                                            "enc_rd_reg"};
// This checks the length only. The order has to be kept by hand: bind_members pairs entry k of
// both tables, so two swapped names would read and set each other's registers.
static_assert(std::size(REG_MEMBER_NAMES) == std::size(STIM_INPUTS));

// The members that the outside may set, bound with their setters below.
bool settable(std::string_view name_i) {
  // This list must match the setters in bind_members. A name accepted here is skipped by
  // bind_member, so without a setter there it would be missing from Python altogether.
  if (name_i == "cla_i" || name_i == "xsr_i" || name_i == "isr_i" || name_i == "error_reg")
    return true;
  for (const stim_input_t& in : STIM_INPUTS)
    if (name_i == REG_MEMBER_NAMES[&in - STIM_INPUTS]) return true;
  return false;
}

// Every plain member of the member list (not the FIFOs, the memory, the stacks or the rings'
// next values, which have their own views) as a read-only attribute of the same name.
template <class T>
void bind_member(py::class_<py_core>& cls, const char* name_i, T core::*member_i,
                 member_index index_i, const char* description_i) {
  using E = std::remove_all_extents_t<T>;
  // The element type decides, with array extents stripped. Members of other types compile to
  // nothing here and get no attribute, without any message.
  if constexpr (std::is_arithmetic_v<E> || std::is_same_v<E, alu_t> ||
                std::is_same_v<E, std::bitset<8>>) {
    if (settable(name_i)) return;
    // A deque, because push_back leaves existing elements where they are, so the c_str() pointers
    // already handed out stay valid; a vector could move its strings. Being static in a template,
    // there is one deque for each member type.
    static std::deque<std::string> docs;  // where pybind11 finds the texts later
    docs.push_back(std::string(index_i == member_index::stage    ? "By stage: "
                               : index_i == member_index::thread ? "By thread: "
                                                                 : "") +
                   description_i);
    // The lambda keeps the member pointer, not a value, so each access reads the core's present
    // state.
    cls.def_property_readonly(
        name_i, [member_i](const py_core& s) { return py_value(s.c().*member_i); },
        docs.back().c_str());
  }
}

void bind_members(py::class_<py_core>& cls) {
// Each entry of the member list becomes one bind_member call: #name gives the Python name,
// &core::name the pointer from which T is deduced. A member added to the list appears in Python
// without a change here, provided bind_member handles its type.
#define ZARN_CORE_MEMBER(name, type, index, description) \
  bind_member(cls, #name, &core::name, member_index::index, description);
#include "core_members.def"

  // The inputs and the error register may be set between clocks; the inputs act for one clock.
  // Each setting is a change from outside, as the history records it.
  const auto change = [](py_core& s, stim_kind kind, uint8_t threads, uint32_t value) {
    // Setters go through apply() and do not write the core's field themselves; apply() gives the
    // event the current clock and passes it on the same way as any other outside change.
    stim_event e;
    e.kind = kind;
    e.threads = threads;
    e.value = value;
    s.apply(e);
  };
  // Mind the inversion: True is sent with value 0 and False with value 1, so the event's value is
  // not the level of the input.
  cls.def_property(
      "cla_i", [](const py_core& s) { return s.c().cla_i; },
      [change](py_core& s, bool v) { change(s, stim_kind::cla, 0, v ? 0 : 1); },
      "Clear-all input (one clock).");
  // The mask travels in the event's threads field, not in its value, which is fixed at 1: setting
  // 5 names threads 0 and 2. to_below limits it to 0-255 first, so the cast to uint8_t cuts
  // nothing off.
  cls.def_property(
      "xsr_i", [](const py_core& s) { return mask_of(s.c().xsr_i); },
      [change](py_core& s, py::handle v) {
        change(s, stim_kind::xsr, static_cast<uint8_t>(to_below(v, 256, "xsr_i")), 1);
      },
      "By thread: external service requests (one clock; armed threads only).");
  cls.def_property(
      "isr_i", [](const py_core& s) { return mask_of(s.c().isr_i); },
      [change](py_core& s, py::handle v) {
        change(s, stim_kind::isr, static_cast<uint8_t>(to_below(v, 256, "isr_i")), 1);
      },
      "By thread: service requests (one clock).");
  // Takes a full word in the event's value and names no threads, unlike the request masks above.
  cls.def_property(
      "error_reg", [](const py_core& s) { return s.c().error_reg; },
      [change](py_core& s, py::handle v) {
        change(s, stim_kind::err_wr, 0, to_word(v, "error_reg"));
      },
      "The ERROR register.");
  for (const stim_input_t& in : STIM_INPUTS) {
    // The index comes from the element's address, so the loop has to run by reference; with a copy
    // the subtraction would be meaningless.
    const size_t k = static_cast<size_t>(&in - STIM_INPUTS);
    // Taken out of the table entry so that the lambdas below capture plain values, which they need
    // long after this loop has ended.
    const uint8_t addr = in.addr;
    uint32_t core::*reg = in.reg;
    cls.def_property(
        REG_MEMBER_NAMES[k], [reg](const py_core& s) { return s.c().*reg; },
        [addr](py_core& s, py::handle v) {
          // The same event that at() builds for a register input, named by the register's address;
          // only the getter uses the member pointer.
          stim_event e;
          e.kind = stim_kind::reg_in;
          e.target = addr;
          e.value = to_word(v, "value");
          s.apply(e);
        },
        "Input register (registers[...] by name).");
  }
}

// ---- Memory -----------------------------------------------------------------------------------

// An address as an int or as a label of the program ("@count", "@buf+4"), within memory.
uint32_t address_of(const py_core& s, py::handle addr) {
  // Ints are checked directly against the memory size. Text is evaluated with the symbols of the
  // program now in the core, so the same label may give another address after a new load.
  if (!py::isinstance<py::str>(addr)) return to_below(addr, MEM_DEPTH, "address");
  const std::string text = addr.cast<std::string>();
  uint64_t a = 0;
  std::string error;
  // eval_in returns true on failure with the message in error. Its upper bound MEM_ADDR_MSK holds
  // labels with offsets within memory too.
  if (eval_in(s.c().main_mem.symbols, text, 0, MEM_ADDR_MSK, "address", a, error))
    throw py::value_error(error);
  return static_cast<uint32_t>(a);
}

// Checks the address and size of a memory access for read() and write(): returns the address and
// gives the byte count through bytes_o.
uint32_t mem_span(const py_core& s, py::handle addr, py::handle size, uint32_t& bytes_o) {
  bytes_o = static_cast<uint32_t>(to_int_in(size, 1, 4, "size"));
  const uint32_t a = address_of(s, addr);
  // An access does not wrap round to address 0: with size 4 the last address accepted is MEM_DEPTH
  // - 4. The sum cannot overflow, as the address is already below MEM_DEPTH and the size at most
  // 4.
  if (a + bytes_o > MEM_DEPTH) {
    throw py::value_error("address " + std::to_string(a) + " + size " + std::to_string(bytes_o) +
                          " runs past the end of memory (" + std::to_string(MEM_DEPTH) + ")");
  }
  return a;
}

const char* CORE_DOC = R"(The ZARN core, clock-exact, with its program.

``Core()`` is a reset core with empty memory; ``Core(source, include_dirs=(), out_dir=None)``
loads a source file or an Assembly at once (AssemblyError when it fails). Runs stay in C++
until they end; ``clock`` counts the clocks since the last load or reset. With ``uart_drain``
on (the default) every byte the program sends is collected after each cycle, as ``zarn run``
does, and ``uart_read()`` returns it; off, the transmit FIFO keeps its words as the hardware
would.

The public members of the model are attributes under their own names (``id``, ``time_2``,
``oc``, ``pc``, ``a``, ``b``, ``clt_pend``, ``armed``, ``insvc``, ``error_reg``, the
registers ``io_wr_reg`` .. ``enc_rd_reg``, ``pc_0``, ``oc_0``, ...): arrays as tuples, bit
sets as 8-bit masks (bit k for thread or stage k), ALU words as (value, flags). The inputs
(``cla_i``, ``xsr_i``, ``isr_i``, the ``*_rd_reg`` inputs) and ``error_reg`` can be set.

The debugger: breakpoints and watchpoints (``break_at``, ``watch``, ``watch_register``,
``watch_event``, ``points``) stop runs where they hit; ``watch_races`` finds lost updates on
shared memory (``races``); ``step_over`` and ``finish`` step a thread. With ``history`` on (``Core(..., history=True)`` or ``history_size``, off by default)
``back``, ``go_to``, ``back_to_hit`` and ``back_to_write`` go back to any earlier clock
exactly, every change a script makes being recorded with its clock.

``Core(..., profile=True)`` counts where the runs' cycles go (``profile``, ``write_profile``),
``coverage=True`` which lines, labels and conditional jumps ran (``write_coverage``); both
count the time line since the last load, going back with the history too.)";

}  // namespace

// RunResult is registered before Core so that the signatures pybind11 writes into Core's
// docstrings can show its Python name.
void bind_core(py::module_& m) {
  py::class_<run_result_t>(m, "RunResult", "How a run ended.")
      .def_readonly("clocks", &run_result_t::clocks, "Clocks run.")
      .def_property_readonly("halted", &run_result_t::halted,
                             "It ended because every thread halted.")
      .def_property_readonly(
          "reason", [](const run_result_t& r) { return end_name(r.end); },
          "Why it ended: \"clocks\" (its count), \"halt\", \"hit\" (a breakpoint or "
          "watchpoint) or \"step\" (a step over or finish done).")
      .def_property_readonly(
          "hits", [](const run_result_t& r) { return py::tuple(py::cast(r.hits)); },
          "For a hit: every point that hit in the run's last clock, as Hit objects.")
      .def_property_readonly(
          "hit",
          [](const run_result_t& r) {
            // The cast to py::object gives both branches of the conditional a common type, which
            // none and a Hit would not have by themselves.
            return r.hits.empty() ? py::object(py::none()) : py::cast(r.hits.front());
          },
          "The first of the hits, or None.")
      .def_property_readonly(
          "thread",
          [](const run_result_t& r) {
            // A negative number means no thread; thread 0 is a real one, so a plain test for zero
            // would lose it.
            return r.thread < 0 ? py::object(py::none()) : py::int_(r.thread);
          },
          "The thread of the first hit or of the step, or None.")
      .def("__repr__", [](const run_result_t& r) {
        std::string s = "<RunResult " + std::to_string(r.clocks) + " clocks";
        // Relies on a run that ended in a hit having at least one entry in hits; front() on an
        // empty list would be undefined. The other ends give texts such as "<RunResult 8 clocks,
        // halted>".
        if (r.end == dbg_end::hit) return s + ", " + r.hits.front().text + ">";
        if (r.end == dbg_end::halt) s += ", halted";
        if (r.end == dbg_end::step) s += ", step done";
        return s + ">";
      });

  py::class_<py_core> cls(m, "Core", CORE_DOC);
  cls.def(py::init([](py::handle source, py::handle include_dirs, py::handle out_dir,
                      bool uart_drain, py::handle history, bool profile, bool coverage) {
            // The core stays in a unique_ptr until everything has worked. If an option is bad or
            // the load raises, it is freed and Python never receives a half-built Core.
            auto s = std::make_unique<py_core>();
            s->uart_drain = uart_drain;
            s->set_history(to_history(history));
            if (profile) s->prof.prof = std::make_unique<profiler>();
            // The leading :: is needed, since the bool parameter coverage hides the class of the
            // same name.
            if (coverage) s->prof.cov = std::make_unique<::coverage>();
            s->count_afresh();
            // The check is fixed at true here: to keep a core whose program failed to assemble,
            // create it without a source and call load() with check=False.
            if (!source.is_none()) load(*s, source, include_dirs, out_dir, true);
            return s;
          }),
          py::arg("source") = py::none(), py::arg("include_dirs") = py::tuple(),
          py::arg("out_dir") = py::none(), py::arg("uart_drain") = true, py::arg("history") = false,
          py::arg("profile") = false, py::arg("coverage") = false);

  cls.def("load", &load, py::arg("source"), py::arg("include_dirs") = py::tuple(),
          py::arg("out_dir") = py::none(), py::arg("check") = true,
          R"(Configures the core with a program, as the simulator's "cfg" does: reset, FIFOs and
stacks cleared, the source assembled into memory (or an Assembly's image installed). Returns
the Assembly; a failed one raises AssemblyError unless ``check=False`` (the core is then reset
with its memory as the assembler left it). Scheduled events, the stimulus and collected UART
output are dropped.)");
  cls.def("reset", &core_session::reset,
          "Restarts the threads (core.rst): memory stays, the clock count starts at 0, scheduled "
          "events, the stimulus and collected UART output are dropped.");
  cls.def_property_readonly(
      "assembly", [](const py_core& s) { return s.assembly; },
      "The Assembly last loaded, or None.");
  cls.def_readwrite("uart_drain", &core_session::uart_drain);
  cls.def_property_readonly("clock", &core_session::clock, "Clocks since the last load or reset.");
  // A halted core alone is not enough, as an event still to come can wake a thread. If all threads
  // halt at clock 40 and an interrupt is scheduled for clock 96, this stays False until that event
  // has been applied.
  cls.def_property_readonly(
      "halted", [](const py_core& s) { return s.c().halted() && s.outside_done(); },
      "Every thread executes hlt with nothing pending, and no event is left to come.");

  cls.def(
      "clk", [](py_core& s) { return short_run(s, 1, s.clk_done); },
      "Runs one clock; returns a RunResult (a point may hit in it).");
  // Runs eight clocks from the current one, not up to the next multiple of eight: after three
  // clk() calls from a reset it ends at clock 11. It has its own cached result because that holds
  // 8 clocks, not 1.
  cls.def(
      "cycle", [](py_core& s) { return short_run(s, 8, s.cycle_done); },
      "Runs one cycle: eight clocks, one instruction slot of every thread, or fewer when a "
      "breakpoint or watchpoint hits; returns a RunResult.");
  cls.def("run", &run, py::arg("clocks") = py::none(), py::arg("cycles") = py::none(),
          py::arg("until_halt") = false,
          R"(Runs ``clocks`` clocks or ``cycles`` cycles in C++ and returns a RunResult. With
``until_halt=True`` the run ends early at the first cycle boundary at which every thread is
halted and no event is left; without a count it runs until then (Ctrl-C stops it). Events and
stimulus apply at their clocks on the way. An enabled breakpoint or watchpoint ends the run at
the end of the clock in which it hits (``reason == "hit"``, the hits in ``hits``).)");

  cls.def_property_readonly(
      "symbols", [](const py_core& s) { return symbols_dict(s.c().main_mem.symbols); },
      "The program's symbol table: qualified name to Symbol.");
  cls.def(
      "address",
      [](const py_core& s, const std::string& name) {
        return resolve_name(s.c().main_mem.symbols, name);
      },
      py::arg("name"), "The value of a label or constant (as Assembly.address).");
  cls.def(
      "label",
      [](const py_core& s, py::handle addr) {
        return s.c().main_mem.symbols.addr_text(to_below(addr, MEM_DEPTH, "address"));
      },
      py::arg("address"), "An address as \"@label+offset\"; \"\" where no label lies below it.");

  // The view gets the Python object along with the C++ pointer, so that it can hold a reference
  // and the core is not freed under it. The memory, register and FIFO views below do likewise.
  cls.def_property_readonly(
      "threads", [](py::object self) { return make_threads(self, &self.cast<py_core&>()); },
      "The eight threads, thread 0 first.");
  cls.def_property_readonly(
      "memory", [](py::object self) { return make_memory(self, &self.cast<py_core&>()); },
      "Main memory as a writable memoryview of 16384 bytes.");
  cls.def(
      "read",
      [](const py_core& s, py::handle addr, py::handle size) {
        uint32_t n = 0;
        const uint32_t a = mem_span(s, addr, size, n);
        // The cast makes the result unsigned: four bytes of FF read as 4294967295, not -1.
        return static_cast<uint32_t>(s.c().main_mem.rd(a, static_cast<int32_t>(n)));
      },
      py::arg("address"), py::arg("size") = 4,
      "The unsigned little-endian value of ``size`` (1-4) bytes of memory from ``address`` (an\n"
      "int, or a label of the program: \"@count\", \"@buf+4\").");
  cls.def(
      "write",
      [](py_core& s, py::handle addr, py::handle value, py::handle size) {
        uint32_t n = 0;
        const uint32_t a = mem_span(s, addr, size, n);
        // Computed in 64 bits because size 4 needs 2^32, which a 32-bit type cannot hold.
        const int64_t top = int64_t{1} << (8 * n);
        // Accepts the signed and the unsigned range of the size together: for one byte -128 to
        // 255, where -1 and 255 both store FF.
        const int64_t v = to_int_in(value, -top / 2, top - 1, "value");
        std::string bytes;
        // Lowest byte first: 0x1234 with size 2 becomes 34, then 12. Going through uint64_t gives
        // a negative value its two's complement bits before the shift.
        for (uint32_t k = 0; k < n; ++k)
          bytes += static_cast<char>((static_cast<uint64_t>(v) >> (8 * k)) & 0xFF);
        // All bytes go over in one call, so a write is a single change and not one for each byte.
        s.write_memory(a, bytes);
      },
      py::arg("address"), py::arg("value"), py::arg("size") = 4,
      "Writes ``value`` little-endian into ``size`` (1-4) bytes of memory from ``address`` (an\n"
      "int, or a label of the program).");

  cls.def_property_readonly(
      "registers",
      [](py::object self) { return make_registers(self, &self.cast<py_core&>(), false); },
      "The registers by name: what a read returns; the inputs can be set.");
  cls.def_property_readonly(
      "outputs", [](py::object self) { return make_registers(self, &self.cast<py_core&>(), true); },
      "What IO, U_TX, U_RX, SPI, TUNER and LCD drive outwards.");
  const std::pair<const char*, ::fifo core::*> fifos[] = {{"uart_tx_fifo", &core::uart_tx_fifo},
                                                          {"uart_rx_fifo", &core::uart_rx_fifo},
                                                          {"lcd_fifo", &core::lcd_fifo}};
  for (const auto& [name, which] : fifos) {
    // name and which are captured by value, as the array they come from is gone once bind_core
    // returns while the getters live on.
    cls.def_property_readonly(name, [name, which](py::object self) {
      return make_fifo(self, &self.cast<py_core&>(), which, name);
    });
  }
  // take_uart() first moves over what still lies in the transmit FIFO, so this works with
  // uart_drain off as well and then empties the FIFO. The result is bytes because the output need
  // not be valid UTF-8.
  cls.def(
      "uart_read", [](py_core& s) { return py::bytes(s.take_uart()); },
      "Every byte the program sent to the UART since the last call.");
  cls.def(
      "uart_write", [](py_core& s, py::handle data) { s.apply(uart_event(data)); }, py::arg("data"),
      "Bytes arriving at the UART receiver (bytes, str as UTF-8, or ints 0-255): pushed into the "
      "receive FIFO as far as it has room, the rest following as the program reads.");
  cls.def(
      "lcd_read",
      [](py_core& s) {
        // Words are removed through fifo_pop() on the core object, not by popping the FIFO
        // directly; the FIFO is only asked whether it is empty. With nothing in it the list comes
        // back empty.
        py::list out;
        while (!s.c().lcd_fifo.empty()) out.append(s.fifo_pop(RBUS_LCD));
        return out;
      },
      "Every word in the LCD FIFO, oldest first, removed from it.");

  cls.def(
      "interrupt",
      [](py_core& s, py::handle threads, bool armed_only) {
        s.apply(threads_event(armed_only ? stim_kind::xsr : stim_kind::isr, threads));
      },
      py::arg("threads"), py::arg("armed_only") = false,
      "Requests an interrupt of the threads (a number, an iterable, or \"all\") for the next "
      "clock: ``isr_i``, or ``xsr_i`` (taken by armed threads only) with ``armed_only``.");
  cls.def(
      "clear",
      [](py_core& s, py::handle threads) {
        // None and "all" are not the same request: None raises the clear-all input with a cla
        // event, while "all" sends a clr event naming every thread.
        if (threads.is_none()) {
          stim_event e;
          e.kind = stim_kind::cla;
          s.apply(e);
        } else {
          s.apply(threads_event(stim_kind::clr, threads));
        }
      },
      py::arg("threads") = py::none(),
      "Requests a clear of every thread (the clear-all input ``cla_i``), or of the threads "
      "given.");
  cls.def("at", &at, py::arg("clock"), py::arg("target"), py::arg("value") = py::none(),
          R"(Schedules an event before clock ``clock`` (counted from the load or reset) runs, as
a line of a stimulus file: ``at(96, "IO", 0x41)`` for an input register by name, ``at(200,
"U_RX", b"ping")``, ``at(300, "isr", [0, 2])``, ``"xsr"`` and ``"clr"`` with threads, ``at(800,
"cla")``. Events of one clock apply in the order given; one at the current clock applies at
once; ValueError for a clock that has passed.)");
  // text can only be given by keyword, so a bare string is always taken as a path.
  cls.def("stimulus", &stimulus, py::arg("path") = py::none(), py::kw_only(),
          py::arg("text") = py::none(),
          "Plays a stimulus file (or its ``text``) from the current clock on, as the simulator's "
          "\"stim\" command does, replacing an earlier one; no argument drops it. ValueError "
          "with \"FILE:LINE: error: MESSAGE\" for a bad line.");
  cls.def_property_readonly("scheduled", &core_session::scheduled,
                            "Events scheduled with at() that have not applied yet.");

  bind_members(cls);
  bind_state(cls);
  bind_save(cls);
  bind_profile(cls);
  // s.assembly is null until the first load, which the placeholder covers. After a failed load the
  // file shown is the failed one, since load() stores it before raising.
  cls.def("__repr__", [](const py_core& s) {
    return "<Core " + (s.assembly ? s.assembly->file : std::string("(no program)")) + " at clock " +
           std::to_string(s.clock()) + ">";
  });
}

}  // namespace zpy
