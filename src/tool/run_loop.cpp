// The run loop of the headless tool. The loop is instantiated once per combination of what the
// run observes, chosen once per run: without a trace or a dump the run is one batch of the core
// (core::run) with a look at the UART transmit FIFO after every cycle, nothing more.
#include "cli.h"

namespace {

// Per-cycle work that only some runs need: the LCD output, feeding UART input that did not fit
// the receive FIFO at the start, and the halt test.
struct extras_t {
  std::FILE* lcd = nullptr;
  const std::string* uart_in = nullptr;
  size_t uart_off = 0;
  bool until_halt = false;
};

void feed_uart(core& c, extras_t& x) {
  while (x.uart_off < x.uart_in->size() && !c.uart_rx_fifo.full()) {
    c.uart_rx_fifo.psh(static_cast<unsigned char>((*x.uart_in)[x.uart_off++]));
  }
}

inline void drain_uart(core& c, std::FILE* out) {
  while (c.uart_tx_fifo.level() != 0) std::fputc(c.uart_tx_fifo.pop() & 0xFF, out);
}

void drain_lcd(core& c, std::FILE* out) {
  while (c.lcd_fifo.level() != 0) {
    std::fprintf(out, "%08x\n", static_cast<uint32_t>(c.lcd_fifo.pop()));
  }
}

// True when the run should stop after this cycle.
bool cycle_extras(core& c, extras_t& x) {
  if (x.lcd != nullptr) drain_lcd(c, x.lcd);
  if (x.uart_in != nullptr) feed_uart(c, x);
  return x.until_halt && all_halted(c);
}

struct no_probe {
  static constexpr bool ACTIVE = false;
  void before(const core&, uint64_t) {}
  void after(const core&, uint64_t) {}
};

struct clock_probe {
  static constexpr bool ACTIVE = true;
  trace_writer* trace;
  vcd_writer* vcd;
  void before(const core& c, uint64_t clock) {
    if (trace != nullptr) trace->slot(c, clock);
  }
  void after(const core& c, uint64_t clock) {
    if (vcd != nullptr) vcd->sample(c, clock);
  }
};

// Without a probe the cycles run as one batch (core::run), with this per-cycle work as its hook.
struct batch_t {
  std::FILE* uart_out;
  extras_t* x;
};

template <bool EXTRAS>
bool after_cycle(core& c, void* batch_i) {
  const batch_t& b = *static_cast<const batch_t*>(batch_i);
  drain_uart(c, b.uart_out);
  if constexpr (EXTRAS) return cycle_extras(c, *b.x);  // true: halted
  return false;
}

template <bool EXTRAS>
run_result_t run_batch(core& c, uint64_t cycles, std::FILE* uart_out, extras_t& x) {
  batch_t b{uart_out, &x};
  run_stop_t stop;
  stop.clocks = cycles > UINT64_MAX / 8 ? UINT64_MAX : cycles * 8;
  stop.hook = after_cycle<EXTRAS>;
  stop.hook_ctx = &b;
  const run_done_t done = c.run(stop);
  run_result_t r;
  r.cycles = done.clocks / 8;
  r.halted = done.end == run_end_t::hook;
  return r;
}

template <class Probe, bool EXTRAS>
run_result_t run_loop(core& c, uint64_t cycles, std::FILE* uart_out, Probe& probe, extras_t& x) {
  if constexpr (!Probe::ACTIVE) return run_batch<EXTRAS>(c, cycles, uart_out, x);
  run_result_t r;
  uint64_t clock = 0;
  while (r.cycles < cycles) {
    for (int k = 0; k < 8; ++k) {
      probe.before(c, clock);
      c.clk();
      ++clock;
      probe.after(c, clock);
    }
    ++r.cycles;
    drain_uart(c, uart_out);
    if constexpr (EXTRAS) {
      if (cycle_extras(c, x)) {
        r.halted = true;
        break;
      }
    }
  }
  return r;
}

template <class Probe>
run_result_t run_with(core& c, const run_cfg_t& cfg, Probe& probe, extras_t& x) {
  const bool extras = x.lcd != nullptr || x.uart_in != nullptr || x.until_halt;
  return extras ? run_loop<Probe, true>(c, cfg.cycles, cfg.uart_out, probe, x)
                : run_loop<Probe, false>(c, cfg.cycles, cfg.uart_out, probe, x);
}

}  // namespace

bool all_halted(const core& c) { return c.halted(); }

run_result_t run_core(core& core_io, const run_cfg_t& cfg_i) {
  extras_t x;
  x.lcd = cfg_i.lcd;
  x.until_halt = cfg_i.until_halt;
  x.uart_in = &cfg_i.uart_in;
  feed_uart(core_io, x);
  if (x.uart_off == cfg_i.uart_in.size()) x.uart_in = nullptr;  // all of it fitted
  if (cfg_i.vcd != nullptr) cfg_i.vcd->header(core_io);

  run_result_t r;
  if (cfg_i.trace != nullptr || cfg_i.vcd != nullptr) {
    clock_probe probe{cfg_i.trace, cfg_i.vcd};
    r = run_with(core_io, cfg_i, probe, x);
  } else {
    no_probe probe;
    r = run_with(core_io, cfg_i, probe, x);
  }
  if (x.lcd != nullptr) drain_lcd(core_io, x.lcd);
  std::fflush(cfg_i.uart_out);
  r.halted = all_halted(core_io);
  return r;
}
