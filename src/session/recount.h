// Counts that follow going back: after a trip through the history the profile and the coverage
// are those of the time line up to the clock the core then stands at. They are made again by
// going back to where counting started and running forward to that clock through the recorded
// history, which gives the core exactly as it was, so nothing of the counts is kept in the
// history's snapshots.
#pragma once

#include <cstdint>

#include "core.h"
#include "debugger.h"
#include "profile.h"

// Counts the time line from since_io (a clock of the debugger) to the present clock afresh.
// Where the history no longer reaches back there, or the core now stands before it, counting
// starts afresh here instead (since_io then becomes the present clock) and false is returned.
// Nothing happens while counting is off.
bool recount(debugger& dbg_io, core& core_io, profiling& prof_io, uint64_t& since_io);
