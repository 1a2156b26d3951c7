// The disassembler on random memory cells (bytes, used and literal flags, item lengths, including
// lengths the memory-image pass never writes) in every display radix, also cells that run over
// the top of memory. Every text must be short printable text; only an assigned operation byte may
// give a statement, and only the two mask forms may list no stacks at all (an empty text).
#include <fuzzer/FuzzedDataProvider.h>

#include <memory>

#include "main_mem.h"

namespace {

void check(const main_mem& m, uint32_t a, const std::string& text) {
  if (text.size() > 64) __builtin_trap();
  for (const char ch : text)
    if (ch < 32 || ch > 126) __builtin_trap();
  const uint8_t op = m.mem[a];
  const bool item = m.use_f[a] && m.bytes[a] > 0;
  if (!item && text != "-") __builtin_trap();
  if (!item || m.lit_f[a]) return;
  if (OP_TABLE[op].defined == (text == "????????")) __builtin_trap();
  const bool mask = op == OP_POP || op == OP_CLS;
  if (text.empty() && !(mask && (m.bytes[a] < 2 || m.mem[(a + 1) & MEM_ADDR_MSK] == 0)))
    __builtin_trap();
}

}  // namespace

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
      const uint32_t a = (base + i) & MEM_ADDR_MSK;
      check(*m, a, m->addr_to_zsm(a, radix));
    }
  return 0;
}
