// Between save states and the debugger engine.
#include "state_debugger.h"

state_session state_session_of(const debugger& dbg_i) {
  state_session s;
  s.clock = dbg_i.clock();
  // The stimulus clock counts from the last reset, so the difference is that reset's session
  // clock: clock 1000 and stimulus clock 300 give 700, from which state_machine_of gets 300 back.
  s.reset_clock = dbg_i.clock() - dbg_i.stim_clock();
  s.pending = dbg_i.pending();
  if (const stim_player* p = dbg_i.stim()) {
    s.stim = p->rest();
    s.stim_waiting = p->pending();
  }
  return s;
}

std::shared_ptr<dbg_machine> state_machine_of(saved_state&& state_i) {
  auto m = std::make_shared<dbg_machine>();
  m->state = *state_i.machine;
  m->program = std::move(state_i.program);
  state_session& s = state_i.session;
  m->stim_clock = s.clock - s.reset_clock;
  m->session_clock = s.clock;
  m->pending = s.pending;
  if (s.stim) {
    m->player.emplace(std::move(*s.stim), m->stim_clock);
    // Has to follow the emplace, which makes the player.
    m->player->set_pending(s.stim_waiting);
  }
  return m;
}
