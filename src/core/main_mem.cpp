// Storage part of main memory: construction, byte access and clearing.
#include "main_mem.h"

#include <algorithm>
#include <iterator>

main_mem::main_mem() { z(); }

main_mem::~main_mem() = default;

uint64_t main_mem::rd(uint32_t addr_i, int32_t bytes_i) const {
  // At most eight bytes fit the result; more would shift past its width.
  const int32_t n = bytes_i > 8 ? 8 : bytes_i;
  uint64_t r = 0;
  for (int32_t i = 0; i < n; ++i) {
    const uint32_t a = (addr_i + static_cast<uint32_t>(i)) & MEM_ADDR_MSK;
    r |= uint64_t{mem[a]} << (8 * i);
  }
  return r;
}

void main_mem::wr(uint32_t addr_i, uint32_t bytes_i, uint64_t data_i) {
  const uint32_t n = bytes_i > 8 ? 8 : bytes_i;
  for (uint32_t i = 0; i < n; ++i) {
    const uint32_t a = (addr_i + i) & MEM_ADDR_MSK;
    mem[a] = static_cast<uint8_t>(data_i >> (8 * i));
  }
}

void main_mem::z() {
  std::fill(std::begin(mem), std::end(mem), uint8_t{0});
  use_f.clear();
  lit_f.clear();
  bytes.clear();
  file.clear();
  line.clear();
  eolc.clear();
  symbols.clear();
}
