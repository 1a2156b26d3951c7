// "FILE save" and "FILE load": the whole machine into a save state and back. A load is a change
// from outside that the history records, so that going back across it gives the machine as it
// was before; the points written with a label are found again in the loaded program.
#include "commands.h"
#include "console_linux.h"
#include "paths.h"
#include "save_state.h"

namespace sim_cmd {

namespace {

// Stimulus times move from the session's stimulus clock (save) to the load's (from 0 on).
void shift(std::optional<stim_script>& script_io, stim_pending& pending_io, uint64_t base_i,
           bool back_i) {
  const auto move = [&](uint64_t& clock) { clock = back_i ? clock - base_i : clock + base_i; };
  if (script_io)
    for (stim_line& l : script_io->lines) move(l.first.clock);
  if (pending_io.clr != 0) move(pending_io.clr_clock);
}

}  // namespace

void cmd_save(core& c, sim_state& st, const args_t& a) {
  if (a.size() != 2) return fail(st, "expecting a file name");
  for (const std::string& src : st.sources)
    if (same_file(a[0], src)) return fail(st, "won't write over a source of the program: " + a[0]);
  state_session s;
  s.clock = st.dbg.clock();
  s.reset_clock = st.dbg.clock() - st.dbg.stim_clock();
  s.pending = st.dbg.pending();
  if (const stim_player* p = st.dbg.stim()) {
    s.stim = p->rest();
    s.stim_waiting = p->pending();
  }
  std::string error;
  if (state_save(a[0], c, s, error)) return fail(st, error);
  st.cmd_msg = "clock " + std::to_string(st.dbg.stim_clock()) + " saved";
}

void cmd_load(core& c, sim_state& st, const args_t& a) {
  if (a.size() != 2) return fail(st, "expecting a file name");
  saved_state s;
  std::string error;
  if (state_load(a[0], s, error)) return fail(st, error);  // nothing changed
  auto m = std::make_shared<dbg_machine>();
  m->state = *s.machine;
  m->program = std::move(s.program);
  // The state's stimulus clock stood at base; from the load on it counts from 0.
  const uint64_t base = s.session.clock - s.session.reset_clock;
  shift(s.session.stim, s.session.stim_waiting, base, true);
  std::optional<stim_script> none;
  shift(none, s.session.pending, base, true);
  m->pending = s.session.pending;
  if (s.session.stim) {
    m->player.emplace(std::move(*s.session.stim), 0);
    m->player->set_pending(s.session.stim_waiting);
  }
  st.dbg.load(c, std::move(m));
  sim_count_afresh(c, st);
  st.sources.clear();  // no file was read for this program
  st.cmd_msg = "clock " + std::to_string(base) + " loaded";
  const std::vector<uint32_t> off = st.dbg.rebind_points(c.main_mem.symbols);
  for (size_t k = 0; k < off.size(); ++k) {
    st.cmd_msg += k == 0 ? ", points off: " : ",";
    st.cmd_msg += std::to_string(off[k]);
  }
  st.home_f = true;  // another program: the view follows the PC again
  sim_follow(c, st);
  con_cls();
}

}  // namespace sim_cmd
