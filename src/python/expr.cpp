// Core.eval: the debugger's expressions (the simulator's "p") from a script.
#include "expr.h"

#include "py_zarn.h"

namespace zpy {

namespace {

const char* EVAL_DOC = R"(The value of an expression over the machine's state, as the
simulator's ``p`` command evaluates it, for ``thread`` (``t``, ``pc``, ``sK``, ``sK[i]``,
``lvlK``): integers, labels (``@count+4``), ``clock`` (``session_clock``), ``mem8[A]``,
``mem16[A]``, ``mem32[A]``, register names (``IO``, ``U_RX``: read without popping anything),
``sx(V)`` and C's operators with C's precedence, on 64-bit signed values; 32-bit words of the
machine read as unsigned. Nothing changes. ValueError for a text that does not parse (naming the
token and its column) and for a division by zero.

    core.eval("mem32[@count] + 1")
    core.eval("s0 == 9 && lvl1 > 2", thread=3))";

int64_t eval(const py_core& s, const std::string& text, py::handle thread) {
  const uint32_t t = to_below(thread, THREADS, "thread");
  expr e;
  std::string error;
  if (e.parse(text, {&s.c().main_mem.symbols, false}, error)) throw py::value_error(error);
  expr_context ctx;
  ctx.c = &s.c();
  ctx.thread = t;
  ctx.clock = s.session_clock();
  int64_t v = 0;
  if (e.eval(ctx, v, error)) throw py::value_error(error);
  return v;
}

}  // namespace

void bind_expr(py::module_& m) {
  py::class_<py_core> cls = py::reinterpret_borrow<py::class_<py_core>>(m.attr("Core"));
  cls.def("eval", &eval, py::arg("text"), py::arg("thread") = 0, EVAL_DOC);
}

}  // namespace zpy
