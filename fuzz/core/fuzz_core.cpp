// The core from reset on a random memory image, with random clear, interrupt and input pulses.
// Checks the ring's invariants after every clock. Every input gets a fresh core, so that a
// crash replays from its input alone.
#include <fuzzer/FuzzedDataProvider.h>

#include <memory>
#include <vector>

#include "core.h"

namespace {

struct pulse_t {
  uint16_t clock;
  uint8_t kind;
  uint8_t value;
};

void apply(core& c, const pulse_t& p) {
  switch (p.kind % 6) {
    case 0:
      c.cla_i = true;
      break;
    case 1:
      c.xsr_i = std::bitset<8>(p.value);
      break;
    case 2:
      c.isr_i = std::bitset<8>(p.value);
      break;
    case 3:
      c.io_rd_reg = static_cast<uint32_t>(p.value) * 0x01010101u;
      break;
    case 4:
      c.uart_rx_fifo.psh(p.value);
      break;
    default:
      c.uart_tx_fifo.pop();
      break;
  }
}

// Run after every clock: kept out of the coverage feedback, which it would only slow down.
__attribute__((no_sanitize("coverage"))) void check(const core& c) {
  for (int s = 0; s < 8; ++s) {
    if (c.id[s] != ((c.id[0] - s) & 7)) __builtin_trap();
    if (c.pc[s] >= PC_DEPTH) __builtin_trap();
  }
  if (c.id[2] != (c.time_2 & 7)) __builtin_trap();
  for (const auto& st : c.stacks)
    for (uint32_t lvl : st.level)
      if (lvl > STK_DEPTH) __builtin_trap();
  for (const ::fifo* f : {&c.uart_tx_fifo, &c.uart_rx_fifo, &c.lcd_fifo})
    if (f->level() > FIFO_DEPTH) __builtin_trap();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  auto c = std::make_unique<core>();
  FuzzedDataProvider fdp(data, size);
  const uint32_t clocks = 1000 + fdp.ConsumeIntegralInRange<uint32_t>(0, 4000);
  std::vector<pulse_t> pulses(fdp.ConsumeIntegralInRange<size_t>(0, 16));
  for (auto& p : pulses) {
    p.clock = fdp.ConsumeIntegral<uint16_t>();
    p.kind = fdp.ConsumeIntegral<uint8_t>();
    p.value = fdp.ConsumeIntegral<uint8_t>();
  }
  const std::vector<uint8_t> image = fdp.ConsumeBytes<uint8_t>(MEM_DEPTH);

  for (size_t i = 0; i < image.size(); ++i) c->main_mem.wr(static_cast<uint32_t>(i), 1, image[i]);
  c->rst();
  c->uart_rx_fifo.cfg();
  c->uart_tx_fifo.cfg();
  c->lcd_fifo.cfg();
  for (auto& st : c->stacks) st.z();
  for (uint32_t n = 0; n < clocks; ++n) {
    for (const auto& p : pulses)
      if (p.clock % clocks == n) apply(*c, p);
    c->clk();
    check(*c);
  }
  return 0;
}
