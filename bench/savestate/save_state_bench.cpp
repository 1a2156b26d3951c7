// Save states of the demo after its start-up: the file's bytes made and read back, the same
// through a file, and a decoded state put into a core (the load a front end does).
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <iostream>
#include <memory>

#include "core_session.h"
#include "save_state.h"

namespace {

// The demo assembled and run 10^5 clocks, its stimulus-free session.
struct demo_state {
  std::unique_ptr<core> c = std::make_unique<core>();
  state_session session;

  demo_state() {
    c->main_mem.out_files_f = false;
    std::streambuf* old = std::cout.rdbuf(nullptr);  // the assembler's report
    const bool bad = c->cfg(ZARN_SOURCE_DIR "/demo/theremin.zsm", false);
    std::cout.rdbuf(old);
    if (bad) std::abort();
    for (int k = 0; k < 100000 / 8; ++k) c->cycle();
    session.clock = 100000;
  }
};

const demo_state& demo() {
  static const demo_state d;
  return d;
}

void BM_state_encode(benchmark::State& state) {
  const demo_state& d = demo();
  size_t bytes = 0;
  for (auto _ : state) bytes = state_encode(*d.c, d.session).size();
  state.counters["file_bytes"] = static_cast<double>(bytes);
}
BENCHMARK(BM_state_encode)->Unit(benchmark::kMicrosecond);

void BM_state_decode(benchmark::State& state) {
  const std::vector<uint8_t> bytes = state_encode(*demo().c, demo().session);
  for (auto _ : state) {
    saved_state s;
    std::string error;
    if (state_decode(bytes.data(), bytes.size(), s, error)) state.SkipWithError(error.c_str());
  }
}
BENCHMARK(BM_state_decode)->Unit(benchmark::kMicrosecond);

// Decoding and installing into a core, as loading does.
void BM_state_load(benchmark::State& state) {
  const std::vector<uint8_t> bytes = state_encode(*demo().c, demo().session);
  auto c = std::make_unique<core>();
  for (auto _ : state) {
    saved_state s;
    std::string error;
    if (state_decode(bytes.data(), bytes.size(), s, error)) state.SkipWithError(error.c_str());
    state_install(s, *c);
  }
}
BENCHMARK(BM_state_load)->Unit(benchmark::kMicrosecond);

// Through a file in the temporary folder: save, then load.
void BM_state_files(benchmark::State& state) {
  const std::string path = (std::filesystem::temp_directory_path() /
                            ("zarn_bench_" + std::to_string(getpid()) + ".state"))
                               .string();
  auto c = std::make_unique<core>();
  std::string error;
  for (auto _ : state) {
    if (state_save(path, *demo().c, demo().session, error)) state.SkipWithError(error.c_str());
    saved_state s;
    if (state_load(path, s, error)) state.SkipWithError(error.c_str());
    state_install(s, *c);
  }
  std::remove(path.c_str());
}
BENCHMARK(BM_state_files)->Unit(benchmark::kMicrosecond);

}  // namespace

namespace {

// A copy of the machine into another core in the same process, as Core.fork makes it: the state
// and the program's notes, without a file between them.
void BM_state_fork(benchmark::State& state) {
  auto c = std::make_unique<core>();
  for (auto _ : state) {
    saved_state s;
    s.machine->save(*demo().c);
    s.program = program_notes(demo().c->main_mem);
    state_install(s, *c);
  }
}
BENCHMARK(BM_state_fork)->Unit(benchmark::kMicrosecond);

}  // namespace

namespace {

// A whole session copied into a new one, as Core.fork copies it (the Python objects aside).
void BM_session_fork(benchmark::State& state) {
  core_session a;
  a.c().main_mem.out_files_f = false;
  std::string report, error;
  if (a.load(ZARN_SOURCE_DIR "/demo/theremin.zsm", report)) std::abort();
  a.run(100000, false);
  for (auto _ : state) {
    saved_state s;
    if (a.saved(s, error)) state.SkipWithError(error.c_str());
    auto b = std::make_unique<core_session>();
    b->load_state(std::move(s));
    benchmark::DoNotOptimize(b.get());
  }
}
BENCHMARK(BM_session_fork)->Unit(benchmark::kMicrosecond);

}  // namespace
