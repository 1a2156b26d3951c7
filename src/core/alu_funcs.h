// The ALU operations as inline functions, so that the data ring's stage-3 functions fold each
// opcode's signedness and width into them; the members core::alu_add .. core::to_alu_t are these.
#pragma once

#include <bit>
#include <cstdint>

#include "pkg.h"

namespace alu_ops {

constexpr uint64_t zext(uint32_t v) { return v; }
constexpr uint64_t sext(int32_t v) { return static_cast<uint64_t>(static_cast<int64_t>(v)); }
constexpr uint32_t u32(int32_t v) { return static_cast<uint32_t>(v); }
constexpr int32_t s32(uint64_t v) { return static_cast<int32_t>(static_cast<uint32_t>(v)); }
constexpr uint32_t bit(uint64_t w, int n) { return static_cast<uint32_t>(w >> n) & 1u; }

// Flags of an add, subtract or reverse subtract: the wide result fits in 34 bits, so bit 33 is
// its sign and bit 32 stands for both "upper word not zero" and "upper word all ones".
constexpr uint32_t add_flags(uint64_t w) {
  return (bit(w, 33) << 3) | (bit(w, 32) << 2) | (bit(w, 32) << 1) | bit(w, 31);
}

// Flags of a multiply; an unsigned x unsigned product is never negative, whatever bit 63 says.
constexpr uint32_t mul_flags(uint64_t w, bool signed_f) {
  const uint32_t hi = static_cast<uint32_t>(w >> 32);
  const uint32_t neg = signed_f ? bit(w, 63) : 0u;
  return (neg << 3) | (uint32_t{hi != 0} << 2) | (uint32_t{hi == 0xffffffffu} << 1) | bit(w, 31);
}

inline alu_t make(int32_t val, uint32_t flags) {
  alu_t r;
  r.val = val;
  r.flg = alu_flags(flags);
  return r;
}

inline alu_t wide_result(uint64_t w, uint32_t flags, bool x_i) {
  return make(s32(x_i ? w >> 32 : w), flags);
}

inline alu_t with_flags_of(int32_t val, const alu_t& b_i) {
  alu_t r = b_i;
  r.val = val;
  return r;
}

inline alu_t word(uint32_t val_i) { return make(static_cast<int32_t>(val_i), 0); }

constexpr uint64_t shl_u(uint32_t a_i, int32_t b_i) { return zext(a_i) << (u32(b_i) & 31u); }
constexpr int64_t shl_s(int32_t a_i, int32_t b_i) {
  return static_cast<int64_t>(sext(a_i) << (u32(b_i) & 31u));
}

// ---- Arithmetic -----------------------------------------------------------------------------

// The four wide functions of a family differ only in how each operand is extended, and modulo
// 2^64 their results are the sum, difference or product of the extended operands. So the family
// is computed once on operands extended by their flags, which gives the wide function's result
// bit for bit without branching on the opcode's signedness.
constexpr uint64_t ext(int32_t v, bool signed_i) { return signed_i ? sext(v) : zext(u32(v)); }

inline alu_t add(alu_t a_i, alu_t b_i, bool as_i, bool bs_i, bool x_i) {
  const uint64_t w = ext(a_i.val, as_i) + ext(b_i.val, bs_i);
  return wide_result(w, add_flags(w), x_i);
}

inline alu_t sub(alu_t a_i, alu_t b_i, bool as_i, bool bs_i, bool x_i) {
  const uint64_t w = ext(a_i.val, as_i) - ext(b_i.val, bs_i);
  return wide_result(w, add_flags(w), x_i);
}

// b - a; as_i makes the minuend b signed and bs_i the subtrahend a.
inline alu_t sbr(alu_t a_i, alu_t b_i, bool as_i, bool bs_i, bool x_i) {
  const uint64_t w = ext(b_i.val, as_i) - ext(a_i.val, bs_i);
  return wide_result(w, add_flags(w), x_i);
}

inline alu_t mul(alu_t a_i, alu_t b_i, bool as_i, bool bs_i, bool x_i) {
  const uint64_t w = ext(a_i.val, as_i) * ext(b_i.val, bs_i);
  return wide_result(w, mul_flags(w, as_i || bs_i), x_i);
}

// ---- Clamps: decided by the flags alone -------------------------------------------------------

inline alu_t lim(alu_t b_i) {
  const auto& f = b_i.flg;
  if (!f[3] && f[2]) return with_flags_of(-1, b_i);  // 0xFFFFFFFF
  if (f[3]) return with_flags_of(0, b_i);
  return b_i;
}

inline alu_t sat(alu_t b_i) {
  const auto& f = b_i.flg;
  if (!f[3] && (f[2] || f[0])) return with_flags_of(0x7fffffff, b_i);
  if (f[3] && !(f[1] && f[0])) return with_flags_of(s32(0x80000000u), b_i);
  return b_i;
}

// ---- Shifts -----------------------------------------------------------------------------------

inline alu_t shl(alu_t a_i, alu_t b_i, bool as_i) {
  const int32_t d = b_i.val;
  if (d < -32 || d > 31) return word(0);
  const uint64_t w = as_i ? static_cast<uint64_t>(shl_s(a_i.val, d)) : shl_u(u32(a_i.val), d);
  // A negative distance -n shifts left by 32 - n; the upper word is then a right shift by n.
  return word(static_cast<uint32_t>(d >= 0 ? w : w >> 32));
}

inline alu_t pow(alu_t b_i) {
  const int32_t d = b_i.val;
  if (d < -32 || d > 31) return word(0);
  return word(static_cast<uint32_t>(shl_u(1, d)));
}

inline alu_t rol(alu_t a_i, alu_t b_i) {
  const uint64_t w = shl_u(u32(a_i.val), b_i.val);
  return word(static_cast<uint32_t>(w) | static_cast<uint32_t>(w >> 32));
}

// ---- Logic: the result keeps the flags of b ---------------------------------------------------

inline alu_t and_(alu_t a_i, alu_t b_i) { return with_flags_of(a_i.val & b_i.val, b_i); }
inline alu_t orr(alu_t a_i, alu_t b_i) { return with_flags_of(a_i.val | b_i.val, b_i); }
inline alu_t xor_(alu_t a_i, alu_t b_i) { return with_flags_of(a_i.val ^ b_i.val, b_i); }
inline alu_t not_(alu_t b_i) { return with_flags_of(~b_i.val, b_i); }

inline alu_t brx(alu_t b_i) {
  uint32_t x = u32(b_i.val);
  x ^= x >> 1;
  x ^= x >> 2;
  x ^= x >> 4;
  x ^= x >> 8;
  x ^= x >> 16;
  return with_flags_of(s32(0u - (x & 1u)), b_i);
}

inline alu_t lzc(alu_t b_i) {
  return with_flags_of(std::countl_zero(u32(b_i.val)), b_i);  // 32 for zero
}

inline alu_t flp(alu_t b_i) {
  uint32_t x = u32(b_i.val);
  x = ((x >> 1) & 0x55555555u) | ((x & 0x55555555u) << 1);
  x = ((x >> 2) & 0x33333333u) | ((x & 0x33333333u) << 2);
  x = ((x >> 4) & 0x0f0f0f0fu) | ((x & 0x0f0f0f0fu) << 4);
  x = ((x >> 8) & 0x00ff00ffu) | ((x & 0x00ff00ffu) << 8);
  x = (x >> 16) | (x << 16);
  return with_flags_of(s32(x), b_i);
}

inline alu_t swp(alu_t b_i) {
  const uint32_t x = u32(b_i.val);
  const uint32_t r = (x >> 24) | ((x >> 8) & 0xff00u) | ((x << 8) & 0xff0000u) | (x << 24);
  return with_flags_of(s32(r), b_i);
}

inline alu_t nsb(alu_t b_i) { return with_flags_of(s32(u32(b_i.val) ^ 0x80000000u), b_i); }

inline alu_t sgn(alu_t b_i) { return with_flags_of(b_i.val < 0 ? -1 : 1, b_i); }

}  // namespace alu_ops
