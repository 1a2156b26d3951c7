// The one number reader at the edges of a range it is given, telling a number out of range from
// a text that is no number, and the register-name table both ways.
#include "number_text.h"

#include <gtest/gtest.h>
#include <strings.h>

namespace {

TEST(NumberText, ParseInRanges) {
  constexpr uint64_t untouched = 77;
  struct {
    const char* text;
    int64_t lo;
    uint64_t hi;
    bool error;
    bool out_of_range;
    uint64_t value;
  } const cases[] = {
      {"0", 1, 8, true, true, 0},  // below a lowest value above 0
      {"1", 1, 8, false, false, 1},
      {"8", 1, 8, false, false, 8},
      {"9", 1, 8, true, true, 0},
      {"0b1000", 1, 8, false, false, 8},
      {"0B1001", 1, 8, true, true, 0},
      {"-1", 1, 8, true, false, 0},  // no sign where no value is negative
      {"+1", 1, 8, true, false, 0},
      {"-8", -8, 7, false, false, uint64_t{0} - 8},
      {"-9", -8, 7, true, true, 0},
      {"7", -8, 7, false, false, 7},
      {"+7", -8, 7, false, false, 7},
      {"8", -8, 7, true, true, 0},
      {"-0x8", -8, 7, false, false, uint64_t{0} - 8},
      {"-0b1001", -8, 7, true, true, 0},
      {"--1", -8, 7, true, false, 0},
      {"18446744073709551616", 0, UINT64_MAX, true, true, 0},  // past 2^64 - 1
      {"18446744073709551616x", 0, UINT64_MAX, true, false, 0},
      {"12x", 0, UINT64_MAX, true, false, 0},
      {"0b", 0, UINT64_MAX, true, false, 0},
      {"0b12", 0, UINT64_MAX, true, false, 0},
      {"0xg", 0, UINT64_MAX, true, false, 0},
      {"1x5", 0, UINT64_MAX, true, false, 0},  // a radix only after a leading 0
      {"1b1", 0, UINT64_MAX, true, false, 0},
      {"-1", 0, UINT64_MAX, true, false, 0},
      {"18446744073709551615", 0, UINT64_MAX, false, false, UINT64_MAX},
  };
  for (const auto& c : cases) {
    uint64_t v = untouched;
    bool out_of_range = !c.out_of_range;
    EXPECT_EQ(parse_in(c.text, c.lo, c.hi, v, &out_of_range), c.error) << c.text;
    EXPECT_EQ(out_of_range, c.out_of_range) << c.text;
    EXPECT_EQ(v, c.error ? untouched : c.value) << c.text;
  }
  EXPECT_EQ(range_text("count", "9", 1, 8), "count 9 is out of range 1 .. 8");
  EXPECT_EQ(range_text("word", "-9", -8, 7), "word -9 is out of range -8 .. 7");
}

TEST(NumberText, RegisterNames) {
  struct {
    const char* name;
    int32_t addr;
  } const cases[] = {
      {"VECT", 0}, {"time", 1},   {"ERROR", 2}, {"Io", 3},    {"U_TX", 4},
      {"U_RX", 5}, {"SPI", 6},    {"SPD_L", 8}, {"spd_r", 9}, {"PTCH", 10},
      {"VOL", 11}, {"TUNER", 12}, {"LCD", 13},  {"ENC", 14},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(reg_addr(c.name), c.addr) << c.name;
    EXPECT_TRUE(::strcasecmp(reg_name(static_cast<uint32_t>(c.addr)).c_str(), c.name) == 0)
        << c.name;
  }
  for (const char* none : {"", " ", "R7", "VEC", "ENCX", " VECT"})
    EXPECT_EQ(reg_addr(none), -1) << none;
  EXPECT_EQ(reg_name(7), "");   // the address without a name
  EXPECT_EQ(reg_name(15), "");  // past the table
}

}  // namespace
