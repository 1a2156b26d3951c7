// Runs a fixed number of clocks of one benchmark program, for instruction counts under callgrind:
// two runs with different clock counts differ by exactly the cost of the extra clocks.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "debug_points.h"
#include "frame_follow.h"
#include "profile.h"

using namespace bench_programs;

// A batch run of n_i clocks with counts_io looking at every cycle boundary.
template <class C>
void observed_run(core& c_io, C& counts_io, uint64_t n_i) {
  run_stop_t stop;
  stop.clocks = n_i;
  stop.hook_ctx = &counts_io;
  stop.hook = [](core& cc, void* p) {
    static_cast<C*>(p)->observe(cc);
    return false;
  };
  c_io.run(stop);
  counts_io.observe(c_io);
}

int main(int argc, char** argv) {
  if (argc != 4) {
    std::fprintf(
        stderr,
        "usage: clock_count alu|mem|rbus clk|run|told|cov|prof|frames|dbg|dbg0|dbgpts|dbgev|dbgev2|"
        "dbgrw|dbgrace "
        "CLOCKS\n");
    return 2;
  }
  const std::string prog = argv[1], mode = argv[2];
  const uint64_t clocks = std::strtoull(argv[3], nullptr, 10);
  auto m = prog == "alu" ? alu_loop() : prog == "mem" ? mem_loop() : rbus_irq();
  core& c = *m->c;
  m->clocks(4096);
  const bool drain = prog == "rbus";
  // The debugger: with its history (dbg) or without (dbg0), with eight breakpoints and eight
  // memory watchpoints (dbgpts), with four of them watching registers, clears and halts (dbgev)
  // or six watching registers and the other thread events (dbgev2).
  debugger d;
  if (mode == "dbg0") d.set_history(c, 0);
  if (mode == "dbgpts") set_points(d, watch_set::memory);
  if (mode == "dbgev") set_points(d, watch_set::events);
  if (mode == "dbgev2") set_points(d, watch_set::more_events);
  // One point over all of memory: an rw watchpoint (dbgrw) or a race point (dbgrace).
  if (mode == "dbgrw" || mode == "dbgrace") set_wide_point(d, mode == "dbgrace");
  uint64_t told = 0;
  // The batch run with the coverage (cov), the profile (prof) or the call chains (frames)
  // looking at every cycle.
  profiling prof;
  if (mode == "cov") prof.cov = std::make_unique<coverage>();
  if (mode == "prof") prof.prof = std::make_unique<profiler>();
  prof.start(c);
  frame_follow frames;
  if (mode == "frames") frames.chains = std::make_unique<frame_chains>();
  frames.start(c);
  for (uint64_t done = 0; done < clocks;) {
    const uint64_t n = clocks - done < 1024 ? clocks - done : 1024;
    if (mode.rfind("dbg", 0) == 0) {
      dbg_run r;
      r.clocks = n;
      d.run(c, r);
    } else if (mode == "run" || mode == "told") {
      // (told: the run tells of every register write, as capture asks it to)
      run_stop_t stop;
      stop.clocks = n;
      if (mode == "told") {
        stop.reg_write = [](const reg_write_t& w, void* ctx) {
          *static_cast<uint64_t*>(ctx) += w.data;
        };
        stop.reg_write_ctx = &told;
      }
      c.run(stop);
    } else if (mode == "cov" || mode == "prof") {
      observed_run(c, prof, n);
    } else if (mode == "frames") {
      observed_run(c, frames, n);
    } else {
      for (uint64_t i = 0; i < n; ++i) c.clk();
    }
    done += n;
    if (drain) {
      c.uart_tx_fifo.rd_ptr = c.uart_tx_fifo.wr_ptr;
      c.lcd_fifo.rd_ptr = c.lcd_fifo.wr_ptr;
    }
  }
  std::printf("%u %u %llu\n", c.time_2, c.error_reg, static_cast<unsigned long long>(told));
  return 0;
}
