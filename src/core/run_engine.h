// The instruction-level run engine behind core::run: a whole cycle of eight clocks worked out one
// instruction at a time instead of one clock at a time.
//
// In the ring, instruction n of the global sequence (one starts every clock) does stage j at
// clock n + j. All its effects on shared state happen at fixed stages: the register write at 1,
// the register read at 2, the memory write at 3, the memory read at 4, the fetch of its thread's
// next word at 5. A read at clock k sees what the commits of clocks before k wrote, so the read
// of n sees the writes of every earlier instruction and none of the later ones: running the
// instructions in their order gives exactly the ring's result, with one exception, the fetch,
// which also sees the store of instruction n + 1 (made one clock earlier). The engine therefore
// fetches the next word of n, and retires n at stage 7, just before instruction n + 2.
//
// A cycle boundary cuts the seven instructions in flight: the one at stage s has done stages
// 0 .. s-1. The engine keeps the core's stage-indexed members as the state at each boundary, so
// that every boundary is exactly what clk() would have left: a cycle runs the rest of each
// instruction in flight (the slot at stage s, stages s .. 7, oldest first), then the first stages
// of the next instruction of each thread (0 .. s-1), fifteen pieces in the order of the
// instructions. The stage offsets are constants of each piece.
//
// It takes a cycle only when the cycle cannot hold a clear or an interrupt slot: nothing pending,
// sampled, requested or under way at its start, and neither of the two slots whose register write
// falls before any request could be sampled and activated inside the cycle writes VECT. A VECT
// write later in the cycle is modelled (arming, requests, their sampling at stage 2): the slots it
// turns into clears or interrupts are activated only after the cycle, which the ring functions
// then take. The rings' state objects are made from the state at the boundary and a few values
// of the last clock when the run stops or hands over to the ring functions.
//
// Where no boundary needs to be made (no hook asks at each one), several cycles run as one
// (cycles()): between the first half of the first and the second half of the last, each thread's
// instruction runs whole, stages 0 to 5 in one function per opcode, so that every instruction is
// one piece instead of two. Stage 7's snapshots and stack history of most threads are left until
// the boundary is made; a breakpoint is tested at each boundary passed.
#pragma once

#include <cstdint>

class core;
class stacks;
struct run_stop_t;

namespace run_engine {

// What the state objects need of the last clock of the last cycle the engine ran, beyond the
// stage-indexed members it left.
struct last_clock_t {
  uint8_t psh_5 = 0;      // the push of the slot then at stage 5 (its word has been replaced)
  uint32_t errors_1 = 0;  // the errors the slot then at stage 1 recorded
  bool flags = false;     // a clear or interrupt request was pending or sampled in that clock
  bool ran = false;       // the engine ran the last cycle (the state objects are still to make)
};

// The thread of each entry of the stage-indexed members, with its stacks: at every cycle boundary
// of a run the same (the engine runs only while the thread numbers form the ring's rotation).
struct threads_t {
  uint64_t ids = ~uint64_t{0};  // the thread numbers they were set from (none at first)
  uint8_t thd[8];
  ::stacks* st[8];
  // Set from the core's thread numbers unless they are those already.
  void set(core& c);
};

// Whether the next cycle can run in the engine (at a cycle boundary).
bool cycle_ok(const core& c);

// One cycle of eight clocks; `last` keeps what the state objects will need. With `tell` set, its
// register-write hook hears of every write, `clock` being the cycle's first clock in the run.
void cycle(core& c, const threads_t& th, last_clock_t& last, const run_stop_t* tell = nullptr,
           uint64_t clock = 0);

// Up to n cycles (at least one) from a cycle boundary, as many calls of cycle() would run them but
// without making each boundary between them: they go on while every next cycle could run in the
// engine and the thread in entry bp_e (-1: none) would not show bp_addr in its pc_0 there.
// Returns the cycles run; the core is then at a cycle boundary, as after that many cycle().
uint64_t cycles(core& c, const threads_t& th, last_clock_t& last, const run_stop_t* tell,
                uint64_t clock, uint64_t n, int bp_e, uint32_t bp_addr);

// The rings' state objects as the last clock of the engine's last cycle left them.
void finish(core& c, last_clock_t& last);

}  // namespace run_engine
