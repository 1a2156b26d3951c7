// The call-chain section: what a session that follows the threads' calls knows about each
// thread's frames, so that a profile or a debugger going on from a state sees the same chains.
#include "state_sections.h"

namespace {

void put_frame(state_writer& w, const call_frame& f) {
  w.u8(static_cast<uint8_t>(f.kind));
  w.u8(f.stack);
  w.u32(f.site);
  w.u32(f.entry);
  w.u32(f.ret);
}

// False for a frame no slot makes: another kind, a stack beyond the eighth, an address beyond
// memory.
bool get_frame(state_reader& r, call_frame& f) {
  const uint8_t kind = r.u8();
  f.kind = kind == 1 ? call_frame::kind_t::irq : call_frame::kind_t::call;
  f.stack = r.u8();
  f.site = r.u32();
  f.entry = r.u32();
  f.ret = r.u32();
  return kind <= 1 && f.stack < STACKS && f.site < PC_DEPTH && f.entry < PC_DEPTH &&
         f.ret < PC_DEPTH;
}

}  // namespace

void put_calls(state_writer& w, const call_stacks& c) {
  for (const thread_calls& t : c.threads) {
    w.u32(static_cast<uint32_t>(t.frames.size()));
    for (const call_frame& f : t.frames) put_frame(w, f);
    w.u8(static_cast<uint8_t>(t.pending));
    put_frame(w, t.next);
  }
}

bool get_calls(state_reader& r, call_stacks& c, std::string& error_o) {
  bool ok = true;
  for (thread_calls& t : c.threads) {
    const uint32_t n = r.count(14);
    const bool fits = n <= CALL_DEPTH_MAX;
    ok = ok && fits;
    t.frames.resize(fits ? n : 0);
    for (call_frame& f : t.frames) ok = get_frame(r, f) && ok;
    const uint8_t pending = r.u8();
    t.pending = static_cast<thread_calls::pending_t>(pending);
    ok = get_frame(r, t.next) && pending <= 2 && ok;
  }
  if (r.bad) {
    error_o = "the call-chain section ends early";
    return true;
  }
  if (!ok) error_o = "the call-chain section holds a frame no call makes";
  return !ok;
}
