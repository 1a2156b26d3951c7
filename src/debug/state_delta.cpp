// The snapshots' changes, block by block over the bytes of a state copy.
#include "state_delta.h"

#include <algorithm>
#include <cstring>
#include <type_traits>

// Stores a state either whole or as changed blocks packed end to end, and writes either form back
// onto a state. diff and keep each drop the other form, so whole alone tells apply and bytes which
// one holds. Blocks only fit the state they were compared against.
static_assert(std::is_trivially_copyable_v<core_state>);

namespace {

uint8_t* bytes_of(core_state& s) { return reinterpret_cast<uint8_t*>(&s); }
const uint8_t* bytes_of(const core_state& s) { return reinterpret_cast<const uint8_t*>(&s); }

// For a 150-byte state, block 2 has 150 - 128 = 22 bytes.
size_t block_len(size_t k) {
  return std::min(state_delta::BLOCK, sizeof(core_state) - k * state_delta::BLOCK);
}

}  // namespace

std::unique_ptr<core_state> blank_state() {
  auto s = std::make_unique<core_state>();
  std::memset(bytes_of(*s), 0, sizeof(core_state));
  return s;
}

void copy_state(core_state& to_o, const core_state& from_i) {
  std::memcpy(bytes_of(to_o), bytes_of(from_i), sizeof(core_state));
}

void state_delta::diff(const core_state& before_i, const core_state& now_i) {
  whole.reset();
  blocks.clear();
  data.clear();
  const uint8_t* b = bytes_of(before_i);
  const uint8_t* n = bytes_of(now_i);
  for (size_t k = 0; k < BLOCKS; ++k) {
    const size_t at = k * BLOCK;
    const size_t len = block_len(k);
    if (std::memcmp(b + at, n + at, len) == 0) continue;
    blocks.push_back(static_cast<uint16_t>(k));
    data.insert(data.end(), n + at, n + at + len);
  }
}

void state_delta::keep(const core_state& now_i) {
  blocks.clear();
  // clear alone would hold on to the capacity, which bytes leaves out once whole is set.
  blocks.shrink_to_fit();
  data.clear();
  data.shrink_to_fit();
  whole = blank_state();
  copy_state(*whole, now_i);
}

void state_delta::apply(core_state& io) const {
  if (whole) {
    copy_state(io, *whole);
    return;
  }
  uint8_t* out = bytes_of(io);
  // Offsets aren't stored: blocks 1 and 4 read data at 0 and 64, so both loops must take lengths
  // from block_len.
  size_t from = 0;
  for (uint16_t k : blocks) {
    const size_t len = block_len(k);
    std::memcpy(out + size_t{k} * BLOCK, data.data() + from, len);
    from += len;
  }
}

uint64_t state_delta::bytes() const {
  return whole ? sizeof(core_state) : blocks.capacity() * sizeof(uint16_t) + data.capacity();
}
