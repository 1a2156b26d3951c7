// What an assembly leaves besides its report: the error that stopped it and the warnings for
// values that do not fit their field, which change neither the report nor a byte of the image.
#include <gtest/gtest.h>

#include <iostream>
#include <memory>
#include <regex>
#include <sstream>
#include <tuple>

#include "main_mem.h"
#include "test_util.h"

namespace {

// One assembler serves all tests, built on first use. Its warnings, error, memory and crc describe
// the latest assembly only, so a test must read or copy them before it assembles again.
main_mem& mm() {
  static const std::unique_ptr<main_mem> m = std::make_unique<main_mem>();
  return *m;
}

// Assembles the text as t.zsm in the working directory; returns the report with the elapsed
// time masked.
std::string assemble(const std::string& source, bool& error_o) {
  zsm_test::write_file("t.zsm", source);
  std::ostringstream captured;
  // The report goes to std::cout, so its buffer is swapped for the call. It must be put back
  // before captured is destroyed, or std::cout would keep a dangling pointer.
  std::streambuf* const old = std::cout.rdbuf(captured.rdbuf());
  error_o = mm().zsm_parse("t.zsm", false);
  std::cout.rdbuf(old);
  // The elapsed time differs from run to run; with it masked, two reports can be compared as whole
  // strings.
  static const std::regex ELAPSED(R"(Elapsed time  : [0-9.e+-]+s)");
  return std::regex_replace(captured.str(), ELAPSED, "Elapsed time  : T");
}

// (line, pass, token, message) of every warning.
using warn_t = std::tuple<uint32_t, std::string, std::string, std::string>;
// Reads the list left by the last assemble() call. The file name is checked here and left out of
// the tuple, so this suits only sources without warnings from included files.
std::vector<warn_t> warnings() {
  std::vector<warn_t> v;
  for (const auto& w : mm().zsm_warnings) {
    EXPECT_EQ(w.file, "t.zsm");
    v.emplace_back(w.line, w.pass, w.token, w.message);
  }
  return v;
}

// Copies the whole memory, so the result outlives the next assembly.
std::vector<uint8_t> image() { return std::vector<uint8_t>(mm().mem, mm().mem + MEM_DEPTH); }

TEST(ZsmWarnings, EachClassAndItsBoundary) {
  const struct {
    const char* line;
    const char* same_as;  // a line without warnings that gives the same bytes, or ""
    const char* pass;
    const char* token;
    const char* message;  // "" for no warning
  } cases[] = {
      {"s0 := 99999999999", "s0 := 0x4876e7ff", "PRE_5", "99999999999",
       "Value does not fit in 32 bits: 99999999999"},
      {"s0 := 0x100000000", "s0 := 0", "PRE_5", "0x100000000",
       "Value does not fit in 32 bits: 0x100000000"},
      {"s0 := -2147483649", "s0 := 0x7fffffff", "PRE_5", "-2147483649",
       "Value does not fit in 32 bits: -2147483649"},
      {"s0 := 0xffffffff", "", "", "", ""},
      {"s0 := -2147483648", "", "", "", ""},
      {"s1 <<= 40", "", "MEM", "40", "Shift count of 32 or more: 40"},
      {"s1 >>= 32", "", "MEM", "32", "Shift count of 32 or more: 32"},
      {"s1 <<<= -33", "", "MEM", "33", "Shift count of 32 or more: 33"},
      {"s2 := s1 <<r 32", "", "MEM", "32", "Shift count of 32 or more: 32"},
      {"s3 := 1 << 0x20", "", "MEM", "0x20", "Shift count of 32 or more: 0x20"},
      {"s1 <<= 31", "", "", "", ""},
      {"s1 >>>= 31", "", "", "", ""},
      {"s3 := 1 << 31", "", "", "", ""},
      {"s1 += 40", "", "", "", ""},  // not a shift
      {"mem[2] :b= (1, 256)", "mem[2] :b= (1, 0)", "MEM", "256",
       "Data value does not fit in a byte: 256"},
      {"mem[1] :b= (-129)", "mem[1] :b= (127)", "MEM", "-129",
       "Data value does not fit in a byte: -129"},
      {"mem[1] :h= (0x10000)", "mem[1] :h= (0)", "MEM", "0x10000",
       "Data value does not fit in a half word: 0x10000"},
      {"mem[1] :b= ('AB')", "mem[1] :b= (0x42)", "MEM", "0x4142",
       "Data value does not fit in a byte: 0x4142"},
      {"mem[3] :b= (255, -128, \"Hi\")", "", "", "", ""},
      {"mem[2] :h= (65535, -32768)", "", "", "", ""},
      {"mem[1] := (0xffffffff)", "", "", "", ""},
      {"mem[1] :b= (1, 300)", "", "", "", ""},  // beyond the count: never stored
      {"s4 := 'abcde'", "s4 := 'bcde'", "PRE_2", "'abcde'",
       "Character literal longer than four characters (only the last four count): 'abcde'"},
      {"s4 := '\\t\\n\\r\\\\\\''", "s4 := '\\n\\r\\\\\\''", "PRE_2", "'\\t\\n\\r\\\\\\''",
       "Character literal longer than four characters (only the last four count): "
       "'\\t\\n\\r\\\\\\''"},
      {"s4 := 'abcd'", "", "", "", ""},
      {"s4 := '\\t\\n\\r\\\\'", "", "", "", ""},
  };
  for (const auto& k : cases) {
    SCOPED_TRACE(k.line);
    zsm_test::scratch_dir dir;
    bool error_f = true;
    const std::string report = assemble(std::string(k.line) + "\nhlt\n", error_f);
    ASSERT_FALSE(error_f) << report;
    const std::vector<warn_t> got = warnings();
    // Rows just inside a limit end here: an empty warning list is all they have to show.
    if (*k.message == '\0') {
      EXPECT_EQ(got, std::vector<warn_t>{});
      continue;
    }
    EXPECT_EQ(got, (std::vector<warn_t>{{1, k.pass, k.token, k.message}}));
    if (*k.same_as == '\0') continue;
    // Memory and .spi text are saved now because the second assembly replaces the state they come
    // from.
    const std::vector<uint8_t> bytes = image();
    // The .spi file is named after the crc in hex, so the name is worked out again after the
    // second assembly.
    const std::string spi =
        zsm_test::read_file(int_to_str(static_cast<int32_t>(mm().crc), "HEX", 32, false) + ".spi");
    // The first report came from a source with a warning and this one from a source without, so
    // equality also proves that warnings stay out of the report.
    EXPECT_EQ(assemble(std::string(k.same_as) + "\nhlt\n", error_f), report);
    EXPECT_TRUE(mm().zsm_warnings.empty());
    EXPECT_EQ(image(), bytes);
    EXPECT_EQ(
        zsm_test::read_file(int_to_str(static_cast<int32_t>(mm().crc), "HEX", 32, false) + ".spi"),
        spi);
  }
}

// In the order of the records, each once although its file is read twice; the next assembly
// starts afresh.
TEST(ZsmWarnings, RecordOrderAndRepeats) {
  zsm_test::scratch_dir dir;
  zsm_test::write_file("lib.zsm", "s1 := 'wxyzv'\n");
  bool error_f = true;
  assemble("s1 <<= 99\n`include \"lib.zsm\"\ns2 := 0x1ffffffff\n`include \"lib.zsm\"\nhlt\n",
           error_f);
  ASSERT_FALSE(error_f);
  std::vector<std::tuple<std::string, uint32_t, std::string>> got;
  for (const auto& w : mm().zsm_warnings) got.emplace_back(w.file, w.line, w.pass);
  EXPECT_EQ(got, (std::vector<std::tuple<std::string, uint32_t, std::string>>{
                     {"t.zsm", 1, "MEM"}, {"lib.zsm", 1, "PRE_2"}, {"t.zsm", 3, "PRE_5"}}));
  // A source without warnings must empty the list left by the assembly before it.
  assemble("hlt\n", error_f);
  EXPECT_TRUE(mm().zsm_warnings.empty());
}

// The sources fail in different passes, and each must leave the file, line, pass and message of
// its error. The last one succeeds and must leave all of these empty, although the same assembler
// has just failed on the others.
TEST(ZsmError, TheErrorThatStoppedTheAssembly) {
  const struct {
    const char* source;
    const char* file;
    uint32_t line;
    const char* pass;
    const char* message;
  } cases[] = {
      {"nop\ns0 := 'a\n", "t.zsm", 2, "PRE_2", "Missing ASCII close char"},
      {"nop\n`include \"none.zsm\"\n", "t.zsm", 2, "PRE_0", "Unable to open file: none.zsm"},
      {"pc := @nowhere\n", "t.zsm", 1, "LBL_1", "No LH key match for RH label: @nowhere"},
      {"nop\nnop\ns1 := s2 - s3\n", "t.zsm", 3, "LBL_3",
       "Error Parse : Stacks do not match: s1, s3, pattern: sa := sb %1 sa; %1: subtract"},
      {"nop\n", "", 0, "", ""},  // success: no error
  };
  for (const auto& k : cases) {
    SCOPED_TRACE(k.source);
    zsm_test::scratch_dir dir;
    bool error_f = false;
    assemble(k.source, error_f);
    // An empty pass marks the row that succeeds, so the return value and the stored error are
    // checked against each other.
    EXPECT_EQ(error_f, *k.pass != '\0');
    const main_mem::zsm_diag_t& e = mm().zsm_error;
    // Comparing the tuples sets each std::string against a C string, which compares the text, not
    // the pointers.
    EXPECT_EQ(std::tie(e.file, e.line, e.pass, e.message),
              std::tie(k.file, k.line, k.pass, k.message));
    EXPECT_EQ(main_mem::zsm_where(e), *k.file ? "t.zsm:" + std::to_string(k.line) + ": " : "");
  }
  // No record at fault: the base file does not open.
  zsm_test::scratch_dir dir;
  // assemble() would write t.zsm and open it, so the parser is called directly with a name that
  // does not exist, and its report is captured only to keep it off the test output.
  std::ostringstream captured;
  std::streambuf* const old = std::cout.rdbuf(captured.rdbuf());
  EXPECT_TRUE(mm().zsm_parse("none.zsm", false));
  std::cout.rdbuf(old);
  EXPECT_EQ(mm().zsm_error.pass, "PRE_0");
  EXPECT_EQ(mm().zsm_error.message, "Unable to open base file: none.zsm");
  // The pass and message are set, but with no record to point to, the location text stays empty.
  EXPECT_EQ(main_mem::zsm_where(mm().zsm_error), "");
}

}  // namespace
