// The run request of a configured core, as `zarn run` makes it: clocks, points, until-halt once
// nothing from outside is left, a poll, and the observers that see each clock or cycle (the
// trace, the dump, the capture, the WAV output, the UART and LCD sinks, and any other).
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "capture.h"
#include "core.h"
#include "observers.h"
#include "point_check.h"
#include "race_table.h"
#include "stim_player.h"
#include "wav.h"

// "--break" and "--watch": the points a run looks for, clock by clock; the first hit (past the
// ignore counts) ends the run, with every point that hit in that clock.
struct run_points_t {
  std::vector<dbg_point> points;
  point_check check;
  std::vector<dbg_hit> hits;
  std::FILE* log = nullptr;  // "--log": where the lines of the log points go (none: nowhere)
  // "--races": the hits of the point with this id go into the table and stop nothing.
  uint32_t races_id = 0;
  race_table races;
  // After a clock: keeps the hits that count, the log points' written to the log; true when
  // one is left.
  bool stop(const core& core_i);
  void log_hit(const core& core_i, dbg_point& point_io, const dbg_hit& hit_i);
};

struct run_cfg_t {
  uint64_t cycles = 100000;      // cycles of all eight threads
  bool until_halt = false;       // stop once every thread is halted with nothing pending
  std::string uart_in;           // bytes for the UART receive FIFO
  std::FILE* uart_out = stdout;  // receives every byte of the UART transmit FIFO
  std::FILE* lcd = nullptr;      // receives every LCD FIFO word as a hex line
  trace_writer* trace = nullptr;
  vcd_writer* vcd = nullptr;
  // What comes from outside and what goes out, clock by clock; any of them set chooses the run
  // loop that applies events at their clocks and looks at every register write.
  stim_player* stim = nullptr;     // events (and S/PDIF samples) to apply
  capture_csv* capture = nullptr;  // every output-register write
  wav_out* wav = nullptr;          // one output register, sampled at the end of every period:
  uint8_t wav_reg = 0;             // its register-bus address
  uint64_t sample_period = 2048;   // clocks per sample
  run_points_t* points = nullptr;  // breakpoints and watchpoints, looked for at every clock
  // Further watchers of the run (a profile, a coverage count), after the trace and the dump.
  std::vector<run_observer> observers;
  // Asked at every cycle boundary of the run (a flag a signal handler sets); true stops the run
  // there, with every output complete as of that clock.
  bool (*poll)(void* ctx) = nullptr;
  void* poll_ctx = nullptr;
};

struct run_result_t {
  uint64_t cycles = 0;   // cycles run
  bool halted = false;   // at the end every thread was halted with nothing pending
  bool limit = false;    // --until-halt was asked for and the cycle limit ended the run first
  bool hit = false;      // a breakpoint or watchpoint ended the run, after `clocks` clocks
  bool stopped = false;  // the poll ended the run
  uint64_t clocks = 0;   // clocks run (8 * cycles, unless a hit ended the run inside a cycle)
};

// Runs a core that has just been configured; the UART receive input is pushed first.
run_result_t run_core(core& core_io, const run_cfg_t& cfg_i);
// Every thread executes hlt, will fetch hlt again, and no clear or interrupt is pending or under
// way: the state can change no more except for the clock counter.
bool all_halted(const core& core_i);
