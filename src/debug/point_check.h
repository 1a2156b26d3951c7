// The clock-by-clock test of the points: before a clock it reads from the committed state what
// that clock will do (the stage-3 memory write, the stage-4 memory read, the stage-1 register
// write, the stage-2 register read, the pops and pushes that will fail), after it what changed
// (the thread that entered stage 0, the ERROR register), and reports every point that matched.
// Address maps make the test of a clock without a match a few loads, whatever the number of
// points.
#pragma once

#include <cstdint>
#include <vector>

#include "core.h"
#include "points.h"

class point_check {
 public:
  // The points to look for: the enabled ones of points_i. The core is the one about to run (the
  // halt test starts from the slots its threads stand in).
  void arm(const std::vector<dbg_point>& points_i, const core& core_i);
  bool armed() const { return !pts_.empty(); }
  // Around one core::clk(): every point that matched in it, with its hit, appended to hits_o.
  // Ignore counts and thread filters of the caller's points are the caller's; the thread filter
  // and the value match are tested here.
  void before(core& core_io);
  void after(core& core_io, uint64_t clock_i, std::vector<dbg_hit>& hits_o);

  // Whether the armed points allow the test of a whole cycle ahead: breakpoints and memory
  // watchpoints only.
  bool gated() const { return gate_f_; }
  // With gated(): true when no armed point can hit in the next eight clocks, so that they may
  // run as a batch. It works out, from the committed state, the program counter with which
  // every thread next enters stage 0 and the address of every memory access of those clocks;
  // where it cannot tell (an operand not yet on its stack, a store into the next fetch), false.
  bool quiet_cycle(const core& core_i) const;

 private:
  struct access_t {
    bool on = false;
    int32_t thread = 0;
    uint32_t addr = 0;
    uint8_t len = 0;
    uint32_t data = 0;  // written or read
    uint32_t old = 0;   // the value before the clock
  };
  std::vector<dbg_point> pts_;
  std::vector<uint8_t> mem_map_;  // per byte: the access bits some point watches
  std::vector<uint8_t> brk_map_;  // per address: a breakpoint lies there
  uint8_t reg_map_[16] = {};
  // The same maps by blocks of 64 bytes, for the test of a cycle ahead.
  static constexpr int BLOCK_BITS = 6;
  uint8_t mem_blocks_[MEM_DEPTH >> BLOCK_BITS] = {};
  uint8_t brk_blocks_[PC_DEPTH >> BLOCK_BITS] = {};
  bool brk_f_ = false;
  bool mem_f_ = false, reg_f_ = false, stack_f_ = false, error_f_ = false, entry_f_ = false;
  bool halt_f_ = false;
  bool gate_f_ = false;
  bool halted_[8] = {};  // the thread's last slot was a hlt (for the halt points)

  access_t mem_wr_, mem_rd_, reg_wr_, reg_rd_;
  int32_t pop_thread_ = 0, psh_thread_ = 0;
  uint8_t pop_fail_ = 0, psh_fail_ = 0;  // stacks whose pop or push will fail
  uint32_t error_before_ = 0;
  int32_t error_thread_ = 0;

  void stage_accesses(core& c);
  void match(const dbg_hit& h, uint32_t last, bool value_f, std::vector<dbg_hit>& hits_o) const;
  void entry(const core& c, uint64_t clock, std::vector<dbg_hit>& hits_o);
  bool watched(uint32_t addr, uint8_t len, uint8_t access) const;
  template <class B>
  bool quiet_access(uint32_t w, B b_of, uint32_t p, bool store_i, bool load_i) const;
};

// Whether the slot with which a thread last entered stage 0 is an ordinary instruction slot.
inline bool ordinary_slot(const core& c, uint32_t t) { return !c.clt_0[t] && !c.irq_0[t]; }
