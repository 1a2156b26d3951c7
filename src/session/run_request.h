// The run request of the front ends that drive the debugger engine (the simulator's loop and its
// scripts, the debug adapter, the scripted core of the Python module): how far a run goes (clocks,
// the points, a step, "bp", until every thread halts once nothing from outside is left), a poll
// asked at every cycle boundary (a key, Ctrl-C, an editor's pause), and what watches the run: the
// observers told at every cycle boundary (the profile, the coverage, the call chains) and the
// output of the UART and LCD FIFOs as the program writes it. Each front end keeps only its own
// way of reading input and showing output.
#pragma once

#include <cstdint>
#include <vector>

#include "core.h"
#include "debugger.h"
#include "fifo.h"
#include "frame_follow.h"
#include "observers.h"
#include "profile.h"

// Hands on every word written into an output FIFO since the last look, in order. The FIFO keeps
// its words (the program, the screen or a test bench reads them as the hardware would); a FIFO set
// back (a reset, going back) is taken up from where it then stands.
struct fifo_tap {
  void (*word)(void* ctx, uint32_t word_i) = nullptr;  // null: the FIFO is not watched
  void* ctx = nullptr;
  uint32_t sent = 0;  // the FIFO's write count at the last look

  bool on() const { return word != nullptr; }
  // Starts watching at the FIFO as it stands: the words already in it count as handed on.
  void start(const fifo& fifo_i) { sent = fifo_i.wr_ptr; }
  void look(const fifo& fifo_i) {
    if (fifo_i.wr_ptr - sent > FIFO_DEPTH) sent = fifo_i.wr_ptr;
    for (; sent != fifo_i.wr_ptr; ++sent) word(ctx, fifo_i.rd(sent));
  }
};

struct run_request {
  uint64_t clocks = UINT64_MAX;  // at most this many clocks
  bool until_halt = false;       // until every thread is halted (core::halted)
  bool halt_waits = false;       // and nothing from outside is left to come (dbg_run::halt_waits)
  bool points = true;            // stop on the enabled breakpoints and watchpoints
  bool pass_points = false;      // without points: their hits count all the same, none stops
  dbg_run::step_t step = dbg_run::step_t::none;
  int32_t step_thd = 0;  // the thread of a step over or finish
  int32_t bp_thd = -1;   // "bp": stop once pc_0[bp_thd] equals bp_addr (-1: none)
  uint32_t bp_addr = 0;
  // Asked at every cycle boundary, after the observers and the output; true stops the run.
  bool (*poll)(void* ctx) = nullptr;
  void* poll_ctx = nullptr;
  // Told at every cycle boundary and once more at the end of the run (their cycle hooks).
  std::vector<run_observer> observers;
  // The program's output as it is written: every byte of the UART transmit FIFO, every LCD word.
  fifo_tap* uart = nullptr;
  fifo_tap* lcd = nullptr;
};

// An observer that counts the slots of every cycle into a profile and a coverage, or into the
// call chains.
run_observer counting_observer(profiling& prof_io);
run_observer counting_observer(frame_follow& frames_io);

// The request as a run of the engine, with the request's own poll only.
dbg_run engine_run(const run_request& req_i);
// What a run does at a cycle boundary (clock_i) before its poll: the observers, then the taps.
void run_request_look(const run_request& req_i, const core& core_i, uint64_t clock_i);
// Whether a run of the request looks at its cycle boundaries at all.
bool run_request_watches(const run_request& req_i);

// Runs the request through the engine: at every cycle boundary the observers, the taps and then
// the poll; at the end the observers and taps once more, for the clocks after the last boundary.
dbg_stop run_request_on(debugger& dbg_io, core& core_io, const run_request& req_i);
