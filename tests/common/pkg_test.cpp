// Shared helpers: radix conversions, character classes, bit utilities, CRC-32 and constants.
#include "pkg.h"

#include <gtest/gtest.h>

// Pins the shared helpers to worked values, mostly in tables of cases that a loop runs through.
// The text tests cover both directions between numbers and strings, and check that validating a
// token and converting it are separate steps: the narrow conversion refuses nothing, while the
// wide one reports a bad token. The bit tests concentrate on the edges, such as zero, full 32-bit
// width and sign bits.
TEST(PkgConstants, DerivedValues) {
  EXPECT_EQ(THD_W, 3);
  EXPECT_EQ(SHL_W, 5);
  EXPECT_EQ(REG_NAMES[7], " ");
  EXPECT_EQ(REG_NAMES[14], "ENC");
  EXPECT_EQ(CLT_BASE + (5u << CLT_SPAN), 0x14u);
  EXPECT_EQ(IRQ_BASE + (5u << IRQ_SPAN), 0x34u);
}

// The radix decides what is valid: "1A" is a number in HEX but not in INT, and a sign stands
// before the prefix, as in "-0x10". 4294967295 is valid as UNS and wraps to -1 in the 32-bit
// result.
TEST(PkgText, StrIsIntAndStrToInt) {
  const struct {
    const char* str;
    const char* radix;
    bool valid;
    int32_t value;
  } cases[] = {
      {"0X1f", "AUTO", true, 31}, {"0b101", "AUTO", true, 5}, {"0b102", "AUTO", false, 0},
      {"-12", "AUTO", true, -12}, {"12", "AUTO", true, 12},   {"-0x10", "HEX", true, -16},
      {"0x10", "HEX", true, 16},  {"ff", "HEX", true, 255},   {"1A", "INT", false, 0},
      {"1A", "HEX", true, 26},    {"-5", "UNS", false, -5},   {"4294967295", "UNS", true, -1},
      {"777", "OCT", true, 511},  {"8", "OCT", false, 0},     {"0b11", "BIN", true, 3},
      {"0x", "AUTO", false, 0},   {"+", "INT", false, 0},     {"", "INT", false, 0},
      {"+7", "INT", true, 7},
  };
  for (const auto& k : cases) {
    EXPECT_EQ(str_is_int(k.str, k.radix), k.valid) << k.str << " " << k.radix;
    // The conversion of an invalid token is checked only where the row gives a nonzero value. That
    // is "-5" with UNS: it is refused as unsigned, yet still converts to -5.
    if (k.valid || k.value != 0) {
      EXPECT_EQ(str_to_int(k.str, k.radix), k.value) << k.str;
    }
  }
  // Letters go on counting past f, so z is 10 + 25 = 35.
  EXPECT_EQ(str_to_int("z", "HEX"), 35);  // no character is refused
}

// The exact value that str_to_int cuts to 32 bits, held at the limits of 64 bits; the tokens it
// takes are those of str_is_int with "AUTO".
TEST(PkgText, StrToWide) {
  const struct {
    const char* str;
    bool valid;
    int64_t value;
  } cases[] = {
      {"99999999999", true, 99999999999},
      {"-0x80000001", true, -0x80000001LL},
      {"0xffffffff", true, 0xffffffffLL},
      {"+0b101", true, 5},
      {"9223372036854775807", true, INT64_MAX},
      {"-9223372036854775808", true, INT64_MIN},
      {"9223372036854775808", true, INT64_MAX},
      {"0x10000000000000000", true, INT64_MAX},
      {"-0x8000000000000001", true, INT64_MIN},
      {"-99999999999999999999999", true, INT64_MIN},
      {"0X1f", true, 31},
      {"0b", false, 0},
      {"0x", false, 0},
      {"0b102", false, 0},
      {"1A", false, 0},
      {"+", false, 0},
      {"12x", false, 0},
      {"", false, 0},
      {"abc", false, 0},
  };
  // Values beyond 64 bits stop at the limit on their side: 0x10000000000000000 gives INT64_MAX and
  // -0x8000000000000001 gives INT64_MIN.
  for (const auto& k : cases) {
    // The 7 is a marker: a refused token must leave the output untouched.
    int64_t v = 7;
    EXPECT_EQ(str_to_wide(k.str, v), k.valid) << k.str;
    EXPECT_EQ(str_is_int(k.str, "AUTO"), k.valid) << k.str;
    EXPECT_EQ(v, k.valid ? k.value : 7) << k.str;
  }
  // The lower limit itself is within the range; a token that is no number is simply not within it.
  EXPECT_TRUE(str_int_within("-128", -128, 255));
  EXPECT_FALSE(str_int_within("256", -128, 255));
  EXPECT_FALSE(str_int_within("x", -128, 255));
}

// The value is first cut to the given number of bits, then read as signed for INT: 128 in 8 bits
// is -128, but stays 128 as UNS. The base prefix is left out for zero and for OCT, so 8 gives a
// plain "10".
TEST(PkgText, IntToStr) {
  const struct {
    int32_t v;
    const char* radix;
    int32_t bits;
    bool base;
    const char* text;
  } cases[] = {
      {-1, "HEX", 8, true, "0xff"},
      {-1, "INT", 8, false, "-1"},
      {255, "UNS", 8, false, "255"},
      {0, "HEX", 32, true, "0"},
      {5, "BIN", 32, true, "0b101"},
      {0x1304, "HEX", 16, true, "0x1304"},
      {128, "INT", 8, false, "-128"},
      {128, "UNS", 8, false, "128"},
      {INT32_MIN, "INT", 32, false, "-2147483648"},
      {8, "OCT", 32, true, "10"},
      {-1, "UNS", 32, false, "4294967295"},
  };
  for (const auto& k : cases) EXPECT_EQ(int_to_str(k.v, k.radix, k.bits, k.base), k.text) << k.text;
}

TEST(PkgText, CharacterClassesAndConversions) {
  EXPECT_TRUE(ch_is_white(9) && ch_is_white(13) && ch_is_white(32));
  // 8 and 14 lie just outside the white control codes 9 to 13, and 160 shows that bytes above
  // ASCII do not count as white.
  EXPECT_FALSE(ch_is_white(8) || ch_is_white(14) || ch_is_white(160));
  EXPECT_TRUE(ch_is_nonwhite('!') && ch_is_nonwhite('~'));
  EXPECT_FALSE(ch_is_nonwhite(127) || ch_is_print(200) || ch_is_print(0));
  EXPECT_TRUE(ch_is_alpha('_') && ch_is_alpha('q') && !ch_is_alpha('1'));
  EXPECT_TRUE(ch_is_hex('F') && ch_is_hex('a') && !ch_is_hex('g'));
  EXPECT_TRUE(ch_is_oct('7') && !ch_is_oct('8') && ch_is_bin('1') && !ch_is_bin('2'));
  EXPECT_EQ(ch_to_upper('a'), 'A');
  EXPECT_EQ(ch_to_lower('Z'), 'z');
  EXPECT_EQ(ch_to_upper('1'), '1');
  EXPECT_EQ(ch_to_hex('z'), 35);
  EXPECT_EQ(ch_to_hex('G'), 16);
  // A character that is no digit or letter gives 0, so the result alone cannot tell '-' from '0'.
  EXPECT_EQ(ch_to_hex('-'), 0);
  EXPECT_EQ(hex_to_ch(11), 'b');
  // Values outside the digits give a blank instead of failing, negative ones included.
  EXPECT_EQ(hex_to_ch(16), ' ');
  EXPECT_EQ(hex_to_ch(-1), ' ');
  EXPECT_EQ(str_trim("  a b  "), "a b");
  EXPECT_EQ(str_trim("   "), "");
  EXPECT_EQ(str_to_lower("AbC1"), "abc1");
}

TEST(PkgBits, Clog2AndFieldExtension) {
  // The logarithm is rounded up, so 5 gives 3 just as 8 does; 0 has no logarithm and gives 0.
  const uint32_t logs[][2] = {{0, 0}, {1, 0}, {2, 1}, {5, 3}, {8, 3}, {32, 5}, {0x80000000u, 31}};
  for (const auto& k : logs) EXPECT_EQ(clog2(k[0]), k[1]) << k[0];
  // Both keep the low bits of the given width; bmods then copies the top kept bit upwards. Nine
  // set bits are therefore -1, while 0x7f in 8 bits has a clear sign bit and stays 127.
  EXPECT_EQ(bmods(0x1ff, 9), -1);
  EXPECT_EQ(bmodu(0x1ff, 8), 255u);
  EXPECT_EQ(bmods(0x7f, 8), 127);
  // Width 32 must return the value whole; shifting a 32-bit value by 32 would be undefined in C++.
  EXPECT_EQ(bmods(-1, 32), -1);
  EXPECT_EQ(bmodu(0xdeadbeef, 32), 0xdeadbeefu);
  EXPECT_EQ(bmodu(0xff, 1), 1u);
}

TEST(PkgBits, Crc32StepMatchesTheStandardCrc) {
  // The bare step adds no inversion of its own, so zero stays zero.
  EXPECT_EQ(crc_32(0), 0u);
  // A standard CRC-32 over one word, least significant byte first.
  const struct {
    uint32_t word;
    uint32_t crc;
  } cases[] = {{0x00000000, 0x2144df1c},   // bytes 00 00 00 00
               {0x64636261, 0xed82cd11},   // bytes "abcd"
               {0x12345678, 0xaf6d87d2}};  // bytes 78 56 34 12
  // The caller supplies the standard's start value of all ones, XORed with the word, and the final
  // inversion.
  for (const auto& k : cases) EXPECT_EQ(~crc_32(0xffffffffu ^ k.word), k.crc) << k.word;
}
