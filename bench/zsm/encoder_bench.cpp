// Encoder and disassembler throughput: label pass 3 encodes every line up to 100 times, and the
// memory view disassembles a screenful of cells on every redraw.
#include <benchmark/benchmark.h>

#include <memory>

#include "main_mem.h"

namespace {

// The static local tokenises the statements once, on the first call, and later calls return a
// reference to the same list, so both benchmarks work on identical input.
const std::vector<std::vector<std::string>>& statements() {
  static const std::vector<std::vector<std::string>> all = [] {
    std::vector<std::vector<std::string>> v;
    for (const char* s :
         {"0x120 s1 := pc := 0x200", "( s2 < 0 ) ? pc := 0x80 P5", "s1 += P2", "s1 := s2 - P1",
          "s1 &= 0x7FFF", "s1 :bu= mem [ P2 +4 ]", "mem [ 0xFE ] :h= s1 P1", "s1 := 0x12345678",
          "reg [ 13 ] := s4", "s2 := s3 * -7", "pc := 0x100", "P7 P0 p3", "s0 := pc P2"})
      v.push_back(main_mem::str_to_tokens(s));
    return v;
  }();
  return all;
}

// Every statement is encoded as if at address 0x100, and nothing is stored in a memory. The output
// variables live outside the loop and are reused from call to call.
void BM_zsm_to_oc(benchmark::State& state) {
  std::vector<uint8_t> oc;
  int32_t lits = 0;
  std::string msg;
  for (auto _ : state) {
    for (const auto& tk : statements()) {
      main_mem::zsm_to_oc(tk, 0x100, oc, lits, msg);
      benchmark::DoNotOptimize(oc.data());
    }
  }
  // An item is one statement, so a pass over the list counts as 13.
  state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(statements().size()));
}
BENCHMARK(BM_zsm_to_oc);

void BM_addr_to_zsm(benchmark::State& state) {
  auto m = std::make_unique<main_mem>();
  uint32_t addr = 0;
  std::vector<uint32_t> starts;
  std::vector<uint8_t> oc;
  int32_t lits = 0;
  std::string msg;
  for (const auto& tk : statements()) {
    // Statements are packed back to back from address 0, each encoded for the address it will
    // occupy.
    main_mem::zsm_to_oc(tk, addr, oc, lits, msg);
    starts.push_back(addr);
    // The length goes in the first byte's entry only, so it must be set before the inner loop
    // advances addr.
    m->bytes[addr] = static_cast<int32_t>(oc.size());
    for (uint8_t b : oc) {
      m->use_f[addr] = true;
      m->mem[addr++] = b;
    }
  }
  for (auto _ : state) {
    for (uint32_t a : starts) benchmark::DoNotOptimize(m->addr_to_zsm(a, "INT"));
  }
  state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(starts.size()));
}
BENCHMARK(BM_addr_to_zsm);

}  // namespace
