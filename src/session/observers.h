// What watches a run: the observer interface of the run loop, and the observers that write the
// slot trace and the value change dump.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "core.h"
#include "slot_text.h"

// One watcher of a run. Each hook is optional and gets ctx back; the run looks at its observers
// once, when it starts, and chooses its loop by which hooks are set: a run with no slot or clock
// hook runs whole cycles as batches of the core, as a run with no observer does.
//   slot    before each clock: the slot at stage 0 of the state after `clock` clocks, which does
//           its stage-0 work in the next clock (the trace's view: every instruction slot of
//           every thread as it executes, one per clock)
//   clocked after each clock: the state after `clock` clocks
//   cycle   at each cycle boundary of the run (every eighth clock from its start), after the
//           UART output of the cycle is taken
struct run_observer {
  void* ctx = nullptr;
  void (*slot)(void* ctx, const core& core_i, uint64_t clock_i) = nullptr;
  void (*clocked)(void* ctx, const core& core_i, uint64_t clock_i) = nullptr;
  void (*cycle)(void* ctx, const core& core_i, uint64_t clock_i) = nullptr;
};

// "--trace": one line per slot as it passes stage 0: clock, thread, program counter, bytes,
// text; clear and interrupt slots are named as such.
class trace_writer {
 public:
  explicit trace_writer(std::FILE* out_i) : out_(out_i) {}
  // The slot at stage 0 of the state after clock_i clocks; it does its stage-0 work in the
  // next clock.
  void slot(const core& core_i, uint64_t clock_i);
  // This writer as a run's observer (of every slot).
  run_observer observer();

 private:
  std::FILE* out_;
  slot_dis dis_;
};

// "--vcd": a value change dump with one time unit per clock; per thread its stack levels and
// stack tops (x while a stack is empty).
class vcd_writer {
 public:
  explicit vcd_writer(std::FILE* out_i) : out_(out_i) {}
  // Declarations and the values at time 0 (the state right after reset).
  void header(const core& core_i);
  // The values that changed since the last sample, at time time_i.
  void sample(const core& core_i, uint64_t time_i);
  // This writer as a run's observer (of every clock).
  run_observer observer();

 private:
  struct var_t {
    std::string code;  // the identifier code of the signal in the dump
    uint32_t width;
    uint64_t last;  // the value, or 2^32 for none (dumped as "x")
  };
  std::FILE* out_;
  std::vector<var_t> vars_;
  std::vector<uint64_t> now_;
  void write_value(const var_t& var_i, uint64_t value_i);
};
