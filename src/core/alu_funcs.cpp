// The ALU: wide arithmetic with the flags that describe the full-width result, shifts and the
// logic functions (the operations themselves are alu_funcs.h). Everything is computed on
// unsigned types; signed views are taken at the end.
#include "alu_funcs.h"

#include "core.h"

using namespace alu_ops;

// ---- Wide functions -------------------------------------------------------------------------

uint64_t core::add_uu(uint32_t a_i, uint32_t b_i) { return zext(a_i) + zext(b_i); }
uint64_t core::add_us(uint32_t a_i, int32_t b_i) { return zext(a_i) + sext(b_i); }
int64_t core::add_su(int32_t a_i, uint32_t b_i) {
  return static_cast<int64_t>(sext(a_i) + zext(b_i));
}
int64_t core::add_ss(int32_t a_i, int32_t b_i) {
  return static_cast<int64_t>(sext(a_i) + sext(b_i));
}

uint64_t core::sub_uu(uint32_t a_i, uint32_t b_i) { return zext(a_i) - zext(b_i); }
uint64_t core::sub_us(uint32_t a_i, int32_t b_i) { return zext(a_i) - sext(b_i); }
int64_t core::sub_su(int32_t a_i, uint32_t b_i) {
  return static_cast<int64_t>(sext(a_i) - zext(b_i));
}
int64_t core::sub_ss(int32_t a_i, int32_t b_i) {
  return static_cast<int64_t>(sext(a_i) - sext(b_i));
}

// The minuend is b: the suffix letters name b first.
uint64_t core::sbr_uu(uint32_t a_i, uint32_t b_i) { return zext(b_i) - zext(a_i); }
uint64_t core::sbr_us(int32_t a_i, uint32_t b_i) { return zext(b_i) - sext(a_i); }
int64_t core::sbr_su(uint32_t a_i, int32_t b_i) {
  return static_cast<int64_t>(sext(b_i) - zext(a_i));
}
int64_t core::sbr_ss(int32_t a_i, int32_t b_i) {
  return static_cast<int64_t>(sext(b_i) - sext(a_i));
}

// Modulo 2^64 the product of the extended operands equals the exact product, which for every
// operand pair fits the 64-bit result (signed or unsigned as declared).
uint64_t core::mul_uu(uint32_t a_i, uint32_t b_i) { return zext(a_i) * zext(b_i); }
uint64_t core::mul_us(uint32_t a_i, int32_t b_i) { return zext(a_i) * sext(b_i); }
int64_t core::mul_su(int32_t a_i, uint32_t b_i) {
  return static_cast<int64_t>(sext(a_i) * zext(b_i));
}
int64_t core::mul_ss(int32_t a_i, int32_t b_i) {
  return static_cast<int64_t>(sext(a_i) * sext(b_i));
}

uint64_t core::shl_u(uint32_t a_i, int32_t b_i) { return alu_ops::shl_u(a_i, b_i); }
int64_t core::shl_s(int32_t a_i, int32_t b_i) { return alu_ops::shl_s(a_i, b_i); }

// ---- ALU functions ----------------------------------------------------------------------------

alu_t core::alu_add(alu_t a_i, alu_t b_i, bool as_i, bool bs_i, bool x_i) {
  return add(a_i, b_i, as_i, bs_i, x_i);
}
alu_t core::alu_sub(alu_t a_i, alu_t b_i, bool as_i, bool bs_i, bool x_i) {
  return sub(a_i, b_i, as_i, bs_i, x_i);
}
alu_t core::alu_sbr(alu_t a_i, alu_t b_i, bool as_i, bool bs_i, bool x_i) {
  return sbr(a_i, b_i, as_i, bs_i, x_i);
}
alu_t core::alu_mul(alu_t a_i, alu_t b_i, bool as_i, bool bs_i, bool x_i) {
  return mul(a_i, b_i, as_i, bs_i, x_i);
}
alu_t core::alu_lim(alu_t b_i) { return lim(b_i); }
alu_t core::alu_sat(alu_t b_i) { return sat(b_i); }
alu_t core::alu_shl(alu_t a_i, alu_t b_i, bool as_i) { return shl(a_i, b_i, as_i); }
alu_t core::alu_pow(alu_t b_i) { return pow(b_i); }
alu_t core::alu_rol(alu_t a_i, alu_t b_i) { return rol(a_i, b_i); }
alu_t core::alu_and(alu_t a_i, alu_t b_i) { return and_(a_i, b_i); }
alu_t core::alu_orr(alu_t a_i, alu_t b_i) { return orr(a_i, b_i); }
alu_t core::alu_xor(alu_t a_i, alu_t b_i) { return xor_(a_i, b_i); }
alu_t core::alu_not(alu_t b_i) { return not_(b_i); }
alu_t core::alu_brx(alu_t b_i) { return brx(b_i); }
alu_t core::alu_lzc(alu_t b_i) { return lzc(b_i); }
alu_t core::alu_flp(alu_t b_i) { return flp(b_i); }
alu_t core::alu_swp(alu_t b_i) { return swp(b_i); }
alu_t core::alu_nsb(alu_t b_i) { return nsb(b_i); }
alu_t core::alu_sgn(alu_t b_i) { return sgn(b_i); }
alu_t core::to_alu_t(uint32_t val_i) { return word(val_i); }
