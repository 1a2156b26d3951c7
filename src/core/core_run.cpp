// The batch entry core::run: whole cycles of eight clocks in which every slot stays in its entry
// of the stage-indexed members (ring_phase), so that no array moves and every stage offset is a
// constant; after the eighth clock each slot is back where clk() would have put it.
#include <cstring>

#include "calm_clock.h"
#include "core.h"
#include "run_engine.h"

using namespace core_decode;
using namespace calm_clock_stages;

namespace {

// What a run keeps between its cycles: every entry's decode row (the fetches keep them up to
// date), and whether the clocks are calm, with the entries' threads while they are (in a calm
// state the thread numbers form the ring's rotation, the same at every cycle boundary).
struct run_regs {
  entries_t x;
  bool calm = false;
};

// What a cycle keeps besides: the next-value registers of its first seven clocks (the last
// clock's are the core's state objects).
struct cycle_regs {
  ctrl_ring_state cn;
  data_ring_state dn;
  rbus_regs_state rn;
  run_regs& r;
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

// Whether the clocks from here on are calm; on becoming so, the entries' threads.
inline void calm_from_here(core& c, run_regs& r) {
  const bool was = r.calm;
  r.calm = calm(c) && ids_in_order(c);
  if (r.calm && !was)
    for (int e = 0; e < 8; ++e) r.x.set_thd(c, e);
}

template <int K>
inline void cycle_clock(core& c, cycle_regs& y) {
  constexpr bool LAST = K == 7;
  ctrl_ring_state& cn = LAST ? c.ctrl_st : y.cn;
  data_ring_state& dn = LAST ? c.data_st : y.dn;
  rbus_regs_state& rn = LAST ? c.rbus_st : y.rn;
  if constexpr (LAST) rn.rbus_rd_data_async_2 = y.rn.rbus_rd_data_async_2;  // kept between reads
  if (y.r.calm) {
    // A quiet bus changes no flag; a busy one may have requested a clear or an interrupt. The
    // thread numbers stay as they are.
    if (calm_clock<K, LAST>(c, cn, dn, rn, y.r.x)) y.r.calm = calm(c);
    return;
  }
  ring_clock<K>(c, cn, dn, rn, y.r.x);
  calm_from_here(c, y.r);
}

template <int... K>
inline void cycle_clocks(core& c, run_regs& r, std::integer_sequence<int, K...>) {
  cycle_regs y{{}, {}, {}, r};
  y.rn.rbus_rd_data_async_2 = c.rbus_st.rbus_rd_data_async_2;
  calm_from_here(c, r);  // (the hook may have pulsed an input)
  (cycle_clock<K>(c, y), ...);
}

// Eight clocks in place. Entries without work stay as they are, where the step of clk() masks
// every program counter to its 14 bits; so this needs them within range (as after any clock).
[[gnu::flatten]] void fast_cycle(core& c, run_regs& r) {
  cycle_clocks(c, r, std::make_integer_sequence<int, 8>{});
}

bool pcs_in_range(const core& c) {
  uint32_t any = 0;
  for (uint32_t p : c.pc) any |= p;
  return any <= PC_MSK;
}

// clk() n times, with the run told of the register write each clock makes (`at`: the run's clock
// count before the first).
void told_clocks(core& c, const run_stop_t& stop_i, uint64_t at, uint64_t n) {
  for (uint64_t k = 0; k < n; ++k) {
    reg_write_t w;
    if (rbus_regs_stages::next_reg_write(c, w)) {
      w.clock = at + k;
      stop_i.reg_write(w, stop_i.reg_write_ctx);
    }
    c.clk();
  }
}

// The entry of the thread a breakpoint watches, -1 without one.
int bp_entry(const run_engine::threads_t& th, const run_stop_t& stop_i) {
  if (stop_i.bp_thd < 0) return -1;
  for (int e = 0; e < 8; ++e)
    if (th.thd[e] == (stop_i.bp_thd & THD_MSK)) return e;
  return -1;
}

}  // namespace

// Whole cycles in the engine wherever it takes them, else in place (ring_phase) or, with a
// program counter out of range or writes to tell of, by clk(); the rest of a cycle by clk().
run_done_t core::run(const run_stop_t& stop_i) {
  run_done_t r;
  run_regs regs;
  run_engine::last_clock_t last;
  run_engine::threads_t threads;
  const run_stop_t* tell = stop_i.reg_write != nullptr ? &stop_i : nullptr;
  bool fresh = true;  // the decode rows are still to be found
  while (stop_i.clocks - r.clocks >= 8) {
    const uint64_t left = stop_i.clocks - r.clocks;
    // (The engine keeps the register read in rbus_rd_data_3; the ring functions in the state
    // object, which outside code may have left different.)
    const bool read_kept = last.ran || rbus_rd_data_3 == rbus_st.rbus_rd_data_async_2;
    if (read_kept && run_engine::cycle_ok(*this)) {
      threads.set(*this);
      // A hook or the halt test looks at every boundary; else the engine runs on to the stop.
      const uint64_t most = stop_i.hook != nullptr || stop_i.until_halt ? 1 : left / 8;
      if (most == 1) {
        run_engine::cycle(*this, threads, last, tell, r.clocks);
      } else {
        const uint64_t n = run_engine::cycles(*this, threads, last, tell, r.clocks, most,
                                              bp_entry(threads, stop_i), stop_i.bp_addr);
        r.clocks += 8 * (n - 1);
      }
      fresh = true;
    } else if (tell == nullptr && pcs_in_range(*this)) {
      run_engine::finish(*this, last);
      if (fresh) {
        for (int e = 0; e < 8; ++e) regs.x.set_dec(*this, e);
        regs.calm = false;
        fresh = false;
      }
      fast_cycle(*this, regs);
    } else {
      run_engine::finish(*this, last);
      if (tell != nullptr)
        told_clocks(*this, stop_i, r.clocks, 8);
      else
        for (int k = 0; k < 8; ++k) clk();
      fresh = true;
    }
    r.clocks += 8;
    if (stop_i.bp_thd >= 0 && pc_0[stop_i.bp_thd & THD_MSK] == stop_i.bp_addr) {
      r.end = run_end_t::bp;
      break;
    }
    if (stop_i.hook != nullptr) {
      run_engine::finish(*this, last);  // the hook sees the core as clk() leaves it
      if (stop_i.hook(*this, stop_i.hook_ctx)) {
        r.end = run_end_t::hook;
        break;
      }
    }
    if (stop_i.until_halt && halted()) {
      r.end = run_end_t::halt;
      break;
    }
  }
  run_engine::finish(*this, last);
  if (r.end != run_end_t::clocks) return r;
  if (tell != nullptr) {
    told_clocks(*this, stop_i, r.clocks, stop_i.clocks - r.clocks);
    r.clocks = stop_i.clocks;
  }
  for (; r.clocks < stop_i.clocks; ++r.clocks) clk();
  return r;
}
