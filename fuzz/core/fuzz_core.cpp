// The core from reset on a random memory image, with random clear, interrupt and input pulses.
// Checks the ring's invariants after every clock, and that a second core driven by the batch
// entry (core::run from pulse to pulse) is in the same state wherever a pulse comes. Every input
// gets fresh cores, so that a crash replays from its input alone.
#include <fuzzer/FuzzedDataProvider.h>

#include <cstring>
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

template <class T, size_t N>
bool same_array(const T (&a)[N], const T (&b)[N]) {
  return std::memcmp(a, b, sizeof a) == 0;  // (plain words without padding)
}

// What a batch run must leave as clk() does: the pipeline, the snapshots, the registers, the
// stacks, the FIFOs and memory.
__attribute__((no_sanitize("coverage"))) bool same(const core& a, const core& b) {
  bool ok = same_array(a.id, b.id) && same_array(a.oc, b.oc) && same_array(a.pc, b.pc) &&
            same_array(a.a, b.a) && same_array(a.b, b.b) && same_array(a.oc_0, b.oc_0) &&
            same_array(a.pc_0, b.pc_0) && same_array(a.clt_0, b.clt_0) &&
            same_array(a.irq_0, b.irq_0) && a.time_2 == b.time_2 && a.pcr_3 == b.pcr_3 &&
            a.pcr_4 == b.pcr_4 && a.rbus_rd_data_3 == b.rbus_rd_data_3 && a.pop_er == b.pop_er &&
            a.psh_er == b.psh_er && a.clt == b.clt && a.irq == b.irq && a.clt_sr == b.clt_sr &&
            a.irq_sr == b.irq_sr && a.clt_pend == b.clt_pend && a.irq_pend == b.irq_pend &&
            a.armed == b.armed && a.insvc == b.insvc && a.error_reg == b.error_reg &&
            a.io_wr_reg == b.io_wr_reg && a.uart_tx_reg == b.uart_tx_reg &&
            a.lcd_wr_reg == b.lcd_wr_reg && a.tuner_wr_reg == b.tuner_wr_reg &&
            same_array(a.main_mem.mem, b.main_mem.mem) &&
            a.data_st.wr_len_async_3 == b.data_st.wr_len_async_3 &&
            a.data_st.wr_addr_async_3 == b.data_st.wr_addr_async_3 &&
            a.rbus_st.quiet_async == b.rbus_st.quiet_async;
  const auto same_fifo = [](const ::fifo& f, const ::fifo& g) {
    return f.wr_ptr == g.wr_ptr && f.rd_ptr == g.rd_ptr && same_array(f.mem, g.mem);
  };
  ok = ok && same_fifo(a.uart_tx_fifo, b.uart_tx_fifo) &&
       same_fifo(a.uart_rx_fifo, b.uart_rx_fifo) && same_fifo(a.lcd_fifo, b.lcd_fifo);
  for (int t = 0; t < 8 && ok; ++t) {
    const ::stacks &x = a.stacks[t], &y = b.stacks[t];
    ok = same_array(x.level, y.level) && same_array(x.level_hist, y.level_hist) &&
         same_array(x.top_hist, y.top_hist) && x.pop_er == y.pop_er && x.psh_er == y.psh_er &&
         std::memcmp(x.mem, y.mem, sizeof x.mem) == 0;
  }
  return ok;
}

void start(core& c, const std::vector<uint8_t>& image) {
  for (size_t i = 0; i < image.size(); ++i) c.main_mem.wr(static_cast<uint32_t>(i), 1, image[i]);
  c.rst();
  c.uart_rx_fifo.cfg();
  c.uart_tx_fifo.cfg();
  c.lcd_fifo.cfg();
  for (auto& st : c.stacks) st.z();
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

  auto b = std::make_unique<core>();
  start(*c, image);
  start(*b, image);
  uint32_t b_at = 0;  // the clock b stands at
  for (uint32_t n = 0; n < clocks; ++n) {
    bool pulsed = false;
    for (const auto& p : pulses) pulsed |= p.clock % clocks == n;
    if (pulsed) {  // b catches up in one batch, and both take the pulses
      run_stop_t stop;
      stop.clocks = n - b_at;
      b->run(stop);
      b_at = n;
      if (!same(*c, *b)) __builtin_trap();
      for (const auto& p : pulses)
        if (p.clock % clocks == n) apply(*c, p), apply(*b, p);
    }
    c->clk();
    check(*c);
  }
  run_stop_t stop;
  stop.clocks = clocks - b_at;
  b->run(stop);
  if (!same(*c, *b)) __builtin_trap();
  return 0;
}
