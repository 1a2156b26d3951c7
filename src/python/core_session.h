// A core as a script drives it: the core itself and what its runs keep beside it, the clock count
// since reset, the changes scheduled from outside (events at given clocks, a stimulus file) with
// what they leave for later clocks, and the UART output collected between reads. Runs go through
// the core's own clock and the stimulus functions of the library; nothing here models hardware.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>

#include "cli.h"
#include "core.h"
#include "stim_player.h"

class core_session {
 public:
  // A core with empty memory, reset and configured as by an assembly of nothing.
  core_session();

  core& c() { return *core_; }
  const core& c() const { return *core_; }
  uint64_t clock() const { return clock_; }

  // ---- Programs -------------------------------------------------------------------------------
  // core::cfg of a source file, its report captured; true when the assembly failed.
  bool load(const std::string& file_i, std::string& report_o);
  // The same for an image assembled elsewhere: the core is configured as by cfg, and the memory
  // with its metadata and symbols is then the assembly's (unless it failed, as cfg would leave it).
  void install(const main_mem& mem_i, bool ok_i);
  // core::rst: the threads start again, memory stays; the clock count starts at 0, scheduled
  // events, the stimulus and collected UART output are dropped.
  void reset();

  // ---- Changes from outside --------------------------------------------------------------------
  // Applies an event now (its clock is taken as the current one).
  void apply(stim_event event_i);
  // Applies the event before its clock runs; one at the current clock applies now. False when
  // its clock has passed.
  bool schedule(const stim_event& event_i);
  // A stimulus file's events from the current clock on, replacing any earlier one; none drops it.
  void play(std::optional<stim_script> script_i);
  const stim_player* player() const { return player_ ? &*player_ : nullptr; }
  // No scheduled event, stimulus event or waiting byte is left.
  bool outside_done() const;
  size_t scheduled() const { return queue_.size(); }

  // ---- Running ----------------------------------------------------------------------------------
  struct run_t {
    uint64_t clocks = 0;   // clocks run
    bool halted = false;   // the run ended because every thread halted
    bool stopped = false;  // the poll asked to stop
  };
  // Runs up to clocks_i clocks, applying what is due at every clock on the way. With until_halt_i
  // the run ends at the first cycle boundary (counted from its start) at which every thread is
  // halted and nothing from outside is left to come. poll_i is asked about every million clocks
  // and stops the run when it returns true.
  run_t run(uint64_t clocks_i, bool until_halt_i, bool (*poll_i)(void*) = nullptr,
            void* poll_ctx_i = nullptr);

  // ---- UART output ----------------------------------------------------------------------------
  // With drain on (the default, as in `zarn run`), the transmit FIFO is emptied into the output
  // after every cycle of a run, so that none of what the program sends is lost; with it off the
  // FIFO keeps its words as the hardware would, until read.
  bool uart_drain = true;
  // Every byte sent since the last call, the FIFO's words included (their low bytes).
  std::string take_uart();

  // ---- Views ----------------------------------------------------------------------------------
  // The instruction thread t_i is about to execute in the memory view's notation, or "clear" or
  // "interrupt" for such a slot (as `zarn run --state` names it).
  const std::string& thread_text(uint32_t t_i);

 private:
  std::unique_ptr<core> core_;
  uint64_t clock_ = 0;
  std::string uart_out_;
  stim_pending pending_;                       // what the scheduled events leave for later
  std::multimap<uint64_t, stim_event> queue_;  // scheduled events by clock, in order given
  std::optional<stim_player> player_;
  slot_dis dis_;

  void drop_outside();
  void drain();
  static bool after_cycle(core& core_io, void* session_i);
  uint64_t next_stop(uint64_t clock_i) const;
  void catch_up();
  run_t stretch(uint64_t clocks_i, uint64_t phase_i, bool until_halt_i);
};
