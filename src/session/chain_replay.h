// The call chains of long runs, followed afterwards. Following the chains looks at every slot of
// every thread, which costs a long run a fifth of its speed; a run that nothing inside it can
// read the chains of (no point, no step, no event from outside, no history) keeps instead the
// core as it stood at its start and the clocks at which the UART output was taken from it. When
// the chains are next read, those clocks run again from that core, in a core of its own, with the
// chains followed: a run from an equal core, with the same output taken at the same clocks,
// executes the same slots. Runs one after another with nothing changed between them make one
// stretch.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "core.h"
#include "core_state.h"
#include "frame_follow.h"

class chain_replay {
 public:
  // A stretch that the chains have not followed is under way.
  bool open() const { return open_; }
  // A stretch waits to be run again.
  bool waiting() const { return start_ != nullptr && !open_; }
  // A stretch starts at the core as it stands, or the waiting one goes on when the core is as it
  // left it; else the waiting one is followed first.
  void begin(const core& core_io, frame_follow& frames_io);
  // The UART transmit FIFO is about to be emptied (inside the stretch under way, or right after
  // the waiting one); after it, `emptied`.
  void taken(const core& core_i);
  void emptied(const core& core_i);
  // Keeps the stretch's clock count exact: at least once every 2^32 clocks of a stretch.
  void tick(const core& core_i);
  // The stretch under way ends at the core as it stands.
  void end(const core& core_i);
  // The waiting stretch run again with the chains followed.
  void follow(frame_follow& frames_io);
  // The stretch is of no use any more (the chains start afresh).
  void drop();

 private:
  std::unique_ptr<core_state> start_;  // the core at the start of the stretch
  std::unique_ptr<core_state> end_;    // and at its end, while it waits
  uint64_t clocks_ = 0;                // clocks since the start
  uint32_t time_ = 0;                  // time_2 when clocks_ was last brought up to date
  std::vector<uint64_t> takes_;        // the clocks (since the start) at which output was taken
  bool open_ = false;
  std::unique_ptr<core> scratch_;  // where the stretch runs again, made when first needed

  static void run_for(core& core_io, uint64_t clocks_i, frame_follow& frames_io);
};
