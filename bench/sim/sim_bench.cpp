// The interactive simulator's speed: a full-screen redraw of the demo program, and "cy" and "bp"
// runs against the core's own cycle rate.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <memory>
#include <streambuf>

#include "console_linux.h"
#include "sim.h"

namespace {

namespace fs = std::filesystem;

// Counts what is written and keeps nothing.
class count_buf : public std::streambuf {
 public:
  size_t bytes = 0;

 protected:
  int_type overflow(int_type c) override {
    ++bytes;
    return c;
  }
  std::streamsize xsputn(const char*, std::streamsize n) override {
    bytes += static_cast<size_t>(n);
    return n;
  }
};

// One core with the demo program assembled, in a scratch directory (the assembler writes its
// MIF and SPI files to the working directory).
core& demo_core() {
  static std::unique_ptr<core> c = [] {
    // This file is bench/sim/sim_bench.cpp; the demo is in the tree's demo/ folder.
    const fs::path demo = fs::path(__FILE__).parent_path().parent_path().parent_path() / "demo";
    const fs::path dir = fs::temp_directory_path() / ("zarn_sim_bench_" + std::to_string(getpid()));
    fs::create_directories(dir);
    for (const auto& f : fs::directory_iterator(demo))
      fs::copy_file(f.path(), dir / f.path().filename(), fs::copy_options::overwrite_existing);
    const fs::path old = fs::current_path();
    fs::current_path(dir);
    auto k = std::make_unique<core>();
    {
      cout_capture cap;
      if (k->cfg("theremin.zsm", false)) std::cerr << "the demo did not assemble\n";
    }
    fs::current_path(old);
    fs::remove_all(dir);
    return k;
  }();
  return *c;
}

void BM_FullRedraw(benchmark::State& state) {
  core& c = demo_core();
  sim_state st;
  st.cmd_prev = "1000 cy <OK> ";
  st.cmd_str = "0x44 bp";
  st.cursor_pos = 7;
  st.disp_addr = 0x60;
  count_buf sink;
  std::streambuf* old = std::cout.rdbuf(&sink);
  for (auto _ : state) sim_draw(c, st);
  std::cout.rdbuf(old);
  state.counters["bytes_per_screen"] =
      static_cast<double>(sink.bytes) / static_cast<double>(state.iterations());
}
BENCHMARK(BM_FullRedraw)->Unit(benchmark::kMicrosecond);

// The core on its own: cycles per second.
void BM_CoreCycle(benchmark::State& state) {
  core& c = demo_core();
  for (auto _ : state) c.cycle();
  state.counters["cycles_per_s"] =
      benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_CoreCycle);

bool no_key() { return false; }

// "100000 cy": the command with its keyboard watch.
void BM_CyCommand(benchmark::State& state) {
  core& c = demo_core();
  sim_state st;
  st.key_poll = no_key;
  constexpr uint32_t N = 100000;
  count_buf sink;
  std::streambuf* old = std::cout.rdbuf(&sink);
  for (auto _ : state) {
    st.vtoken = {std::to_string(N), "cy"};
    sim_command(c, st);
  }
  std::cout.rdbuf(old);
  state.counters["cycles_per_s"] =
      benchmark::Counter(static_cast<double>(state.iterations()) * N, benchmark::Counter::kIsRate);
}
BENCHMARK(BM_CyCommand)->Unit(benchmark::kMillisecond);

// "bp" to an address no thread reaches, stopped by a key after 20 polls (about 20 ms).
int polls_left = 0;
bool key_after_polls() { return --polls_left <= 0; }

void BM_BpCommand(benchmark::State& state) {
  core& c = demo_core();
  sim_state st;
  st.key_poll = key_after_polls;
  uint64_t cycles = 0;
  count_buf sink;
  std::streambuf* old = std::cout.rdbuf(&sink);
  for (auto _ : state) {
    polls_left = 20;
    const uint32_t t0 = c.time_2;
    st.vtoken = {"0x3ff0", "bp"};
    sim_command(c, st);
    cycles += (c.time_2 - t0) / 8;
  }
  std::cout.rdbuf(old);
  state.counters["cycles_per_s"] =
      benchmark::Counter(static_cast<double>(cycles), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_BpCommand)->Unit(benchmark::kMillisecond);

}  // namespace
