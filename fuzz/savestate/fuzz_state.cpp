// The save-state reader. The first byte picks how the rest is taken: as a whole file (the header
// and its checks), or as the contents of one, packed with a header that fits them so that the
// sections' readers see the input. Every state the reader accepts is put into a core and run with
// its stimulus for some clocks, its program's look-ups are asked, and it must save again to the
// same bytes: the reader keeps out whatever the model, the views or the writer cannot take.
#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "save_state.h"
#include "stim_player.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  static auto c = std::make_unique<core>();
  std::vector<uint8_t> file(data + 1, data + size);
  if ((data[0] & 1) != 0) file = state_pack(file);
  saved_state s;
  std::string error;
  if (state_decode(file.data(), file.size(), s, error)) {
    if (error.empty()) __builtin_trap();  // every refusal says why
    return 0;
  }
  state_install(s, *c);
  const main_mem& m = c->main_mem;
  const std::vector<uint8_t> again = state_encode(*c, s.session);
  saved_state t;
  if (state_decode(again.data(), again.size(), t, error)) __builtin_trap();
  if (state_encode(*c, t.session) != again) __builtin_trap();
  for (uint32_t addr = 0; addr < 64; ++addr) {
    (void)m.addr_to_zsm_sym((addr * 257) & MEM_ADDR_MSK, "HEX");
    (void)m.symbols.addr_text(addr * 131);
  }
  (void)m.symbols.rows();
  // What outside changes left waits on beside the stimulus, as in the sessions that save it.
  stim_pending outside = s.session.pending;
  std::optional<stim_player> p;
  if (s.session.stim) {
    p.emplace(*s.session.stim, s.session.clock - s.session.reset_clock);
    p->set_pending(s.session.stim_waiting);
  }
  uint64_t clock = s.session.clock - s.session.reset_clock;  // stimulus times count from reset
  for (int k = 0; k < 25; ++k) {
    outside.settle(*c, clock);
    clock = p ? stim_run(*c, *p, clock, 8) : clock + 8;
    if (!p) c->cycle();
  }
  return 0;
}
