// Going back by thread and by point: to a thread's previous instruction, to the call of the
// frame a thread is in, and to the latest earlier hit of one point. Each replays the history's
// stretches from the newest snapshot on, back until it finds what it looks for, and then goes to
// that clock.
#include <algorithm>

#include "call_stack.h"
#include "debugger.h"

namespace {

// Thread t is about to execute an instruction: its ordinary slot entered stage 0 in this clock,
// where a step of it stops.
bool about_to_execute(const core& c, uint32_t t) {
  return (c.id[0] & THD_MSK) == t && ordinary_slot(c, t);
}

// One thread's call chain followed from a clock at which it is not known, so that the frames
// opened since are on top of the chain it really has: a return that closes none of them closes
// frames opened before (and every one above them), so those are dropped as well. A clear ends
// every frame: from then on the chain is the whole chain.
struct chain_tail {
  uint32_t thread = 0;
  call_stacks calls;
  // The clock of the slot the thread executed before each frame's first one: the call, or the
  // instruction before an interrupt; UINT64_MAX where that slot came before the replay.
  std::vector<uint64_t> entered;
  uint64_t last_slot = UINT64_MAX;  // the clock of the thread's last slot
  uint64_t last_look = 0;
  bool whole = false;  // the chain is the thread's whole chain

  struct listener {
    chain_tail& tail;
    void open(uint32_t, const thread_calls&) { tail.entered.push_back(tail.last_slot); }
    void close(uint32_t, const thread_calls&, size_t depth_i) {
      tail.entered.erase(tail.entered.begin() + static_cast<std::ptrdiff_t>(depth_i));
    }
  };

  void step(const slot_t& slot_i, uint64_t clock_i) {
    thread_calls& tc = calls.threads[thread];
    if (tc.pending == thread_calls::pending_t::ret) {
      const bool closes = std::any_of(tc.frames.begin(), tc.frames.end(), [&](const call_frame& f) {
        return f.ret == slot_i.pc && f.stack == tc.next.stack;
      });
      if (!closes) drop();
    }
    // A call's frame opens with the slot after the call, an interrupt's with its own slot: either
    // way the thread's last slot is the one before it.
    listener l{*this};
    calls.step(thread, slot_i, l);
    if (slot_i.clt) whole = true;
    last_slot = clock_i;
  }
  void drop() {
    calls.threads[thread].frames.clear();
    entered.clear();
    whole = false;
  }
  // At a clock of the replay: the slots that entered stage 0 since the last look, oldest first
  // (the slot now at stage s entered it s clocks ago).
  void look(const core& c, uint64_t clock_i, bool first_i) {
    const uint64_t n = first_i ? 1 : clock_i - last_look;
    for (uint64_t s = n; s-- > 0;) {
      const uint32_t t = c.id[s] & THD_MSK;
      if (t != thread) continue;
      step(slot_t{c.pc_0[t] & PC_MSK, c.oc_0[t], c.clt_0[t], c.irq_0[t]}, clock_i - s);
    }
    last_look = clock_i;
  }
};

}  // namespace

template <class F>
void debugger::replay_each(core& c, uint32_t start_time_i, uint64_t clock_i, F& look_io) {
  scanning_ = true;
  clear_step();
  find_next_stop();
  // The session's first clock, and a clock whose work reset the core or loaded a machine, hold
  // slots that no clock brought to stage 0.
  look_io(c, clock_, clock_ != 0 && c.time_2 == start_time_i);
  while (clock_ < clock_i) {
    c.clk();
    ++clock_;
    const uint32_t time = c.time_2;
    if (clock_ == next_stop_) between_clocks(c);
    look_io(c, clock_, c.time_2 == time);
  }
  scanning_ = false;
  find_next_stop();
}

template <class F, class J>
void debugger::replay_cycles(core& c, uint64_t clock_i, F& look_io, J& jumped_io) {
  scanning_ = true;
  clear_step();
  find_next_stop();
  look_io(c, clock_);
  struct ctx_t {
    F& look;
    uint64_t clock;
  } x{look_io, clock_};
  while (clock_ < clock_i) {
    const uint64_t k = std::min(clock_i, next_stop_) - clock_;
    x.clock = clock_;
    run_stop_t s;
    s.clocks = k;
    s.hook = [](core& k_io, void* ctx_i) {
      ctx_t& h = *static_cast<ctx_t*>(ctx_i);
      h.clock += THREADS;
      h.look(k_io, h.clock);
      return false;
    };
    s.hook_ctx = &x;
    c.run(s);
    clock_ += k;
    if (x.clock != clock_) look_io(c, clock_);  // the part of a cycle at the end
    if (clock_ == next_stop_) {
      const uint32_t time = c.time_2;
      between_clocks(c);
      if (c.time_2 != time) jumped_io(c);  // a reset or a machine loaded: the ring starts anew
    }
  }
  scanning_ = false;
  find_next_stop();
}

bool debugger::none_back(core& c, uint64_t from_i, const std::string& message_i,
                         std::string& error_o) {
  std::string unused;
  go_to(c, from_i, unused);
  uint64_t t = 0;
  if (!oldest(t)) return back_message(error_o);
  error_o = message_i + " back to clock " + std::to_string(t);
  return true;
}

bool debugger::back_step(core& c, uint32_t thd_i, std::string& error_o) {
  const uint32_t t = thd_i & THD_MSK;
  const uint64_t from = clock_;
  if (snaps_.empty()) return back_message(error_o);
  uint64_t found = UINT64_MAX;
  if (from != 0 && snapshot_before(from - 1) != SIZE_MAX) {
    for (size_t i = snapshot_before(from - 1);; --i) {
      // The clocks from this snapshot's up to the next one's (or up to now), now excluded.
      const uint64_t last =
          i + 1 < snaps_.size() && snaps_[i + 1].clock < from ? snaps_[i + 1].clock - 1 : from - 1;
      restore(c, snaps_[i]);
      auto look = [&](const core& k, uint64_t at, bool entered) {
        if (entered && at <= last && about_to_execute(k, t)) found = at;
      };
      if (clock_ <= last) replay_each(c, snaps_[i].time_2, last, look);
      if (found != UINT64_MAX || i == 0) break;
    }
  }
  if (found == UINT64_MAX)
    return none_back(c, from, "no earlier instruction of thread " + std::to_string(t), error_o);
  std::string unused;
  go_to(c, found, unused);
  return false;
}

bool debugger::back_finish(core& c, uint32_t thd_i, std::string& error_o) {
  const uint32_t t = thd_i & THD_MSK;
  // Halted, or nothing on any of its stacks (no return address a frame could return to): as a
  // finish answers, without a search.
  if (const char* refused = finish_refusal(c, t)) {
    error_o = refused;
    return true;
  }
  const uint64_t from = clock_;
  const size_t newest = snapshot_before(from);
  if (newest == SIZE_MAX) return back_message(error_o);
  // From ever earlier snapshots (1, 2, 4, ... stretches back) until the frame's entry is seen.
  uint64_t found = UINT64_MAX;
  bool in_none = false;
  for (size_t back = 1;; back *= 2) {
    const size_t i = back - 1 >= newest ? 0 : newest - (back - 1);
    restore(c, snaps_[i]);
    chain_tail tail;
    tail.thread = t;
    bool first = true;
    auto look = [&](const core& k, uint64_t at) {
      tail.look(k, at, first);
      first = false;
    };
    auto jumped = [&](const core&) {
      tail.drop();
      tail.last_look = clock_;
    };
    replay_cycles(c, from, look, jumped);
    if (!tail.entered.empty() && tail.entered.back() != UINT64_MAX) {
      found = tail.entered.back();
      break;
    }
    if (tail.entered.empty() && tail.whole) {
      in_none = true;
      break;
    }
    if (i == 0) break;
  }
  if (in_none) {
    std::string unused;
    go_to(c, from, unused);
    error_o = "not in a subroutine";
    return true;
  }
  if (found == UINT64_MAX)
    return none_back(c, from, "no earlier call of thread " + std::to_string(t), error_o);
  std::string unused;
  go_to(c, found, unused);
  return false;
}

bool debugger::reverse(core& core_io, uint32_t id_i, dbg_hit& hit_o, std::string& error_o) {
  const dbg_point* p = point(id_i);
  if (p == nullptr) {
    error_o = "no point " + std::to_string(id_i);
    return true;
  }
  dbg_point one = *p;
  one.enabled = true;
  const bool failed = search_back(core_io, {one}, false, 0, hit_o, error_o);
  if (failed && error_o.rfind("no hit", 0) == 0)
    error_o = "no hit of point " + std::to_string(id_i) + error_o.substr(6);
  return failed;
}
