// The run loop of the headless tool. The loop is instantiated once per combination of what the
// run observes, chosen once per run: without a trace or a dump the cycles run as one batch of the
// core (core::run) with a look at the UART transmit FIFO after every cycle, nothing more. A run
// with stimulus runs the stretches between its events in the same loop and only the cycles that
// hold an event clock by clock; capture looks at every clock, and only in the runs that ask for it.
#include "run.h"

#include <algorithm>

#include "halt_watch.h"

namespace {

// Per-cycle work that only some runs need: the LCD output, feeding UART input that did not fit
// the receive FIFO at the start, the cycle observers, the poll and the halt test.
struct extras_t {
  std::FILE* lcd = nullptr;
  const std::string* uart_in = nullptr;
  size_t uart_off = 0;
  bool until_halt = false;
  const stim_player* stim = nullptr;  // a halt counts only once its last event has been applied
  std::vector<run_observer> cycles;   // the observers with a cycle hook
  const run_cfg_t* cfg = nullptr;     // its poll
  bool polled = false;                // the poll ended the run
  // The halt: the next cycle may hold it (a thread may reach its hlt), and so runs clock by
  // clock; the clock it came at.
  halt_watch halt;
  bool halt_near = false;
  uint64_t halt_clock = UINT64_MAX;
  // The poll alone is asked without the rest, so that it keeps a plain run as fast as it was.
  bool any() const { return lcd != nullptr || uart_in != nullptr || until_halt || !cycles.empty(); }
};

// Asks the poll (if any); true, and noted, when it ends the run.
bool polled(extras_t& x) {
  if (x.cfg->poll == nullptr || !x.cfg->poll(x.cfg->poll_ctx)) return false;
  x.polled = true;
  return true;
}

// Whether the stimulus can still change a halted core: an event to come, or a clear that lands
// later. UART bytes waiting for room in the receive FIFO cannot: no halted thread reads them.
bool stim_left(const stim_player& p) { return p.remaining() != 0 || p.pending().clr != 0; }

// Every thread halted with the stimulus done.
bool halt_reached(const core& c, const extras_t& x) {
  return halt_watch::reached(c) && (x.stim == nullptr || !stim_left(*x.stim));
}

// The halt test of a clock of a cycle that may hold the halt; true at the halt.
bool halt_at(const core& c, extras_t& x, uint64_t clock) {
  if (!x.halt_near || !halt_reached(c, x)) return false;
  x.halt_clock = clock;
  return true;
}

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

// True when the run should stop after this cycle, which ends at clock.
bool cycle_extras(core& c, extras_t& x, uint64_t clock) {
  if (x.lcd != nullptr) drain_lcd(c, x.lcd);
  if (x.uart_in != nullptr) feed_uart(c, x);
  for (const run_observer& o : x.cycles) o.cycle(o.ctx, c, clock);
  if (polled(x)) return true;
  if (!x.until_halt) return false;
  if (halt_reached(c, x)) {
    x.halt_clock = clock;
    return true;
  }
  // The clocks of a cycle in which the last thread may reach its hlt are tested one by one.
  x.halt_near = !x.halt.quiet_cycle(c) || halt_watch::reached(c);
  return false;
}

struct no_probe {
  static constexpr bool ACTIVE = false;
  void before(core&, uint64_t) {}
  void after(core&, uint64_t) {}
  static constexpr bool stopped() { return false; }
};

// The work at every clock: the observers of slots and clocks (the trace, the dump), and the
// breakpoints and watchpoints, whose first hit stops the run at the end of its clock.
struct clock_probe {
  static constexpr bool ACTIVE = true;
  std::vector<run_observer> slots;
  std::vector<run_observer> clocks;
  run_points_t* points;
  bool stop = false;
  void before(core& c, uint64_t clock) {
    for (const run_observer& o : slots) o.slot(o.ctx, c, clock);
    if (points != nullptr) points->check.before(c);
  }
  void after(core& c, uint64_t clock) {
    for (const run_observer& o : clocks) o.clocked(o.ctx, c, clock);
    if (points == nullptr) return;
    points->hits.clear();
    points->check.after(c, clock, points->hits);
    stop = !points->hits.empty() && points->stop(c);
  }
  bool stopped() const { return stop; }
};

// Without a probe the cycles run as one batch (core::run), with this per-cycle work as its hook.
struct batch_t {
  std::FILE* uart_out;
  extras_t* x;
  uint64_t clock;      // at the cycle boundary the hook is called at
  bool ended = false;  // the run ends (not only the batch, for a cycle that may hold the halt)
};

// Out of line, so that the hook of a cycle without UART output saves no registers.
[[gnu::noinline]] void drain_uart_out(core& c, std::FILE* out) { drain_uart(c, out); }

template <bool EXTRAS>
bool after_cycle(core& c, void* batch_i) {
  batch_t& b = *static_cast<batch_t*>(batch_i);
  if (c.uart_tx_fifo.level() != 0) drain_uart_out(c, b.uart_out);
  if constexpr (EXTRAS) {
    b.clock += 8;
    b.ended = cycle_extras(c, *b.x, b.clock);  // halted or polled
    return b.ended || b.x->halt_near;
  }
  b.ended = polled(*b.x);
  return b.ended;
}

// Who hears of a batch's register writes (a run that records its outputs), if anyone.
struct told_t {
  void (*fn)(const reg_write_t&, void*) = nullptr;
  void* ctx = nullptr;
  uint64_t* start = nullptr;  // set to the clock each batch starts at, which its clocks count from
};

template <bool EXTRAS>
run_result_t run_batch(core& c, uint64_t start, uint64_t cycles, std::FILE* uart_out, extras_t& x,
                       told_t told) {
  batch_t b{uart_out, &x, start};
  run_stop_t stop;
  stop.clocks = cycles > UINT64_MAX / 8 ? UINT64_MAX : cycles * 8;
  stop.hook = after_cycle<EXTRAS>;
  stop.hook_ctx = &b;
  stop.reg_write = told.fn;
  stop.reg_write_ctx = told.ctx;
  if (told.start != nullptr) *told.start = start;
  const run_done_t done = c.run(stop);
  run_result_t r;
  r.cycles = done.clocks / 8;
  r.halted = done.end == run_end_t::hook && b.ended;
  return r;
}

// The end of a whole cycle of a clock-by-clock run; true when the run ends there.
template <bool EXTRAS>
bool end_cycle(core& c, std::FILE* uart_out, extras_t& x, uint64_t clock, run_result_t& r) {
  ++r.cycles;
  drain_uart(c, uart_out);
  if constexpr (EXTRAS) {
    if (cycle_extras(c, x, clock)) {
      r.halted = true;
      return true;
    }
  } else if (polled(x)) {
    r.halted = true;  // taken back by run_core, as after cycle_extras
    return true;
  }
  return false;
}

// One clock of a run that may be told of its register writes.
void one_clock(core& c, uint64_t clock, told_t told) {
  if (told.fn == nullptr) {
    c.clk();
    return;
  }
  *told.start = clock;
  run_stop_t s;
  s.clocks = 1;
  s.reg_write = told.fn;
  s.reg_write_ctx = told.ctx;
  c.run(s);
}

// A run until halt without a probe: batches while no thread can reach its hlt, the cycles that
// may hold the halt clock by clock.
run_result_t halt_loop(core& c, uint64_t start, uint64_t cycles, std::FILE* uart_out, extras_t& x,
                       told_t told) {
  run_result_t r;
  uint64_t clock = start;
  while (r.cycles < cycles) {
    if (!x.halt_near) {
      const run_result_t part = run_batch<true>(c, clock, cycles - r.cycles, uart_out, x, told);
      r.cycles += part.cycles;
      clock += 8 * part.cycles;
      if (part.halted) {
        r.halted = true;
        break;
      }
      continue;
    }
    for (int k = 0; k < 8; ++k) {
      one_clock(c, clock, told);
      ++clock;
      if (halt_at(c, x, clock)) {
        drain_uart(c, uart_out);
        r.halted = true;
        return r;
      }
    }
    if (end_cycle<true>(c, uart_out, x, clock, r)) break;
  }
  return r;
}

template <class Probe, bool EXTRAS>
run_result_t run_loop(core& c, uint64_t start, uint64_t cycles, std::FILE* uart_out, Probe& probe,
                      extras_t& x, told_t told = {}) {
  if constexpr (!Probe::ACTIVE) {
    if constexpr (EXTRAS) {
      if (x.until_halt) return halt_loop(c, start, cycles, uart_out, x, told);
    }
    return run_batch<EXTRAS>(c, start, cycles, uart_out, x, told);
  }
  run_result_t r;
  uint64_t clock = start;
  while (r.cycles < cycles) {
    for (int k = 0; k < 8; ++k) {
      probe.before(c, clock);
      c.clk();
      ++clock;
      probe.after(c, clock);
      if (probe.stopped()) {
        drain_uart(c, uart_out);
        r.hit = true;
        r.clocks = clock;
        return r;
      }
      if constexpr (EXTRAS) {
        if (halt_at(c, x, clock)) {
          drain_uart(c, uart_out);
          r.halted = true;
          return r;
        }
      }
    }
    if (end_cycle<EXTRAS>(c, uart_out, x, clock, r)) break;
  }
  return r;
}

template <class Probe>
run_result_t run_with(core& c, const run_cfg_t& cfg, Probe& probe, extras_t& x) {
  return x.any() ? run_loop<Probe, true>(c, 0, cfg.cycles, cfg.uart_out, probe, x)
                 : run_loop<Probe, false>(c, 0, cfg.cycles, cfg.uart_out, probe, x);
}

// What a run with stimulus, capture or a recorded register does at and between clocks.
struct outside_t {
  stim_player* stim = nullptr;
  capture_csv* capture = nullptr;
  wav_out* wav = nullptr;
  uint8_t wav_reg = 0;
  uint64_t period = 1;
  uint64_t next_sample = UINT64_MAX;
  uint32_t written[16] = {};  // the last value written to each register, for the WAV output

  uint64_t next_stop(uint64_t clock) const {
    return std::min(stim != nullptr ? stim->next_stop(clock) : UINT64_MAX, next_sample);
  }
  // The core has just reached `clock`: the output sample of the period that ends here, then the
  // events that apply before this clock runs.
  void reached(core& c, uint64_t clock) {
    if (clock == next_sample) {
      wav->put(written[wav_reg]);
      next_sample = period > UINT64_MAX - clock ? UINT64_MAX : clock + period;
    }
    if (stim != nullptr) stim->catch_up(c, clock);
  }
  // Before a clock runs: the output-register write it will make.
  void watch(const core& c, uint64_t clock) {
    out_write_t w;
    if (next_out_write(c, w)) output(w, clock);
  }
  // The write that the clock after `clock` clocks makes: its row is named by the clock at the end
  // of which it has happened, as a watchpoint's hit is.
  void output(const out_write_t& w, uint64_t clock) {
    if (capture != nullptr) capture->row(clock + 1, w);
    written[w.addr] = w.value;
  }
  // A register write that a batch starting at clock `batch` reports.
  uint64_t batch = 0;
  static void told(const reg_write_t& w_i, void* ctx_i) {
    outside_t& o = *static_cast<outside_t*>(ctx_i);
    out_write_t w;
    if (out_write_of(w_i, w)) o.output(w, o.batch + w_i.clock);
  }
};

// One cycle clock by clock, the outside work at every clock.
template <class Probe, bool WATCH>
void cycle_by_clock(core& c, uint64_t& clock, Probe& probe, outside_t& o, extras_t& x) {
  uint64_t stop = o.next_stop(clock + 1);
  for (int k = 0; k < 8; ++k) {
    if constexpr (WATCH) o.watch(c, clock);
    probe.before(c, clock);
    c.clk();
    ++clock;
    if (clock == stop) {
      o.reached(c, clock);
      stop = o.next_stop(clock + 1);
    }
    probe.after(c, clock);
    if (probe.stopped() || halt_at(c, x, clock)) return;
  }
}

template <class Probe, bool EXTRAS, bool WATCH>
run_result_t outside_loop(core& c, const run_cfg_t& cfg, Probe& probe, extras_t& x, outside_t& o) {
  run_result_t r;
  uint64_t clock = 0;
  while (r.cycles < cfg.cycles) {
    if constexpr (!Probe::ACTIVE) {
      // The whole cycles before the one that holds the next event run as in a plain run, which
      // tells of the output writes where they are watched.
      const uint64_t stretch =
          std::min((o.next_stop(clock + 1) - clock) / 8, cfg.cycles - r.cycles);
      if (stretch != 0) {
        no_probe none;
        const told_t told = WATCH ? told_t{outside_t::told, &o, &o.batch} : told_t{};
        const run_result_t part =
            run_loop<no_probe, EXTRAS>(c, clock, stretch, cfg.uart_out, none, x, told);
        r.cycles += part.cycles;
        clock += 8 * part.cycles;
        if (part.halted) {
          r.halted = true;
          break;
        }
        if (o.next_stop(clock) == clock) o.reached(c, clock);
        continue;
      }
    }
    cycle_by_clock<Probe, WATCH>(c, clock, probe, o, x);
    if (probe.stopped()) {
      drain_uart(c, cfg.uart_out);
      r.hit = true;
      r.clocks = clock;
      break;
    }
    if (x.halt_clock == clock) {
      drain_uart(c, cfg.uart_out);
      r.halted = true;
      break;
    }
    if (end_cycle<EXTRAS>(c, cfg.uart_out, x, clock, r)) break;
  }
  return r;
}

template <class Probe>
run_result_t outside_with(core& c, const run_cfg_t& cfg, Probe& probe, extras_t& x, outside_t& o) {
  const bool extras = x.any();
  const bool watch = o.capture != nullptr || o.wav != nullptr;
  if (extras) {
    return watch ? outside_loop<Probe, true, true>(c, cfg, probe, x, o)
                 : outside_loop<Probe, true, false>(c, cfg, probe, x, o);
  }
  return watch ? outside_loop<Probe, false, true>(c, cfg, probe, x, o)
               : outside_loop<Probe, false, false>(c, cfg, probe, x, o);
}

}  // namespace

bool all_halted(const core& c) { return c.halted(); }

bool run_points_t::stop(const core& core_i) {
  std::erase_if(hits, [&](const dbg_hit& h) {
    for (dbg_point& p : points) {
      if (p.id != h.id) continue;
      if (p.id == races_id) {
        races.add(h);
        return true;
      }
      if (!point_count_hit(p, h.clock)) return true;
      if (p.log) log_hit(core_i, p, h);
      return p.log;
    }
    return false;
  });
  return !hits.empty();
}

void run_points_t::log_hit(const core& core_i, dbg_point& p, const dbg_hit& h) {
  if (log == nullptr) return;
  dbg_log_line line;
  line.hit = h;
  line.text = point_log_text(core_i, p, h, p.faults);
  std::fprintf(log, "%s\n", log_line_text(line).c_str());
}

run_result_t run_core(core& core_io, const run_cfg_t& cfg_i) {
  extras_t x;
  x.lcd = cfg_i.lcd;
  x.until_halt = cfg_i.until_halt;
  x.uart_in = &cfg_i.uart_in;
  x.stim = cfg_i.stim;
  x.cfg = &cfg_i;
  feed_uart(core_io, x);
  if (x.uart_off == cfg_i.uart_in.size()) x.uart_in = nullptr;  // all of it fitted
  x.halt_near = x.until_halt && (!x.halt.quiet_cycle(core_io) || halt_watch::reached(core_io));
  const bool outside = cfg_i.stim != nullptr || cfg_i.capture != nullptr || cfg_i.wav != nullptr;
  outside_t o{cfg_i.stim, cfg_i.capture, cfg_i.wav, cfg_i.wav_reg,
              std::max<uint64_t>(cfg_i.sample_period, 1)};
  if (o.wav != nullptr) o.next_sample = o.period;
  if (outside) o.reached(core_io, 0);  // the events of clock 0 come before the first dump
  if (cfg_i.vcd != nullptr) cfg_i.vcd->header(core_io);

  run_result_t r;
  if (cfg_i.points != nullptr) cfg_i.points->check.arm(cfg_i.points->points);
  clock_probe probe{{}, {}, cfg_i.points};
  if (cfg_i.trace != nullptr) probe.slots.push_back(cfg_i.trace->observer());
  if (cfg_i.vcd != nullptr) {
    probe.clocks.push_back(cfg_i.vcd->observer());
    if (probe.clocks.back().slot != nullptr) probe.slots.push_back(probe.clocks.back());
  }
  for (const run_observer& ob : cfg_i.observers) {
    if (ob.slot != nullptr) probe.slots.push_back(ob);
    if (ob.clocked != nullptr) probe.clocks.push_back(ob);
    if (ob.cycle != nullptr) x.cycles.push_back(ob);
  }
  const bool probe_f = !probe.slots.empty() || !probe.clocks.empty() || cfg_i.points != nullptr;
  if (probe_f) {
    r = outside ? outside_with(core_io, cfg_i, probe, x, o) : run_with(core_io, cfg_i, probe, x);
  } else {
    no_probe probe;
    r = outside ? outside_with(core_io, cfg_i, probe, x, o) : run_with(core_io, cfg_i, probe, x);
  }
  if (x.lcd != nullptr) drain_lcd(core_io, x.lcd);
  if (cfg_i.capture != nullptr) cfg_i.capture->flush();
  if (cfg_i.trace != nullptr) cfg_i.trace->finish();
  std::fflush(cfg_i.uart_out);
  if (!r.hit) r.clocks = x.halt_clock != UINT64_MAX ? x.halt_clock : 8 * r.cycles;
  r.stopped = x.polled;
  if (r.stopped) r.halted = false;
  r.limit = cfg_i.until_halt && !r.halted && !r.hit && !r.stopped;
  r.halted = all_halted(core_io);
  return r;
}
