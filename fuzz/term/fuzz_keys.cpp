// The key decoder and the command-line editor on random byte streams, cut into random reads.
// Checks that the line holds only printable characters, the cursor stays within it and the
// history reader stays within the stored lines.
#include <fuzzer/FuzzedDataProvider.h>

#include <string>
#include <vector>

#include "cmd.h"
#include "console_linux.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FuzzedDataProvider fdp(data, size);
  // Half the inputs go through the function keys of a terminal's description as well (read once:
  // the description comes from the system).
  static const key_decoder with_terminal = [] {
    key_decoder d;
    d.use_terminal("linux");
    return d;
  }();
  key_decoder dec = fdp.ConsumeBool() ? with_terminal : key_decoder();
  std::string line;
  uint32_t cursor = 0;
  cmd_mem<CMD_DEPTH> history;
  auto apply = [&](int64_t key) {
    if (!cmd_edit(line, cursor, static_cast<uint64_t>(key))) {
      if (key == 0x1b5b41) history.rd(line, true);
      if (key == 0x1b5b42) history.rd(line, false);
      if (key == 0x1b5b41 || key == 0x1b5b42) cursor = static_cast<uint32_t>(line.size());
    }
    if (!line.empty() && line.back() == ' ' && key == 0x0a) {
      history.wr(line);
      cursor = 0;
    }
    if (cursor > line.size()) __builtin_trap();
    if (history.writes > CMD_DEPTH - 1 || history.level() > history.writes) __builtin_trap();
    for (char ch : line)
      if (ch < 32 || ch > 126) __builtin_trap();
  };
  while (fdp.remaining_bytes() > 0) {
    const std::vector<uint8_t> chunk =
        fdp.ConsumeBytes<uint8_t>(fdp.ConsumeIntegralInRange<size_t>(1, 16));
    dec.put(chunk.data(), chunk.size());
    while (dec.ready()) apply(dec.take());
    if (fdp.ConsumeBool()) {
      dec.end_held();
      while (dec.ready()) apply(dec.take());
    }
  }
  return 0;
}
