// The statement encoder on arbitrary token vectors; every success must have the shape its callers
// rely on: an instruction as long as its opcode says, or whole data values within memory.
#include <fuzzer/FuzzedDataProvider.h>

#include <string>
#include <vector>

#include "main_mem.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FuzzedDataProvider fdp(data, size);
  const uint32_t addr = fdp.ConsumeIntegralInRange<uint32_t>(0, MEM_ADDR_MSK);
  const std::string text = fdp.ConsumeRemainingBytesAsString();
  const std::vector<std::string> tokens = main_mem::str_to_tokens(text);
  std::vector<uint8_t> oc;
  int32_t lits = 0;
  std::string msg;
  if (main_mem::zsm_to_oc(tokens, addr, oc, lits, msg)) return 0;
  if (lits > 0) {
    if (oc.size() % static_cast<size_t>(lits) != 0 || oc.size() > MEM_DEPTH) __builtin_trap();
  } else if (!oc.empty() && oc.size() != op_len(oc[0])) {
    __builtin_trap();
  }
  return 0;
}
