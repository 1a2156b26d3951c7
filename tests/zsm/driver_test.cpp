// The assembler driver end to end: the report texts, the counters and the error report.
#include <gtest/gtest.h>

#include <iomanip>
#include <iostream>
#include <memory>
#include <regex>
#include <sstream>

#include "main_mem.h"
#include "test_util.h"

namespace {

// Runs the assembler on small source files written into a scratch directory and compares the
// printed report, nearly always character by character, with text built here. The tests share one
// main_mem, made on first use and kept to the end of the run, so memory, crc and byte counts hold
// what the last assembly left. Most tests write sources, call parse() to capture the report, then
// check it against banner(), a middle part and CLOSING. Expected values taken from the shared
// object must therefore be read after the parse they describe.
main_mem& mm() {
  static const std::unique_ptr<main_mem> m = std::make_unique<main_mem>();
  return *m;
}

struct parse_out {
  bool error_f = false;
  std::string report;  // the elapsed time masked as "T"
};

// Swaps the buffer of std::cout for a local one during the assembly. The old buffer has to be back
// before returning, because the local stream dies here and std::cout would keep a dangling
// pointer.
parse_out parse(const std::string& file, bool quiet = false) {
  std::ostringstream captured;
  std::streambuf* const old = std::cout.rdbuf(captured.rdbuf());
  parse_out o;
  o.error_f = mm().zsm_parse(file, quiet);
  std::cout.rdbuf(old);
  // The elapsed time differs from run to run, so it must be masked before whole reports can be
  // compared. The character class also takes exponent forms such as 1.2e-05.
  static const std::regex ELAPSED(R"(\n Elapsed time  : [0-9.e+-]+s\n)");
  o.report = std::regex_replace(captured.str(), ELAPSED, "\n Elapsed time  : Ts\n");
  return o;
}

// Ends right after the file name without a line feed, so whatever is appended must begin with its
// own.
std::string banner(const std::string& file) {
  return "\n **********************\n * ZARN ZSM Assembler *\n **********************\n"
         "\n Input file    : " +
         file;
}

// Successful and failed assemblies both end with this text, which expects the time already masked
// by parse().
const std::string CLOSING =
    "\n Core Version  : 0x1304"
    "\n Elapsed time  : Ts\n"
    "\n *********************\n * Exiting Assembler *\n *********************"
    "\n\n (set console to 128x52)\n (type 'help' to display help file)";

TEST(ZsmParse, QuietDoesNothing) {
  zsm_test::scratch_dir dir;
  zsm_test::write_file("q.zsm", "nop\n");
  // A marker value: if the quiet call cleared or assembled into memory, the 0x5a would not
  // survive.
  mm().mem[0] = 0x5a;
  const parse_out o = parse("q.zsm", true);
  EXPECT_FALSE(o.error_f);
  EXPECT_EQ(o.report, "");
  EXPECT_EQ(mm().mem[0], 0x5a);
  EXPECT_FALSE(std::filesystem::exists("zarn_0.mif"));
  EXPECT_FALSE(std::filesystem::exists("temp.spi"));
}

// A stream given for the report gets what std::cout would, whatever flags it carries, and
// std::cout gets nothing.
TEST(ZsmParse, ReportToTheGivenStream) {
  zsm_test::scratch_dir dir;
  zsm_test::write_file("good.zsm", "nop\ns0 := s1 << 40\nhlt\n");
  zsm_test::write_file("bad.zsm", "nop\npc := @nowhere\n");
  static const std::regex ELAPSED(R"(\n Elapsed time  : [0-9.e+-]+s\n)");
  // One source that assembles and one that fails, so both the counter report and the error report
  // are checked on the given stream.
  for (const char* file : {"good.zsm", "bad.zsm"}) {
    const parse_out plain = parse(file);
    std::ostringstream given;
    // Leftover hex, width and fill would show up as hexadecimal counters or # padding if they
    // reached the report.
    given << std::hex << std::setw(12) << std::setfill('#');
    std::ostringstream on_cout;
    std::streambuf* const old = std::cout.rdbuf(on_cout.rdbuf());
    const bool error_f = mm().zsm_parse(file, false, given);
    std::cout.rdbuf(old);
    EXPECT_EQ(error_f, plain.error_f) << file;
    EXPECT_EQ(on_cout.str(), "") << file;
    EXPECT_EQ(std::regex_replace(given.str(), ELAPSED, "\n Elapsed time  : Ts\n"), plain.report)
        << file;
  }
}

TEST(ZsmParse, MissingBaseFile) {
  zsm_test::scratch_dir dir;
  const parse_out o = parse("none.zsm");
  EXPECT_TRUE(o.error_f);
  // No record exists yet when the base file fails to open, so the error has no file, line or code
  // lines after it.
  EXPECT_EQ(o.report, banner("none.zsm") +
                          "\n\nError PRE_0 : Unable to open base file: none.zsm\n" + CLOSING);
}

TEST(ZsmParse, SourceWithoutCode) {
  zsm_test::scratch_dir dir;
  zsm_test::write_file("c.zsm", "// nothing but comments\n/* and\n blocks */\n");
  const parse_out o = parse("c.zsm");
  EXPECT_FALSE(o.error_f);
  // Comment lines still count as lines, hence 3, while the byte counts and both percentages print
  // as 0.
  EXPECT_EQ(o.report, banner("c.zsm") +
                          "\n"
                          "\n Files         : 1\n Lines         : 3\n Labels        : 0"
                          "\n Scopes        : 0\n"
                          "\n Dupe files    : 0\n Dead lines    : 0\n"
                          "\n MEM Bytes     : 0\n MEM %         : 0\n"
                          "\n OP %          : 0\n LIT %         : 0\n"
                          "\n Dead passes   : 1\n Label passes  : 1"
                          "\n MIF write     : OK"
                          "\n SPI write     : OK"
                          "\n CRC32         : 0xcbc43561\n" +
                          CLOSING);
  // The SPI file is named after the checksum, in hex without the 0x prefix.
  EXPECT_TRUE(std::filesystem::exists("cbc43561.spi"));
}

// Report fields that are sums over the memory image, formatted as the report formats them.
std::string memory_fields() {
  uint32_t op = 0, lit = 0;
  // The conditional picks the variable to add to: bytes at addresses flagged in lit_f go to lit,
  // the rest to op.
  for (uint32_t a = 0; a < MEM_DEPTH; ++a) (mm().lit_f[a] ? lit : op) += mm().bytes[a];
  const uint32_t all = op + lit;
  std::ostringstream os;
  // Multiplying by 100.0 first makes the division floating point: 1 byte gives 100 / 16384,
  // printed as 0.00610352. At least one byte must be in use, since 0 / 0 would not print as the 0
  // that the report shows for a source without code.
  os << "\n MEM Bytes     : " << all << "\n MEM %         : " << all * 100.0 / 16384.0 << "\n"
     << "\n OP %          : " << 100.0 * op / all << "\n LIT %         : " << 100.0 * lit / all
     << "\n";
  return os.str();
}

TEST(ZsmParse, WholeChainExample) {
  zsm_test::scratch_dir dir;
  // Nothing refers to @spare, so its single line is the one dead line expected below.
  zsm_test::write_file("ex.zsm",
                       "`define N 3            // loop count\n"
                       "@max := 0x10\n"
                       "@main {\n"
                       "s0 := `N             /* start value */\n"
                       "@loop\n"
                       "s0--\n"
                       "(s0!=0)?pc:=@loop\n"
                       "s1 := s0 +5\n"
                       "s2 >>= 2\n"
                       "s3 := @max\n"
                       "}\n"
                       "@spare { nop }\n"
                       "mem[3] :b= (\"Hi\", 'x')\n"
                       "pc := @main\n");
  const parse_out o = parse("ex.zsm");
  ASSERT_FALSE(o.error_f) << o.report;
  // The checksum is taken from the assembler itself, so this test ties the report and the file
  // name to crc but does not pin its value.
  std::ostringstream crc;
  crc << std::hex << mm().crc;
  EXPECT_EQ(o.report, banner("ex.zsm") +
                          "\n"
                          "\n Files         : 1\n Lines         : 14\n Labels        : 3"
                          "\n Scopes        : 2\n"
                          "\n Dupe files    : 0\n Dead lines    : 1\n" +
                          memory_fields() +
                          "\n Dead passes   : 2\n Label passes  : 2"
                          "\n MIF write     : OK"
                          "\n SPI write     : OK"
                          "\n CRC32         : 0x" +
                          crc.str() + "\n" + CLOSING);
  EXPECT_TRUE(std::filesystem::exists(crc.str() + ".spi"));
}

TEST(ZsmParse, IncludesInTheReport) {
  zsm_test::scratch_dir dir;
  // The joined form (keyword against the quote) goes through every pass.
  zsm_test::write_file("a.zsm", "`include \"b.zsm\"\nnop\n`INCLUDE\"b.zsm\"\n");
  zsm_test::write_file("b.zsm", "// b\nnop\n");
  const parse_out o = parse("a.zsm");
  ASSERT_FALSE(o.error_f) << o.report;
  // Repeated includes count their lines again but not their file: 3 lines of a.zsm plus twice the
  // 2 of b.zsm make 7 lines in 2 files, with 1 dupe.
  EXPECT_NE(o.report.find("\n Files         : 2\n Lines         : 7\n"), std::string::npos);
  EXPECT_NE(o.report.find("\n Dupe files    : 1\n"), std::string::npos);
}

TEST(ZsmParse, ErrorReportPointsAtTheFailingRecord) {
  struct row {
    std::string what, source, tail;
  };
  const std::vector<row> rows = {
      {"pre-pass 2 on line 2", "nop\ns0 := 'a // note\nnop\n",
       "\nError PRE_2 : Missing ASCII close char"
       "\nError file  : e.zsm\nError line  : 2\nError code  : s0 := \nError eolc  : note\n"},
      {"first record", "`undef X\nnop\n",
       "\nError PRE_4 : `undef key doesn't exist: `X"
       "\nError file  : e.zsm\nError line  : 1\nError code  : \nError eolc  : \n"},
      {"after the last record", "{\nnop // end\n",
       "\nError LBL_1 : Excess {"
       "\nError file  : e.zsm\nError line  : 2\nError code  : nop \nError eolc  : end\n"},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.what);
    zsm_test::scratch_dir dir;
    zsm_test::write_file("e.zsm", r.source);
    const parse_out o = parse("e.zsm");
    EXPECT_TRUE(o.error_f);
    // The whole text is compared, which also proves that no counters are printed between the
    // banner and the error.
    EXPECT_EQ(o.report, banner("e.zsm") + "\n" + r.tail + CLOSING);
    EXPECT_FALSE(std::filesystem::exists("zarn_0.mif"));  // no output after a failed pass
  }
}

TEST(ZsmParse, OutputFileErrorsAreNoAssemblyErrors) {
  zsm_test::scratch_dir dir;
  zsm_test::write_file("o.zsm", "nop\n");
  std::filesystem::create_directory("zarn_0.mif");  // cannot be opened as a file
  const parse_out o = parse("o.zsm");
  EXPECT_FALSE(o.error_f);
  // The MIF message takes the place of OK, and the SPI line after it shows that one failed output
  // does not stop the other.
  EXPECT_NE(o.report.find("\n MIF write     : \nMIF Error : Unable to open file: zarn_0.mif\n"
                          "\n SPI write     : OK"),
            std::string::npos)
      << o.report;
}

}  // namespace
