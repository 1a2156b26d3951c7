// A snapshot's copy of the core's state (core_state, made from the member list) kept as what
// changed since the snapshot before it: the 64-byte blocks of the copy that differ from that
// one's, or now and then the whole copy. Going back puts a whole copy together from the last
// whole one before it and the changes after that one, byte for byte the copy that was taken.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "core_state.h"

// The copies are compared and put together as bytes; a fresh copy has every byte zero (padding
// included), so that two copies of the same state are the same bytes.
std::unique_ptr<core_state> blank_state();
void copy_state(core_state& to_o, const core_state& from_i);

struct state_delta {
  static constexpr size_t BLOCK = 64;
  static constexpr size_t BLOCKS = (sizeof(core_state) + BLOCK - 1) / BLOCK;

  std::unique_ptr<core_state> whole;  // the whole copy, or null: only the blocks below
  std::vector<uint16_t> blocks;       // the blocks that changed, in order
  std::vector<uint8_t> data;          // their bytes, BLOCK each (the last block may be short)

  // The change from before_i to now_i.
  void diff(const core_state& before_i, const core_state& now_i);
  // A whole copy of now_i.
  void keep(const core_state& now_i);
  // The state before the change into the state after it.
  void apply(core_state& io) const;
  uint64_t bytes() const;
};
