// Save states from Python: Core.save, Core.from_state, pickling and deep copies of a Core, and
// Core.fork. A state holds the machine, its program and what is still to come from outside; the
// points, the history and the callbacks stay with the Core they were set on.
#include <filesystem>

#include "py_zarn.h"
#include "state_debugger.h"

namespace zpy {

namespace {

// The state of a session as a save state's parts, without going through a file.
saved_state saved_of(const py_core& s) {
  saved_state out;
  std::string error;
  if (s.saved(out, error)) throw py::value_error(error);
  return out;
}

std::vector<uint8_t> bytes_of(const py_core& s) {
  state_session session;
  std::string error;
  if (s.saved(session, error)) throw py::value_error(error);
  return state_encode(s.c(), session);
}

// A new Core with the given settings, holding the state.
std::unique_ptr<py_core> core_of(saved_state&& state_i, bool uart_drain_i, uint64_t history_i) {
  auto c = std::make_unique<py_core>();
  c->uart_drain = uart_drain_i;
  c->set_history(history_i);
  c->load_state(std::move(state_i));
  return c;
}

// A save state's bytes, or a file named by a path, decoded; ValueError names what is wrong.
saved_state decode(py::handle state) {
  saved_state s;
  std::string error;
  if (PyObject_CheckBuffer(state.ptr()) && !py::isinstance<py::str>(state)) {
    const py::buffer_info b = py::reinterpret_borrow<py::buffer>(state).request();
    if (b.itemsize != 1 || b.ndim != 1) throw py::type_error("state must be a bytes-like object");
    if (state_decode(static_cast<const uint8_t*>(b.ptr), static_cast<size_t>(b.size), s, error))
      throw py::value_error(error);
    return s;
  }
  const std::string path = to_path(state, "state");
  std::error_code ec;
  if (!std::filesystem::exists(path, ec)) {
    PyErr_SetString(PyExc_FileNotFoundError, ("no save state '" + path + "'").c_str());
    throw py::error_already_set();
  }
  if (state_load(path, s, error)) throw py::value_error(error);
  return s;
}

py::bytes to_bytes(const std::vector<uint8_t>& b) {
  return py::bytes(reinterpret_cast<const char*>(b.data()), b.size());
}

}  // namespace

void bind_save(py::class_<py_core>& cls) {
  cls.def(
      "save",
      [](py_core& s, py::handle path) -> py::object {
        s.sync_memory();
        if (path.is_none()) return to_bytes(bytes_of(s));
        const std::string p = to_path(path, "path");
        state_session session;
        std::string error;
        if (s.saved(session, error)) throw py::value_error(error);
        if (state_save(p, s.c(), session, error)) {
          PyErr_SetString(PyExc_OSError, error.c_str());
          throw py::error_already_set();
        }
        return py::none();
      },
      py::arg("path") = py::none(),
      R"(Saves the whole machine as a save state: into the file at ``path``, or returned as bytes
without one. The state holds the core, the program with its notes and symbols, and what is
still to come from outside (the stimulus, UART bytes waiting); not the points, the history or
callbacks. Events scheduled for later clocks cannot be held (ValueError).)");
  cls.def_static(
      "from_state",
      [](py::handle state, bool uart_drain, py::handle history) {
        return core_of(decode(state), uart_drain, to_history(history));
      },
      py::arg("state"), py::arg("uart_drain") = true, py::arg("history") = false,
      R"(A new Core from a save state: a file's path, or the bytes of Core.save(). The clock
starts at 0 there. ValueError says what is wrong with a bad state.)");
  cls.def(
      "fork",
      [](py_core& s) {
        s.sync_memory();
        auto c = core_of(saved_of(s), s.uart_drain, s.dbg().history());
        c->assembly = s.assembly;  // the same program, assembled once
        return c;
      },
      R"(An independent copy of the Core in this process, as from its save state: the same
machine, program and what is to come, its own points, history and callbacks (none).)");
  cls.def(py::pickle(
      [](py_core& s) {
        s.sync_memory();
        return py::make_tuple(to_bytes(bytes_of(s)), s.uart_drain, s.dbg().history());
      },
      [](const py::tuple& t) {
        if (t.size() != 3) throw py::value_error("not the state of a pickled Core");
        return core_of(decode(t[0]), t[1].cast<bool>(), to_count(t[2], "history"));
      }));
}

}  // namespace zpy
