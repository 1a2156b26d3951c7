// Where the ring keeps the slot of each stage. core::clk keeps stage s in entry s of every
// stage-indexed member and moves every entry one on at commit (ring_shift). A batch run leaves each
// slot in its entry for a whole cycle of eight clocks and counts the stages past it instead
// (ring_phase<K>, K clocks into the cycle): nothing moves, the stage offsets are constants of each
// clock's body, and after the eighth clock every slot is back where ring_shift would have put it.
#pragma once

#include <cstdint>

struct ring_shift {
  static constexpr bool SHIFT = true;
  static constexpr bool CALM = false;
  // The entry that holds stage s while the clock computes.
  static constexpr int at(int s) { return s; }
  // The entry that receives stage s's next value (the slot of stage s + 1 after the commit).
  static constexpr int next(int s) { return (s + 1) & 7; }
  // A stage-indexed flag set with this clock's new bits, as the commit leaves it.
  static constexpr uint8_t step(uint8_t m) { return static_cast<uint8_t>((m << 1) | (m >> 7)); }
};

// CALM: a clock that starts with no clear or interrupt anywhere in the ring, none pending,
// sampled or requested (the caller makes sure), so that every slot is an ordinary one.
template <int K, bool CALM_F = false>
struct ring_phase {
  static_assert(K >= 0 && K < 8);
  static constexpr bool SHIFT = false;
  static constexpr bool CALM = CALM_F;
  static constexpr int at(int s) { return (s - K) & 7; }
  static constexpr int next(int s) { return at(s); }
  static constexpr uint8_t step(uint8_t m) { return m; }
};

// The clear and interrupt flags of the slot in entry e (none in a calm clock).
template <class M, class C>
constexpr bool clt_of(const C& c, int e) {
  return !M::CALM && c.clt[static_cast<size_t>(e)];
}
template <class M, class C>
constexpr bool irq_of(const C& c, int e) {
  return !M::CALM && c.irq[static_cast<size_t>(e)];
}
