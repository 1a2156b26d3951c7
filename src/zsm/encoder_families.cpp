// The 37 statement families in the order they are tried. Each states its shape and hint once in
// the table at the end; opcodes come from the opcode table by statement form, immediate kind and
// operator text.
#include "encoder.h"
#include "main_mem.h"

namespace zsm_enc {
namespace {

constexpr imm_t REL[] = {imm_t::none, imm_t::rel8, imm_t::rel16};
constexpr imm_t DISP[] = {imm_t::none, imm_t::d8, imm_t::d16, imm_t::d24};
constexpr imm_t SIGNED[] = {imm_t::none, imm_t::s8, imm_t::s16};
constexpr imm_t UNSIGNED[] = {imm_t::none, imm_t::u8, imm_t::u16};

uint8_t sab(const std::string& a, const std::string& b) { return main_mem::sab_to_int(a, b); }

// The optional trailing pop mark after the first `n` tokens: "s0" when absent. A trailing token
// that is no pop mark is reported, and the caller then leaves out the stack byte.
bool tail_mark(stmt_t& s, size_t n, std::string& mark) {
  mark = "s0";
  if (s.count() == n) return true;
  if (!main_mem::str_is_pop(s.t(n + 1))) {
    s.detail += "Expecting stack pop: " + s.t(n + 1);
    return false;
  }
  mark = s.t(n + 1);
  return true;
}

// Operator look-up that records the detail for an operator outside the family's table.
int op_or_unknown(stmt_t& s, op_form_t form, imm_t imm, const std::string& opr, size_t tok) {
  const int op = find_op(form, imm, opr);
  if (op < 0) s.unknown(tok);
  return op;
}

// Emission in memory order. An unknown operator leaves out the operation byte, a bad pop mark
// the stack byte; after an error the immediate is one byte (the value's low byte).
void emit_all(stmt_t& s, int op, bool stack_ok, uint8_t stack, uint32_t imm, uint32_t bytes) {
  if (op >= 0) s.emit(static_cast<uint8_t>(op));
  if (stack_ok) s.emit(stack);
  s.emit_imm(imm, (op >= 0 && bytes > 0) ? bytes : 1);
}

// The stack-only forms: opcode (when known) and stack byte.
void emit_stk(stmt_t& s, int op, uint8_t stack) {
  if (op >= 0) s.emit(static_cast<uint8_t>(op));
  s.emit(stack);
}

// ---- Warnings: values that encode but do not fit their field ---------------------------------

// A shift, rotate or power-of-two count is meant to lie below 32; the immediate field holds more.
// A negative count (a right shift, as pre-pass 5 writes it) is named by its size.
void note_count(stmt_t& s, size_t tok, int32_t count) {
  if (count > -32 && count < 32) return;
  const std::string n = count < 0 ? std::to_string(-int64_t{count}) : s.t(tok);
  s.note(n, "Shift count of 32 or more: " + n);
}

bool is_shift(int op) { return op == OP_SHL_8U || op == OP_SHL_8S || op == OP_ROL_8; }

// A data value beyond its element (a byte or a half word, signed or unsigned) loses its upper
// bits. Values beyond 32 bits are reported once, where they are written (pre-pass 5).
void note_element(stmt_t& s, size_t tok, uint32_t width) {
  if (width >= 4 || !is_int(s.t(tok))) return;
  const int64_t hi = (int64_t{1} << (8 * width)) - 1;
  const int64_t lo = -(int64_t{1} << (8 * width - 1));
  if (str_int_within(s.t(tok), lo, hi) || !str_int_within(s.t(tok), INT32_MIN, UINT32_MAX)) return;
  s.note(s.t(tok), std::string("Data value does not fit in a ") +
                       (width == 1 ? "byte: " : "half word: ") + s.t(tok));
}

int32_t sum(int32_t a, int32_t b) {
  return static_cast<int32_t>(static_cast<uint32_t>(a) + static_cast<uint32_t>(b));
}

// ---- Special statements (1-4) ----------------------------------------------------------------

void enc_nop(stmt_t& s) { s.emit(OP_NOP); }
void enc_hlt(stmt_t& s) { s.emit(OP_HLT); }

void enc_mask(stmt_t& s, uint8_t op) {
  uint8_t mask = 0;
  for (const std::string& t : s.tk) mask = static_cast<uint8_t>(mask | main_mem::oh_to_int(t));
  s.emit(op);
  s.emit(mask);
}
void enc_pop(stmt_t& s) { enc_mask(s, OP_POP); }
void enc_cls(stmt_t& s) { enc_mask(s, OP_CLS); }
bool is_pop_list(const tokens_t& tk) { return main_mem::tokens_are_pop(tk); }
bool is_cls_list(const tokens_t& tk) { return main_mem::tokens_are_cls(tk); }

// ---- Control flow (5-13, 36) -------------------------------------------------------------------

void enc_gsb(stmt_t& s) { emit_stk(s, OP_GSB, sab(s.t(1), s.t(5))); }
void enc_jsb(stmt_t& s) { emit_stk(s, OP_JSB, sab(s.t(1), s.t(5))); }

// A pc-relative family: the width by the relative rule first, then the operator in that width's
// column, then the trailing pop mark (when `b` is 0) or the fixed B operand token `b`.
struct rel_t {
  op_form_t form;
  size_t opr;  // operator token, 0 for the fixed operator "+=" of the call
  size_t a;    // A operand token
  size_t b;    // B operand token, 0 for "s0" or the trailing pop mark
  size_t n;    // token count without the trailing pop mark
};

void enc_rel(stmt_t& s, const rel_t& r, int32_t target) {
  const width_t w = rel_width(target, s.addr, 3, 2);
  int op = -1;
  if (w.bytes == 0)
    s.range_num(w.im);
  else
    op = op_or_unknown(s, r.form, REL[w.bytes], r.opr ? s.t(r.opr) : "+=", r.opr);
  std::string b = r.b ? s.t(r.b) : "s0";
  const bool ok = r.b != 0 || tail_mark(s, r.n, b);
  emit_all(s, op, ok, sab(s.t(r.a), b), static_cast<uint32_t>(w.im), w.bytes);
}

void enc_call_imm(stmt_t& s) { enc_rel(s, {op_form_t::call, 0, 1, 0, 5}, s.val(5)); }
void enc_jodd(stmt_t& s) { enc_rel(s, {op_form_t::jodd, 3, 2, 0, 9}, s.val(9)); }
void enc_jz_imm(stmt_t& s) { enc_rel(s, {op_form_t::jz, 3, 2, 0, 9}, s.val(9)); }
void enc_jcmp(stmt_t& s) { enc_rel(s, {op_form_t::jcmp, 3, 2, 4, 9}, s.val(9)); }

void enc_jz_stk(stmt_t& s) {
  const int op = op_or_unknown(s, op_form_t::jz, imm_t::none, s.t(3), 3);
  emit_stk(s, op, sab(s.t(2), s.t(9)));
}

// Family 9 carries its jump operand in B, so its pop mark goes to the A position.
void enc_pc_stk(stmt_t& s) {
  const int op = op_or_unknown(s, op_form_t::pc, imm_t::none, s.t(2), 2);
  std::string mark;
  const bool ok = tail_mark(s, 3, mark);
  if (op >= 0) s.emit(static_cast<uint8_t>(op));
  if (ok) s.emit(sab(mark, s.t(3)));
}

void enc_jmp_imm(stmt_t& s) {
  const width_t w = rel_width(s.val(3), s.addr, 2, 3);
  int op = -1;
  if (w.bytes == 0)
    s.range_num(w.im);
  else
    op = find_op(op_form_t::pc, DISP[w.bytes], "+=");
  if (op >= 0) s.emit(static_cast<uint8_t>(op));
  s.emit_imm(static_cast<uint32_t>(w.im), op >= 0 ? w.bytes : 1);
}

void enc_pcr(stmt_t& s) {
  std::string mark;
  const bool ok = tail_mark(s, 3, mark);
  s.emit(OP_PCR);
  if (ok) s.emit(sab(s.t(1), mark));
}

// ---- Arithmetic and logic (14-18, 32-35) -------------------------------------------------------

void enc_alu_stk(stmt_t& s) {
  const int op = op_or_unknown(s, op_form_t::alu, imm_t::none, signed_default(s.t(2)), 2);
  emit_stk(s, op, sab(s.t(1), s.t(3)));
}

bool unary_operator(const tokens_t& tk) { return !is_int(tk[2]) && tk[2] != "pc"; }

void enc_unary(stmt_t& s) {
  const int op = op_or_unknown(s, op_form_t::unary, imm_t::none, s.t(3), 3);
  emit_stk(s, op, sab(s.t(1), s.t(4)));
}

void enc_func(stmt_t& s) {
  const int op = op_or_unknown(s, op_form_t::func, imm_t::none, s.t(3), 3);
  emit_stk(s, op, sab(s.t(1), s.t(5)));
}

void enc_pow_stk(stmt_t& s) { emit_stk(s, OP_POW, sab(s.t(1), s.t(5))); }

void enc_sbr_stk(stmt_t& s) {
  const int op = op_or_unknown(s, op_form_t::sbr, imm_t::none, signed_default(s.t(4)), 4);
  // The pop flag of the minuend's stack may be written on either side.
  const std::string& a = main_mem::str_is_pop(s.t(5)) ? s.t(5) : s.t(1);
  if (s.t(1)[1] != s.t(5)[1]) s.detail += "Stacks do not match: " + s.t(1) + ", " + s.t(5);
  emit_stk(s, op, sab(a, s.t(3)));
}

// The immediate families: the width by the signed rule first, then the operator in that width.
void enc_signed_imm(stmt_t& s, op_form_t form, size_t imm_tok, const std::string& opr,
                    size_t opr_tok, uint8_t stack) {
  const width_t w = signed_width(s.val(imm_tok));
  int op = -1;
  if (w.bytes == 0)
    s.range_tok(imm_tok);
  else
    op = op_or_unknown(s, form, SIGNED[w.bytes], opr, opr_tok);
  if (s.noting() && is_shift(op)) note_count(s, imm_tok, w.im);
  emit_all(s, op, true, stack, static_cast<uint32_t>(w.im), w.bytes);
}

void enc_alu_in_place(stmt_t& s) {
  enc_signed_imm(s, op_form_t::alu, 3, signed_default(s.t(2)), 2, sab(s.t(1), s.t(1)));
}
void enc_alu_imm(stmt_t& s) {
  // The three-operand operator is the compound one without its "=".
  enc_signed_imm(s, op_form_t::alu, 5, signed_default(s.t(4)) + "=", 4, sab(s.t(1), s.t(3)));
}
void enc_sbr_imm(stmt_t& s) {
  enc_signed_imm(s, op_form_t::sbr, 3, signed_default(s.t(4)), 4, sab(s.t(1), s.t(5)));
}

// Families with a one-byte unsigned immediate: the pop mark first, then the range; the operation
// byte is fixed and the low byte always goes out.
void enc_u8_tail(stmt_t& s, uint8_t op, size_t a, size_t imm_tok, size_t n) {
  std::string mark;
  const bool ok = tail_mark(s, n, mark);
  const int32_t v = s.val(imm_tok);
  if (unsigned_width(v, 1).bytes == 0) s.range_tok(imm_tok);
  s.emit(op);
  if (ok) s.emit(sab(s.t(a), mark));
  s.emit_imm(static_cast<uint32_t>(v), 1);
}

void enc_pow_imm(stmt_t& s) {
  enc_u8_tail(s, OP_POW_8, 1, 5, 5);
  if (s.noting() && !s.failed()) note_count(s, 5, s.val(5));
}

// ---- Memory, register bus, literal and data (19-31, 37) ----------------------------------------

void enc_mem_stk(stmt_t& s, op_form_t form, size_t opr, size_t a, size_t b) {
  const int op = op_or_unknown(s, form, imm_t::none, s.t(opr), opr);
  emit_stk(s, op, sab(s.t(a), s.t(b)));
}
void enc_rd_stk(stmt_t& s) { enc_mem_stk(s, op_form_t::mem_rd, 2, 1, 5); }
void enc_wr_stk(stmt_t& s) { enc_mem_stk(s, op_form_t::mem_wr, 5, 6, 3); }

// Stack address plus an unsigned offset: the width by the unsigned rule, then the operator.
void enc_mem_off(stmt_t& s, op_form_t form, size_t opr, size_t a, size_t b, size_t imm_tok) {
  const width_t w = unsigned_width(s.val(imm_tok), 2);
  int op = -1;
  if (w.bytes == 0)
    s.range_tok(imm_tok);
  else
    op = op_or_unknown(s, form, UNSIGNED[w.bytes], s.t(opr), opr);
  emit_all(s, op, true, sab(s.t(a), s.t(b)), static_cast<uint32_t>(w.im), w.bytes);
}
void enc_rd_off(stmt_t& s) { enc_mem_off(s, op_form_t::mem_rd, 2, 1, 5, 6); }
void enc_wr_off(stmt_t& s) { enc_mem_off(s, op_form_t::mem_wr, 6, 7, 3, 4); }

void enc_rd_abs(stmt_t& s) { enc_rel(s, {op_form_t::mem_rd, 2, 1, 0, 6}, s.val(5)); }
void enc_rd_abs_offs(stmt_t& s) {
  enc_rel(s, {op_form_t::mem_rd, 2, 1, 0, 7}, sum(s.val(5), s.val(6)));
}
void enc_wr_abs(stmt_t& s) { enc_rel(s, {op_form_t::mem_wr, 5, 6, 0, 6}, s.val(3)); }
void enc_wr_abs_offs(stmt_t& s) {
  enc_rel(s, {op_form_t::mem_wr, 6, 7, 0, 7}, sum(s.val(3), s.val(4)));
}

void enc_reg_rd_stk(stmt_t& s) { emit_stk(s, OP_REG_R, sab(s.t(1), s.t(5))); }
void enc_reg_wr_stk(stmt_t& s) { emit_stk(s, OP_REG_W, sab(s.t(6), s.t(3))); }
void enc_reg_rd_imm(stmt_t& s) { enc_u8_tail(s, OP_REG_8R, 1, 5, 6); }
void enc_reg_wr_imm(stmt_t& s) { enc_u8_tail(s, OP_REG_8W, 6, 3, 6); }

// The literal takes the shortest form, signed before unsigned at each width.
void enc_lit(stmt_t& s) {
  const int32_t v = s.val(3);
  uint8_t op = OP_LIT;
  if (v >= -128 && v <= 127)
    op = OP_LIT_BS;
  else if (v >= 0 && v <= 255)
    op = OP_LIT_BU;
  else if (v >= -32768 && v <= 32767)
    op = OP_LIT_HS;
  else if (v >= 0 && v <= 65535)
    op = OP_LIT_HU;
  std::string mark;
  const bool ok = tail_mark(s, 3, mark);
  s.emit(op);
  if (ok) s.emit(sab(s.t(1), mark));
  s.emit_imm(static_cast<uint32_t>(v), imm_bytes(OP_TABLE[op].imm));
}

bool is_data(const tokens_t& tk) {
  return tk.size() >= 8 && tk[0] == "mem" && tk[1] == "[" && is_int(tk[2]) && tk[3] == "]" &&
         tk[5] == "(" && is_int(tk[6]) && tk.back() == ")";
}

void enc_data(stmt_t& s) {
  s.lits = s.val(3);
  if (s.lits <= 0) {
    s.detail += "Index must be positive: " + s.t(3);
    return;
  }
  uint32_t width = 4;  // also for an unknown operator: the words still go out, and are dropped
  if (s.t(5) == ":h=")
    width = 2;
  else if (s.t(5) == ":b=")
    width = 1;
  else if (s.t(5) != ":=")
    s.unknown(5);
  // A run longer than memory is refused rather than built (it could ask for gigabytes).
  if (static_cast<uint64_t>(s.lits) * width > MEM_DEPTH) {
    s.detail += "Index too large: " + s.t(3);
    return;
  }
  int32_t cur = 0;
  for (uint32_t i = 0; i < static_cast<uint32_t>(s.lits); ++i) {
    // Values stand at tokens 7 .. count-1; a shorter list repeats its last value.
    if (7 + i < s.count()) {
      cur = s.val(7 + i);
      if (s.noting()) note_element(s, 7 + i, width);
    }
    s.emit_imm(static_cast<uint32_t>(cur), width);
  }
}

}  // namespace

const std::vector<family_t>& families() {
  static const std::vector<family_t> all = {
      // 1-4: special statements
      {"nop", false, nullptr, enc_nop, nullptr},
      {"hlt", false, nullptr, enc_hlt, nullptr},
      {"", false, nullptr, enc_pop, is_pop_list},
      {"", false, nullptr, enc_cls, is_cls_list},
      // 5-13: control flow
      {"sa := pc := sb", false, nullptr, enc_gsb, nullptr},
      {"sa := pc += sb", false, nullptr, enc_jsb, nullptr},
      {"sa := pc := addr", true, ", pattern: sa := pc := addr; optional Pb at end", enc_call_imm,
       nullptr},
      {"( sa %1 0 ) ? pc += sb", false, ", pattern: ( sa %1 0 ) ? pc += sb; %1: ==, !=, <, !<",
       enc_jz_stk, nullptr},
      {"pc %1 sb", true, ", pattern: pc %1 sb; %1: +=, :=, :i=; optional pa at end", enc_pc_stk,
       nullptr},
      {"pc := addr", false, ", pattern: pc := addr", enc_jmp_imm, nullptr},
      {"( sa %1 odd ) ? pc := addr", true,
       ", pattern: ( sa %1 odd ) ? pc := addr; %1: ==, !=; optional Pb at end", enc_jodd, nullptr},
      {"( sa %1 0 ) ? pc := addr", true,
       ", pattern: ( sa %1 0 ) ? pc := addr; %1: ==, !=, <, !<; optional Pb at end", enc_jz_imm,
       nullptr},
      {"( sa %1 sb ) ? pc := addr", false,
       ", pattern: ( sa %1 sb ) ? pc := addr; %1: ==, !=, <s, !<s, <u, !<u", enc_jcmp, nullptr},
      // 14-18: stack arithmetic and logic
      {"sa %1 sb", false, ", pattern: sa %1 sb; %1: logical, arithmetic, shift", enc_alu_stk,
       nullptr},
      {"sa := %1 sb", false, ", pattern: sa := %1 sb; %1: ^, ~", enc_unary, unary_operator},
      {"sa := %1 ( sb )", false,
       ", pattern: sa := %1 ( sb );  %1: nsb, sgn, swp, flp, lzc, lim, sat", enc_func, nullptr},
      {"sa := 1 << sb", false, nullptr, enc_pow_stk, nullptr},
      {"sa := sb %1 sa", false, ", pattern: sa := sb %1 sa; %1: subtract", enc_sbr_stk, nullptr},
      // 19-26: memory
      {"sa %1 mem [ sb ]", false,
       ", pattern: sa %1 mem [ sb ]; %1: :=, :hs=, :hu=, :bs=, :bu=", enc_rd_stk, nullptr},
      {"sa %1 mem [ sb im ]", false,
       ", pattern: sa %1 mem [ sb + im ]; %1: :=, :hs=, :hu=, :bs=, :bu=", enc_rd_off, nullptr},
      {"sa %1 mem [ addr ]", true,
       ", pattern: sa %1 mem [ addr ]; %1: :=, :hs=, :hu=, :bs=, :bu=; optional Pb at end",
       enc_rd_abs, nullptr},
      {"sa %1 mem [ addr offs ]", true,
       ", pattern: sa %1 mem [ addr offs ]; %1: :=, :hs=, :hu=, :bs=, :bu=; optional Pb at end",
       enc_rd_abs_offs, nullptr},
      {"mem [ sb ] %1 sa", false, ", pattern: mem [ sb ] %1 sa; %1: :=, :h=, :b=", enc_wr_stk,
       nullptr},
      {"mem [ sb im ] %1 sa", false, ", pattern: mem [ sb im ] %1 sa; %1: :=, :h=, :b=", enc_wr_off,
       nullptr},
      {"mem [ addr ] %1 sa", true,
       ", pattern: mem [ addr ] %1 sa; %1: :=, :h=, :b=; optional Pb at end", enc_wr_abs, nullptr},
      {"mem [ addr offs ] %1 sa", true,
       ", pattern: mem [ addr offs ] %1 sa; %1: :=, :h=, :b=; optional Pb at end", enc_wr_abs_offs,
       nullptr},
      // 27-30: register bus
      {"sa := reg [ sb ]", false, nullptr, enc_reg_rd_stk, nullptr},
      {"sa := reg [ im ]", true, ", pattern: sa := reg [ im ]; optional Pb at end", enc_reg_rd_imm,
       nullptr},
      {"reg [ sb ] := sa", false, nullptr, enc_reg_wr_stk, nullptr},
      {"reg [ im ] := sa", true, ", pattern: reg [ im ] := sa; optional Pb at end", enc_reg_wr_imm,
       nullptr},
      // 31: literal
      {"sa := im", true, ", pattern: sa := im; optional Pb at end", enc_lit, nullptr},
      // 32-35: immediate arithmetic and logic
      {"sa %1 im", false, ", pattern: sa %1 im; %1: arithmetic, shift, logical (but not :=)",
       enc_alu_in_place, nullptr},
      {"sa := sb %1 im", false, ", pattern: sa := sb %1 im; %1: arithmetic, shift, logical",
       enc_alu_imm, nullptr},
      {"sa := im %1 sb", false, ", pattern: sa := im %1 sb; %1: subtract", enc_sbr_imm, nullptr},
      {"sa := 1 << im", true, ", pattern: sa := 1 << im; optional Pb at end", enc_pow_imm, nullptr},
      // 36: program-counter read
      {"sa := pc", true, ", pattern: sa := pc; optional Pb at end", enc_pcr, nullptr},
      // 37: data statement
      {"", false, ", pattern: mem [ #s ] %1 ( #0, #1, ... ); %1: :=, :h=, :b=", enc_data, is_data},
  };
  return all;
}

}  // namespace zsm_enc
