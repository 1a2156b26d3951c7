// The batch entry core::run: whole cycles of eight clocks in which every slot stays in its entry
// of the stage-indexed members (ring_phase), so that no array moves and every stage offset is a
// constant; after the eighth clock each slot is back where clk() would have put it.
#include <cstring>

#include "calm_clock.h"
#include "core.h"

using namespace core_decode;
using namespace calm_clock_stages;

namespace {

// What a cycle keeps besides the members: the next-value registers of its first seven clocks
// (the last clock's are the core's state objects), the decode row of every entry's instruction
// word, and whether the clock at hand is calm.
struct cycle_regs {
  ctrl_ring_state cn;
  data_ring_state dn;
  rbus_regs_state rn;
  entries_t x;
  bool calm;
};

// One clock of the general rings, K clocks into the cycle.
template <int K>
inline void ring_clock(core& c, ctrl_ring_state& cn, data_ring_state& dn, rbus_regs_state& rn,
                       entries_t& x) {
  using M = ring_phase<K>;
  ctrl_ring_stages::ctrl_compute<M>(c, cn);
  data_ring_stages::data_compute<M>(c, dn);
  rbus_regs_stages::rbus_compute<M>(c, rn);
  ctrl_ring_stages::ctrl_commit<M>(c, cn);
  data_ring_stages::data_commit<M>(c, dn);
  rbus_regs_stages::rbus_commit<M>(c, rn);
  x.set_dec(c, M::at(5));  // the word fetched
}

// Whether the clocks from here on are calm; their threads then stay in their entries (the rings
// keep the ring's order).
inline void calm_from_here(core& c, cycle_regs& x) {
  x.calm = calm(c) && ids_in_order(c);
  if (x.calm)
    for (int e = 0; e < 8; ++e) x.x.set_thd(c, e);
}

template <int K>
inline void cycle_clock(core& c, cycle_regs& x) {
  constexpr bool LAST = K == 7;
  ctrl_ring_state& cn = LAST ? c.ctrl_st : x.cn;
  data_ring_state& dn = LAST ? c.data_st : x.dn;
  rbus_regs_state& rn = LAST ? c.rbus_st : x.rn;
  if constexpr (LAST) rn.rbus_rd_data_async_2 = x.rn.rbus_rd_data_async_2;  // kept between reads
  if (x.calm) {
    if (!calm_clock<K, LAST>(c, cn, dn, rn, x.x)) return;  // a quiet bus changes no flag
  } else {
    ring_clock<K>(c, cn, dn, rn, x.x);
  }
  calm_from_here(c, x);
}

template <int... K>
inline void cycle_clocks(core& c, std::integer_sequence<int, K...>) {
  cycle_regs x;
  x.rn.rbus_rd_data_async_2 = c.rbus_st.rbus_rd_data_async_2;
  for (int e = 0; e < 8; ++e) x.x.set_dec(c, e);
  calm_from_here(c, x);
  (cycle_clock<K>(c, x), ...);
}

// Eight clocks in place. Entries without work stay as they are, where the step of clk() masks
// every program counter to its 14 bits; so this needs them within range (as after any clock).
[[gnu::flatten]] void fast_cycle(core& c) { cycle_clocks(c, std::make_integer_sequence<int, 8>{}); }

bool pcs_in_range(const core& c) {
  uint32_t any = 0;
  for (uint32_t p : c.pc) any |= p;
  return any <= PC_MSK;
}

}  // namespace

run_done_t core::run(const run_stop_t& stop_i) {
  run_done_t r;
  while (stop_i.clocks - r.clocks >= 8) {
    if (pcs_in_range(*this)) {
      fast_cycle(*this);
    } else {
      for (int k = 0; k < 8; ++k) clk();
    }
    r.clocks += 8;
    if (stop_i.bp_thd >= 0 && pc_0[stop_i.bp_thd & THD_MSK] == stop_i.bp_addr) {
      r.end = run_end_t::bp;
      return r;
    }
    if (stop_i.hook != nullptr && stop_i.hook(*this, stop_i.hook_ctx)) {
      r.end = run_end_t::hook;
      return r;
    }
    if (stop_i.until_halt && halted()) {
      r.end = run_end_t::halt;
      return r;
    }
  }
  for (; r.clocks < stop_i.clocks; ++r.clocks) clk();
  return r;
}
