// Core.eval: the debugger's expressions (the simulator's "p") from a script.
#include "expr.h"

#include "py_zarn.h"

namespace zpy {

namespace {

// Lets scripts evaluate expressions over a core's state, read the session's log and decide at each
// hit whether a run stops. An expression is parsed and evaluated within one call, and nothing of
// it is kept. set_on_hit stores the script's function in the py_core and installs call_on_hit as
// the session's hook; during a run the hook turns a hit into a Hit, calls the function and hands
// back stop or go on. bind_expr extends the Core class already in the module, so it has to run
// after that class is bound.
const char* EVAL_DOC = R"(The value of an expression over the machine's state, as the
simulator's ``p`` command evaluates it, for ``thread`` (``t``, ``pc``, ``sK``, ``sK[i]``,
``lvlK``): integers, labels (``@count+4``), ``clock`` (``session_clock``), ``mem8[A]``,
``mem16[A]``, ``mem32[A]``, register names (``IO``, ``U_RX``: read without popping anything),
``sx(V)`` and C's operators with C's precedence, on 64-bit signed values; 32-bit words of the
machine read as unsigned. Nothing changes. ValueError for a text that does not parse (naming the
token and its column) and for a division by zero.

    core.eval("mem32[@count] + 1")
    core.eval("s0 == 9 && lvl1 > 2", thread=3))";

// The thread is checked first, so a bad thread is reported even when the text would not parse
// either.
int64_t eval(const py_core& s, const std::string& text, py::handle thread) {
  const uint32_t t = to_below(thread, THREADS, "thread");
  expr e;
  std::string error;
  // parse, like eval below, returns true on failure and leaves its message in error.
  if (e.parse(text, {&s.c().main_mem.symbols, false}, error)) throw py::value_error(error);
  expr_context ctx;
  ctx.c = &s.c();
  ctx.thread = t;
  ctx.clock = s.session_clock();
  int64_t v = 0;
  if (e.eval(ctx, v, error)) throw py::value_error(error);
  return v;
}

// ---- The session's log and on_hit
// ----------------------------------------------------------------

struct log_line_t {
  // Also the source of the LogLine's clock and point, which are read from it rather than stored
  // again.
  hit_t hit;
  std::string text;
  std::string line;  // as the simulator's log overlay writes it
};

const char* LOG_LINE_DOC = R"(One line of ``Core.log``: the ``hit`` of a log point (a Hit), its
``text`` (the point's log text written out, or the hit's line), ``clock`` and ``point`` as the
hit's; ``str()`` is the line as the simulator's log writes it ("clock 58, 2: count=1").)";

const char* LOG_DOC = R"(The session's log: a LogLine for every hit of a log point in forward
runs (``log=`` of ``break_at``, ``watch``, ...), oldest first; the last 100000 are kept.)";

const char* ON_HIT_DOC = R"(None, or a function that runs call with every Hit that counts (past
its point's ``skip``; a log point's after its line is logged). It returns whether the run stops
there: a true value stops it (a log point's too), a false one lets it go on (a breakpoint's
too). It may read the core (``eval``, ``read``, ``threads``) but not change it; an exception
it raises stops the run and comes out of it.)";

// Returns true to stop the run. A Python exception is not thrown through the engine: it is put
// back as the interpreter's pending error and the run is asked to stop.
bool call_on_hit(const core& c, const dbg_hit& h, bool, void* ctx) {
  py_core& s = *static_cast<py_core*>(ctx);
  if (PyErr_Occurred() != nullptr) return true;  // an earlier call failed: stop at once
  try {
    // Python's own truth test decides, so a function that returns nothing gives None and the run
    // goes on. An exception from that test is caught here too.
    return py::bool_(s.on_hit(make_hit(c, h)));
  } catch (py::error_already_set& e) {
    e.restore();  // raised again when the run returns
    return true;
  }
}

// Builds a new list at every read, so changing the list leaves the log alone, and a loop should
// read the property once.
py::list session_log(const py_core& s) {
  py::list out;
  for (const dbg_log_line& l : s.dbg().log())
    out.append(log_line_t{make_hit(s.c(), l.hit), l.text, log_line_text(l)});
  return out;
}

// The check comes before any change, so a rejected value leaves the earlier function in place.
// None is stored as an empty object.
void set_on_hit(py_core& s, py::object f) {
  if (!f.is_none() && !PyCallable_Check(f.ptr())) throw py::type_error("on_hit must be callable");
  s.on_hit = f.is_none() ? py::object() : f;
  s.dbg().hit_hook = f.is_none() ? nullptr : &call_on_hit;
  // Must be the address of the py_core itself, because call_on_hit casts the void pointer straight
  // back to that type.
  s.dbg().hit_hook_ctx = &s;
}

}  // namespace

void bind_expr(py::module_& m) {
  py::class_<log_line_t>(m, "LogLine", LOG_LINE_DOC)
      .def_readonly("hit", &log_line_t::hit)
      .def_readonly("text", &log_line_t::text)
      .def_property_readonly("clock", [](const log_line_t& l) { return l.hit.h.clock; })
      .def_property_readonly("point", [](const log_line_t& l) { return l.hit.h.id; })
      .def("__str__", [](const log_line_t& l) { return l.line; })
      .def("__repr__", [](const log_line_t& l) { return "<LogLine " + l.line + ">"; });
  // Borrows the existing class object to add members to it; the lookup raises if the module has no
  // Core yet.
  py::class_<py_core> cls = py::reinterpret_borrow<py::class_<py_core>>(m.attr("Core"));
  cls.def("eval", &eval, py::arg("text"), py::arg("thread") = 0, EVAL_DOC);
  cls.def_property_readonly("log", &session_log, LOG_DOC);
  cls.def(
      "clear_log", [](py_core& s) { s.dbg().clear_log(); }, "Empties the session's log.");
  // The getter turns the empty object back into None.
  cls.def_property(
      "on_hit", [](const py_core& s) { return s.on_hit ? s.on_hit : py::none(); }, &set_on_hit,
      ON_HIT_DOC);
}

}  // namespace zpy
