// Counting the time line again after going back.
#include "recount.h"

#include <string>

namespace {

struct counting_t {
  const core& c;
  profiling& prof;
};

bool count_poll(void* ctx_i) {
  counting_t& x = *static_cast<counting_t*>(ctx_i);
  x.prof.observe(x.c);
  return false;
}

}  // namespace

bool recount(debugger& dbg_io, core& core_io, profiling& prof_io, uint64_t& since_io) {
  if (!prof_io.on()) return true;
  const uint64_t here = dbg_io.clock();
  std::string error;
  // since_io is tested first, so go_to is not tried when the core already stands before the start
  // of counting.
  if (here < since_io || dbg_io.go_to(core_io, since_io, error)) {
    since_io = here;
    prof_io.afresh(core_io);
    return false;
  }
  prof_io.afresh(core_io);
  counting_t x{core_io, prof_io};
  dbg_run run;
  run.clocks = here - since_io;
  run.points = false;
  run.poll = count_poll;  // at every cycle boundary
  run.poll_ctx = &x;
  dbg_io.run(core_io, run);
  // The run may end between cycle boundaries: from clock 100 to 250 is 150 clocks, 18 cycles of
  // eight and 6 more, so the final state is observed here.
  prof_io.observe(core_io);
  return true;
}
