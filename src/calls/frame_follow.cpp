// The chains of the debugger's front ends, and how they show a frame.
#include "frame_follow.h"

namespace {

// The opcodes whose slot can open or close a frame: the calls, and the jumps that may pop a
// return address (whether this one pops is the stack byte's business).
struct chain_ops {
  bool op[256] = {};
  chain_ops() {
    for (uint32_t k = 0; k < 256; ++k)
      op[k] = call_stacks::is_call(k) || k == OP_GTO || k == OP_IRT;
  }
};
const chain_ops CHAIN_OPS;

}  // namespace

void frame_chains::observe(const core& core_i) {
  uint32_t n = 0;
  if (feed.look(core_i, n) == slot_feed::look_t::lost) calls.clear();
  // Most slots change no chain and leave nothing to decide: they are passed over.
  auto f = [this](uint32_t t, const slot_t& s) {
    if (calls.threads[t].pending == thread_calls::pending_t::none && !s.clt && !s.irq &&
        !CHAIN_OPS.op[s.oc & 0xFF])
      return;
    calls.step(t, s);
  };
  feed.take(core_i, n, f);
}

namespace {

frame_view view_at(const core& c, uint32_t at, const char* kind) {
  frame_view v;
  v.kind = kind;
  v.at = at & PC_MSK;
  v.at_label = c.main_mem.symbols.addr_text(v.at);
  v.file = c.main_mem.file[v.at & MEM_ADDR_MSK];
  v.line = v.file.empty() ? 0 : c.main_mem.line[v.at & MEM_ADDR_MSK];
  return v;
}

}  // namespace

std::vector<frame_view> thread_frames(const core& core_i, const thread_calls& tc_i, uint32_t t_i) {
  std::vector<frame_view> out;
  const std::vector<call_frame>& fr = tc_i.frames;
  // Each frame stands where the frame above it was entered from; the innermost at the pc.
  uint32_t at = core_i.pc_0[t_i & THD_MSK];
  for (size_t k = fr.size(); k-- > 0;) {
    const call_frame& f = fr[k];
    frame_view v = view_at(core_i, at, f.kind == call_frame::kind_t::irq ? "irq" : "call");
    v.entry = f.entry;
    v.entry_label = core_i.main_mem.symbols.addr_text(f.entry);
    v.site = f.site;
    v.ret = f.ret;
    out.push_back(std::move(v));
    at = f.site;
  }
  out.push_back(view_at(core_i, at, "top"));
  return out;
}

std::string frame_place(const frame_view& f_i) {
  std::string s = f_i.at_label;
  if (!f_i.file.empty()) {
    if (!s.empty()) s += ' ';
    s += f_i.file + ":" + std::to_string(f_i.line);
  }
  return s;
}
