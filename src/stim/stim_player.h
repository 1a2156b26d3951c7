// Plays a stimulus into a core: the events of a script's lines (and of an optional stream of
// audio samples) in clock order, each applied before the clock it names runs, as soon as the
// core has reached that clock (so what shows between clocks already includes them). A run asks
// for the next clock at which the player has work, runs the core up to there in one go, and
// lets the player apply what is due.
#pragma once

#include <algorithm>
#include <cstdint>
#include <functional>
#include <memory>
#include <queue>
#include <vector>

#include "stim_script.h"

class stim_player {
 public:
  // The events of script_i from clock from_i on; earlier ones are left out and counted.
  stim_player(stim_script script_i, uint64_t from_i);

  // Samples for the two S/PDIF input registers: frame k is set before clock first_i + k *
  // period_i (period_i at least 1), ahead of the script's events of that clock. next_i gives
  // the next frame (left, right) and returns false when there is none.
  using frame_fn = std::function<bool(uint32_t& left_o, uint32_t& right_o)>;
  void add_samples(uint64_t first_i, uint64_t period_i, frame_fn next_i);

  // The first clock at or after clock_i at which `apply` has work; UINT64_MAX when none.
  uint64_t next_stop(uint64_t clock_i) const {
    const uint64_t next = pending_.empty() ? next_ : std::min(next_, pending_.next_clock(clock_i));
    return next > clock_i ? next : clock_i;
  }
  // Applies everything due before clock clock_i runs.
  void apply(core& core_io, uint64_t clock_i);
  // `apply` when anything is due at clock_i itself (a core that has just reached clock_i).
  void catch_up(core& core_io, uint64_t clock_i);

  const std::string& file() const { return file_; }
  uint64_t applied() const { return applied_; }  // events applied so far
  uint64_t skipped() const { return skipped_; }  // events left out as earlier than from_i
  // Events still to come (STIM_FOREVER for a series without an end); samples not counted.
  uint64_t remaining() const;
  // The clock of the next script event; UINT64_MAX when none.
  uint64_t next_event() const;
  const stim_pending& pending() const { return pending_; }
  // What is still to come as a script: each line that has events left, from its next event on
  // (that event as `first`, the rest of its series in `times`), in file order. A player made
  // from it, given these pending changes, applies the same events at the same clocks.
  stim_script rest() const;
  void set_pending(const stim_pending& pending_i) { pending_ = pending_i; }
  // Samples still come from an audio stream (which a script cannot hold).
  bool has_samples() const { return sample_clock_ != UINT64_MAX; }

 private:
  // The k-th event of line `line` (an index into lines_); a series is put back with k + 1.
  struct due_t {
    uint64_t clock;
    size_t line;
    uint64_t k;
    bool operator>(const due_t& o) const {
      return clock != o.clock ? clock > o.clock : line > o.line;
    }
  };
  std::string file_;
  // The lines in file order and the first due event of each line by clock and file order,
  // which never change once made: copies of a player (a debugger's snapshots) share them.
  std::shared_ptr<const std::vector<stim_line>> lines_;
  std::shared_ptr<const std::vector<due_t>> first_;
  size_t cursor_ = 0;  // into first_
  std::priority_queue<due_t, std::vector<due_t>, std::greater<due_t>> series_;
  stim_pending pending_;
  uint64_t applied_ = 0;
  uint64_t skipped_ = 0;
  uint64_t finite_left_ = 0;    // events still to come from series with an end
  size_t forever_ = 0;          // series without an end still running
  uint64_t next_ = UINT64_MAX;  // the earlier of the next event and the next sample
  uint64_t sample_clock_ = UINT64_MAX;
  uint64_t sample_period_ = 0;
  frame_fn next_frame_;

  const due_t* next_due() const;
  void take_due(core& c, uint64_t clock);
  void apply_samples(core& c, uint64_t clock);
};

// Runs clocks_i clocks of the core from clock clock_i, applying the player's events at their
// clocks (also those due at the clock reached) and running the stretches between them as whole
// cycles where it can. Returns the clock reached.
uint64_t stim_run(core& core_io, stim_player& player_io, uint64_t clock_i, uint64_t clocks_i);
