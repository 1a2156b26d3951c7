// The disassembler on random memory cells (bytes, used and literal flags, item lengths) in every
// display radix, including cells that run over the top of memory.
#include <fuzzer/FuzzedDataProvider.h>

#include <memory>

#include "main_mem.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static auto m = std::make_unique<main_mem>();
  static const char* const radices[] = {"BIN", "OCT", "UNS", "INT", "HEX"};
  FuzzedDataProvider fdp(data, size);
  const uint32_t base = fdp.ConsumeBool() ? static_cast<uint32_t>(MEM_DEPTH - 8)
                                          : fdp.ConsumeIntegralInRange<uint32_t>(0, MEM_ADDR_MSK);
  const uint32_t cells = fdp.ConsumeIntegralInRange<uint32_t>(1, 16);
  for (uint32_t i = 0; i < cells; ++i) {
    const uint32_t a = (base + i) & MEM_ADDR_MSK;
    m->mem[a] = fdp.ConsumeIntegral<uint8_t>();
    m->use_f[a] = fdp.ConsumeBool();
    m->lit_f[a] = fdp.ConsumeBool();
    m->bytes[a] = fdp.ConsumeIntegralInRange<int32_t>(-1, 9);
  }
  for (uint32_t i = 0; i < cells; ++i)
    for (const char* radix : radices) {
      const std::string text = m->addr_to_zsm((base + i) & MEM_ADDR_MSK, radix);
      if (text.empty()) __builtin_trap();
    }
  return 0;
}
