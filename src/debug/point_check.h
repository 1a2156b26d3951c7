// The clock-by-clock test of the points: before a clock it reads from the committed state what
// that clock will do (the stage-3 memory write, the stage-4 memory read, the stage-1 register
// write, the stage-2 register read, the pops and pushes that will fail), after it what changed
// (the thread that entered stage 0, the ERROR register), and reports every point that matched.
// Address maps make the test of a clock without a match a few loads, whatever the number of
// points. The test of a whole cycle ahead (cycle_ahead.cpp) lets the cycles that cannot hit run
// as batches of the core.
#pragma once

#include <cstdint>
#include <vector>

#include "access.h"
#include "core.h"
#include "points.h"
#include "race_finder.h"

// What the next eight clocks do, worked out from the committed state (cycle_ahead.cpp).
struct cycle_ahead;

class point_check {
 public:
  // The points to look for: the enabled ones of points_i.
  void arm(const std::vector<dbg_point>& points_i);
  bool armed() const { return !pts_.empty(); }
  // Around one core::clk(): every point that matched in it, with its hit, appended to hits_o.
  // Ignore counts and thread filters of the caller's points are the caller's; the thread filter
  // and the value match are tested here.
  void before(core& core_io);
  void after(core& core_io, uint64_t clock_i, std::vector<dbg_hit>& hits_o);

  // True when no armed point can hit in the next eight clocks, so that they may run as a batch.
  // It works out from the committed state what every slot does in them: the program counter
  // with which each thread next enters stage 0, the instruction word it executes at each stage
  // (the next one fetched where its slot gets there), the memory and register-bus accesses, the
  // pops of empty and pushes onto full stacks, the errors recorded and the clear and interrupt
  // flags of the slots entering stage 0. Where it cannot tell (an operand still to be computed,
  // a store into a word still to be fetched), false.
  bool quiet_cycle(const core& core_i) const;

  // Evaluations of the points' conditions that failed (a division by zero) since the last
  // take_faults or arm: take_faults adds them to the points of points_io with the same ids.
  bool faulted() const { return faulted_; }
  void take_faults(std::vector<dbg_point>& points_io);

  // The race finder of the race points. Its tables outlive arm (a point added or removed
  // forgets no access); they follow the accesses while a race point is armed.
  race_finder& races() { return races_; }
  const race_finder& races() const { return races_; }
  bool following() const { return race_f_; }

 private:
  std::vector<dbg_point> pts_;
  std::vector<uint8_t> mem_map_;  // per byte: the access bits some point watches
  std::vector<uint8_t> brk_map_;  // per address: the threads a breakpoint there stops (bit t)
  uint8_t reg_map_[16] = {};
  // The memory map by blocks of 64 bytes, for the test of a cycle ahead.
  static constexpr int BLOCK_BITS = 6;
  uint8_t mem_blocks_[MEM_DEPTH >> BLOCK_BITS] = {};
  bool brk_f_ = false;
  bool mem_f_ = false, reg_f_ = false, stack_f_ = false, error_f_ = false, entry_f_ = false;
  bool halt_f_ = false;
  bool watch_f_ = false;  // memory points (mem_f_ is set by race points too)
  bool race_f_ = false;
  std::vector<uint8_t> follow_;  // per byte: a race point follows it
  race_finder races_;
  void find_races(const core& c, uint64_t clock, std::vector<dbg_hit>& hits_o);
  bool was_halted_ = false;  // the thread entering stage 0 stood at a hlt (for the halt points)

  // For the test of a cycle ahead: the threads the points of each kind wait for (bit t, by
  // point_kind), the access bits of all memory and of all register points, and the slots (bit
  // s, by stage) whose next instruction word the armed kinds need.
  uint8_t threads_[10] = {};
  uint8_t mem_acc_ = 0, reg_acc_ = 0;
  uint8_t next_words_ = 0;
  // The stack-error test, which comes before that of the errors, rules out the pushes onto full
  // stacks for every thread the error points wait for.
  bool error_pushes_tested_ = false;

  clock_accesses acc_;  // what the clock under test accesses
  int32_t pop_thread_ = 0, psh_thread_ = 0;
  uint8_t pop_fail_ = 0, psh_fail_ = 0;  // stacks whose pop or push will fail
  uint32_t error_before_ = 0;
  int32_t error_thread_ = 0;

  std::vector<uint64_t> faults_;  // by entry of pts_
  bool faulted_ = false;

  void match(const core& c, const dbg_hit& h, uint32_t last, bool value_f,
             std::vector<dbg_hit>& hits_o);
  // The condition of point i_i holds for the hit, in the state at the end of its clock.
  bool passes(const core& c, size_t i_i, const dbg_hit& h);
  void entry(const core& c, uint64_t clock, std::vector<dbg_hit>& hits_o);
  // A point watches one of the len bytes from addr for the access.
  [[gnu::always_inline]] bool watched(uint32_t addr, uint8_t len, uint8_t access) const {
    // Most accesses fall in a block of memory nothing watches: one look at the block map.
    const uint32_t last = (addr + len - 1u) & MEM_ADDR_MSK;
    if (((mem_blocks_[addr >> BLOCK_BITS] | mem_blocks_[last >> BLOCK_BITS]) & access) == 0)
      return false;
    for (uint32_t i = 0; i < len; ++i)
      if ((mem_map_[(addr + i) & MEM_ADDR_MSK] & access) != 0) return true;
    return false;
  }
  uint8_t threads(point_kind k) const { return threads_[static_cast<int>(k)]; }

  // The parts of the test of a cycle ahead (cycle_ahead.cpp), one per kind of event; that of
  // the memory accesses is quiet_cycle itself, as it works out their addresses.
  bool quiet_registers(const cycle_ahead& f) const;
  bool quiet_stacks(const cycle_ahead& f) const;
  bool quiet_errors(const cycle_ahead& f) const;
  bool quiet_entries(const cycle_ahead& f) const;
};

// Whether the slot with which a thread last entered stage 0 is an ordinary instruction slot.
inline bool ordinary_slot(const core& c, uint32_t t) { return !c.clt_0[t] && !c.irq_0[t]; }
