// zarn.assemble and what it returns: the assembly with its report, diagnostics, memory image and
// symbol table, and the exception a failed one raises when asked to.
#include <filesystem>

#include "diagnostics.h"
#include "py_zarn.h"

namespace zpy {

namespace {

// One error or warning, for Python. `file` and `line` are None for a diagnostic that no source
// record is at fault for.
struct diag_t {
  // Empty, not null, when no source record is at fault; the bindings test this field alone to give
  // None for both file and line.
  std::string file;
  uint32_t line = 0;
  std::string pass;
  std::string token;
  std::string message;
  bool error = true;
  // Filled in last by make_diag and output_diag. Python's str() and hash() of a Diagnostic both
  // rest on it.
  std::string text;           // the line editors understand, as the headless tool prints it
  bool note = false;          // a hint beside an error
  std::vector<diag_t> notes;  // an error's hints
  // Memberwise, so the notes are compared too. Equal diagnostics have equal text, which keeps the
  // hash taken from text in step with equality.
  bool operator==(const diag_t&) const = default;
};

// Copies an assembler diagnostic and its hints into a diag_t, then formats text with base_i as the
// base name. Hints go one level deep: a note's own notes stay empty.
diag_t make_diag(const main_mem::zsm_diag_t& d_i, bool error_i, const std::string& base_i) {
  // Positional initialisation: the values follow the field order of diag_t, so a field added or
  // moved there must be matched here and in the notes below.
  diag_t d{d_i.file, d_i.line, d_i.pass, d_i.token, d_i.message, error_i, "", false, {}};
  for (const main_mem::zsm_diag_t& n : d_i.notes)
    d.notes.push_back(
        {n.file, n.line, "", n.token, n.message, false, note_line(n, base_i), true, {}});
  // Both kinds arrive as zsm_diag_t, but error_line takes an asm_error_t, so one is built from the
  // four fields it needs; the token is left out of it.
  if (error_i) {
    d.text = error_line(asm_error_t{d_i.file, d_i.line, d_i.pass, d_i.message}, base_i);
  } else {
    d.text = warning_line(d_i, base_i);
  }
  return d;
}

// "MIF: reason" of the report into an error of the output files.
diag_t output_diag(const std::string& failure_i, const std::string& base_i) {
  // Splits at the first ": " only, so "MIF: a: b" gives pass "MIF" and message "a: b". Without a
  // separator the whole string becomes the pass and the message is empty. The file stays empty, so
  // Python sees None for file and line.
  const size_t colon = failure_i.find(": ");
  diag_t d;
  d.pass = failure_i.substr(0, colon);
  d.message = colon == std::string::npos ? "" : failure_i.substr(colon + 2);
  d.text = diag_line(base_i + ": ", "error", d.pass + ": " + d.message);
  return d;
}

// The assembler's error goes before those of the output files, and callers take the front one as
// the first error. The list is built anew on each call, so changing it in Python does not alter
// the assembly.
std::vector<diag_t> errors_of(const assembly_t& a) {
  std::vector<diag_t> out;
  if (a.error_f) out.push_back(make_diag(a.mem->zsm_error, true, a.file));
  for (const std::string& f : a.output_errors) out.push_back(output_diag(f, a.file));
  return out;
}

std::vector<diag_t> warnings_of(const assembly_t& a) {
  std::vector<diag_t> out;
  for (const main_mem::zsm_diag_t& w : a.mem->zsm_warnings)
    out.push_back(make_diag(w, false, a.file));
  return out;
}

// The caller builds value_i before the test is made, so it has to be convertible even when None is
// returned.
py::object none_if(bool none_i, py::object value_i) { return none_i ? py::none() : value_i; }

// The length is passed explicitly because the image may hold zero bytes, which would end a C
// string early. The bytes object is a copy and does not depend on the memory afterwards.
py::bytes image_of(const main_mem& m) {
  return py::bytes(reinterpret_cast<const char*>(m.mem), MEM_DEPTH);
}

// zarn.AssemblyError, made when the module is bound; the module holds the reference.
py::handle assembly_error_type;

const char* DIAG_DOC = R"(An error or a warning of an assembly.

Attributes: ``file`` and ``line`` of the source line at fault (None when no line is),
``pass_`` (the assembler pass that found it, "PRE_0" .. "LBL_3", "MEM"; "MIF" or "SPI" for an
output file that could not be written), ``token`` (the token the message names, or ""),
``message``, ``severity`` ("error", "warning", or "note" for a hint) and ``notes``, the hints
beside an error (Diagnostic objects of severity "note", empty pass_) where the statement tells
what was meant. ``str()`` gives the line editors understand: ``FILE:LINE: error: PASS: MESSAGE``
(``FILE:LINE: note: MESSAGE`` for a note).)";

const char* SYMBOL_DOC = R"(A label or constant of the assembled program.

Attributes: ``name`` (the qualified name, "@uart.echo"), ``label`` (as written, "@echo"),
``kind`` ("label", "const", or "removed" for a label of a block the assembler dropped),
``value`` (a label's address or a constant's value; None for a removed label), ``file`` and
``line`` of its definition.)";

const char* ASSEMBLY_DOC = R"(The result of one assembly (zarn.assemble or Core.load).

``ok`` is False when the assembly failed or an output file could not be written; ``report``
is the assembler's report as the simulator prints it; ``errors`` and ``warnings`` are lists of
Diagnostic; ``error`` is the first error or None; ``image`` is the 16 KiB memory image as
bytes; ``symbols`` maps each qualified name to its Symbol; ``crc`` is the CRC-32 of the SPI
image; ``file`` is the source as given.)";

}  // namespace

// Turns the Python arguments into options, raising a Python exception for unusable ones. With
// out_dir None it returns before out_files is set; otherwise the folder exists once this returns.
asm_opts_t to_asm_opts(py::handle include_dirs_i, py::handle out_dir_i) {
  asm_opts_t o;
  // A string is itself iterable: "inc" would pass as the three folders "i", "n" and "c", so it is
  // refused before the loop.
  if (py::isinstance<py::str>(include_dirs_i) || py::isinstance<py::bytes>(include_dirs_i))
    throw py::type_error("include_dirs must be a sequence of folders, not one string");
  for (py::handle d : include_dirs_i) o.include_dirs.push_back(to_path(d, "include_dirs"));
  if (out_dir_i.is_none()) return o;
  o.out_dir = to_path(out_dir_i, "out_dir");
  o.out_files = true;
  // Has to come before the folder is made: an empty path names no directory and would be reported
  // as a failure below.
  if (o.out_dir.empty()) return o;  // the working directory
  std::error_code ec;
  // Makes missing parents too, and a folder that already exists is no error. The error_code form
  // reports failure through ec instead of throwing a C++ filesystem exception.
  std::filesystem::create_directories(o.out_dir, ec);
  // The order matters: is_directory overwrites ec, and the short circuit keeps it from running
  // when creation failed, so the message still carries the first reason.
  if (ec || !std::filesystem::is_directory(o.out_dir, ec)) {
    const std::string why = ec ? ec.message() : "not a directory";
    // error_already_set picks up the pending Python error, so the error must be set before the
    // throw.
    PyErr_SetString(PyExc_OSError, ("out_dir: cannot make '" + o.out_dir + "': " + why).c_str());
    throw py::error_already_set();
  }
  return o;
}

// Must run before the assembly starts, since the assembler is handed only the main_mem and not the
// options.
void set_asm_opts(main_mem& mem_io, const asm_opts_t& opts_i) {
  mem_io.include_dirs = opts_i.include_dirs;
  mem_io.out_dir = opts_i.out_dir;
  mem_io.out_files_f = opts_i.out_files;
}

std::shared_ptr<assembly_t> make_assembly(std::shared_ptr<const main_mem> mem_i,
                                          const std::string& file_i, std::string report_i,
                                          bool error_f) {
  auto a = std::make_shared<assembly_t>();
  a->mem = std::move(mem_i);
  a->file = file_i;
  a->report = std::move(report_i);
  a->error_f = error_f;
  // Reads a->report because report_i has been moved from by now. A failed assembly gets no output
  // errors, so its own error stands alone.
  if (!error_f) a->output_errors = output_errors(a->report);
  return a;
}

// Does not return: it throws with the Python error set. The assembly must have at least one error,
// because front() of an empty vector is undefined; the callers below test ok() first.
void raise_assembly_error(const std::shared_ptr<assembly_t>& asm_i) {
  const std::vector<diag_t> errors = errors_of(*asm_i);
  const diag_t& first = errors.front();
  // Calls the Python type to make an instance; the text becomes its argument, so str() of the
  // exception gives the formatted line.
  py::object e = assembly_error_type(first.text);
  // Shares ownership, so the whole assembly, memory included, lives as long as the exception does.
  e.attr("assembly") = py::cast(asm_i);
  e.attr("file") = none_if(first.file.empty(), py::str(first.file));
  // Tests the file, not the line, so that file and line are None together.
  e.attr("line") = none_if(first.file.empty(), py::int_(first.line));
  // The trailing underscore is needed because pass is a Python keyword and could not be written as
  // an attribute.
  e.attr("pass_") = first.pass;
  e.attr("message") = first.message;
  e.attr("report") = asm_i->report;
  e.attr("errors") = py::cast(errors);
  e.attr("warnings") = py::cast(warnings_of(*asm_i));
  PyErr_SetObject(assembly_error_type.ptr(), e.ptr());
  throw py::error_already_set();
}

// Each Symbol is a copy, so it outlives the assembly. Were a qualified name to occur twice, the
// later entry would win.
py::dict symbols_dict(const symbol_table& syms_i) {
  py::dict out;
  for (const symbol_t& s : syms_i.syms) out[py::str(s.qname)] = py::cast(s);
  return out;
}

uint32_t resolve_name(const symbol_table& syms_i, const std::string& name_i) {
  std::string token = name_i;
  // Only a name start gets the "@": "echo+4" becomes "@echo+4", while "@echo" or a token starting
  // with a digit goes to eval as it is.
  if (!token.empty() && (ch_is_alpha(token[0]) || token[0] == '_' || token[0] == '{'))
    token = "@" + token;
  uint32_t value = 0;
  std::string error;
  // eval returns true on failure, and its reason becomes the text of the ValueError.
  if (syms_i.eval(token, value, error)) throw py::value_error(error);
  return value;
}

// Runs once per module, as pybind11 refuses to register a type twice. The classes must be
// registered before any function that returns them is called.
void bind_assembly(py::module_& m) {
  py::class_<diag_t>(m, "Diagnostic", DIAG_DOC)
      .def_property_readonly(
          "file", [](const diag_t& d) { return none_if(d.file.empty(), py::str(d.file)); })
      .def_property_readonly(
          "line", [](const diag_t& d) { return none_if(d.file.empty(), py::int_(d.line)); })
      .def_readonly("pass_", &diag_t::pass)
      .def_readonly("token", &diag_t::token)
      .def_readonly("message", &diag_t::message)
      .def_property_readonly("severity",
                             [](const diag_t& d) {
                               // The note flag is tested first: notes carry error false and would
                               // otherwise read as "warning".
                               return d.note ? "note" : d.error ? "error" : "warning";
                             })
      .def_readonly("notes", &diag_t::notes)
      .def("__eq__", [](const diag_t& a, const diag_t& b) { return a == b; })
      .def("__hash__", [](const diag_t& d) { return py::hash(py::str(d.text)); })
      .def("__str__", [](const diag_t& d) { return d.text; })
      .def("__repr__", [](const diag_t& d) { return "<Diagnostic " + d.text + ">"; });

  py::class_<symbol_t>(m, "Symbol", SYMBOL_DOC)
      .def_readonly("name", &symbol_t::qname)
      .def_readonly("label", &symbol_t::name)
      .def_property_readonly("kind",
                             [](const symbol_t& s) {
                               // The kind is tested before removed, so a constant is "const"
                               // whatever its flag says; value below follows the same rule.
                               if (s.kind == symbol_t::kind_t::constant) return "const";
                               return s.removed ? "removed" : "label";
                             })
      .def_property_readonly("value",
                             [](const symbol_t& s) {
                               const bool gone = s.kind == symbol_t::kind_t::label && s.removed;
                               return none_if(gone, py::int_(s.value));
                             })
      .def_readonly("file", &symbol_t::file)
      .def_readonly("line", &symbol_t::line)
      .def("__eq__",
           [](const symbol_t& a, const symbol_t& b) {
             // Equal symbols share qname, so the hash of that name alone agrees with this. Symbols
             // of one name but different values share a hash and still compare unequal.
             return a.qname == b.qname && a.name == b.name && a.kind == b.kind &&
                    a.removed == b.removed && a.value == b.value && a.file == b.file &&
                    a.line == b.line;
           })
      .def("__hash__", [](const symbol_t& s) { return py::hash(py::str(s.qname)); })
      .def("__repr__", [](const symbol_t& s) {
        return "<Symbol " + s.qname + " = " + (s.removed ? "removed" : std::to_string(s.value)) +
               ">";
      });

  // The shared_ptr holder lets Python, the exception and C++ own one and the same object, as
  // make_assembly and check need.
  py::class_<assembly_t, std::shared_ptr<assembly_t>>(m, "Assembly", ASSEMBLY_DOC)
      .def_property_readonly("ok", &assembly_t::ok)
      .def_readonly("file", &assembly_t::file)
      .def_readonly("report", &assembly_t::report)
      .def_property_readonly("errors", &errors_of)
      .def_property_readonly("warnings", &warnings_of)
      .def_property_readonly("error",
                             [](const assembly_t& a) {
                               const std::vector<diag_t> e = errors_of(a);
                               // The cast copies the front element, so the result stays valid when
                               // the local vector goes.
                               return e.empty() ? py::none() : py::cast(e.front());
                             })
      .def_property_readonly("image", [](const assembly_t& a) { return image_of(*a.mem); })
      .def_property_readonly("symbols",
                             [](const assembly_t& a) { return symbols_dict(a.mem->symbols); })
      .def_property_readonly("crc", [](const assembly_t& a) { return a.mem->crc; })
      .def(
          "address",
          [](const assembly_t& a, const std::string& name) {
            return resolve_name(a.mem->symbols, name);
          },
          py::arg("name"),
          "The value of a label or constant: a qualified name (\"@uart.echo\"), any\n"
          "dot-separated tail of one that is unique (\"@echo\"), with an offset (\"@echo+4\");\n"
          "the \"@\" may be left out. ValueError, with the candidates, for a name that is\n"
          "unknown, ambiguous or removed.")
      .def(
          "check",
          [](const std::shared_ptr<assembly_t>& a) {
            if (!a->ok()) raise_assembly_error(a);
            // Handing back the same pointer lets calls be chained, as in assemble(path).check().
            return a;
          },
          "Returns the assembly itself, or raises AssemblyError when it failed.")
      .def("__bool__", &assembly_t::ok)
      .def("__repr__", [](const assembly_t& a) {
        return "<Assembly " + a.file + (a.ok() ? " ok" : " failed") + ">";
      });

  assembly_error_type = PyErr_NewExceptionWithDoc(
      "zarn.AssemblyError",
      "A failed assembly. Carries ``file``, ``line``, ``pass_`` and ``message`` of its first "
      "error, ``errors``, ``warnings``, ``report`` and the whole ``assembly``.",
      PyExc_Exception, nullptr);
  // A null result means Python has already set the error, which is passed on.
  if (!assembly_error_type) throw py::error_already_set();
  // The steal takes over the new reference and drops it once the module holds its own. The global
  // handle owns nothing and relies on the module's attribute to keep the type alive.
  m.attr("AssemblyError") = py::reinterpret_steal<py::object>(assembly_error_type);

  m.def(
      "assemble",
      [](py::handle path, py::handle include_dirs, py::handle out_dir, bool check) {
        // Arguments are converted first, so a bad one raises before any assembling. The output
        // folder, though, is made even if the assembly then fails.
        const std::string file = to_path(path, "path");
        const asm_opts_t opts = to_asm_opts(include_dirs, out_dir);
        auto mem = std::make_shared<main_mem>();
        set_asm_opts(*mem, opts);
        std::string report;
        const bool error_f = assemble_captured(*mem, file, report);
        // The memory is shared as const from here on: the Assembly only reads it.
        auto a = make_assembly(mem, file, std::move(report), error_f);
        if (check && !a->ok()) raise_assembly_error(a);
        return a;
      },
      py::arg("path"), py::arg("include_dirs") = py::tuple(), py::arg("out_dir") = py::none(),
      py::arg("check") = false,
      R"(Assembles a ZSM source file and returns its Assembly.

Includes are looked for as the programs look for them: as written (relative to the working
directory), beside the including file, then in each of ``include_dirs``. The MIF banks and the
SPI image are written into ``out_dir`` (made when missing); with None, the default, none are
written; "" is the working directory. With ``check=True`` a failed assembly raises
AssemblyError.)");
}

}  // namespace zpy
