// ALU: values and all four flags of every function, the wide helpers and the clamps.
#include <gtest/gtest.h>

#include "core.h"

namespace {

// Checks 32-bit ALU words and their four flags against expected numbers, and against 64-bit
// results that hold before the word is cut. Tables of operands are turned into ALU words, passed
// to the static functions of core, and compared on value and flags. The wide helpers are first
// pinned to literal results, then serve as the reference for the four arithmetic families over a
// grid of boundary operands. The clamps get hand-set flags as well as real results, because they
// decide by the flags an earlier operation left. No state is shared, so the tests can run in any
// order.
alu_t w(int64_t v, uint32_t flags = 0) {
  alu_t r;
  // Only the low 32 bits survive, so w(-1) and w(0xffffffff) are the same word. Whether it counts
  // as -1 or 4294967295 is decided later by the signedness arguments.
  r.val = static_cast<int32_t>(static_cast<uint32_t>(v));
  r.flg = std::bitset<ALU_F_W>(flags);
  return r;
}

// Unscoped, so a failure message prints the family as its number: ADD is 0, MUL is 3.
enum fam_t { ADD, SUB, SBR, MUL };

// Lets a table row pick its family. as and bs choose a signed reading of the operands, and x
// returns the high word of the 64-bit result instead of the low one.
alu_t run(fam_t f, alu_t a, alu_t b, bool as, bool bs, bool x) {
  switch (f) {
    case ADD:
      return core::alu_add(a, b, as, bs, x);
    case SUB:
      return core::alu_sub(a, b, as, bs, x);
    case SBR:
      // SBR computes b minus a, and its signedness arguments follow that order: as applies to b
      // and bs to a. With a = -1, b = 0, as false and bs true, the result is 0 - (-1) = 1 with no
      // flags; swapping the two would give 0 - 4294967295.
      return core::alu_sbr(a, b, as, bs, x);
    case MUL:
      return core::alu_mul(a, b, as, bs, x);
  }
  return a;
}

}  // namespace

TEST(Alu, ArithmeticValuesAndFlags) {
  const struct {
    fam_t f;
    int64_t a, b;
    bool as, bs, x;
    uint32_t val;
    // Bit 3 marks a negative result, bit 2 a nonzero high word, and bit 0 copies bit 31 of the low
    // word. Bit 1 depends on the family: a result of 2^32 sets it for ADD (0b0110) but not for MUL
    // (0b0100).
    uint32_t flg;  // bits 3..0
  } cases[] = {
      {ADD, 0xffffffff, 1, false, false, false, 0, 0b0110},
      {ADD, 0xffffffff, 1, false, false, true, 1, 0b0110},
      {ADD, 0x7fffffff, 1, true, true, false, 0x80000000, 0b0001},
      {ADD, -1, 1, true, true, false, 0, 0},
      {ADD, -1, 1, false, true, false, 0, 0b0110},   // 0xFFFFFFFF + 1
      {ADD, 5, -1, false, true, false, 4, 0},        // 5 + (-1)
      {ADD, 5, -1, false, false, false, 4, 0b0110},  // 5 + 0xFFFFFFFF
      {ADD, -5, 2, true, false, false, 0xfffffffd, 0b1111},
      {ADD, -5, 2, true, false, true, 0xffffffff, 0b1111},
      {ADD, 0x80000000, 0x80000000, true, true, false, 0, 0b1110},
      {ADD, 0x80000000, 0x80000000, true, true, true, 0xffffffff, 0b1110},
      {SUB, 0, 1, false, false, false, 0xffffffff, 0b1111},
      {SUB, 0, 1, false, false, true, 0xffffffff, 0b1111},
      {SUB, 3, 1, false, false, false, 2, 0},
      {SUB, 0, -1, false, true, false, 1, 0},
      {SUB, 0x7fffffff, -1, true, true, false, 0x80000000, 0b0001},
      {SUB, -1, 0xffffffff, true, false, false, 0, 0b1110},  // -1 - 4294967295
      {SBR, 1, 0, false, false, false, 0xffffffff, 0b1111},  // the same as sub(0, 1)
      {SBR, -1, 0, false, true, false, 1, 0},                // unsigned b minus signed a
      {SBR, -1, 0, true, false, false, 1, 0b1110},  // signed b minus unsigned a: 0 - 4294967295
      {SBR, 2, -3, true, true, false, 0xfffffffb, 0b1111},
      {MUL, 0x10000, 0x10000, false, false, false, 0, 0b0100},
      {MUL, 0x10000, 0x10000, false, false, true, 1, 0b0100},
      {MUL, -1, 1, true, true, false, 0xffffffff, 0b1111},
      {MUL, -1, 1, true, true, true, 0xffffffff, 0b1111},
      {MUL, 0xffffffff, 0xffffffff, false, false, true, 0xfffffffe, 0b0100},  // bit 63 clear
      {MUL, 0xffffffff, 0xffffffff, false, false, false, 1, 0b0100},
      {MUL, 0x80000000, 0x80000000, false, false, true, 0x40000000, 0b0100},
      {MUL, 0xffffffff, 0xffffffff, false, true, false, 0x00000001, 0b1110},  // 4294967295 * -1
      {MUL, 0xffffffff, 0xffffffff, false, true, true, 0xffffffff, 0b1110},
      {MUL, -1, 0xffffffff, true, false, false, 1, 0b1110},
      {MUL, 0x80000000, 0x80000000, true, true, true, 0x40000000, 0b0100},
      {MUL, 0x80000000, 0x80000000, true, true, false, 0, 0b0100},
      {MUL, 3, 5, true, true, false, 15, 0},
      {MUL, 0x10000, 0x8000, true, true, false, 0x80000000, 0b0001},
  };
  for (const auto& k : cases) {
    const alu_t r = run(k.f, w(k.a), w(k.b), k.as, k.bs, k.x);
    EXPECT_EQ(static_cast<uint32_t>(r.val), k.val)
        << k.f << " " << k.a << " " << k.b << " " << k.as << k.bs << k.x;
    // The flags describe the whole 64-bit result, whichever word x selects. 0xffffffff + 1 expects
    // 0b0110 both for the low word 0 and for the high word 1.
    EXPECT_EQ(r.flg.to_ulong(), k.flg)
        << k.f << " " << k.a << " " << k.b << " " << k.as << k.bs << k.x;
  }
}

TEST(Alu, UnsignedProductWithBit63SetIsNotNegative) {
  // 0xFFFFFFFF squared has bit 63 set, yet an unsigned product is never negative.
  const uint64_t p = core::mul_uu(0xffffffffu, 0xffffffffu);
  // Confirms the premise: the product is 0xfffffffe00000001, so a sign flag copied from bit 63
  // would be wrong here.
  EXPECT_EQ(p >> 63, 1u);
  const alu_t r = core::alu_mul(w(-1), w(-1), false, false, false);
  EXPECT_FALSE(r.flg[3]);
  EXPECT_EQ(core::alu_lim(r).val, -1);  // clamps to 0xFFFFFFFF, not to 0
}

TEST(Alu, WideHelpers) {
  EXPECT_EQ(core::add_uu(0xffffffffu, 0xffffffffu), 0x1fffffffeull);
  // The -1 is sign-extended before the addition, so the unsigned return type shows all 64 bits
  // set.
  EXPECT_EQ(core::add_us(0, -1), 0xffffffffffffffffull);
  EXPECT_EQ(core::add_su(-1, 0xffffffffu), 0xfffffffell);
  EXPECT_EQ(core::sub_uu(0, 1), 0xffffffffffffffffull);
  EXPECT_EQ(core::sub_su(INT32_MIN, 0xffffffffu), -0x17fffffffll);
  // As in the SBR family, the first letter of the suffix belongs to b, the minuend: unsigned 0
  // minus signed -1 is 1.
  EXPECT_EQ(core::sbr_us(-1, 0), 1u);
  EXPECT_EQ(core::sbr_su(0xffffffffu, INT32_MIN), -0x17fffffffll);
  EXPECT_EQ(core::mul_ss(INT32_MIN, INT32_MIN), 0x4000000000000000ll);
  // The product -(2^63 - 2^31) still fits in 64 signed bits; this helper returns the same bits as
  // unsigned, hence the cast.
  EXPECT_EQ(core::mul_us(0xffffffffu, INT32_MIN), static_cast<uint64_t>(-0x7fffffff80000000ll));
  EXPECT_EQ(core::mul_su(INT32_MIN, 0xffffffffu), -0x7fffffff80000000ll);
  EXPECT_EQ(core::shl_u(0x80000000u, 33), 0x100000000ull);  // distance taken mod 32
  EXPECT_EQ(core::shl_s(-1, 31), -0x80000000ll);
  // A distance of -1 becomes 31 mod 32, so -2^31 times 2^31 gives -2^62.
  EXPECT_EQ(core::shl_s(INT32_MIN, -1), static_cast<int64_t>(0xc000000000000000ull));
}

TEST(Alu, FamiliesComputeTheWideFunctionOfTheirSignedness) {
  // Zero, both signs and both ends of the signed range, where signed and unsigned readings differ
  // most, plus a few ordinary values.
  const int32_t vals[] = {0, 1, -1, 7, INT32_MAX, INT32_MIN, 0x12345678, -0x3000};
  auto low = [](uint64_t w) { return static_cast<int32_t>(static_cast<uint32_t>(w)); };
  auto high = [](uint64_t w) { return static_cast<int32_t>(static_cast<uint32_t>(w >> 32)); };
  for (int32_t a : vals) {
    for (int32_t b : vals) {
      const uint32_t ua = static_cast<uint32_t>(a);
      const uint32_t ub = static_cast<uint32_t>(b);
      // The order uu, us, su, ss must match the index k below, in this and the next three arrays.
      const uint64_t add[4] = {core::add_uu(ua, ub), core::add_us(ua, b),
                               static_cast<uint64_t>(core::add_su(a, ub)),
                               static_cast<uint64_t>(core::add_ss(a, b))};
      const uint64_t sub[4] = {core::sub_uu(ua, ub), core::sub_us(ua, b),
                               static_cast<uint64_t>(core::sub_su(a, ub)),
                               static_cast<uint64_t>(core::sub_ss(a, b))};
      // The mixed entries take their arguments the other way round from the arrays above: sbr_us
      // gets a signed a and an unsigned b, because its letters name b first.
      const uint64_t sbr[4] = {core::sbr_uu(ua, ub), core::sbr_us(a, ub),
                               static_cast<uint64_t>(core::sbr_su(ua, b)),
                               static_cast<uint64_t>(core::sbr_ss(a, b))};
      const uint64_t mul[4] = {core::mul_uu(ua, ub), core::mul_us(ua, b),
                               static_cast<uint64_t>(core::mul_su(a, ub)),
                               static_cast<uint64_t>(core::mul_ss(a, b))};
      for (int k = 0; k < 4; ++k) {
        // Bit 1 of k is as and bit 0 is bs, so k = 2 means as signed and bs unsigned, the su
        // entry.
        const bool as = k >= 2, bs = (k & 1) != 0;
        const alu_t wa = w(a), wb = w(b);
        EXPECT_EQ(core::alu_add(wa, wb, as, bs, false).val, low(add[k]));
        EXPECT_EQ(core::alu_add(wa, wb, as, bs, true).val, high(add[k]));
        EXPECT_EQ(core::alu_sub(wa, wb, as, bs, true).val, high(sub[k]));
        EXPECT_EQ(core::alu_sub(wa, wb, as, bs, false).val, low(sub[k]));
        EXPECT_EQ(core::alu_sbr(wa, wb, as, bs, true).val, high(sbr[k]));
        EXPECT_EQ(core::alu_mul(wa, wb, as, bs, true).val, high(mul[k]));
        EXPECT_EQ(core::alu_mul(wa, wb, as, bs, false).val, low(mul[k]));
      }
    }
  }
}

// lim clamps to the unsigned range: bit 3 gives 0, otherwise bit 2 gives 0xffffffff, otherwise the
// value stays. sat clamps to the signed range: flags 0b0000 and 0b1111 keep the value, and the
// other rows go to the end that bit 3 selects. The rows holding 5 and 7 show that the flags
// decide, not the value.
TEST(Alu, Clamps) {
  const struct {
    uint32_t flg;
    int32_t in;
    uint32_t lim, sat;
  } cases[] = {
      {0b0000, 123, 123, 123},
      {0b0110, 0, 0xffffffff, 0x7fffffff},          // unsigned overflow
      {0b0001, INT32_MIN, 0x80000000, 0x7fffffff},  // positive past 2^31
      {0b1111, -1, 0, 0xffffffff},                  // small negative stays for sat
      {0b1110, 0, 0, 0x80000000},                   // negative below -2^31
      {0b1000, 5, 0, 0x80000000},
      {0b0100, 7, 0xffffffff, 0x7fffffff},
  };
  for (const auto& k : cases) {
    const alu_t b = w(k.in, k.flg);
    EXPECT_EQ(static_cast<uint32_t>(core::alu_lim(b).val), k.lim) << k.flg;
    EXPECT_EQ(static_cast<uint32_t>(core::alu_sat(b).val), k.sat) << k.flg;
    // Both clamps hand the flags on unchanged, so the record of the overflow survives the clamp.
    EXPECT_EQ(core::alu_lim(b).flg, b.flg);
    EXPECT_EQ(core::alu_sat(b).flg, b.flg);
  }
  // The documented chains: an unsigned overflow, a signed overflow, a small negative.
  const alu_t ov = core::alu_add(w(0xffffffff), w(1), false, false, false);
  EXPECT_EQ(core::alu_lim(ov).val, -1);
  EXPECT_EQ(core::alu_sat(ov).val, INT32_MAX);
  // The sum is 2^31 with flags 0b0001: too large for sat, but within the unsigned range, so lim
  // leaves the bits alone.
  const alu_t sov = core::alu_add(w(INT32_MAX), w(1), true, true, false);
  EXPECT_EQ(core::alu_sat(sov).val, INT32_MAX);
  EXPECT_EQ(core::alu_lim(sov).val, INT32_MIN);
  const alu_t neg = core::alu_mul(w(-1), w(1), true, true, false);
  EXPECT_EQ(core::alu_sat(neg).val, -1);
  // 0 - 1 is negative even with unsigned operands, so lim yields 0 and not 0xffffffff.
  EXPECT_EQ(core::alu_lim(core::alu_sub(w(0), w(1), false, false, false)).val, 0);
}

// A positive distance shifts left and a negative one right. Distances from -32 to 31 count; beyond
// them shift and power give 0, unlike the wide shifts, which wrap mod 32. At -32 a signed shift
// leaves only sign bits, so -1 stays -1 and 5 becomes 0, while -33 gives 0 even for -1. Power
// takes its exponent mod 32 inside that range, so -1 means bit 31. Rotation wraps at every
// distance tested, so 32 changes nothing.
TEST(Alu, ShiftsRotateAndPower) {
  const struct {
    const char* what;
    alu_t r;
    uint32_t val;
  } cases[] = {
      {"shl_u 1 by 4", core::alu_shl(w(1), w(4), false), 16},
      {"shl_u right 31", core::alu_shl(w(0x80000000), w(-31), false), 1},
      {"shl_s right 31", core::alu_shl(w(0x80000000), w(-31), true), 0xffffffff},
      {"shl_u by 32", core::alu_shl(w(1), w(32), false), 0},
      {"shl_s by 32", core::alu_shl(w(-1), w(32), true), 0},
      {"shl by -33", core::alu_shl(w(-1), w(-33), true), 0},
      {"shl_u by -32", core::alu_shl(w(-1), w(-32), false), 0},
      {"shl_s by -32", core::alu_shl(w(-1), w(-32), true), 0xffffffff},
      {"shl_s positive by -32", core::alu_shl(w(5), w(-32), true), 0},
      {"shl_s right 1", core::alu_shl(w(-6), w(-1), true), 0xfffffffd},
      {"shl_u by 31", core::alu_shl(w(3), w(31), false), 0x80000000},
      {"pow 31", core::alu_pow(w(31)), 0x80000000},
      {"pow -1", core::alu_pow(w(-1)), 0x80000000},
      {"pow -32", core::alu_pow(w(-32)), 1},
      {"pow 32", core::alu_pow(w(32)), 0},
      {"pow -33", core::alu_pow(w(-33)), 0},
      {"pow 0", core::alu_pow(w(0)), 1},
      {"rol bits 31 and 0 by 1", core::alu_rol(w(0x80000001), w(1)), 3},
      {"rol 1 by -1", core::alu_rol(w(1), w(-1)), 0x80000000},
      {"rol by 32 is none", core::alu_rol(w(0x12345678), w(32)), 0x12345678},
      {"rol by 8", core::alu_rol(w(0x12345678), w(8)), 0x34567812},
  };
  for (const auto& k : cases) {
    EXPECT_EQ(static_cast<uint32_t>(k.r.val), k.val) << k.what;
    EXPECT_TRUE(k.r.flg.none()) << k.what;
  }
  // The flags of the operands never pass through these three.
  EXPECT_TRUE(core::alu_shl(w(1, 15), w(1, 15), true).flg.none());
}

TEST(Alu, LogicKeepsTheFlagsOfB) {
  // The complement of the 5 (0b0101) given to operand a, so taking a's flags, or combining both
  // sets by AND or OR, would show up as a mismatch.
  const uint32_t F = 0b1010;
  const struct {
    const char* what;
    alu_t r;
    uint32_t val;
  } cases[] = {
      {"and", core::alu_and(w(0xff00, 5), w(0x0ff0, F)), 0x0f00},
      {"orr", core::alu_orr(w(0xff00, 5), w(0x0ff0, F)), 0xfff0},
      {"xor", core::alu_xor(w(0xff00, 5), w(0x0ff0, F)), 0xf0f0},
      {"not", core::alu_not(w(0, F)), 0xffffffff},
      {"brx 3", core::alu_brx(w(3, F)), 0},
      {"brx 7", core::alu_brx(w(7, F)), 0xffffffff},
      {"brx top bit", core::alu_brx(w(0x80000000, F)), 0xffffffff},
      {"lzc 0", core::alu_lzc(w(0, F)), 32},
      {"lzc 1", core::alu_lzc(w(1, F)), 31},
      {"lzc -1", core::alu_lzc(w(-1, F)), 0},
      {"lzc 0x00010000", core::alu_lzc(w(0x10000, F)), 15},
      {"flp 1", core::alu_flp(w(1, F)), 0x80000000},
      {"flp pattern", core::alu_flp(w(0x12345678, F)), 0x1e6a2c48},
      {"swp", core::alu_swp(w(0x04030201, F)), 0x01020304},
      {"nsb 0", core::alu_nsb(w(0, F)), 0x80000000},
      {"nsb min", core::alu_nsb(w(0x80000000, F)), 0},
      {"sgn 0", core::alu_sgn(w(0, F)), 1},
      {"sgn -5", core::alu_sgn(w(-5, F)), 0xffffffff},
      {"sgn 7", core::alu_sgn(w(7, F)), 1},
  };
  for (const auto& k : cases) {
    EXPECT_EQ(static_cast<uint32_t>(k.r.val), k.val) << k.what;
    EXPECT_EQ(k.r.flg.to_ulong(), F) << k.what;
  }
  // A plain word enters the ALU type with its bits unchanged and its flags clear.
  const alu_t t = core::to_alu_t(0xdeadbeef);
  EXPECT_EQ(static_cast<uint32_t>(t.val), 0xdeadbeefu);
  EXPECT_TRUE(t.flg.none());
  EXPECT_TRUE(alu_t{}.flg.none());
}
