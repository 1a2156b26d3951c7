// The call chains of the threads as a debugger or a profiler sees them, built from the slots each
// thread executes. A call (`sK := pc := X`) opens a frame once its target is known, which is when
// the thread's next slot starts there; the jump that pops the frame's return address from the
// frame's stack closes it (and every frame above it); an interrupt slot opens an "irq" frame
// whose return address is the interrupted instruction; a clear slot ends every frame.
//
// Slots are read from the core where each one is known: every thread's snapshot (pc_0, oc_0,
// clt_0, irq_0) holds the slot it entered stage 0 with until its next pass, so a look at any
// cycle boundary of a batch run (core::run's hook) or after single clocks sees every slot of every
// thread exactly once (slot_feed). The state is plain copyable values, so that snapshots of a
// session can hold it.
#pragma once

#include <cstdint>
#include <vector>

#include "core.h"

// One slot of a thread at stage 0: the instruction word at its program counter, or a clear or an
// interrupt (a clear wins when both were sampled).
struct slot_t {
  uint32_t pc = 0;
  uint32_t oc = 0;
  bool clt = false;
  bool irq = false;
};

// Reads every thread's slots out of the core exactly once, in the order they entered stage 0.
// A slot counts from the clock at whose end it stands at stage 0 (the trace shows it at that
// clock), so a run's last look sees the slots that will execute next, and a look right after a
// reset counts nothing: the ring's slots then are the reset's.
class slot_feed {
 public:
  // Starts counting after the core's present clock.
  void start(const core& core_i) {
    time_ = core_i.time_2;
    started_ = true;
  }
  // Every slot that entered stage 0 since the last call, in clock order: f_io(thread, slot).
  // At most eight clocks may lie between two calls. When the clock jumped instead (a reset, a
  // trip through the history), what comes next is told: after a reset (the clock stands at most
  // eight clocks past the reset's) the slots since the reset, else none, counting starting
  // again here.
  enum class look_t : uint8_t { on, reset, lost };
  template <class F>
  look_t catch_up(const core& core_i, F& f_io) {
    uint32_t n = 0;
    const look_t l = look(core_i, n);
    take(core_i, n, f_io);
    return l;
  }
  // The same in two steps, for a counter that starts anew before it counts: what the clock
  // says, and the n_i slots to take.
  look_t look(const core& core_i, uint32_t& n_o);
  template <class F>
  void take(const core& core_i, uint32_t n_i, F& f_io);
  uint64_t lost() const { return lost_; }

 private:
  uint32_t time_ = 0;  // time_2 at the last look
  bool started_ = false;
  uint64_t lost_ = 0;  // looks that came too late
};

// A frame of a thread's call chain.
struct call_frame {
  enum class kind_t : uint8_t { call, irq };
  kind_t kind = kind_t::call;
  uint8_t stack = 0;   // the stack that holds the return address (7 for an interrupt)
  uint32_t site = 0;   // the call instruction, or the interrupted instruction
  uint32_t entry = 0;  // the first address the frame executed: the call target or the vector
  uint32_t ret = 0;    // the return address
};

// The most frames a thread keeps: as many return addresses as its eight stacks can hold. A call
// beyond them drops the oldest frame.
inline constexpr uint32_t CALL_DEPTH_MAX = 8 * STK_DEPTH;

// One thread's chain, with what its last slot left to be decided by the next one.
struct thread_calls {
  std::vector<call_frame> frames;  // outermost first
  enum class pending_t : uint8_t { none, call, ret };
  pending_t pending = pending_t::none;
  call_frame next;  // a call's frame without its entry, or a return's stack
};

// What a step tells its listener: a frame opened (it is frames.back()), and a frame about to be
// closed (still on the chain, at index depth_i). The no-op listener is what a plain chain needs.
struct call_listener {
  void open(uint32_t, const thread_calls&) {}
  void close(uint32_t, const thread_calls&, size_t) {}
};

class call_stacks {
 public:
  thread_calls threads[8];

  void clear();
  // The thread's next slot, after its previous one.
  template <class L>
  void step(uint32_t t_i, const slot_t& slot_i, L& listen_io);
  void step(uint32_t t_i, const slot_t& slot_i) {
    call_listener none;
    step(t_i, slot_i, none);
  }

  // What the call or return of an instruction word is, from the opcode table.
  static bool is_call(uint32_t oc_i);
  static bool is_return(uint32_t oc_i);

 private:
  template <class L>
  void close_from(uint32_t t_i, size_t depth_i, L& listen_io);
  template <class L>
  void open(uint32_t t_i, const call_frame& frame_i, L& listen_io);
};

// ---- Inline parts ---------------------------------------------------------------------------

inline slot_feed::look_t slot_feed::look(const core& core_i, uint32_t& n_o) {
  if (!started_) start(core_i);
  n_o = core_i.time_2 - time_;
  if (n_o <= 8) return look_t::on;
  n_o = core_i.time_2 - ID_RST[2];
  if (n_o <= 8) return look_t::reset;
  n_o = 0;
  ++lost_;
  return look_t::lost;
}

template <class F>
void slot_feed::take(const core& core_i, uint32_t n_i, F& f_io) {
  // The thread now at stage s entered stage 0 s clocks ago, and its snapshot still holds that
  // slot.
  for (uint32_t s = n_i; s-- > 0;) {
    const uint8_t t = core_i.id[s] & THD_MSK;
    f_io(t, slot_t{core_i.pc_0[t] & PC_MSK, core_i.oc_0[t], core_i.clt_0[t], core_i.irq_0[t]});
  }
  time_ = core_i.time_2;
}

inline bool call_stacks::is_call(uint32_t oc_i) {
  return OP_TABLE[oc_i & 0xFF].form == op_form_t::call;
}

inline bool call_stacks::is_return(uint32_t oc_i) {
  const uint8_t op = oc_i & 0xFF;
  return (op == OP_GTO || op == OP_IRT) && oc_pb(static_cast<uint16_t>(oc_i));
}

template <class L>
void call_stacks::close_from(uint32_t t_i, size_t depth_i, L& listen_io) {
  thread_calls& tc = threads[t_i];
  while (tc.frames.size() > depth_i) {
    listen_io.close(t_i, tc, tc.frames.size() - 1);
    tc.frames.pop_back();
  }
}

template <class L>
void call_stacks::open(uint32_t t_i, const call_frame& frame_i, L& listen_io) {
  thread_calls& tc = threads[t_i];
  if (tc.frames.size() >= CALL_DEPTH_MAX) {
    // The oldest frame goes: its return address can no longer be on a stack.
    listen_io.close(t_i, tc, 0);
    tc.frames.erase(tc.frames.begin());
  }
  tc.frames.push_back(frame_i);
  listen_io.open(t_i, tc);
}

template <class L>
void call_stacks::step(uint32_t t_i, const slot_t& slot_i, L& listen_io) {
  thread_calls& tc = threads[t_i & THD_MSK];
  const uint32_t t = t_i & THD_MSK;
  // What the last slot left open, decided by where this one starts.
  if (tc.pending == thread_calls::pending_t::call) {
    tc.next.entry = slot_i.pc;
    open(t, tc.next, listen_io);
  } else if (tc.pending == thread_calls::pending_t::ret) {
    for (size_t k = tc.frames.size(); k-- > 0;) {
      const call_frame& f = tc.frames[k];
      if (f.ret == slot_i.pc && f.stack == tc.next.stack) {
        close_from(t, k, listen_io);
        break;
      }
    }
  }
  tc.pending = thread_calls::pending_t::none;
  if (slot_i.clt) {
    close_from(t, 0, listen_io);
    return;
  }
  if (slot_i.irq) {
    const uint32_t vector = (IRQ_BASE | (t << IRQ_SPAN)) & PC_MSK;
    open(t, call_frame{call_frame::kind_t::irq, 7, slot_i.pc, vector, slot_i.pc}, listen_io);
    return;
  }
  const uint16_t w = static_cast<uint16_t>(slot_i.oc);
  if (is_call(slot_i.oc)) {
    tc.pending = thread_calls::pending_t::call;
    tc.next = call_frame{call_frame::kind_t::call, static_cast<uint8_t>(oc_sa(w)), slot_i.pc, 0,
                         (slot_i.pc + op_len(static_cast<uint8_t>(slot_i.oc))) & PC_MSK};
  } else if (is_return(slot_i.oc)) {
    tc.pending = thread_calls::pending_t::ret;
    tc.next.stack = static_cast<uint8_t>(oc_sb(w));
  }
}
