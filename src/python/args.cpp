// Checked conversions of Python arguments: every number, index, thread set and path a script
// passes is brought into range here, with the TypeError or ValueError a Python user expects.
#include "py_zarn.h"

namespace zpy {

namespace {

std::string type_name(py::handle h) { return Py_TYPE(h.ptr())->tp_name; }

// PyLong_Check also accepts subclasses of int, so True and False pass here as 1 and 0; a caller
// that must refuse them tests for bool first. A float is refused even when it is whole.
void need_int(py::handle value_i, const char* what_i) {
  if (!PyLong_Check(value_i.ptr()))
    throw py::type_error(std::string(what_i) + " must be an int, not " + type_name(value_i));
}

// The value, or false when it lies beyond the 64-bit signed range.
bool as_int64(py::handle value_i, int64_t& v_o) {
  // -1 comes back for the number -1, for overflow and for a failed call alike. Overflow sets its
  // flag and leaves no exception pending, so only PyErr_Occurred marks a real failure.
  int overflow = 0;
  const long long v = PyLong_AsLongLongAndOverflow(value_i.ptr(), &overflow);
  if (v == -1 && PyErr_Occurred()) throw py::error_already_set();
  v_o = v;
  return overflow == 0;
}

std::string text_of(py::handle value_i) { return py::str(value_i).cast<std::string>(); }

}  // namespace

// Both ends belong to the range. The overflow result is tested before v, because v means nothing
// when the number did not fit.
int64_t to_int_in(py::handle value_i, int64_t lo_i, int64_t hi_i, const char* what_i) {
  need_int(value_i, what_i);
  int64_t v = 0;
  if (!as_int64(value_i, v) || v < lo_i || v > hi_i) {
    throw py::value_error(std::string(what_i) + " " + text_of(value_i) + " is out of range " +
                          std::to_string(lo_i) + " .. " + std::to_string(hi_i));
  }
  return v;
}

// Accepts signed and unsigned spellings of a 32-bit word: -1 and 0xffffffff both become
// 0xffffffff.
uint32_t to_word(py::handle value_i, const char* what_i) {
  return static_cast<uint32_t>(to_int_in(value_i, INT32_MIN, UINT32_MAX, what_i));
}

uint64_t to_count(py::handle value_i, const char* what_i) {
  need_int(value_i, what_i);
  int64_t v = 0;
  if (as_int64(value_i, v)) {
    if (v < 0) throw py::value_error(std::string(what_i) + " must not be negative");
    return static_cast<uint64_t>(v);
  }
  // Reached only beyond the signed range: 2**63 .. 2**64 - 1 converts here, while anything larger,
  // or below -2**63, sets a Python error. That error is cleared before text_of calls into Python
  // again and the ValueError replaces it.
  const unsigned long long u = PyLong_AsUnsignedLongLong(value_i.ptr());
  if (PyErr_Occurred()) {
    PyErr_Clear();
    throw py::value_error(std::string(what_i) + " " + text_of(value_i) +
                          " is out of range 0 .. 2**64 - 1");
  }
  return u;
}

uint32_t to_below(py::handle value_i, uint32_t limit_i, const char* what_i) {
  return static_cast<uint32_t>(to_int_in(value_i, 0, int64_t{limit_i} - 1, what_i));
}

// With from_end_i a negative index counts from the end once: for 8 entries, -1 becomes 7, while -9
// becomes -1 and is refused. The message quotes the index as the script gave it.
uint32_t to_index(py::handle value_i, uint32_t size_i, const char* what_i, bool from_end_i) {
  need_int(value_i, what_i);
  int64_t v = 0;
  const bool fits = as_int64(value_i, v);
  if (fits && from_end_i && v < 0) v += size_i;
  if (!fits || v < 0 || v >= int64_t{size_i}) {
    throw py::index_error(std::string(what_i) + " " + text_of(value_i) + " out of range (" +
                          std::to_string(size_i) + (size_i == 1 ? " entry)" : " entries)"));
  }
  return static_cast<uint32_t>(v);
}

// Builds a mask with bit n for thread n, so [0, 2] gives 5; duplicates change nothing and an empty
// iterable gives 0. A str is handled first because it is iterable too, and bool before int because
// True would otherwise pass as thread 1.
uint8_t to_threads(py::handle value_i) {
  if (py::isinstance<py::str>(value_i)) {
    if (str_to_lower(value_i.cast<std::string>()) == "all") return 0xff;
    throw py::value_error("threads: a thread number, an iterable of them, or \"all\"; not '" +
                          value_i.cast<std::string>() + "'");
  }
  if (PyBool_Check(value_i.ptr())) throw py::type_error("threads must be ints, not bool");
  if (PyLong_Check(value_i.ptr()))
    return static_cast<uint8_t>(1u << to_below(value_i, THREADS, "thread"));
  if (!py::isinstance<py::iterable>(value_i))
    throw py::type_error("threads: a thread number, an iterable of them, or \"all\"; not " +
                         type_name(value_i));
  uint8_t mask = 0;
  for (py::handle t : value_i) {
    if (PyBool_Check(t.ptr())) throw py::type_error("threads must be ints, not bool");
    mask = static_cast<uint8_t>(mask | (1u << to_below(t, THREADS, "thread")));
  }
  return mask;
}

std::string to_path(py::handle value_i, const char* what_i) {
  py::object p = py::reinterpret_borrow<py::object>(value_i);
  if (!py::isinstance<py::str>(p)) {
    // Bytes have no __fspath__ and are refused here; a path object whose __fspath__ returns bytes
    // is refused after the call.
    if (!PyObject_HasAttrString(value_i.ptr(), "__fspath__"))
      throw py::type_error(std::string(what_i) + " must be a str or os.PathLike, not " +
                           type_name(value_i));
    p = py::module_::import("os").attr("fspath")(value_i);
    if (!py::isinstance<py::str>(p))
      throw py::type_error(std::string(what_i) + " must be a text path, not " + type_name(p));
  }
  const std::string s = p.cast<std::string>();
  // A file name is cut at a NUL when it is opened: refuse it rather than open another file.
  if (s.find('\0') != std::string::npos)
    throw py::value_error(std::string(what_i) + ": embedded null character");
  return s;
}

uint64_t to_history(py::handle value_i) {
  // Bool is tested before int, since True is an int and would otherwise ask for a history of one
  // byte.
  if (PyBool_Check(value_i.ptr())) return value_i.cast<bool>() ? debugger::DEFAULT_HISTORY : 0;
  if (!PyLong_Check(value_i.ptr()))
    throw py::type_error("history must be True, False or a size in bytes, not " +
                         type_name(value_i));
  return to_count(value_i, "history");
}

}  // namespace zpy
