// Breakpoints and watchpoints: what each one waits for, how a user writes it (the same words for
// the simulator's commands, its scripted sessions and the headless tool's options), and what a
// hit says.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "expr.h"
#include "expr_text.h"
#include "race_finder.h"
#include "symbols.h"

// What a point waits for. A breakpoint and the thread events hit when a thread's slot enters
// stage 0 (where it is about to execute its instruction); the accesses hit in the clock in which
// the memory or the register bus is written or read.
enum class point_kind : uint8_t {
  brk,         // a thread is about to execute the instruction at an address
  mem,         // a byte of a memory range is written or read by an instruction
  reg,         // a register-bus register is written (stage 1) or read (stage 2)
  stack_err,   // a pop met an empty stack or a push a full one
  error_reg,   // the ERROR register becomes non-zero
  irq_enter,   // a thread enters its interrupt service (its interrupt slot)
  irq_return,  // a thread is about to execute irt
  clear,       // a thread is taken by a clear (its clear slot)
  halt,        // a thread reaches hlt (its first slot at a hlt after any other slot)
  race,        // a lost update on bytes of a memory range (race_finder.h)
};

// Access bits of memory and register points.
inline constexpr uint8_t ACC_W = 1;
inline constexpr uint8_t ACC_R = 2;

struct dbg_point {
  uint32_t id = 0;  // its number in the list, from 1; given by the debugger
  point_kind kind = point_kind::brk;
  int32_t thread = -1;  // the one thread it hits for; -1: any
  uint32_t first = 0;   // brk: the address; mem: the range's first byte; reg: the register
  uint32_t last = 0;    // mem: the range's last byte
  uint8_t access = ACC_W;
  bool value_f = false;  // hits only when the value written (or read) equals `value`, cut to the
  uint32_t value = 0;    // width of the access (a byte store compares the low byte)
  uint32_t skip = 0;     // hits to pass over before one stops a run, as set
  uint32_t ignore = 0;   // hits still to pass over: skip less the hits counted so far
  bool once = false;     // deleted after the hit that stops a run
  bool enabled = true;
  bool gone = false;  // set by a name that the program assembled since no longer has: disabled
  uint64_t hits = 0;  // hits counted in forward runs, ignored ones included
  // The clocks of those hits, oldest first: the counts belong to the time line, so that going
  // back to a clock counts only the hits of the clocks up to it again.
  std::vector<uint64_t> hit_clocks;
  std::string where;  // the address or register as the user wrote it, for the list
  // A condition (if=EXPR): the point hits only where it is non-zero, evaluated at the end of the
  // clock of the hit; null for none. Memory and register points know old, new and addr.
  std::shared_ptr<const expr> cond;
  uint64_t faults = 0;  // evaluations in forward runs that failed (a division by zero): false
  // A log point (log, log="TEXT"): a hit that passes is written to the session's log instead of
  // stopping a run; with a text, as that text with its {EXPR} written out, else as the hit's line.
  bool log = false;
  std::shared_ptr<const expr_text> log_text;
  // Its hits are counted and the run goes on (a race point that only fills the race table).
  bool pass = false;
};

// One hit: which point, in which clock (the clock count at its end), by which thread at which
// PC (the address of the instruction of that thread's slot), and for accesses what was accessed
// and the value before and after (equal for reads).
struct dbg_hit {
  uint32_t id = 0;
  point_kind kind = point_kind::brk;
  uint64_t clock = 0;
  int32_t thread = -1;  // -1: a command (a write made between clocks)
  uint32_t pc = 0;
  uint32_t addr =
      0;  // mem: the first watched byte accessed; reg: the register; stack_err: the stack
  uint8_t access = 0;
  uint8_t len = 0;  // watched bytes accessed (mem)
  uint32_t old_value = 0;
  uint32_t new_value = 0;
  // mem: the access itself where the point watches only some of its bytes (addr, len and the
  // values are then those of the watched bytes); access_len 0 when it watches all of them.
  uint32_t access_addr = 0;
  uint8_t access_len = 0;
  // race: the write is the hit (c3); the read of the writing thread it was built on (c1) and
  // the other thread's write in between, whose update it loses (c2).
  race_access race_read, race_other;
};

// One line of the session's log: a hit of a log point (its text, or the hit's line without its
// point and clock).
struct dbg_log_line {
  dbg_hit hit;
  std::string text;
};
// The line as the log overlay, "FILE log" and "zarn run --log" write it: "clock 58, 2: TEXT".
std::string log_line_text(const dbg_log_line& line_i);

class core;
// What a condition or a log text reads for a hit, in the state at the end of its clock: the
// hit's thread and clock, an access's old and new value and its address.
expr_context hit_context(const core& core_i, const dbg_hit& hit_i);
// The text of a log point's line for a hit: its log text written out (a failed expression adds
// one to faults_io), else the hit's line without the point's number and the clock.
std::string point_log_text(const core& core_i, const dbg_point& point_i, const dbg_hit& hit_i,
                           uint64_t& faults_io);
// After an assembly: the point's address or range set by a name ("@count", "@buf..@buf+15")
// taken again from the new symbols, and its condition and log text read again. True when a name
// of it is gone, with a message (the point then stays as it was); the caller disables such a
// point.
bool point_resolve(const symbol_table& syms_i, dbg_point& point_io, std::string& error_o);

// A hit of point_io in clock_i, counted; true when it stops the run (its skip is used up).
bool point_count_hit(dbg_point& point_io, uint64_t clock_i);
// The session went back to clock_i: the hits of later clocks are no longer counted.
void point_rewind(dbg_point& point_io, uint64_t clock_i);

// Reads a breakpoint (watch_i false) or a watchpoint from its words, numbers and labels through
// the symbol table:
//   breakpoint: WHERE [t=THREAD] [skip=N] [once] [off] [if=EXPR] [log|log=TEXT]
//   watchpoint: WHAT [w|r|rw] [v=VALUE] [t=THREAD] [skip=N] [once] [off] [if=EXPR] [log|log=TEXT]
// WHERE is an address; WHAT a memory address, a range FIRST..LAST, reg=NAME (the register view's
// name, or its number), or one of the words serr, err, irq, irt, clr, hlt, race (lost updates
// anywhere in memory). An address or range followed by the word race looks for lost updates
// there. True on error, with
// a message naming the word at fault.
bool point_parse(const symbol_table& syms_i, bool watch_i, const std::vector<std::string>& words_i,
                 dbg_point& point_o, std::string& error_o);

// A condition for the point (its kind set), or makes it a log point with a text (null: the hit's
// line); true on error, with a message naming the token and its column.
bool point_set_condition(const symbol_table& syms_i, const std::string& text_i, dbg_point& point_io,
                         std::string& error_o);
bool point_set_log(const symbol_table& syms_i, const std::string* text_i, dbg_point& point_io,
                   std::string& error_o);

// The words of a point as a user writes them, apart by white space (and with commas_i by
// commas too); a part in double quotes, with \" and \\ for a quote and a backslash, belongs to
// its word whatever it holds (log="n={s0}, t={t}"), and the quotes are taken away. True on an
// unclosed quote, with a message.
bool point_words(const std::string& text_i, bool commas_i, std::vector<std::string>& words_o,
                 std::string& error_o);
// An argument of the debugger's commands and options: a number (decimal, "0x", "0b", a sign) or
// "@name", "@name+N", "@name-N", with its exact value, never wrapped, within lo_i .. hi_i
// (negative values in two's complement). True on error, with a message: the symbol table's for
// a name it does not know, "WHAT TOKEN is out of range LO .. HI" for a value outside the range.
bool eval_in(const symbol_table& syms_i, const std::string& token_i, int64_t lo_i, uint64_t hi_i,
             const char* what_i, uint64_t& value_o, std::string& error_o);

// The point as one line of the list: its number, state, what it waits for and its options.
std::string point_text(const dbg_point& point_i);
// What it waits for, as the user would write it again ("@loop t=3", "0x100..0x10f rw").
std::string point_spec(const dbg_point& point_i);
// A race's hit without its point and clock: "race on 0x100 @count: thread 1 writes at 0x2a
// @inc+0x6 (0x6 -> 0x6) over the write of thread 2 at 0x2a @inc+0x6 (0x6) at clock 44, from its
// read at 0x22 @inc (0x5) at clock 40".
std::string race_text(const dbg_hit& hit_i, const symbol_table& syms_i);
// A hit as the stop reports it: "2: write 0x100 by thread 3 at @loop+4 (0x0 -> 0x5), clock 123".
std::string hit_text(const dbg_hit& hit_i, const symbol_table& syms_i);
// A data address with the label that starts exactly there, if one does: "0x100 @count".
std::string data_text(uint32_t addr_i, const symbol_table& syms_i);
// An address as "0x104 @loop+4" where a label lies at or below it, else "0x104".
std::string where_text(uint32_t addr_i, const symbol_table& syms_i);
