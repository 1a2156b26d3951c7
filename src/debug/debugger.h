// The debugger engine, apart from any screen: breakpoints and watchpoints, runs that stop on
// them (and on a halt, a step over a call, the end of a subroutine, a key), and the history of a
// session, which goes back to any earlier clock exactly.
//
// The engine drives one core. Everything that changes the core goes through it: runs (`run`),
// assemblies (`cfg`), stimulus files (`stim_load`, `stim_drop`) and every change made between
// clocks (`apply`, with a `stim_event`). A forward run keeps a copy of the whole state every
// `period()` clocks (a snapshot) and the engine records every outside change with its clock;
// going back restores the nearest earlier snapshot and runs forward to the clock asked for,
// applying the recorded changes where they were made, so that the core is then equal member by
// member to the core as it was. Snapshots beyond the memory budget are dropped from the oldest
// on. After going back, runs replay the recorded future; a change made there replaces it.
//
// Clocks are counted from the start of the session (0 when the engine is made), across
// assemblies, as a 64-bit number; `stim_clock()` counts them from the last reset, as stimulus
// files do.
#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core.h"
#include "core_state.h"
#include "halt_watch.h"
#include "point_check.h"
#include "points.h"
#include "program_notes.h"
#include "race_table.h"
#include "state_delta.h"
#include "stim_player.h"

// What a run waits for besides its clock limit and the enabled points.
struct dbg_run {
  uint64_t clocks = UINT64_MAX;  // run at most this many clocks
  bool points = true;            // stop on the enabled breakpoints and watchpoints
  bool pass_points = false;      // without points: count their hits all the same, stopping at none
  int32_t bp_thd = -1;           // stop once pc_0[bp_thd] equals bp_addr (-1: none), tested
  uint32_t bp_addr = 0;          // every eight clocks from the run's start, as "bp" does
  bool until_halt = false;       // stop once every thread is halted (core::halted), tested so too
  enum class step_t : uint8_t { none, over, finish } step = step_t::none;
  int32_t step_thd = 0;  // the thread of a step over or finish
  // Asked every eight clocks; true stops the run (a key, a time limit).
  bool (*poll)(void* ctx) = nullptr;
  void* poll_ctx = nullptr;
  // With until_halt: a halt counts only once nothing from outside is left to come (no stimulus
  // event, waiting byte or deferred clear, no recorded change ahead); what is due at a cycle
  // boundary is still to come at its halt test.
  bool halt_waits = false;
  // Goes on with the step over or finish of the last run (which its clock limit or the poll
  // ended) instead of starting a new one.
  bool resume = false;
  // Called before this run applies a recorded change again (the recorded future after going
  // back), with the core as it stands before the change: whoever made the change sees it made.
  void (*replayed)(core& core_io, const stim_event& event_i, void* ctx) = nullptr;
  void* replayed_ctx = nullptr;
};

// Why a finish of thread thd_i cannot end, or nullptr when it can: "thread halted" (its slot is
// at a hlt with no clear or interrupt coming for it) or "not in a subroutine" (no entry on any of
// its stacks, so no return address a return could take).
const char* finish_refusal(const core& core_i, uint32_t thd_i);

// Why a run ended.
enum class dbg_end : uint8_t { clocks, hit, bp, halt, step, poll };

struct dbg_stop {
  dbg_end end = dbg_end::clocks;
  uint64_t clocks = 0;        // clocks run
  std::vector<dbg_hit> hits;  // for a hit: every point that hit in the last clock, first first
  int32_t thread = -1;        // the thread the stop is about (hit, step), else -1
};

// A whole machine put into the core from outside (a save state loaded): its state, its program's
// notes, where its clocks stood, its stimulus still to come and what outside changes left waiting.
struct dbg_machine {
  core_state state;
  program_notes program;
  uint64_t stim_clock = 0;     // clocks since its last reset: the stimulus goes on from there
  uint64_t session_clock = 0;  // the clock of its session, which a new engine takes over
  std::optional<stim_player> player;
  stim_pending pending;
};

class debugger {
 public:
  debugger();
  ~debugger();
  debugger(const debugger&) = delete;
  debugger& operator=(const debugger&) = delete;

  // ---- Breakpoints and watchpoints ------------------------------------------------------------
  // Adds a point (its id is set here) and returns its id.
  uint32_t add(dbg_point point_i);
  bool remove(uint32_t id_i);  // false when there is no such point
  void remove_all();
  bool enable(uint32_t id_i, bool on_i);  // false when there is no such point
  void enable_all(bool on_i);
  const std::vector<dbg_point>& points() const { return points_; }
  const dbg_point* point(uint32_t id_i) const;
  bool any_enabled() const;

  // ---- The session's log: the hits of log points in forward runs ---------------------------
  // The last LOG_KEEP lines; older ones are dropped (counted by log_dropped).
  const std::deque<dbg_log_line>& log() const { return hit_log_; }
  uint64_t log_dropped() const { return log_dropped_; }
  void clear_log();
  static constexpr size_t LOG_KEEP = 100000;
  // Called with every line as it is logged (a file that takes the whole log), or null.
  void (*log_sink)(const dbg_log_line& line_i, void* ctx) = nullptr;
  void* log_sink_ctx = nullptr;
  // Asked in forward runs for every hit that counts (past its point's skip), a log point's after
  // its line is logged: true stops the run there, false lets it go on; stops_i is what the
  // point would do (a log point goes on). Null: each point does what it would.
  bool (*hit_hook)(const core& core_i, const dbg_hit& hit_i, bool stops_i, void* ctx) = nullptr;
  void* hit_hook_ctx = nullptr;

  // ---- What forward runs counted: each point's hit clocks and the races found. A trip back
  // and forth again to the same clock through runs without points (a recount of other counts)
  // keeps them by taking them before and putting them back after.
  struct counts_t {
    std::vector<std::pair<uint32_t, std::vector<uint64_t>>> hit_clocks;  // by point id
    race_table races;
  };
  counts_t counts() const;
  void set_counts(const counts_t& counts_i);

  // ---- The races found: every counted hit of a race point in forward runs, by the three
  // instructions of its accesses (going back drops those of later clocks).
  const race_table& races() const { return races_; }
  void clear_races() { races_.clear(); }

  // ---- Runs ------------------------------------------------------------------------------------
  dbg_stop run(core& core_io, const dbg_run& run_i);
  // With points enabled, a run tests each cycle ahead and runs those that cannot hit as batches
  // of the core (on by default); off, it tests every clock.
  // The two give the same stops; the switch is for comparing them.
  void set_cycle_test(bool on_i) { cycle_test_ = on_i; }

  // ---- Changes from outside, recorded at the current clock ----------------------------------
  void apply(core& core_io, const stim_event& event_i);
  // Drops the recorded future ahead of the current clock, as a change made now does: for a
  // change to come later that is decided now (an event scheduled for a later clock).
  void drop_future(const core& core_i);
  // core::cfg, recorded: the core reset with the program assembled (the stimulus is dropped,
  // which belongs to the run it was loaded into, and so is what outside changes left waiting).
  // Returns core::cfg's result.
  bool cfg(core& core_io, const std::string& file_i, bool quiet_i);
  // The same with the caller's own configuration of the core (an assembly whose report it
  // keeps, an image assembled elsewhere), which must do what core::cfg does; returns its result.
  bool cfg(core& core_io, const std::function<bool(core&)>& configure_i);
  // After each cfg (and load), every point set by a name is taken again from the new symbols;
  // one whose name is gone is disabled (and enabled again by a later cfg that has the name).
  // One line per point disabled so by the last cfg, for the front end to show.
  const std::vector<std::string>& cfg_notes() const { return cfg_notes_; }
  // core::rst, recorded: the threads start again with memory, stack entries and FIFO contents
  // kept; the stimulus clock starts at 0 and the stimulus is dropped, as after cfg.
  void rst(core& core_io);
  // A stimulus file applied from the current clock on; dropped again.
  void stim_load(core& core_io, stim_script script_i);
  void stim_drop(core& core_io);
  const stim_player* stim() const { return player_ ? &*player_ : nullptr; }
  // A machine loaded into the core, recorded: the stimulus clock goes on from the machine's. An
  // engine that has not run yet (clock 0) goes on from the machine's session clock too, so that
  // a copy of a session counts as the session did.
  void load(core& core_io, std::shared_ptr<const dbg_machine> machine_i);
  // The points written with a label found again in the program now in memory (after a cfg or a
  // load); those whose label it lacks are switched off. The numbers of the points switched off.
  std::vector<uint32_t> rebind_points(const symbol_table& syms_i);

  // ---- Where the session stands ---------------------------------------------------------------
  uint64_t clock() const { return clock_; }
  uint64_t stim_clock() const { return clock_ - reset_clock_; }
  // Changes are recorded ahead of the current clock: a run replays them, a change replaces them.
  bool replaying() const { return log_next_ < log_end(); }
  // Nothing from outside is left to come: no stimulus event, no deferred clear of an outside
  // change (bytes waiting for room in the receive FIFO cannot wake a halted core), no recorded
  // change ahead but words taken as output (a fifo_pop with value 1: what a test bench reads cannot
  // wake a thread).
  bool outside_done() const;
  // outside_done(), and nothing from outside was done at the current clock: a halt test at this
  // clock counts (what was due here was still to come at it).
  bool halt_counts() const { return outside_done() && outside_clock_ != clock_; }
  // What outside changes left for later clocks (UART bytes that found the receive FIFO full, a
  // deferred clear).
  const stim_pending& pending() const { return pending_; }

  // ---- History ---------------------------------------------------------------------------------
  // The memory the history may use, in bytes; 0 keeps none (and drops what was kept).
  void set_history(core& core_i, uint64_t bytes_i);
  uint64_t history() const { return budget_; }
  uint64_t history_used() const;
  static constexpr uint64_t DEFAULT_HISTORY = uint64_t{256} << 20;
  // Clocks between two snapshots (at clocks that are multiples of it), at least 1; 32768 by
  // default, so that the default budget holds more than 10^8 clocks. A shorter period makes
  // going back quicker and the history shorter.
  void set_period(uint64_t clocks_i);
  uint64_t period() const { return period_; }
  static constexpr uint64_t DEFAULT_PERIOD = 32768;
  // The earliest clock the history reaches back to; false when it keeps none.
  bool oldest(uint64_t& clock_o) const;
  // Puts the core at clock_i, as it was after the changes made at that clock: back through the
  // history, or forward by a run (which replays the recorded future and then goes on). True on
  // failure, with a message that says how far back the history reaches.
  bool go_to(core& core_io, uint64_t clock_i, std::string& error_o);
  // Back to the latest earlier clock at which an enabled point hit (hits counted backwards, so
  // ignore counts do not apply): that hit, or true with a message when none is in the history.
  bool reverse(core& core_io, dbg_hit& hit_o, std::string& error_o);
  // The same for point id_i alone, enabled or not (hits counted backwards too); true with a
  // message when there is no such point or it hit nowhere in the history before now.
  bool reverse(core& core_io, uint32_t id_i, dbg_hit& hit_o, std::string& error_o);
  // Back to the latest earlier clock at which thread thd_i was about to execute an instruction
  // (its ordinary slot entering stage 0: where a step of it stops), or true with a message.
  bool back_step(core& core_io, uint32_t thd_i, std::string& error_o);
  // Back to where the frame that thread thd_i is in now was entered: the clock at which the
  // thread was about to execute the call that opened it (for an interrupt's frame, the clock of
  // the thread's slot before the interrupt's), as the call chains see it. True with
  // a message when the thread is halted or in no subroutine ("thread halted", "not in a
  // subroutine": no frame, or nothing on its stacks, as a finish answers) or the call lies before
  // the history's reach.
  bool back_finish(core& core_io, uint32_t thd_i, std::string& error_o);
  // Back to the latest earlier clock at which a byte at addr_i was written, by a thread or by a
  // command: the write (its thread -1 for a command), or true with a message.
  bool last_write(core& core_io, uint32_t addr_i, dbg_hit& hit_o, std::string& error_o);

 private:
  // One recorded change: a change of the core, or a stimulus loaded or dropped.
  struct entry_t {
    uint64_t clock = 0;
    enum class what_t : uint8_t { core, stim_load, stim_drop, machine } what = what_t::core;
    stim_event event;
    std::shared_ptr<const stim_player> player;   // stim_load: the player as it was loaded
    std::shared_ptr<const dbg_machine> machine;  // machine: what was loaded
    uint32_t program = 0;                        // machine: its notes among programs_
  };
  // The assembler's notes about memory for one assembled program, restored with its snapshots.
  using program_t = program_notes;
  struct snapshot_t {
    uint64_t clock = 0;
    uint64_t log_index = 0;  // the first entry of the log not yet applied to the state
    uint64_t reset_clock = 0;
    uint32_t program = 0;
    state_delta state;   // the state, or what changed since the snapshot before
    uint32_t chain = 0;  // snapshots since the last whole copy
    uint32_t time_2 = 0;
    std::optional<stim_player> player;
    std::optional<stim_pending> pending;               // only when something waits
    std::shared_ptr<const race_finder::tables> races;  // while a race point follows
  };

  std::vector<dbg_point> points_;
  std::vector<std::string> cfg_notes_;
  uint32_t next_id_ = 1;
  std::deque<dbg_log_line> hit_log_;
  race_table races_;
  uint64_t log_dropped_ = 0;
  bool armed_dirty_ = true;
  bool cycle_test_ = true;
  point_check check_;
  halt_watch halt_;
  bool points_live_ = false;  // the run under way stops on (or counts) the points
  bool follow_live_ = false;  // it only feeds the race finder

  uint64_t clock_ = 0;
  uint64_t reset_clock_ = 0;
  std::optional<stim_player> player_;
  stim_pending pending_;          // what outside changes leave for later (commands leave nothing)
  const dbg_run* run_ = nullptr;  // the forward run under way
  uint64_t outside_clock_ = UINT64_MAX;  // the last clock at which outside work was done
  mutable uint64_t scan_from_ = 0;       // entries ahead before it only take output

  uint64_t budget_ = DEFAULT_HISTORY;
  uint64_t period_ = DEFAULT_PERIOD;
  std::deque<snapshot_t> snaps_;  // the oldest always with a whole copy
  // The newest snapshot's state whole (while newest_valid_), which the next one is compared
  // with, and room to put a state together in.
  std::unique_ptr<core_state> newest_ = blank_state();
  std::unique_ptr<core_state> scratch_ = blank_state();
  bool newest_valid_ = false;
  void compose(size_t i_i, core_state& state_o) const;
  std::deque<entry_t> log_;
  uint64_t log_base_ = 0;    // the index of log_.front() since the session began
  uint64_t log_next_ = 0;    // the index of the next entry to apply (the end: none recorded ahead)
  uint64_t log_bytes_ = 0;   // what the entries hold
  uint64_t snap_bytes_ = 0;  // what the snapshots hold
  std::vector<std::shared_ptr<const program_t>> programs_;
  uint32_t program_ = 0;

  uint64_t next_stop_ = 0;  // the next clock with work between clocks (snapshot, entry, stimulus)

  bool scanning_ = false;  // a run through the history: no snapshots to take

  bool recording() const { return budget_ != 0; }
  uint64_t log_end() const { return log_base_ + log_.size(); }
  void arm();
  void find_next_stop();
  void between_clocks(core& c);
  void work_at_clock(core& c);
  void prepare_change(const core& c);
  void push_entry(entry_t e);
  static bool takes_output(const entry_t& e);
  static uint64_t entry_bytes(const entry_t& e);
  void put_machine(core& c, const entry_t& e);
  void take_snapshot(const core& c);
  static uint64_t snapshot_bytes(const snapshot_t& s);
  void drop_snapshot(bool newest_i);
  void trim();
  void apply_entry(core& c, const entry_t& e);
  void use_program(core& c, uint32_t program_i);
  void restore(core& c, const snapshot_t& s);
  size_t snapshot_before(uint64_t clock_i) const;
  bool back_message(std::string& error_o) const;
  // A run from a restored snapshot to clock_i; with hits_o it collects every hit of the points
  // armed in check_ instead of stopping at one.
  void scan_to(core& c, uint64_t clock_i, std::vector<dbg_hit>* hits_o);
  // Back through the history, from the latest snapshot on, for the latest hit of points_i
  // earlier than the current clock; with writes_i also the commands' writes of addr_i.
  bool search_back(core& c, const std::vector<dbg_point>& points_i, bool writes_i, uint32_t addr_i,
                   dbg_hit& hit_o, std::string& error_o);
  // The run of a replay from a restored snapshot (its time_2 start_time_i) to clock_i, with
  // look_io(c, clock, entered) at the clock it starts at and after every clock (after the work
  // due at that clock) up to clock_i; entered is false where that work put new slots into the
  // ring (a reset, a machine loaded), or at the session's first clock.
  template <class F>
  void replay_each(core& c, uint32_t start_time_i, uint64_t clock_i, F& look_io);
  // The run of a replay from the current clock to clock_i in batches of whole cycles, with
  // look_io(c, clock) at the clock it starts at, at every cycle boundary and at every clock with
  // work between clocks (before that work, which a reset or load may follow: jumped_io(c) then).
  template <class F, class J>
  void replay_cycles(core& c, uint64_t clock_i, F& look_io, J& jumped_io);
  // Puts the core back where it was at clock from_i (after a search found nothing) and fails with
  // message_i, followed by " back to clock " and the history's reach.
  bool none_back(core& c, uint64_t from_i, const std::string& message_i, std::string& error_o);

  struct step_state;
  std::unique_ptr<step_state> step_;
  void clear_step();
  void drop_outside();
  bool halt_now(const dbg_run& r, const core& c) const;
  bool halt_live(const dbg_run& r, const core& c) const;
  template <bool CHECK>
  bool clocks(core& c, uint64_t n, dbg_stop& stop, std::vector<dbg_hit>* scan);
  bool count_hits(const core& c, dbg_stop& stop);
  void log_hit(const core& c, dbg_point& p, const dbg_hit& h);
  bool batch(core& c, const dbg_run& r, uint64_t clocks_i, bool points_i, dbg_stop& stop);
};
