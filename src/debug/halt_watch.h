// Where a run until every thread halts ends: at the end of the clock in which the last running
// thread's hlt enters stage 0 (the clock at which a breakpoint on that hlt hits), with every
// thread then halted. The halt is the same clock whatever clock the run started at.
#pragma once

#include "core.h"
#include "point_check.h"

class halt_watch {
 public:
  halt_watch();
  // No thread can enter stage 0 at a hlt it was not at in the next eight clocks, so that they
  // may run as a batch with no halt test between them.
  bool quiet_cycle(const core& core_i) const;
  // Every thread halted (core::halted), each one's last slot in stage 0 an ordinary slot at a
  // hlt: the state can change no more, and the last thread has reached its hlt.
  static bool reached(const core& core_i);

 private:
  point_check check_;
};
