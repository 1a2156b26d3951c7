// The ZARN processor: eight hardware threads in one eight-stage barrel ring, their stacks, the
// shared main memory and the register bus with its FIFOs, interrupts and clears. One clock is two
// phases: every ring computes its next values from committed state, then every ring commits.
#pragma once

#include <bitset>
#include <cstdint>
#include <iosfwd>
#include <string>

#include "fifo.h"
#include "main_mem.h"
#include "pkg.h"
#include "stacks.h"

// Next-value registers of the control ring, valid between its compute and commit phases. Only
// the stages where the ring works have one; the commit shifts every other stage on unchanged.
struct ctrl_ring_state {
  uint8_t id_async_1 = 0;  // the thread entering stage 2, named by the clock count
  uint32_t time_async_1 = 0;
  uint32_t oc_async_5 = 0;  // the instruction word fetched at stage 5
  uint32_t pc_async_0 = 0;  // program counter after stage 0 (length, clear vector or hold)
  uint32_t pc_async_2 = 0;  // after stage 2 (interrupt vector)
  uint32_t pc_async_3 = 0;  // after stage 3 (jumps)
  uint32_t pcr_async_2 = 0;
  uint32_t pcr_async_3 = 0;
};

// Next-value registers of the data ring.
struct data_ring_state {
  alu_t a_async_0;  // operands read at stage 0
  alu_t b_async_0;
  alu_t a_async_3;         // stage-3 result
  alu_t a_async_4;         // stage-4 memory or literal read, else A passed on
  alu_t a_async_5;         // the word pushed at stage 5
  uint8_t id_async_0 = 0;  // the threads at stages 0, 1, 5 and 7
  uint8_t id_async_1 = 0;
  uint8_t id_async_5 = 0;
  uint8_t id_async_7 = 0;
  uint8_t cls_async_0 = 0;       // stacks to clear for the thread at stage 0 (bit k: stack k)
  uint8_t pop_async_1 = 0;       // stacks to pop for the thread at stage 1
  uint8_t psh_async_5 = 0;       // stack to push for the thread at stage 5
  uint8_t wr_len_async_3 = 0;    // memory write of the stage-3 slot: bytes (0: none),
  uint32_t wr_addr_async_3 = 0;  // address
  uint32_t wr_data_async_3 = 0;  // and data (both 0 without a write)
};

// Next-value registers of the register bus and the interrupt and clear machinery. The flag sets
// are 8-bit masks (bit k for thread or stage k); the stage-indexed ones (clt_sr .. irq) are held
// as the commit stores them, one stage on. In a quiet clock (quiet_async) only the snapshots
// change: the flag sets then hold the members' values, the stage-1 write and errors none.
struct rbus_regs_state {
  uint8_t armed_async = 0;
  uint8_t insvc_async = 0;
  uint8_t clt_pend_async = 0;
  uint8_t irq_pend_async = 0;
  uint8_t clt_sr_async = 0;
  uint8_t irq_sr_async = 0;
  uint8_t clt_async = 0;
  uint8_t irq_async = 0;
  int32_t rbus_rd_data_async_2 = 0;
  bool rec_async_1 = false;  // the stage-1 slot is ordinary: its write and errors take effect
  bool wr_async_1 = false;   // it writes a register
  uint8_t wr_addr_async_1 = 0;
  uint32_t wr_data_async_1 = 0;  // operand A of that write (address and data 0 without one)
  uint32_t errors_async_1 = 0;
  uint8_t id_async_7 = 0;
  bool quiet_async = false;  // nothing pending, requested or flagged: only the snapshots change
};

class core;

// A register write of an ordinary slot at stage 1, as a batch run reports it (run_stop_t).
struct reg_write_t {
  uint64_t clock = 0;  // the clock of the run in which it takes effect (0: the run's first)
  uint8_t thread = 0;
  uint32_t pc = 0;    // address of the writing instruction
  uint8_t addr = 0;   // register-bus address
  uint32_t data = 0;  // operand A, as written
};

// What ends a batch run (core::run). The clock limit is exact; the other conditions are tested at
// the run's cycle boundaries, after every eighth clock, in this order: breakpoint, hook, halt.
struct run_stop_t {
  uint64_t clocks = 0;                   // run at most this many clocks
  int32_t bp_thd = -1;                   // stop once pc_0[bp_thd] equals bp_addr (-1: none)
  uint32_t bp_addr = 0;                  // (what "bp" runs to)
  bool (*hook)(core&, void*) = nullptr;  // asked at every cycle boundary; true stops the run
  void* hook_ctx = nullptr;              // passed to the hook
  bool until_halt = false;               // stop once every thread is halted (core::halted)
  // Told of every register write where it takes effect, in clock order (unset: nothing is told,
  // and the run costs nothing more), so that a run can record its outputs without clk().
  void (*reg_write)(const reg_write_t&, void*) = nullptr;
  void* reg_write_ctx = nullptr;
};

enum class run_end_t : uint8_t { clocks, bp, hook, halt };

struct run_done_t {
  uint64_t clocks = 0;  // clocks run
  run_end_t end = run_end_t::clocks;
};

class core {
 public:
  // ---- Pipeline and machine state, in hardware order ------------------------------------------
  // core_members.def lists these members, the rings' state objects and what the nested classes
  // hold, for the code that copies, compares, saves or shows the whole state; a member added here
  // goes into that list too (core_members.cpp checks the two against each other).
  uint8_t id[8] = {};   // by stage: thread in each stage
  uint32_t time_2 = 0;  // clock counter as seen at stage 2
  uint32_t oc[8] = {};  // by stage: instruction word of the slot
  uint32_t pc[8] = {};  // by stage: program counter (low 14 bits used)
  uint32_t pcr_3 = 0;   // stage-2 program counter of the thread now at stage 3
  uint32_t pcr_4 = 0;   // the same one stage later
  alu_t a[8];           // by stage: A register (operand, then result)
  alu_t b[8];           // by stage: B register (second operand)
  int32_t rbus_rd_data_3 = 0;
  std::bitset<8> pop_er;    // by stage: a pop of the slot met an empty stack
  std::bitset<8> psh_er;    // by stage: the push of the slot met a full stack
  bool cla_i = false;       // clear-all input pulse
  std::bitset<8> xsr_i;     // by thread: external service requests (need arming)
  std::bitset<8> isr_i;     // by thread: service requests regardless of arming
  std::bitset<8> clt;       // by stage: the slot is a clear
  std::bitset<8> irq;       // by stage: the slot is an interrupt
  std::bitset<8> clt_pend;  // by thread
  std::bitset<8> irq_pend;  // by thread
  std::bitset<8> clt_sr;    // by stage: pending clear sampled at stage 2
  std::bitset<8> irq_sr;    // by stage: pending interrupt sampled at stage 2
  std::bitset<8> armed;     // by thread
  std::bitset<8> insvc;     // by thread
  uint32_t error_reg = 0;
  uint32_t io_wr_reg = 0;
  uint32_t io_rd_reg = 0;
  uint32_t uart_tx_reg = 0;
  uint32_t uart_rx_reg = 0;
  uint32_t spi_wr_reg = 0;
  uint32_t spi_rd_reg = 0;
  uint32_t spdif_l_rd_reg = 0;
  uint32_t spdif_r_rd_reg = 0;
  uint32_t pitch_rd_reg = 0;
  uint32_t volume_rd_reg = 0;
  uint32_t tuner_wr_reg = 0;
  uint32_t lcd_wr_reg = 0;
  uint32_t enc_rd_reg = 0;
  bool clt_0[8] = {};  // by thread: snapshots taken as the thread enters stage 0
  bool irq_0[8] = {};
  uint32_t oc_0[8] = {};
  uint32_t pc_0[8] = {};
  ::fifo uart_tx_fifo;
  ::fifo uart_rx_fifo;
  ::fifo lcd_fifo;
  ::main_mem main_mem;
  ::stacks stacks[8];  // by thread

  // ---- The rings' next-value registers (one set per core) ------------------------------------
  ctrl_ring_state ctrl_st;
  data_ring_state data_st;
  rbus_regs_state rbus_st;

  // ---- Reset, configuration and clock (core.cpp) --------------------------------------------
  core() = default;
  void rst();
  bool cfg(const std::string& zsm_rd_i, bool quiet_i);  // the report on std::cout
  bool cfg(const std::string& zsm_rd_i, bool quiet_i, std::ostream& report_o);
  void clk();
  void cycle();
  // Clocks until a condition of `stop_i` holds. Every member and the rings' state objects are
  // then exactly what as many calls of clk() would have left, but the run is faster: it keeps
  // each slot in place for a cycle of eight clocks instead of moving it (core_run.cpp). A hook
  // may change the FIFOs and anything else outside the ring; code that writes a stack's mem or
  // level directly calls its hist_upd afterwards (the history follows only stacks that change).
  run_done_t run(const run_stop_t& stop_i);
  // Every thread executes hlt, will fetch hlt again, and no clear or interrupt is pending or under
  // way: the state can change no more except for the clock counter.
  bool halted() const;

  // ---- Control ring (ctrl_ring.cpp) ---------------------------------------------------------
  void ctrl_ring_clk(bool clk_phase_i);

  // ---- Data ring and its decoders (data_ring.cpp) -------------------------------------------
  void data_ring_clk(bool clk_phase_i);
  static std::bitset<8> op_cls(bool clt_i, bool irq_i, uint32_t oc_i);
  static std::bitset<8> op_pop(bool clt_i, bool irq_i, uint32_t oc_i);
  static std::bitset<8> op_psh(bool clt_i, bool irq_i, uint32_t oc_i);

  // ---- Register bus, interrupts and clears (rbus_regs.cpp) ----------------------------------
  void rbus_regs_clk(bool clk_phase_i);
  int32_t rbus_regs_rd(uint8_t addr_i, bool active_i);
  int32_t rbus_regs_io(uint8_t addr_i) const;
  static bool op_error(bool clt_i, bool irq_i, uint32_t oc_i);

  // ---- ALU (alu_funcs.cpp): pure functions --------------------------------------------------
  static uint64_t add_uu(uint32_t a_i, uint32_t b_i);
  static uint64_t add_us(uint32_t a_i, int32_t b_i);
  static int64_t add_su(int32_t a_i, uint32_t b_i);
  static int64_t add_ss(int32_t a_i, int32_t b_i);
  static uint64_t sub_uu(uint32_t a_i, uint32_t b_i);
  static uint64_t sub_us(uint32_t a_i, int32_t b_i);
  static int64_t sub_su(int32_t a_i, uint32_t b_i);
  static int64_t sub_ss(int32_t a_i, int32_t b_i);
  static uint64_t sbr_uu(uint32_t a_i, uint32_t b_i);
  static uint64_t sbr_us(int32_t a_i, uint32_t b_i);
  static int64_t sbr_su(uint32_t a_i, int32_t b_i);
  static int64_t sbr_ss(int32_t a_i, int32_t b_i);
  static uint64_t mul_uu(uint32_t a_i, uint32_t b_i);
  static uint64_t mul_us(uint32_t a_i, int32_t b_i);
  static int64_t mul_su(int32_t a_i, uint32_t b_i);
  static int64_t mul_ss(int32_t a_i, int32_t b_i);
  static uint64_t shl_u(uint32_t a_i, int32_t b_i);
  static int64_t shl_s(int32_t a_i, int32_t b_i);

  static alu_t alu_add(alu_t a_i, alu_t b_i, bool as_i, bool bs_i, bool x_i);
  static alu_t alu_sub(alu_t a_i, alu_t b_i, bool as_i, bool bs_i, bool x_i);
  static alu_t alu_sbr(alu_t a_i, alu_t b_i, bool as_i, bool bs_i, bool x_i);
  static alu_t alu_mul(alu_t a_i, alu_t b_i, bool as_i, bool bs_i, bool x_i);
  static alu_t alu_lim(alu_t b_i);
  static alu_t alu_sat(alu_t b_i);
  static alu_t alu_shl(alu_t a_i, alu_t b_i, bool as_i);
  static alu_t alu_pow(alu_t b_i);
  static alu_t alu_rol(alu_t a_i, alu_t b_i);
  static alu_t alu_and(alu_t a_i, alu_t b_i);
  static alu_t alu_orr(alu_t a_i, alu_t b_i);
  static alu_t alu_xor(alu_t a_i, alu_t b_i);
  static alu_t alu_not(alu_t b_i);
  static alu_t alu_brx(alu_t b_i);
  static alu_t alu_lzc(alu_t b_i);
  static alu_t alu_flp(alu_t b_i);
  static alu_t alu_swp(alu_t b_i);
  static alu_t alu_nsb(alu_t b_i);
  static alu_t alu_sgn(alu_t b_i);
  static alu_t to_alu_t(uint32_t val_i);

  // ---- Views (sim/stack_view.cpp, sim/register_view.cpp) -------------------------------------
  void draw_stack_info(int16_t x_i, int16_t y_i, uint8_t thd_i, const std::string& radix_i) const;
  void rbus_regs_draw(int16_t x_i, int16_t y_i, const std::string& radix_i);
};
