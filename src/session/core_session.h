// A core as a script drives it: the core, the debugger engine that runs it and records what
// happens to it, the events scheduled from outside at given clocks, and the UART output collected
// between reads. Every change the script makes goes through the engine as a `stim_event`, so that
// with the history on going back and running forward again gives the core exactly as it was;
// memory written through a buffer, which nothing can intercept, is found by comparison before
// the next run and recorded then. Runs go through the core's own clock and the library's
// stimulus functions; nothing here models hardware.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "chain_replay.h"
#include "core.h"
#include "debugger.h"
#include "frame_follow.h"
#include "profile.h"
#include "recount.h"
#include "run_request.h"
#include "save_state.h"
#include "slot_text.h"
#include "state_tree.h"
#include "stim_player.h"

class core_session {
 public:
  // A core with empty memory, reset and configured as by an assembly of nothing.
  core_session();

  core& c() { return *core_; }
  const core& c() const { return *core_; }
  // Clocks since the last load or reset (the stimulus clock).
  uint64_t clock() const { return dbg_.stim_clock(); }
  // Clocks since the session began, across loads and resets: the history's time line.
  uint64_t session_clock() const { return dbg_.clock(); }
  debugger& dbg() { return dbg_; }
  const debugger& dbg() const { return dbg_; }
  // A run or a trip through the history is under way (a signal handler called back into the
  // session): nothing may change the core now.
  bool busy() const { return busy_; }
  // std::runtime_error when busy.
  void check_idle() const;

  // ---- Programs -------------------------------------------------------------------------------
  // core::cfg of a source file, its report captured; true when the assembly failed.
  bool load(const std::string& file_i, std::string& report_o);
  // The same for an image assembled elsewhere: the core is configured as by cfg, and the memory
  // with its metadata and symbols is then the assembly's (unless it failed, as cfg would leave it).
  void install(const main_mem& mem_i, bool ok_i);
  // core::rst: the threads start again, memory stays; the clock count starts at 0, scheduled
  // events, the stimulus and collected UART output are dropped.
  void reset();

  // ---- Save states (state_debugger.h)
  // ------------------------------------------------------------- The session's part of a save
  // state; true with a message when something still to come cannot be held in one (events the
  // script scheduled for later clocks).
  bool saved(state_session& session_o, std::string& error_o) const;
  // The whole save state without a file between: the machine, the program's notes (shared with
  // the core's, as a copy of memory shares them) and the session's part; for a copy of the
  // session in the same process.
  bool saved(saved_state& state_o, std::string& error_o) const;
  // A decoded save state put into the core: a change from outside that the history records (the
  // clock since the last load or reset starts again at 0); scheduled events are dropped.
  void load_state(saved_state&& state_i);

  // ---- Changes from outside --------------------------------------------------------------------
  // Applies an event now (its clock is taken as the current one), through the engine.
  void apply(stim_event event_i);
  // Applies the event before its clock runs; one at the current clock applies now. Either way
  // it replaces the recorded future, as a change made now. False when its clock has passed.
  bool schedule(const stim_event& event_i);
  // A stimulus file's events from the current clock on, replacing any earlier one; none drops it.
  void play(std::optional<stim_script> script_i);
  const stim_player* player() const { return dbg_.stim(); }
  // No scheduled event, stimulus event, waiting byte or recorded change is left.
  bool outside_done() const { return queue_.empty() && dbg_.outside_done(); }
  size_t scheduled() const { return queue_.size(); }
  // Removes the oldest word of a FIFO (by its register-bus address), which must hold one.
  uint32_t fifo_pop(uint32_t fifo_i);

  // ---- Running ----------------------------------------------------------------------------------
  // The run request of every front end (run_request.h). Here its poll is asked about every
  // million clocks; its observers and taps are told at every cycle boundary, before the UART
  // output is taken, and once more at the end.
  using run_req_t = run_request;
  struct run_t {
    uint64_t clocks = 0;            // clocks run
    dbg_end end = dbg_end::clocks;  // why it ended: clocks, hit, halt, step or poll
    bool stopped = false;           // the poll asked to stop
    std::vector<dbg_hit> hits;      // for a hit: the points that hit in its last clock
    int32_t thread = -1;            // the thread of a hit or a step
  };
  // Runs up to req_i.clocks clocks, applying what is due at every clock on the way. With
  // until_halt the run ends at the first cycle boundary (counted from its start) at which every
  // thread is halted and nothing from outside is left to come (what is due at that clock
  // counts as still to come); it also ends at the end of the clock in which an enabled point
  // hits and, for a step, when the step is done. A step that the last run left undone (its
  // clock limit or the poll ended it) goes on when the same step of the same thread is asked
  // for again with nothing run, loaded or reset in between.
  run_t run(const run_req_t& req_i);
  run_t run(uint64_t clocks_i, bool until_halt_i, bool (*poll_i)(void*) = nullptr,
            void* poll_ctx_i = nullptr);

  // ---- History ----------------------------------------------------------------------------------
  // The memory the history may use, in bytes; 0 (the default) keeps none.
  void set_history(uint64_t bytes_i);
  bool recording() const { return dbg_.history() != 0; }
  // Puts the core at a clock of the session, as debugger::go_to does: back through the history
  // or forward by a run without points. True on failure, with the engine's message.
  bool go_to(uint64_t session_clock_i, std::string& error_o);
  // Back to the latest earlier hit of an enabled point, or to the last write of a byte (by a
  // thread or by a change from outside); true when there is none, with a message.
  bool reverse(dbg_hit& hit_o, std::string& error_o);
  bool last_write(uint32_t addr_i, dbg_hit& hit_o, std::string& error_o);
  // Back by one point, or by one thread (its previous instruction, the call of its frame), as
  // the debugger's reverse, back_step and back_finish do.
  bool reverse(uint32_t id_i, dbg_hit& hit_o, std::string& error_o);
  bool back_step(uint32_t thread_i, std::string& error_o);
  bool back_finish(uint32_t thread_i, std::string& error_o);

  // ---- UART output ----------------------------------------------------------------------------
  // With drain on (the default, as in `zarn run`), the transmit FIFO is emptied into the output
  // after every cycle of a run, so that none of what the program sends is lost; with it off the
  // FIFO keeps its words as the hardware would, until read.
  bool uart_drain = true;
  // Every byte sent since the last call, the FIFO's words included (their low bytes). While a
  // run replays the recorded future with drain on, the FIFO's words are left to the recorded
  // drains, which collect them.
  std::string take_uart();

  // ---- Memory ---------------------------------------------------------------------------------
  // Writes bytes from addr_i (wrapping at the top), recorded.
  void write_memory(uint32_t addr_i, const std::string& bytes_i);
  // With the history on: records what was written into memory from outside (through the
  // buffer) since the session last looked, as memory writes at the current clock.
  void sync_memory();

  // ---- Views ----------------------------------------------------------------------------------
  // The instruction thread t_i is about to execute in the memory view's notation, or "clear" or
  // "interrupt" for such a slot (as `zarn run --state` names it).
  const std::string& thread_text(uint32_t t_i);
  // The state tree of the core as it stands, with the clock since the last load or reset.
  void state(state_tree& tree_o);

  // ---- Profile and coverage -------------------------------------------------------------------
  // The counts of the time line from the last load to the present clock (either part may be
  // off): a load starts them afresh, a reset goes on counting, a trip through the history
  // counts again from the load (recount.h).
  profiling prof;
  void count_afresh();

  // ---- Call chains ------------------------------------------------------------------------------
  // Every thread's chain of calls at the present clock, followed by every run and trip through
  // the history from the session's start on; chains_whole() is false where going back found the
  // history no longer reaching back to the last load or reset, so that they are followed from
  // there only. A run of at least LAZY_CLOCKS clocks that nothing inside it can read them of
  // (no point or step, nothing from outside to come, no history) is followed when they are next
  // read, by running it again (chain_replay.h).
  const call_stacks& call_chains();
  static constexpr uint64_t LAZY_CLOCKS = uint64_t{1} << 16;
  uint64_t follow_later_from = LAZY_CLOCKS;  // the shortest run so followed (UINT64_MAX: none)
  bool chains_whole() const { return frames_since_ == known_since_; }

 private:
  std::unique_ptr<core> core_;
  debugger dbg_;
  uint64_t prof_since_ = 0;  // the session clock the counts start at
  // The chains are a view of the time line, brought up to date when read.
  mutable frame_follow frames_;
  mutable chain_replay lazy_;  // a long run's stretch that the chains are still to follow
  uint64_t frames_since_ = 0;  // the session clock the chains are followed from
  uint64_t known_since_ = 0;   // the session clock of the last load or reset: chains known there
  std::string uart_out_;
  std::multimap<uint64_t, stim_event> queue_;  // scheduled events by session clock, in order
  std::vector<uint8_t> seen_;                  // memory as the session last saw it (history on)
  slot_dis dis_;
  bool busy_ = false;
  // The step over or finish that the last run left undone (its clock limit or the poll ended
  // it), which a run asking for the same step of the same thread goes on with.
  dbg_run::step_t open_step_ = dbg_run::step_t::none;
  int32_t open_step_thd_ = 0;

  // What the poll of the run under way found.
  struct poll_state {
    core_session* s = nullptr;
    const run_req_t* req = nullptr;
    uint32_t count = 0;
    bool drain = false;   // words to drain, to be recorded between clocks
    bool signal = false;  // the run's own poll asked to stop
    bool memory = false;  // the run's own poll (a signal handler) wrote memory, to be recorded
    bool lazy = false;    // the chains follow this run afterwards (lazy_)
    bool watch = false;   // the request's observers or taps look at every boundary
    uint64_t clock = 0;   // the session clock of the boundary the engine asks at
  };
  static bool poll(void* ctx_i);
  static void replayed(core& core_io, const stim_event& event_i, void* session_i);

  class busy_guard;
  void drop_outside();
  void catch_up();
  void drain();
  void take_tx();
  void saw_memory();
  bool halt_test(const run_req_t& req_i) const;
  bool follows_later(const run_req_t& req_i) const;
  void settle_chains() const;
  template <class F>
  bool through_history(F&& go_i);
};
