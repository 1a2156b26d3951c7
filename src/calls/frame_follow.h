// The threads' call chains as the debugger shows them: a `call_stacks` kept up to date by every
// run of a front end, from the first time someone asks for them on, so that a run that nobody
// asks about costs nothing. Going back is followed by counting the time line again from where
// following started (recount.h), so nothing of the chains is kept in the history's snapshots.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "call_stack.h"
#include "core.h"

// The chains and the feed that keeps them.
struct frame_chains {
  call_stacks calls;
  slot_feed feed;

  void start(const core& core_i) { feed.start(core_i); }
  // Every slot since the last look; a look that came too late (the clock jumped) leaves the
  // chains unknown, so they start again empty.
  void observe(const core& core_i);
};

// What a front end keeps: off (null) until asked for. The same shape as the profile's, so that
// recount() counts either.
struct frame_follow {
  std::unique_ptr<frame_chains> chains;
  // The chains where following starts: those a loaded save state held, else none.
  call_stacks base;

  bool on() const { return chains != nullptr; }
  void start(const core& core_i) {
    if (chains != nullptr) chains->start(core_i);
  }
  // The base chains, counted on from the core's present clock, if following is on.
  void afresh(const core& core_i) {
    if (chains == nullptr) return;
    chains = std::make_unique<frame_chains>();
    chains->calls = base;
    chains->start(core_i);
  }
  // Afresh where what came before is unknown: from no chains.
  void lost(const core& core_i) {
    base = call_stacks{};
    afresh(core_i);
  }
  void observe(const core& core_i) {
    if (chains != nullptr) chains->observe(core_i);
  }
};

// One frame as the front ends show it: where the frame stands now (the innermost one at the
// thread's program counter, each outer one at its call into the frame above it) and how it
// was entered.
struct frame_view {
  const char* kind = "";  // "call", "irq" (entered by an interrupt) or "top" (no call opened it)
  uint32_t at = 0;        // where it stands now
  std::string at_label;   // "@label+offset", "" without a label at or below
  std::string file;       // the source of `at`, "" where none is known
  uint32_t line = 0;
  uint32_t entry = 0;  // the address it entered: the call target or the interrupt vector
  std::string entry_label;
  uint32_t site = 0;  // the call, or the interrupted instruction
  uint32_t ret = 0;   // the return address
};

// A thread's frames innermost first; the last one is the thread's top level, which no call
// opened (its entry, site and return address are 0).
std::vector<frame_view> thread_frames(const core& core_i, const thread_calls& tc_i, uint32_t t_i);
// "@label+offset FILE:LINE" of an address (either part left out where unknown).
std::string frame_place(const frame_view& f_i);
