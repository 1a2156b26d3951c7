// The headless tool `zarn`: assemble, run, trace and inspect ZSM programs from scripts and CI.
// It drives the same library as the terminal program (core, main_mem, the assembler and the
// disassembler) and changes none of it.
#pragma once

#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "capture.h"
#include "core.h"
#include "point_check.h"
#include "stim_player.h"
#include "wav.h"

inline constexpr const char* ZARN_TOOL_VERSION = ZARN_VERSION;

// Exit statuses of every command.
inline constexpr int ZARN_EXIT_OK = 0;
inline constexpr int ZARN_EXIT_ASM = 1;    // the assembly failed
inline constexpr int ZARN_EXIT_USAGE = 2;  // bad arguments, unreadable input, unwritable output
inline constexpr int ZARN_EXIT_LIMIT = 3;  // --until-halt: the cycle limit came first

// ---- Command line (cli.cpp) -------------------------------------------------------------------

// The whole tool: dispatches `asm`, `run`, `--version` and `--help`; returns the exit status.
int zarn_main(int argc, char** argv);

// Strict option values; both return true on error (the value is then untouched).
// A count: decimal or "0x" hexadecimal, no sign, at most 2^64 - 1.
bool parse_count(const std::string& str_i, uint64_t& val_o);
// A 32-bit word: decimal with optional sign, "0x" hexadecimal or "0b" binary, from -2^31 to
// 2^32 - 1; negative values are taken in two's complement.
bool parse_word(const std::string& str_i, uint32_t& val_o);

// ---- Assembly (assemble.cpp) ------------------------------------------------------------------

// Where and why an assembly failed, as read back from the assembler's report.
struct asm_error_t {
  std::string file;  // the failing record's file; empty when no record is at fault
  uint32_t line = 0;
  std::string pass;  // the name in the error prefix: "PRE_0" .. "LBL_3", "MEM"
  std::string message;
};

// Runs core::cfg with the report captured instead of printed; returns the assembler's result
// (true on failure).
bool assemble_captured(core& core_io, const std::string& file_i, std::string& report_o);
// The same without a core: main_mem::zsm_parse into a memory of its own.
bool assemble_captured(main_mem& mem_io, const std::string& file_i, std::string& report_o);
// The report as the tool prints it: without the two closing lines meant for the simulator's
// screen (the console size and the hint at "help").
std::string tool_report(const std::string& report_i);
// Reads the error prefix, message and failing record out of a failure report; returns true when
// the report holds no error prefix.
bool report_to_error(const std::string& report_i, asm_error_t& error_o);
// The output-file failures of a successful assembly ("MIF: ...", "SPI: ..."), which the
// assembler reports in place of "OK" without failing.
std::vector<std::string> output_errors(const std::string& report_i);
// The one-line form editors understand: "FILE:LINE: error: PASS: MESSAGE", or
// "FILE: error: PASS: MESSAGE" (with the base file) when no record is at fault.
std::string error_line(const asm_error_t& error_i, const std::string& base_file_i);
// One row per item of the memory image in address order: address, length, bytes, file:line,
// the disassembled text and the comment; before an item at a label, a line with the label
// ("@tuner.loop:"), and beside a target that is a label address, the label ("<@tuner>").
void write_listing(const main_mem& mem_i, std::FILE* out_o);
// A line per label at the address ("@tuner.loop:"), as the listing and the trace write them.
void write_label_lines(const symbol_table& syms_i, uint32_t addr_i, std::FILE* out_o);
// The symbol table, one row per symbol sorted by address (symbol_table::rows).
void write_symbols(const symbol_table& syms_i, std::FILE* out_o);

// ---- Slot text and the run's writers (observers.cpp) ------------------------------------------

// Renders an executed instruction word in the memory view's notation. The word is placed in a
// scratch memory image of its own, so self-modified code and data executed as code show what
// really ran, not what the assembler left in the metadata. Texts are cached by their bytes.
class slot_dis {
 public:
  slot_dis();
  // The bytes of the instruction at stage 0 of a slot: the word oc_i and, for the 6-byte
  // literal, the bytes after it from memory; len_o receives the instruction length.
  static uint64_t slot_bytes(const core& core_i, uint32_t oc_i, uint32_t pc_i, uint32_t& len_o);
  const std::string& text(uint64_t bytes_i, uint32_t len_i);
  // The instruction that thread t_i is about to execute (its oc_0 at pc_0), or "clear" or
  // "interrupt" for such a slot.
  const std::string& thread_text(const core& core_i, uint32_t t_i);

 private:
  std::unique_ptr<main_mem> scratch_;
  std::unordered_map<uint64_t, std::string> cache_;
};

// Hex text of the first len_i bytes of bytes_i, least significant first, no separators.
std::string bytes_to_hex(uint64_t bytes_i, uint32_t len_i);

// "--trace": one line per slot as it passes stage 0: clock, thread, program counter, bytes,
// text; clear and interrupt slots are named as such.
class trace_writer {
 public:
  explicit trace_writer(std::FILE* out_i) : out_(out_i) {}
  // The slot at stage 0 of the state after clock_i clocks; it does its stage-0 work in the
  // next clock.
  void slot(const core& core_i, uint64_t clock_i);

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

// ---- Run (run_loop.cpp) -----------------------------------------------------------------------

// "--break" and "--watch": the points a run looks for, clock by clock; the first hit (past the
// ignore counts) ends the run, with every point that hit in that clock.
struct run_points_t {
  std::vector<dbg_point> points;
  point_check check;
  std::vector<dbg_hit> hits;
  std::FILE* log = nullptr;  // "--log": where the lines of the log points go (none: nowhere)
  // After a clock: keeps the hits that count, the log points' written to the log; true when
  // one is left.
  bool stop(const core& core_i);
  void log_hit(const core& core_i, dbg_point& point_io, const dbg_hit& hit_i);
};

struct run_cfg_t {
  uint64_t cycles = 100000;      // cycles of all eight threads
  bool until_halt = false;       // stop once every thread is halted with nothing pending
  std::string uart_in;           // bytes for the UART receive FIFO
  std::FILE* uart_out = stdout;  // receives every byte of the UART transmit FIFO
  std::FILE* lcd = nullptr;      // receives every LCD FIFO word as a hex line
  trace_writer* trace = nullptr;
  vcd_writer* vcd = nullptr;
  // What comes from outside and what goes out, clock by clock; any of them set chooses the run
  // loop that applies events at their clocks and looks at every register write.
  stim_player* stim = nullptr;     // events (and S/PDIF samples) to apply
  capture_csv* capture = nullptr;  // every output-register write
  wav_out* wav = nullptr;          // one output register, sampled at the end of every period:
  uint8_t wav_reg = 0;             // its register-bus address
  uint64_t sample_period = 2048;   // clocks per sample
  run_points_t* points = nullptr;  // breakpoints and watchpoints, looked for at every clock
};

struct run_result_t {
  uint64_t cycles = 0;  // cycles run
  bool halted = false;  // at the end every thread was halted with nothing pending
  bool limit = false;   // --until-halt was asked for and the cycle limit ended the run first
  bool hit = false;     // a breakpoint or watchpoint ended the run, after `clocks` clocks
  uint64_t clocks = 0;  // clocks run (8 * cycles, unless a hit ended the run inside a cycle)
};

// Runs a core that has just been configured; the UART receive input is pushed first.
run_result_t run_core(core& core_io, const run_cfg_t& cfg_i);
// Every thread executes hlt, will fetch hlt again, and no clear or interrupt is pending or under
// way: the state can change no more except for the clock counter.
bool all_halted(const core& core_i);

// A stretch of memory: first address and length in bytes.
struct mem_range_t {
  uint32_t first;
  uint32_t length;
};

// "--state": the final state as JSON, with the memory of the ranges given as hex ("--state-mem").
void write_state_json(core& core_io, const run_result_t& result_i, std::FILE* out_o,
                      const std::vector<mem_range_t>& memory_i = {});
