// One run request through the debugger engine.
#include "run_request.h"

namespace {

// What the engine asks at every cycle boundary of a request's run.
struct boundary_t {
  const run_request& req;
  const core& c;
  uint64_t clock;  // of the engine: the boundaries are every eighth clock from the run's start

  void look() { run_request_look(req, c, clock); }
  static bool poll(void* ctx_i) {
    boundary_t& b = *static_cast<boundary_t*>(ctx_i);
    b.clock += 8;
    b.look();
    return b.req.poll != nullptr && b.req.poll(b.req.poll_ctx);
  }
};

}  // namespace

run_observer counting_observer(profiling& prof_io) {
  run_observer o;
  o.ctx = &prof_io;
  o.cycle = [](void* p, const core& c, uint64_t) { static_cast<profiling*>(p)->observe(c); };
  return o;
}

run_observer counting_observer(frame_follow& frames_io) {
  run_observer o;
  o.ctx = &frames_io;
  o.cycle = [](void* p, const core& c, uint64_t) { static_cast<frame_follow*>(p)->observe(c); };
  return o;
}

void run_request_look(const run_request& req_i, const core& core_i, uint64_t clock_i) {
  for (const run_observer& o : req_i.observers)
    if (o.cycle != nullptr) o.cycle(o.ctx, core_i, clock_i);
  if (req_i.uart != nullptr) req_i.uart->look(core_i.uart_tx_fifo);
  if (req_i.lcd != nullptr) req_i.lcd->look(core_i.lcd_fifo);
}

bool run_request_watches(const run_request& req_i) {
  return !req_i.observers.empty() || req_i.uart != nullptr || req_i.lcd != nullptr;
}

dbg_run engine_run(const run_request& req_i) {
  dbg_run r;
  r.clocks = req_i.clocks;
  r.points = req_i.points;
  r.pass_points = req_i.pass_points;
  r.bp_thd = req_i.bp_thd;
  r.bp_addr = req_i.bp_addr;
  r.until_halt = req_i.until_halt;
  r.halt_waits = req_i.halt_waits;
  r.step = req_i.step;
  r.step_thd = req_i.step_thd;
  r.poll = req_i.poll;
  r.poll_ctx = req_i.poll_ctx;
  return r;
}

dbg_stop run_request_on(debugger& dbg_io, core& core_io, const run_request& req_i) {
  dbg_run r = engine_run(req_i);
  const uint64_t start = dbg_io.clock();
  boundary_t b{req_i, core_io, start};
  // A request that watches nothing keeps the engine's plain batches (no poll: no hook at all).
  const bool watched = run_request_watches(req_i);
  if (watched) {
    r.poll = boundary_t::poll;
    r.poll_ctx = &b;
  }
  const dbg_stop stop = dbg_io.run(core_io, r);
  if (watched) {
    b.clock = start + stop.clocks;
    b.look();
  }
  return stop;
}
