// The Python module `zarn`: what its binding files share. Each file binds one concern:
//   module.cpp     the module, its docstring and the order in which the parts are bound
//   assembly.cpp   zarn.assemble, Assembly, Diagnostic, Symbol, AssemblyError
//   core.cpp       zarn.Core: programs, runs, outside changes, every public member of `core`
//   views.cpp      the views a Core hands out: threads, stacks, FIFOs, registers, memory
//   state.cpp      Core.state(): the whole state at once, as `zarn run --state` writes it
//   debug.cpp      the debugger: Point, Hit, breakpoints and watchpoints, steps, the history
//   save.cpp       save states: Core.save, Core.from_state, pickling, Core.fork
//   profile.cpp    Core.profile, write_profile, write_coverage: the counts of a core's runs
// Every argument is checked here before it reaches the library, so that no index, size or
// address from a script can leave the ranges the library expects.
#pragma once

#include <pybind11/pybind11.h>
#include <pybind11/stl.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "core_session.h"

namespace py = pybind11;

namespace zpy {

// ---- Arguments (core.cpp) -----------------------------------------------------------------------

// A Python int (bool included) as a 32-bit word: -2^31 .. 2^32 - 1, negative values in two's
// complement. TypeError for anything but an int, ValueError beyond the range.
uint32_t to_word(py::handle value_i, const char* what_i);
// A Python int as a count from 0 to 2^64 - 1.
uint64_t to_count(py::handle value_i, const char* what_i);
// A Python int within [lo_i, hi_i]; TypeError for anything but an int, ValueError outside.
int64_t to_int_in(py::handle value_i, int64_t lo_i, int64_t hi_i, const char* what_i);
// A Python int as a number below limit_i (an address, a thread, a stack); ValueError outside.
uint32_t to_below(py::handle value_i, uint32_t limit_i, const char* what_i);
// A Python int as an index of a sequence of size_i; negative ones count from the end when
// from_end_i. IndexError outside.
uint32_t to_index(py::handle value_i, uint32_t size_i, const char* what_i, bool from_end_i);
// A set of threads as a mask: one thread number, an iterable of them, or "all".
uint8_t to_threads(py::handle value_i);
// A str or os.PathLike as a path.
std::string to_path(py::handle value_i, const char* what_i);
// The history's size: True for the default, False for none, or a number of bytes.
uint64_t to_history(py::handle value_i);

// ---- Assemblies (assembly.cpp) ------------------------------------------------------------------

// What one assembly left: the memory it filled (image, metadata, symbols, diagnostics), the
// report, and the failures of the output files, which the assembler does not count as errors.
struct assembly_t {
  std::shared_ptr<const main_mem> mem;
  std::string file;
  std::string report;
  bool error_f = false;
  std::vector<std::string> output_errors;  // "MIF: ...", "SPI: ..."
  bool ok() const { return !error_f && output_errors.empty(); }
};

// The assembler's settings of an assemble or load call.
struct asm_opts_t {
  std::vector<std::string> include_dirs;
  std::string out_dir;  // with out_files
  bool out_files = false;
};
asm_opts_t to_asm_opts(py::handle include_dirs_i, py::handle out_dir_i);
void set_asm_opts(main_mem& mem_io, const asm_opts_t& opts_i);

// An assembly made from what a memory holds after zsm_parse.
std::shared_ptr<assembly_t> make_assembly(std::shared_ptr<const main_mem> mem_i,
                                          const std::string& file_i, std::string report_i,
                                          bool error_f);
// Raises zarn.AssemblyError for a failed assembly.
[[noreturn]] void raise_assembly_error(const std::shared_ptr<assembly_t>& asm_i);
// The symbol table as a dict by qualified name, and a name ("@name", "name", "@name+N") or a
// number as the simulator's commands read it; ValueError for a name it does not know.
py::dict symbols_dict(const symbol_table& syms_i);
uint32_t resolve_name(const symbol_table& syms_i, const std::string& name_i);

// ---- Views (views.cpp) --------------------------------------------------------------------------

// The register-bus address of a register by the register view's name (letter case ignored) or
// by number 0-14 (7 has no register); KeyError otherwise.
uint8_t register_address(py::handle key_i);
// The names of the register view, by address, without the blank of address 7.
const std::vector<std::pair<uint8_t, std::string>>& register_names();
// The views of a Core (the Python object owner_i, which they keep alive): its eight threads as a
// tuple, one FIFO, the registers (read values, or with outputs_i what they drive outwards) and
// its memory as a writable memoryview.
// A thread's frames as a list of dicts, innermost first (state.cpp), and what they hold.
py::list frames_of(const std::vector<frame_view>& frames_i);
extern const char* const FRAMES_DOC;
py::object make_threads(py::object owner_i, core_session* s_i);
py::object make_fifo(py::object owner_i, core_session* s_i, ::fifo core::*which_i,
                     const char* name_i);
py::object make_registers(py::object owner_i, core_session* s_i, bool outputs_i);
py::object make_memory(py::object owner_i, core_session* s_i);

// ---- The Python Core (core.cpp)
// ------------------------------------------------------------------

// The Python ints that the last state() made for the stack entries, by slot: a slot whose value
// has not changed since gives the same int again instead of a new one.
class entry_ints {
 public:
  py::object get(size_t slot_i, int32_t value_i) {
    py::object& o = obj_[slot_i];
    if (!o || val_[slot_i] != value_i) {
      PyObject* made = PyLong_FromLong(value_i);
      if (made == nullptr) throw py::error_already_set();
      o = py::reinterpret_steal<py::object>(made);
      val_[slot_i] = value_i;
    }
    return o;
  }

 private:
  static constexpr size_t SLOTS = size_t{THREADS} * STACKS * STK_DEPTH;
  std::vector<py::object> obj_ = std::vector<py::object>(SLOTS);
  std::vector<int32_t> val_ = std::vector<int32_t>(SLOTS);
};

// A session and the assembly last loaded into it (None before any).
struct py_core : core_session {
  std::shared_ptr<assembly_t> assembly;
  entry_ints entries;
  // The RunResult of a whole clk() and of a whole cycle(), made once: results cannot change, and
  // a new one for each call would cost more than the clock itself.
  py::object clk_done, cycle_done;
  py::object on_hit;  // Core.on_hit: asked at every hit whether to stop (None: not asked)
};

// ---- Runs (core.cpp) and what stops them (debug.cpp) --------------------------------------------

// A hit as a script sees it: the engine's hit with the texts of its PC's label and of the whole
// hit (the simulator's line), made while the program it hit in is loaded.
struct hit_t {
  dbg_hit h;
  std::string label;
  std::string text;
  std::string read_label, other_label;  // a race's read and other write, as "@label+offset"
};
hit_t make_hit(const core& core_i, const dbg_hit& hit_i);

struct run_result_t {
  uint64_t clocks = 0;
  dbg_end end = dbg_end::clocks;
  std::vector<hit_t> hits;
  int32_t thread = -1;
  bool halted() const { return end == dbg_end::halt; }
};
// A run of the session that a pending signal (Ctrl-C) stops; the signal's exception is raised.
run_result_t run_session(py_core& s_i, core_session::run_req_t req_i);

// ---- Binding ------------------------------------------------------------------------------------

void bind_assembly(py::module_& m);
void bind_views(py::module_& m);
void bind_core(py::module_& m);
void bind_state(py::class_<py_core>& core_class);
void bind_save(py::class_<py_core>& core_class);  // save.cpp
void bind_profile(py::class_<py_core>& core_class);
void bind_debug(py::module_& m);
void bind_expr(py::module_& m);  // expr.cpp

}  // namespace zpy
