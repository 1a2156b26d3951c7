// The debugger's expressions: a small language over the machine's state, shared by every front
// end (the simulator's "p" command, breakpoint and watchpoint conditions, log texts, Python).
//
// A text is parsed once into a tree (expr::parse: a token reader and a precedence-climbing
// parser) and evaluated as often as needed over a context that names the machine (expr::eval).
// Values are 64-bit signed; a 32-bit word of the machine (a stack entry, memory, a register) reads
// as unsigned, and sx(V) reads the low 32 bits of V as signed.
//
//   integers      12, -12, 0x1f, 0b101 (64 bits at most)
//   labels        @name, @block.name, @{4}.name (+ and - N as arithmetic: @buf+4)
//   t pc clock    the thread, its PC (what it is about to execute), the session's clock
//   sK  sK[i]     the top of the thread's stack K (0-7), the entry i from the top (0-31)
//   lvlK          the level of stack K
//   mem8[A] mem16[A] mem32[A]   memory, little-endian, the address wrapping
//   IO U_TX ...   a register-bus register by the register view's name: what a read returns,
//                 peeked (a FIFO is never popped)
//   old new addr  in a write's condition: the value before and after, the address
//   sx(V)         V's low 32 bits as a signed word
//   operators     C's, with C's precedence: ! ~ - +, * / %, + -, << >>, < <= > >=, == !=, &, ^, |,
//                 &&, || (the last two evaluate their right side only when it matters)
// Names ignore letter case. Nothing that an expression reads changes the machine.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

class core;
class symbol_table;

// What the parser resolves while it reads: labels through the program's symbol table (none: no
// label is known), and whether the names of a write (old, new, addr) may be used; and the column
// of the text's first character in what the user wrote (messages count from there).
struct expr_scope {
  const symbol_table* syms = nullptr;
  bool write_f = false;
  uint32_t column = 1;
};

// What the names read while an expression is evaluated.
struct expr_context {
  const core* c = nullptr;  // required by every name of the machine
  uint32_t thread = 0;      // t, and the thread of pc, sK and lvlK
  uint64_t clock = 0;       // clock
  int64_t old_v = 0;        // a write's old and new value and its address (expr_scope::write_f)
  int64_t new_v = 0;
  int64_t addr = 0;
};

// What can go wrong in an evaluation (a parsed expression cannot fail otherwise).
enum class expr_fault : uint8_t { none, div_zero, stack_index };

// The outcome of one evaluation; for a fault, the node at which it happened.
struct expr_result {
  int64_t value = 0;
  expr_fault fault = expr_fault::none;
  uint32_t node = 0;
};

class expr {
 public:
  // Reads text_i; true on error with a message that names the token and its column, counted from
  // 1 ("unknown name `cnt` at column 5"). On success the expression is ready for eval.
  bool parse(const std::string& text_i, const expr_scope& scope_i, std::string& error_o);
  // Evaluates the parsed expression over ctx_i.
  expr_result eval(const expr_context& ctx_i) const;
  // The same with the message of a fault ("division by zero `/` at column 7"); true on a fault.
  bool eval(const expr_context& ctx_i, int64_t& value_o, std::string& error_o) const;
  // The message of a fault that eval reported.
  std::string fault_text(const expr_result& r_i) const;

  const std::string& text() const { return text_; }
  bool empty() const { return nodes_.empty(); }
  // It names old, new or addr.
  bool uses_write() const { return uses_write_; }

  // The kinds of tree node (public for the parser's tables in expr.cpp).
  enum class op_t : uint8_t {
    num,
    thread,
    pc,
    clock,
    top,
    entry,
    level,
    mem,
    reg,
    old_v,
    new_v,
    addr,
    sx,
    neg,
    lnot,
    bnot,
    mul,
    div,
    mod,
    add,
    sub,
    shl,
    shr,
    lt,
    le,
    gt,
    ge,
    eq,
    ne,
    band,
    bxor,
    bor,
    land,
    lor,
  };
  struct node_t {
    op_t op = op_t::num;
    uint8_t arg = 0;  // the stack (top, entry, level), bytes (mem), register address (reg)
    int32_t a = -1;   // the operands: node indexes
    int32_t b = -1;
    uint16_t depth = 1;  // of the subtree
    int64_t value = 0;   // a number's value
    uint32_t pos = 0;    // the node's token in the text (for the message of a fault)
    uint32_t len = 0;
  };

 private:
  friend class expr_parser;
  std::string text_;
  std::vector<node_t> nodes_;  // the root last
  bool uses_write_ = false;
  uint32_t column_ = 1;  // of the text's first character

  int64_t value(const expr_context& ctx_i, int32_t n_i, expr_result& r_io) const;
  int64_t binary(const node_t& n_i, const expr_context& ctx_i, expr_result& r_io) const;
};

// A value as a command shows it, in the radix of the screen ("HEX", "UNS", "INT"; also "BIN",
// "OCT"): hexadecimal and binary with their prefix, zero as "0"; a negative value is its 64-bit
// two's complement in every radix but "INT".
std::string expr_value_text(int64_t value_i, const std::string& radix_i);

// The column of byte pos_i of text_i, counted from 1 in characters (UTF-8).
uint32_t expr_column(const std::string& text_i, size_t pos_i);
