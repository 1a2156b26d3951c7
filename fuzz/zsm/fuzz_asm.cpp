// The whole assembler on one source file and one include file, both from the fuzzer, in a private
// temporary working directory (the output files land there too; it is removed at exit). The
// include file lies in the folder "lib", which is the include folder, so that every include goes
// through the search. The working directory is changed only around each run, so that relative
// paths of the fuzzer itself (corpus, artifacts, an input to replay) keep their meaning. After a
// successful assembly the memory image must be consistent: every item starts on a used byte and
// is one instruction or one data value long; every warning names its record, pass and message.
// The check of every statement after a first error runs too, and the hints beside the errors.
#include <fuzzer/FuzzedDataProvider.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <memory>
#include <sstream>

#include "../fuzz_scratch.h"
#include "core.h"

namespace {

void write_file(const char* name, const std::string& text) {
  std::ofstream f(name, std::ios::binary | std::ios::trunc);
  f << text;
}

bool make_scratch_dir() {
  if (!fuzz_scratch::make("/tmp/zarn_fuzz_asm_XXXXXX")) return false;
  std::error_code ec;
  std::filesystem::create_directory(fuzz_scratch::dir() + "/lib", ec);
  return !ec;
}

void check_warnings(const main_mem& m) {
  for (const main_mem::zsm_diag_t& w : m.zsm_warnings) {
    if (w.file.empty() || w.line == 0 || w.pass.empty() || w.message.empty()) __builtin_trap();
  }
}

// Every note and every later error names its text; a later error its record and its mark.
void check_errors(const main_mem& m) {
  const auto notes_ok = [](const main_mem::zsm_diag_t& d) {
    for (const main_mem::zsm_diag_t& n : d.notes)
      if (n.message.empty() || !n.pass.empty() || !n.notes.empty()) return false;
    return true;
  };
  if (!notes_ok(m.zsm_error)) __builtin_trap();
  const std::string later = main_mem::ZSM_LATER;
  for (const main_mem::zsm_diag_t& e : m.zsm_more_errors) {
    if (e.file.empty() || e.line == 0 || !e.message.ends_with(later) || !notes_ok(e))
      __builtin_trap();
  }
}

void check_image(const main_mem& m) {
  for (uint32_t a = 0; a < MEM_DEPTH; ++a) {
    if (m.bytes[a] == 0) continue;
    if (!m.use_f[a] || m.bytes[a] < 0 || m.bytes[a] > 6) __builtin_trap();
    if (!m.lit_f[a] && static_cast<uint32_t>(m.bytes[a]) != op_len(m.mem[a])) __builtin_trap();
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const bool ready = make_scratch_dir();
  static auto c = [] {
    auto k = std::make_unique<core>();
    k->main_mem.include_dirs = {"lib"};
    k->main_mem.zsm_all_errors_f = true;  // the hints and the check of every statement too
    return k;
  }();
  if (!ready) return 0;
  const std::filesystem::path home = std::filesystem::current_path();
  std::filesystem::current_path(fuzz_scratch::dir());
  FuzzedDataProvider fdp(data, size);
  write_file("lib/inc.zsm", fdp.ConsumeRandomLengthString(4096));
  write_file("main.zsm", fdp.ConsumeRemainingBytesAsString());
  std::ostringstream sink;
  std::streambuf* saved = std::cout.rdbuf(sink.rdbuf());
  const bool error_f = c->cfg("main.zsm", false);
  std::cout.rdbuf(saved);
  if (!error_f) check_image(c->main_mem);
  check_warnings(c->main_mem);
  check_errors(c->main_mem);
  fuzz_scratch::remove_spi_files();
  std::filesystem::current_path(home);
  return 0;
}
