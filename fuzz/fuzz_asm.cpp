// The whole assembler on one source file and one include file, both from the fuzzer, in a private
// temporary working directory (the output files land there too).
#include <fuzzer/FuzzedDataProvider.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <memory>
#include <sstream>

#include "core.h"

namespace {

void write_file(const char* name, const std::string& text) {
  std::ofstream f(name, std::ios::binary | std::ios::trunc);
  f << text;
}

bool enter_scratch_dir() {
  char dir[] = "/tmp/zarn_fuzz_asm_XXXXXX";
  return mkdtemp(dir) != nullptr && chdir(dir) == 0;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const bool ready = enter_scratch_dir();
  static auto c = std::make_unique<core>();
  if (!ready) return 0;
  FuzzedDataProvider fdp(data, size);
  write_file("inc.zsm", fdp.ConsumeRandomLengthString(4096));
  write_file("main.zsm", fdp.ConsumeRemainingBytesAsString());
  std::ostringstream sink;
  std::streambuf* saved = std::cout.rdbuf(sink.rdbuf());
  c->cfg("main.zsm", false);
  std::cout.rdbuf(saved);
  // Every new image leaves an SPI file named after its CRC; keep the scratch folder small.
  std::error_code ec;
  for (const auto& e : std::filesystem::directory_iterator(".", ec))
    if (e.path().extension() == ".spi") std::filesystem::remove(e.path(), ec);
  return 0;
}
