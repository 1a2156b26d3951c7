// The stimulus reader on random text, and every file it accepts played into a core from reset
// for a few hundred clocks: no crash, no hang, the events in clock order. Every input gets a
// fresh core state, so that a crash replays from its input alone.
#include <memory>
#include <string>

#include "stim_player.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static auto c = std::make_unique<core>();
  const std::string text(reinterpret_cast<const char*>(data), size);
  stim_script script;
  std::string error;
  if (stim_parse(text, "f.stim", script, error)) {
    if (error.rfind("f.stim:", 0) != 0) __builtin_trap();  // every error names file and line
    return 0;
  }
  c->main_mem.z();
  for (auto& st : c->stacks) st.z();
  c->uart_rx_fifo.cfg();
  c->rst();
  stim_player p(std::move(script), size % 64);
  uint64_t clock = size % 64;
  for (int n = 0; n < 40; ++n) {
    const uint64_t before = p.applied();
    clock = stim_run(*c, p, clock, 8);
    if (p.applied() < before || p.next_event() < clock) __builtin_trap();
  }
  return 0;
}
