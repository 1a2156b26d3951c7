// "FILE save" and "FILE load": the whole machine into a save state and back. A load is a change
// from outside that the history records, so that going back across it gives the machine as it
// was before; the points written with a label are found again in the loaded program.
#include "commands.h"
#include "console_linux.h"
#include "paths.h"
#include "state_debugger.h"

namespace sim_cmd {

void cmd_save(core& c, sim_state& st, const args_t& a) {
  if (a.size() != 2) return fail(st, "expecting a file name");
  if (clobbers_source(st, a[0])) return;
  std::string error;
  state_session s = state_session_of(st.dbg);
  if (st.frames.on()) s.calls = sim_frames(c, st);
  if (state_save(a[0], c, s, error)) return fail(st, error);
  st.cmd_msg = "clock " + std::to_string(st.dbg.stim_clock()) + " saved";
}

void cmd_load(core& c, sim_state& st, const args_t& a) {
  if (a.size() != 2) return fail(st, "expecting a file name");
  saved_state s;
  std::string error;
  if (state_load(a[0], s, error)) return fail(st, error);  // nothing changed
  const uint64_t base = s.session.clock - s.session.reset_clock;
  const call_stacks calls = s.session.calls ? *s.session.calls : call_stacks{};
  st.dbg.load(c, state_machine_of(std::move(s)));
  sim_count_afresh(c, st);
  st.frames.base = calls;  // the chains go on from the state's
  st.frames.afresh(c);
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
