// One change made to the core from outside, between two clocks: the stimulus of a test bench
// (input registers, UART bytes, clears and interrupt requests) and, in the same form, what a
// user does to a halted core by command. A run that applies the same events at the same clocks
// reaches the same state, which is what a stimulus file promises and what replaying a recorded
// session needs.
#pragma once

#include <cstdint>
#include <deque>
#include <string>

#include "core.h"

// What an event does. Each kind names the operands of `stim_event` it uses; a new kind is one
// more enumerator here and one more case in `stim_apply`:
//   reg_in   target: the register-bus address of an input register (IO, SPI, SPD_L, SPD_R, PTCH,
//            VOL, ENC); value: what a thread reading that address gets from now on
//   uart_rx  bytes: arriving at the UART receiver; pushed into the receive FIFO as far as it has
//            room, the rest waits in `stim_pending` and follows as the program reads
//   cla      the clear-all input for one clock (the "cla" command); with value 1 the input is
//            released instead (cla_i false), as a test bench that set it may do
//   xsr      threads: external service requests for one clock; only armed threads take them
//   isr      threads: service requests for one clock, armed or not
//   clr      threads: clear requests, with the effect of "cla" on those threads alone
// The changes a user makes between clocks by command, in the same form:
//   xsr, isr with value 1: the threads replace the whole input set (the "xsr" and "isr"
//            commands) instead of adding to it
//   mem_wr   target: address; bytes: the bytes written from there on (wrapping at the top)
//   stk_wr   threads: the one thread; target: the stack; value: the word that replaces the top
//            (a pop, then a push: "ws")
//   stk_pop  threads, target: as stk_wr; the top is removed ("pop")
//   stk_psh  threads, target, value: as stk_wr; the word is pushed ("psh")
//   fifo_psh target: the register-bus address of a FIFO (U_TX, U_RX, LCD); value: the word
//            pushed, dropped when the FIFO is full ("wu", bytes typed into the console)
//   fifo_pop target: as fifo_psh; the oldest word is removed ("ru", "rl"); value: 1 when a test
//            bench took the word as the program's output, kept for whoever replays the event
//   stk_set  threads, target: the thread and the stack as for stk_wr, plus 8 times the entry
//            counted from the top (0: the top); value: the word that replaces that entry, with
//            its flags clear (nothing happens below the stack's level)
//   stk_cls  threads, target: as stk_wr; the stack is emptied and its error bits cleared
//   err_wr   value: the word written into the ERROR register
//   rst      the core restarts (core::rst): memory, stack entries and FIFO contents stay
//   cfg      bytes: the memory image an assembly left; the core is reset, its FIFOs and stacks
//            cleared and its memory set to the image, as "cfg" does (the assembler's per-byte
//            notes are not part of it); value: a number for the program, kept for whoever
//            records the event
// Stack changes refresh the thread's stack snapshot for the views, as the commands do.
enum class stim_kind : uint8_t {
  reg_in,
  uart_rx,
  cla,
  xsr,
  isr,
  clr,
  mem_wr,
  stk_wr,
  stk_pop,
  stk_psh,
  fifo_psh,
  fifo_pop,
  cfg,
  stk_set,
  stk_cls,
  err_wr,
  rst
};

struct stim_event {
  uint64_t clock = 0;  // clocks since reset; the event applies before this clock runs
  stim_kind kind = stim_kind::reg_in;
  uint8_t threads = 0;  // a thread set, bit t for thread t
  uint32_t target = 0;  // which register, address or stack
  uint32_t value = 0;
  std::string bytes;

  bool operator==(const stim_event&) const = default;
};

// What applied events leave for later clocks. It belongs with the core it was made for: a copy
// of the core's state for replay needs a copy of this too.
struct stim_pending {
  std::deque<uint8_t> uart;  // received bytes that found the receive FIFO full
  uint8_t clr = 0;           // clear requests still to be set for the thread at stage 3
  uint64_t clr_clock = 0;    // the clock before which `clr` is set

  bool empty() const { return uart.empty() && clr == 0; }
  // The next clock after clock_i (or clock_i itself) at which `settle` has work: the deferred
  // clear, and while bytes wait, every cycle boundary (a multiple of eight clocks).
  uint64_t next_clock(uint64_t clock_i) const;
  // Does what is due before clock clock_i runs.
  void settle(core& core_io, uint64_t clock_i);
  // Pushes waiting bytes while the receive FIFO has room.
  void feed(core& core_io);
};

// Applies one event to a core that stands between clocks, as its `clock` says. Events of one
// clock apply in their order; `pending_io` keeps what cannot take effect at once.
void stim_apply(core& core_io, const stim_event& event_i, stim_pending& pending_io);

// The input registers a stimulus may set: register-bus address and the member behind it.
struct stim_input_t {
  uint8_t addr;
  uint32_t core::*reg;
};
inline constexpr stim_input_t STIM_INPUTS[] = {
    {RBUS_IO, &core::io_rd_reg},           {RBUS_SPI, &core::spi_rd_reg},
    {RBUS_SPDIF_L, &core::spdif_l_rd_reg}, {RBUS_SPDIF_R, &core::spdif_r_rd_reg},
    {RBUS_PITCH, &core::pitch_rd_reg},     {RBUS_VOLUME, &core::volume_rd_reg},
    {RBUS_ENC, &core::enc_rd_reg}};

// The input register at a register-bus address; null for any other address.
uint32_t* stim_input_reg(core& core_io, uint32_t addr_i);
