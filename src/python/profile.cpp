// Core(profile=True, coverage=True): the counts of a core's runs, and the files written from them.
#include "py_zarn.h"

namespace zpy {

namespace {

// Turns the counts a core gathered while running into Python dicts, and writes them out as profile
// and coverage files. profile_of adds up the per-thread counts in three ways, by thread, by
// function and by address, with cost_dict giving each entry the same two keys. The two writers
// pass the counts and the program's memory to the library and use check to turn a reported failure
// into an exception. The profiler and the coverage are separate pointers, each null when not asked
// for.
py::dict cost_dict(const prof_cost& c_i) {
  py::dict d;
  d["instr"] = c_i.instr;
  d["cycles"] = c_i.cycles;
  return d;
}

// The dicts are built anew at each read, so a script holds a snapshot that later runs don't
// change.
py::object profile_of(const py_core& s_i) {
  const profiler* p = s_i.prof.prof.get();
  if (p == nullptr) return py::none();
  py::list threads;
  prof_cost total;
  for (const thread_prof& tp : p->threads) {
    py::dict t = cost_dict(tp.total);
    t["halted"] = tp.halted;
    t["service"] = tp.service;
    threads.append(t);
    total.instr += tp.total.instr;
    total.cycles += tp.total.cycles;
  }
  py::dict labels;
  for (const auto& [name, c] : cost_by_function(*p, s_i.c().main_mem, -1))
    labels[py::str(name)] = cost_dict(c);
  py::dict addresses;
  // Walks the whole memory once per thread, so a script should keep the result instead of reading
  // the property in a loop.
  for (uint32_t a = 0; a < MEM_DEPTH; ++a) {
    prof_cost c;
    for (const thread_prof& tp : p->threads) {
      c.instr += tp.by_addr[a].instr;
      c.cycles += tp.by_addr[a].cycles;
    }
    // Costs are summed over the threads first: 4 cycles in one and 2 in another at address 16 give
    // one entry with 6. Addresses without cycles are left out.
    if (c.cycles != 0) addresses[py::int_(a)] = cost_dict(c);
  }
  py::dict d = cost_dict(total);
  d["threads"] = threads;
  d["labels"] = labels;
  d["addresses"] = addresses;
  return d;
}

// True means failure, as the library's save functions return it; Python sees a RuntimeError.
void check(bool failed_i, const std::string& error_i) {
  if (failed_i) throw std::runtime_error(error_i);
}

}  // namespace

void bind_profile(py::class_<py_core>& cls) {
  cls.def_property_readonly(
      "profile", &profile_of,
      R"doc(With ``Core(profile=True)``: the counts of the time line since the last
load, as a dict: ``instr`` and ``cycles`` of all threads; ``threads``, per thread its ``instr``,
``cycles``, ``halted`` (cycles on hlt) and ``service`` (cycles inside interrupts); ``labels``,
per function (the label it starts at, "(halted)" for the halted cycles) its ``instr`` and
``cycles``; ``addresses``, per address that cost a cycle its ``instr`` and ``cycles``. None
without profiling.)doc");
  cls.def(
      "write_profile",
      [](py_core& s, py::handle path, const std::string& format) {
        if (s.prof.prof == nullptr)
          throw std::runtime_error("the core was made without profile=True");
        if (format != "callgrind" && format != "folded")
          throw py::value_error("format: expecting \"callgrind\" or \"folded\", not \"" + format +
                                "\"");
        std::string error;
        const main_mem& m = s.c().main_mem;
        // A Core made by from_state has no assembly, so the name may be empty.
        const std::string cmd = s.assembly != nullptr ? s.assembly->file : "";
        // error is filled by the inner call and passed on by reference, so check sees the message
        // whichever argument is evaluated first.
        check(save_profile(*s.prof.prof, m, to_path(path, "path"), format == "folded", cmd, error),
              error);
      },
      py::arg("path"), py::arg("format") = "callgrind",
      R"(Writes the profile: in the callgrind format, ``path`` for all threads and ``path.t0`` ..
``path.t7`` one thread each (callgrind_annotate, KCachegrind); with ``format="folded"``,
collapsed stacks in ``path`` (flame graphs). Needs ``Core(profile=True)``.)");
  cls.def(
      "write_coverage",
      [](py_core& s, py::handle path, const std::string& test) {
        if (s.prof.cov == nullptr)
          throw std::runtime_error("the core was made without coverage=True");
        std::string error;
        check(save_coverage(*s.prof.cov, s.c().main_mem, to_path(path, "path"), test, error),
              error);
      },
      py::arg("path"), py::arg("test") = "",
      R"(Writes the coverage since the last load as an lcov tracefile (lcov, genhtml): the lines,
labels and conditional jumps of every source file of the program; ``test`` names the test (its
TN line). Needs ``Core(coverage=True)``.)");
}

}  // namespace zpy
