// Assembly of the generated program (zsm_program.h) that fills most of the memory. Each iteration
// is one whole zsm_parse, output files included, in a scratch directory.
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <iostream>
#include <memory>
#include <sstream>
#include <string>

#include "main_mem.h"
#include "zsm_program.h"

namespace {

using zsm_program::bench_dir;

void BM_AssembleLargeProgram(benchmark::State& state) {
  const std::filesystem::path old = std::filesystem::current_path();
  std::filesystem::current_path(bench_dir());
  auto m = std::make_unique<main_mem>();
  std::ostringstream sink;
  std::streambuf* cout_buf = std::cout.rdbuf(sink.rdbuf());
  bool error_f = false;
  for (auto _ : state) {
    error_f = m->zsm_parse("main.zsm", false) || error_f;
    sink.str("");
  }
  std::cout.rdbuf(cout_buf);
  uint32_t used = 0;
  for (uint32_t a = 0; a < MEM_DEPTH; ++a) used += m->use_f[a] ? 1 : 0;
  state.counters["mem_bytes"] = used;
  if (error_f) state.SkipWithError("the generated program did not assemble");
  std::filesystem::current_path(old);
}
BENCHMARK(BM_AssembleLargeProgram)->Unit(benchmark::kMillisecond);

}  // namespace
