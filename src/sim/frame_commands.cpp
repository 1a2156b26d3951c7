// The call chains in the simulator: "bt" shows every thread's frames. Following them starts
// with the first "bt" (or a save while they are followed), so that a session that never asks
// costs nothing: from the last assembly, load or reset where the history still reaches back
// there, else from then on. Every run keeps them from then on, and going back follows the time
// line up to there again (recount.h).
#include <algorithm>

#include "commands.h"
#include "recount.h"

const call_stacks& sim_frames(core& core_io, sim_state& st_io) {
  if (!st_io.frames.on()) {
    st_io.frames.chains = std::make_unique<frame_chains>();
    st_io.frames_since = std::max(st_io.frames_known, st_io.dbg.clock() - st_io.dbg.stim_clock());
    if (st_io.frames_since == st_io.dbg.clock()) {
      st_io.frames.afresh(core_io);
    } else {
      recount(st_io.dbg, core_io, st_io.frames, st_io.frames_since);
    }
  }
  st_io.frames.observe(core_io);
  return st_io.frames.chains->calls;
}

namespace {

std::string frame_row(size_t depth, const frame_view& f) {
  const std::string at = f.at_label.empty() ? hex_str(f.at) : f.at_label;
  std::string row = "  #" + pad_right(std::to_string(depth), 3) + pad_right(f.kind, 5) +
                    pad_right(view_text(at, at.size()), 28) + " " +
                    pad_right(f.file.empty() ? "" : f.file + ":" + std::to_string(f.line), 30);
  if (f.entry_label.empty() && std::string(f.kind) == "top") return row;
  const std::string entry = f.entry_label.empty() ? hex_str(f.entry) : f.entry_label;
  return row + " " + (std::string(f.kind) == "irq" ? "interrupt into " : "called ") + entry;
}

}  // namespace

bool bt_text(core& c, sim_state& st, const std::vector<std::string>&,
             std::vector<std::string>& out) {
  const call_stacks& calls = sim_frames(c, st);
  const uint64_t followed = st.dbg.clock() - st.frames_since;
  const uint64_t since_load =
      st.dbg.clock() - std::max(st.frames_known, st.dbg.clock() - st.dbg.stim_clock());
  out.push_back("CALL STACKS: every thread's frames, innermost first, each where it stands now");
  if (followed < since_load) {
    out.push_back("(followed for the last " + std::to_string(followed) +
                  " clocks: calls made before then are not shown)");
  }
  out.emplace_back();
  for (uint32_t t = 0; t < THREADS; ++t) {
    out.push_back("THD " + std::to_string(t));
    const std::vector<frame_view> frames = thread_frames(c, calls.threads[t], t);
    for (size_t k = 0; k < frames.size(); ++k) out.push_back(frame_row(k, frames[k]));
  }
  return false;
}
