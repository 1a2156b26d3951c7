// The arguments of breakpoints and watchpoints (and of the debugger's commands) are taken
// exactly: a number or label that lies outside the range of what it names is refused with a
// message naming that range, never wrapped into it.
#include <gtest/gtest.h>

#include <memory>

#include "core.h"
#include "diagnostics.h"
#include "points.h"
#include "test_util.h"

namespace {

using namespace zsm_test;

// Checks argument ranges at two levels against a small assembled program whose only label is
// @main. The first test calls eval_in on single tokens with explicit bounds, the second passes
// whole word lists to point_parse, which supplies the bounds itself. Both functions return true on
// failure and put the message in the error string.
struct Fixture : ::testing::Test {
  scratch_dir dir;
  std::unique_ptr<core> c = std::make_unique<core>();
  void SetUp() override {
    write_file("p.zsm", "0x00 pc := @main\n0x04 hlt\n@main\n  hlt\n");  // @main at 5
    c->main_mem.out_files_f = false;
    std::string report;
    // A fatal failure in SetUp makes gtest skip the test body, so no test reads symbols from a
    // failed assembly.
    ASSERT_FALSE(assemble_captured(*c, "p.zsm", report)) << report;
  }
  const symbol_table& syms() const { return c->main_mem.symbols; }
};

using PointArgs = Fixture;

TEST_F(PointArgs, ValuesOutsideTheirRangeAreRefusedNotWrapped) {
  // With @main at 5, +0x3ffa lands on the last address 0x3fff, and -0x6 gives -1, just below the
  // range. 0x100000000 has 32 zero low bits, so cutting it to 32 bits would pass it as address 0.
  const struct {
    const char* token;
    int64_t lo;
    uint64_t hi;
    // A negative result is sign-extended to 64 bits, so -1 is expected as all ones.
    uint64_t value;     // when no error
    const char* error;  // nullptr: accepted
  } cases[] = {
      {"0x3fff", 0, 0x3fff, 0x3fff, nullptr},
      {"@main+0x3ffa", 0, 0x3fff, 0x3fff, nullptr},
      {"-1", INT32_MIN, UINT32_MAX, 0xffffffffffffffff, nullptr},
      {"0b11", 0, 7, 3, nullptr},
      {"18446744073709551615", 0, UINT64_MAX, UINT64_MAX, nullptr},
      {"0x4000", 0, 0x3fff, 0, "address 0x4000 is out of range 0 .. 16383"},
      {"0x100000000", 0, 0x3fff, 0, "address 0x100000000 is out of range 0 .. 16383"},
      {"@main+0x100000000", 0, 0x3fff, 0, "address @main+0x100000000 is out of range 0 .. 16383"},
      {"@main-0x6", 0, 0x3fff, 0, "address @main-0x6 is out of range 0 .. 16383"},
      {"-1", 0, UINT32_MAX, 0, "address -1 is out of range 0 .. 4294967295"},
      {"18446744073709551616", 0, UINT64_MAX, 0,
       "address 18446744073709551616 is out of range 0 .. 18446744073709551615"},
      {"-2147483649", INT32_MIN, UINT32_MAX, 0,
       "address -2147483649 is out of range -2147483648 .. 4294967295"},
      {"abc", 0, 7, 0, "not a number: abc"},
      {"@main+x", 0, 7, 0, "not an offset: @main+x"},
  };
  for (const auto& k : cases) {
    // No accepted row expects 7, so finding it afterwards shows that a refused token left the
    // output alone.
    uint64_t v = 7;
    std::string error;
    const bool failed = eval_in(syms(), k.token, k.lo, k.hi, "address", v, error);
    EXPECT_EQ(failed, k.error != nullptr) << k.token;
    if (k.error != nullptr) {
      EXPECT_EQ(error, k.error) << k.token;
      EXPECT_EQ(v, 7u) << k.token;
    } else {
      EXPECT_EQ(v, k.value) << k.token;
    }
  }
}

TEST_F(PointArgs, PointWordsNameTheRange) {
  const struct {
    bool watch;
    std::vector<std::string> words;
    // Each row must fail. Several would look valid in 32 bits: t=4294967296 as thread 0,
    // reg=0x100000003 as register 3.
    const char* error;
  } cases[] = {
      {false, {"0x4000"}, "address 0x4000 is out of range 0 .. 16383"},
      {false, {"0x40", "t=8"}, "no such thread: 8 (0 .. 7)"},
      {false, {"0x40", "t=4294967296"}, "no such thread: 4294967296 (0 .. 7)"},
      {false, {"0x40", "skip=-1"}, "skip -1 is out of range 0 .. 4294967295"},
      {false, {"0x40", "skip=4294967296"}, "skip 4294967296 is out of range 0 .. 4294967295"},
      {true, {"0x100000000"}, "past the top of memory (0 .. 16383): 0x100000000"},
      {true, {"0x10..0x100000010"}, "past the top of memory (0 .. 16383): 0x10..0x100000010"},
      {true, {"reg=0x100000003"}, "register 0x100000003 is out of range 0 .. 15"},
      {true,
       {"0x10", "v=0x100000005"},
       "value 0x100000005 is out of range -2147483648 .. 4294967295"},
  };
  for (const auto& k : cases) {
    dbg_point p;
    std::string error;
    EXPECT_TRUE(point_parse(syms(), k.watch, k.words, p, error)) << k.words[0];
    EXPECT_EQ(error, k.error);
  }
  dbg_point p;
  std::string error;
  // Both values sit on the accepted side of their limits: -1 is stored as its 32-bit pattern, and
  // the skip is one below the 4294967296 refused above.
  ASSERT_FALSE(point_parse(syms(), true, {"0x10", "v=-1", "skip=4294967295"}, p, error)) << error;
  EXPECT_EQ(p.value, 0xffffffffu);
  EXPECT_EQ(p.ignore, 0xffffffffu);
}

}  // namespace
