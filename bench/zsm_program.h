// The generated assembler benchmark program, shared by the assembler's and the language server's
// benchmarks: a main loop calling a few hundred subroutines spread over include files (some 5000
// lines in all), with forward references, nested scopes, constants, macros, data tables, strings
// and some never-called (dead) blocks. The files are written once into a scratch directory that
// is removed at exit.
#pragma once

#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <ostream>
#include <string>

namespace zsm_program {

inline constexpr int FUNCS = 420;      // subroutines, spread over the include files
inline constexpr int FILES = 6;        // include files
inline constexpr int DEAD_EVERY = 12;  // every twelfth subroutine is never called

inline void write_function(std::ostream& os, int k) {
  os << "// subroutine " << k << "\n"
     << "@fn_" << k << " {\n"
     << "  s1 := mem[@tbl]          // first table word\n"
     << "  s2 := s1 + `STEP\n"
     << "  @again\n"
     << "  s2--\n"
     << "  (s2 != 0) ? pc := @again\n"
     << "  mem[@tbl 4] := s2\n"
     << "  s3 := " << (0x1000 + k * 7) << "\n"
     << "  s3 <<= @shift\n"
     << "  pc := s7                 /* return */\n"
     << "  @tbl mem[2] := (" << k << ", " << (k * 3) << ")\n"
     << "}\n";
}

inline void write_main(std::ostream& os) {
  os << "`define STEP 3\n"
     << "@shift := 2\n"
     << "@main {\n"
     << "  s0 := 10\n"
     << "  @loop\n";
  for (int k = 0; k < FUNCS; ++k)
    if (k % DEAD_EVERY != DEAD_EVERY - 1) os << "  s7 := pc := @fn_" << k << "\n";
  os << "  s0--\n"
     << "  (s0 != 0) ? pc := @loop\n"
     << "  pc := @main\n"
     << "}\n"
     << "@greeting mem[12] :b= (\"Hello, ZARN\\n\")\n";
  for (int f = 0; f < FILES; ++f) os << "`include \"lib_" << f << ".zsm\"\n";
}

// The source files, written once into a scratch directory that is removed at exit.
struct bench_files {
  std::filesystem::path dir;
  bench_files() {
    char tmpl[] = "/tmp/zsm_bench_XXXXXX";
    const char* d = mkdtemp(tmpl);
    dir = d == nullptr ? std::filesystem::temp_directory_path() / "zsm_bench" : d;
    std::filesystem::create_directories(dir);
    std::ofstream main_file(dir / "main.zsm");
    write_main(main_file);
    for (int f = 0; f < FILES; ++f) {
      std::ofstream lib(dir / ("lib_" + std::to_string(f) + ".zsm"));
      for (int k = f; k < FUNCS; k += FILES) write_function(lib, k);
    }
  }
  ~bench_files() {
    std::error_code ec;
    std::filesystem::remove_all(dir, ec);
  }
};

inline const std::filesystem::path& bench_dir() {
  static const bench_files files;
  return files.dir;
}

}  // namespace zsm_program
