// Per-opcode decode of the pipeline, built at compile time: the lengths, immediate kinds, result
// pushes and defined values come from OP_TABLE, the roles of the stages from the opcode numbering.
// One lookup per stage replaces the long switches of a literal transcription.
#pragma once

#include <array>
#include <cstdint>
#include <cstring>
#include <utility>

#include "pkg.h"

namespace core_decode {

// What the control ring does with the slot at stage 3.
enum class jmp_t : uint8_t {
  none,
  d8,        // P + d8 (displacement in byte 1)
  d16,       // P + d16
  d24,       // P + d24
  lit,       // skip the literal: P + its width
  tst_b,     // test A, then P + B
  rel_b,     // P + B
  abs_b,     // B
  tst_im8,   // test of the low four bits, then P + im8
  rel_im8,   // P + im8
  tst_im16,  // test of the low four bits, then P + im16
  rel_im16,  // P + im16
};

// The stage-3 result of the data ring.
enum class alu_op_t : uint8_t {
  none,  // A passes on
  add,
  sub,
  sbr,
  mul,
  shl,
  rol,
  pow,
  and_,
  orr,
  xor_,
  cpy,
  nsb,
  lim,
  sat,
  flp,
  swp,
  not_,
  brx,
  sgn,
  lzc,
  pcr,  // return address or program counter
  reg,  // register-bus read data
};

// Where the operands of the stage-3 function come from.
enum class src_t : uint8_t { ab, b_im8, b_im16, im8 };

// Address of a memory access, read at stage 4 or written at stage 3.
enum class addr_t : uint8_t { b, b_im8u, b_im16u, p_im8, p_im16, p };

// Which stacks the stage-1 pop takes from.
enum class pop_t : uint8_t { none, mask, fields };

// One row per opcode; 16 bytes, so that a row is found with a shift.
struct alignas(16) op_dec_t {
  uint8_t adv0 = 2;  // stage-0 program-counter advance
  jmp_t jmp = jmp_t::none;
  alu_op_t alu = alu_op_t::none;
  src_t src = src_t::ab;
  bool as = false;
  bool bs = false;
  bool x = false;
  uint8_t rd_len = 0;  // stage-4 read width (0: no read); for a literal also the bytes skipped
  bool rd_sext = false;
  uint8_t wr_len = 0;  // stage-3 write width (0: no write)
  addr_t addr = addr_t::b;
  pop_t pop = pop_t::fields;
  bool psh = false;
  bool defined = false;
  bool rbus_1 = true;  // the register bus acts on it at stage 1 (write, return, opcode error)
};

constexpr bool is_lit(imm_t k) {
  return k == imm_t::lit8s || k == imm_t::lit8u || k == imm_t::lit16s || k == imm_t::lit16u ||
         k == imm_t::lit32;
}

constexpr addr_t addr_of(imm_t k) {
  switch (k) {
    case imm_t::u8:
      return addr_t::b_im8u;
    case imm_t::u16:
      return addr_t::b_im16u;
    case imm_t::rel8:
      return addr_t::p_im8;
    case imm_t::rel16:
      return addr_t::p_im16;
    default:
      return is_lit(k) ? addr_t::p : addr_t::b;
  }
}

// Memory family: the low three bits name R, W, WH, WB, RHS, RHU, RBS, RBU; the literals share the
// read pattern (LIT with R, LIT_HS..LIT_BU with RHS..RBU).
constexpr void dec_mem(op_dec_t& d, uint8_t op, imm_t imm) {
  constexpr uint8_t len[8] = {4, 4, 2, 1, 2, 2, 1, 1};
  const uint8_t f = op & 7;
  d.addr = addr_of(imm);
  if (f >= 1 && f <= 3)
    d.wr_len = len[f];
  else
    d.rd_len = len[f];
  d.rd_sext = f == 4 || f == 6;
}

constexpr void dec_alu(op_dec_t& d, uint8_t op) {
  const uint8_t cls = op >> 6;  // 0, 1: stack operands; 2: 8-bit immediate; 3: 16-bit immediate
  const uint8_t lo = op & 0x3f;
  constexpr alu_op_t arith[4] = {alu_op_t::add, alu_op_t::sub, alu_op_t::sbr, alu_op_t::mul};
  constexpr alu_op_t logic[16] = {alu_op_t::cpy,  alu_op_t::nsb, alu_op_t::lim,  alu_op_t::sat,
                                  alu_op_t::flp,  alu_op_t::swp, alu_op_t::not_, alu_op_t::none,
                                  alu_op_t::brx,  alu_op_t::sgn, alu_op_t::lzc,  alu_op_t::none,
                                  alu_op_t::and_, alu_op_t::orr, alu_op_t::xor_, alu_op_t::none};
  d.src = cls == 2 ? src_t::b_im8 : cls == 3 ? src_t::b_im16 : src_t::ab;
  if ((op >= 0x20 && op <= 0x2f) || (lo >= 0x20 && lo <= 0x2f && cls != 0)) {
    d.alu = arith[(op >> 2) & 3];
    d.as = ((op >> 1) & 1) != 0;
    d.bs = (op & 1) != 0;
    d.x = op < 0x30;
  } else if (op >= 0x30 && op <= 0x3a) {
    d.alu = logic[op & 15];
  } else if ((op & 0x3c) == 0x3c) {  // and, orr, xor in every width
    d.alu = logic[op & 15];
  } else if (lo >= 0x30 && lo <= 0x33) {  // shl_u, shl_s, rol, pow and their 8-bit forms
    const uint8_t f = op & 3;
    d.alu = f < 2 ? alu_op_t::shl : f == 2 ? alu_op_t::rol : alu_op_t::pow;
    d.as = f == 1;
    if (f == 3 && cls == 2) d.src = src_t::im8;
  } else if (op == OP_JSB || op == OP_GSB || op == OP_PCR || op == OP_JSB_8 || op == OP_JSB_16) {
    d.alu = alu_op_t::pcr;
  } else if (op == OP_REG_R || op == OP_REG_8R) {
    d.alu = alu_op_t::reg;
  }
}

constexpr jmp_t jmp_of(uint8_t op, imm_t imm) {
  if (op == OP_JMP_8) return jmp_t::d8;
  if (op == OP_JMP_16) return jmp_t::d16;
  if (op == OP_JMP_24) return jmp_t::d24;
  if (is_lit(imm)) return jmp_t::lit;
  if (op >= OP_JMP_Z && op <= OP_JMP_NLZ) return jmp_t::tst_b;
  if (op == OP_JSB || op == OP_JMP) return jmp_t::rel_b;
  if (op == OP_GSB || op == OP_GTO || op == OP_IRT) return jmp_t::abs_b;
  if (op >= OP_JMP_8Z && op <= OP_JMP_8NLU) return jmp_t::tst_im8;
  if (op == OP_JSB_8) return jmp_t::rel_im8;
  if (op >= OP_JMP_16Z && op <= OP_JMP_16NLU) return jmp_t::tst_im16;
  if (op == OP_JSB_16) return jmp_t::rel_im16;
  return jmp_t::none;
}

constexpr op_dec_t dec_op(uint8_t op) {
  const op_info_t& info = OP_TABLE[op];
  op_dec_t d;
  d.defined = info.defined;
  d.psh = info.psh;
  // The literal's bytes after the opcode word are skipped at stage 3, a halt never advances.
  d.adv0 = op == OP_HLT ? 0 : is_lit(info.imm) ? 2 : info.len;
  if (!info.defined) return d;  // undefined: two bytes, pops by its fields, nothing else
  d.jmp = jmp_of(op, info.imm);
  const bool stack_byte = info.len > 1 && info.imm != imm_t::d8 && info.imm != imm_t::d16 &&
                          info.imm != imm_t::d24 && op != OP_CLS && op != OP_POP;
  d.pop = op == OP_POP ? pop_t::mask : stack_byte ? pop_t::fields : pop_t::none;
  const uint8_t lo = op & 0x3f;
  if ((op >= 0x50 && op <= 0x5f) || (op >= 0x90 && lo >= 0x10 && lo <= 0x1f))
    dec_mem(d, op, info.imm);
  else
    dec_alu(d, op);
  d.rbus_1 = op == OP_REG_W || op == OP_REG_8W || op == OP_IRT;
  return d;
}

constexpr std::array<op_dec_t, 256> make_table() {
  std::array<op_dec_t, 256> t{};
  for (int op = 0; op < 256; ++op) t[op] = dec_op(static_cast<uint8_t>(op));
  return t;
}

inline constexpr std::array<op_dec_t, 256> DEC = make_table();
static_assert(sizeof(op_dec_t) == 16);

// The literal skipped at stage 3 is the literal read at stage 4.
static_assert(DEC[OP_LIT].rd_len == 4 && DEC[OP_LIT_HU].rd_len == 2 && DEC[OP_LIT_BS].rd_len == 1);
static_assert(DEC[OP_LIT].rd_len == imm_bytes(OP_TABLE[OP_LIT].imm));

// A register read at stage 2 is what the stage-3 result of REG_R and REG_8R takes.
constexpr bool reg_rd(uint8_t op) { return DEC[op].alu == alu_op_t::reg; }

// The commit's pipeline step for a stage-indexed array: entry s moves to entry (s + 1) mod 8.
// All eight are loaded before any is stored, so the compiler keeps them in registers instead of
// calling memmove (whose narrow stores would stall the wide loads of the next clock).
template <typename T, typename F, size_t... I>
inline void shift_stages_impl(T (&r)[8], F f, std::index_sequence<I...>) {
  const T t[8] = {r[(I + 7) & 7]...};
  ((r[I] = f(t[I])), ...);
}

// Without a function the step is a move of seven entries up and the last to the front, which the
// compiler does with a few vector moves through the copy.
template <typename T>
inline void shift_stages(T (&r)[8]) {
  T t[8];
  std::memcpy(t, r, sizeof t);
  std::memcpy(&r[1], t, 7 * sizeof(T));
  std::memcpy(&r[0], &t[7], sizeof(T));
}

// The same with every entry passed through f (the program counter's width mask).
template <typename T, typename F>
inline void shift_stages(T (&r)[8], F f) {
  shift_stages_impl(r, f, std::make_index_sequence<8>{});
}

// The low n bits of v (n = 8, 16 or 24) sign-extended: bmods, inline.
constexpr int32_t sx(uint32_t v, int n) { return static_cast<int32_t>(v << (32 - n)) >> (32 - n); }

constexpr uint8_t op_of(uint32_t oc_i) { return static_cast<uint8_t>(oc_i); }
constexpr uint8_t byte1(uint32_t oc_i) { return static_cast<uint8_t>(oc_i >> 8); }
constexpr uint8_t byte2(uint32_t oc_i) { return static_cast<uint8_t>(oc_i >> 16); }
constexpr int32_t im8(uint32_t oc_i) { return static_cast<int8_t>(byte2(oc_i)); }
constexpr int32_t im16(uint32_t oc_i) { return static_cast<int16_t>(oc_i >> 16); }
constexpr uint32_t im16u(uint32_t oc_i) { return oc_i >> 16; }

}  // namespace core_decode
