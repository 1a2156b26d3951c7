// What watches a run: the observer interface of the run loop, and the observers that write the
// slot trace and the value change dump.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "access.h"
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
// text; clear and interrupt slots are named as such. The line of an instruction that reads or
// writes memory or the register bus ends with each access (what, where, the value, its clock),
// so each line is held until its slot has passed stage 4, where the last access is made.
class trace_writer {
 public:
  explicit trace_writer(std::FILE* out_i) : out_(out_i) {}
  // The slot at stage 0 of the state after clock_i clocks; it does its stage-0 work in the
  // next clock.
  void slot(const core& core_i, uint64_t clock_i);
  // Writes the lines still held, without the accesses their slots have not made yet.
  void finish();
  // This writer as a run's observer (of every slot).
  run_observer observer();

 private:
  std::FILE* out_;
  slot_dis dis_;
  // The lines of the slots at stages 1 to 4 (the newest last), each with the label lines that
  // come before it.
  std::vector<std::string> held_;
  clock_accesses acc_;
  void add_accesses(const core& core_i, uint64_t clock_i);
};

// The text a trace line ends with for one access made in clock clock_i:
// "  [write 0x100 @count 0x5, clock 52]", "  [read U_RX 0x41, clock 9]".
std::string access_note(const data_access& access_i, bool memory_i, bool write_i, uint64_t clock_i,
                        const symbol_table& syms_i);

// "--vcd": a value change dump with one time unit per clock; per thread its stack levels and
// stack tops (x while a stack is empty). With memory (--vcd-mem), a scope "mem" with the memory
// write and the memory read of each clock: a strobe that is 1 in a clock with the access, and
// the access's address, data, width in bytes and thread.
class vcd_writer {
 public:
  explicit vcd_writer(std::FILE* out_i, bool memory_i = false) : out_(out_i), memory_(memory_i) {}
  // Declarations and the values at time 0 (the state right after reset).
  void header(const core& core_i);
  // The values that changed since the last sample, at time time_i.
  void sample(const core& core_i, uint64_t time_i);
  // This writer as a run's observer (of every clock, and with memory of every slot: the
  // accesses of a clock are read from the state before it).
  run_observer observer();

 private:
  struct var_t {
    std::string code;  // the identifier code of the signal in the dump
    uint32_t width;
    uint64_t last;  // the value, or 2^32 for none (dumped as "x")
  };
  std::FILE* out_;
  bool memory_;
  clock_accesses acc_;  // the memory accesses of the clock under way
  std::vector<var_t> vars_;
  std::vector<uint64_t> now_;
  void write_value(const var_t& var_i, uint64_t value_i);
  template <class F>
  void visit(const core& core_i, F&& f) const;
};
