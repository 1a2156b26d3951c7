// Counts that follow going back: after a trip through the history the profile and the coverage
// (and the call chains the debugger shows) are those of the time line up to the clock the core
// then stands at. They are made again by going back to where counting started and running
// forward to that clock through the recorded history, which gives the core exactly as it was,
// so nothing of the counts is kept in the history's snapshots.
#pragma once

#include <cstdint>
#include <string>

#include "core.h"
#include "debugger.h"
#include "frame_follow.h"
#include "profile.h"
#include "run_request.h"

// Counts the time line from since_io (a clock of the debugger) to the present clock afresh.
// Where the history no longer reaches back there, or the core now stands before it, counting
// starts afresh here instead (since_io then becomes the present clock) and false is returned.
// Nothing happens while counting is off. C is a set of counts with on(), afresh(core) and
// observe(core): `profiling` or `frame_follow`.
template <class C>
bool recount(debugger& dbg_io, core& core_io, C& counts_io, uint64_t& since_io) {
  if (!counts_io.on()) return true;
  const uint64_t here = dbg_io.clock();
  // The way back and forth again is no new time line: what the points counted up to here stays.
  const debugger::counts_t kept = dbg_io.counts();
  std::string error;
  if (here < since_io || dbg_io.go_to(core_io, since_io, error)) {
    since_io = here;
    // What came before here is unknown now: counts that start from something known (the call
    // chains a save state held) start from nothing.
    if constexpr (requires { counts_io.lost(core_io); }) {
      counts_io.lost(core_io);
    } else {
      counts_io.afresh(core_io);
    }
    return false;
  }
  counts_io.afresh(core_io);
  run_request run;
  run.clocks = here - since_io;
  run.points = false;
  run.observers.push_back(counting_observer(counts_io));  // every cycle boundary and the end
  run_request_on(dbg_io, core_io, run);
  dbg_io.set_counts(kept);
  return true;
}
