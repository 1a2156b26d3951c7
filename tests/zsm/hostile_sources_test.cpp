// Hostile sources through the whole assembler: each ends in a clear error report or a correct
// result, never a crash or a hang. Files are made in a scratch working directory.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <iostream>
#include <memory>
#include <random>
#include <sstream>

#include "main_mem.h"
#include "test_util.h"

namespace {

namespace fs = std::filesystem;

struct outcome_t {
  bool error_f = false;
  std::string report;
};

outcome_t assemble(main_mem& m, const std::string& base) {
  std::ostringstream out;
  std::streambuf* old = std::cout.rdbuf(out.rdbuf());
  outcome_t o;
  o.error_f = m.zsm_parse(base, false);
  std::cout.rdbuf(old);
  o.report = out.str();
  return o;
}

std::string repeat(const std::string& s, size_t n) {
  std::string r;
  r.reserve(s.size() * n);
  for (size_t i = 0; i < n; ++i) r += s;
  return r;
}

std::string numbered(const std::string& before, const std::string& after, size_t n) {
  std::string r;
  for (size_t i = 0; i < n; ++i) r += before + std::to_string(i) + after;
  return r;
}

// "@d0 { pc := @d1 }", "@d1 { pc := @d2 }", ... up to n - 1.
std::string dead_chain(size_t n) {
  std::string r;
  for (size_t i = 0; i < n; ++i)
    r += "@d" + std::to_string(i) + " { pc := @d" + std::to_string(i + 1) + " }\n";
  return r;
}

std::string garbage(size_t n) {
  std::mt19937 rng(1);
  std::string s(n, '\0');
  for (char& c : s) c = static_cast<char>(rng() & 0xff);
  return s;
}

constexpr size_t MIB = size_t{1} << 20;

TEST(Hostile, Sources) {
  struct row {
    const char* what;
    std::string text;  // of the base file "h.zsm"
    bool error_f;
    std::string expect;  // a part of the report
  };
  using namespace std::string_literals;
  const std::vector<row> rows = {
      {"binary garbage", garbage(4096), true, "\nError file  : h.zsm\nError line  : "},
      {"NUL bytes as a line", "nop\n\0\0\0\nhlt\n"s, true,
       "\nError LBL_3 : Error Parse : No pattern match\nError file  : h.zsm\nError line  : 2\n"},
      {"NUL byte after a statement", "s0 := 1\0\n"s, true, "\nError LBL_3 : Error Parse : "},
      {"1 MiB comment line", "nop // " + std::string(MIB, 'x') + "\n", false,
       "\n MEM Bytes     : 1\n"},
      {"1 MiB string", "mem[3] :b= (\"" + std::string(MIB, 'x') + "\")\n", false,
       "\n MEM Bytes     : 3\n"},
      {"1 MiB line of statements", repeat("nop ", MIB / 4) + "\n", true,
       "\nError LBL_3 : Error Parse : No pattern match\n"},
      {"100000 nested { on one line", repeat("{ ", 100000) + "\n", true,
       "\nError LBL_1 : Excess {"},
      {"100000 nested { on lines of their own",
       repeat("{\n", 100000) + repeat("}\n", 100000) + "hlt\n", false, "\n MEM Bytes     : 1\n"},
      {"100000 labels", numbered("@l", "\n", 100000) + "pc := @l99999\n", false,
       "\n Labels        : 100000\n"},
      // Each block is referred to only by the one before it, so one block dies per pass.
      {"chain of 100000 dead blocks", dead_chain(100000) + "@d100000 { }\nhlt\n", false,
       "\n Dead lines    : 100001\n\n MEM Bytes     : 1\n"},
  };
  auto m = std::make_unique<main_mem>();
  for (const auto& r : rows) {
    SCOPED_TRACE(r.what);
    zsm_test::scratch_dir dir;
    zsm_test::write_file("h.zsm", r.text);
    const outcome_t o = assemble(*m, "h.zsm");
    EXPECT_EQ(o.error_f, r.error_f);
    EXPECT_NE(o.report.find(r.expect), std::string::npos) << o.report.substr(0, 2000);
    EXPECT_NE(o.report.find("\n * Exiting Assembler *"), std::string::npos);
  }
}

// A directory opens like a file on Linux and reads as nothing; it must not pass for an empty
// source. An unreadable file is the same failure, except for root, who reads it anyway.
TEST(Hostile, DirectoriesAndUnreadableFiles) {
  struct row {
    const char* what;
    bool dir_f;       // the file in the way is a directory, else a file without permissions
    bool included_f;  // it is included by "h.zsm", else it is the base file itself
    std::string expect;
  };
  const row rows[] = {
      {"directory as the source", true, false, "\nError PRE_0 : Unable to open base file: x.zsm\n"},
      {"directory as an include", true, true,
       "\nError PRE_0 : Unable to open file: x.zsm\nError file  : h.zsm\nError line  : 2\n"},
      {"unreadable source", false, false, "\nError PRE_0 : Unable to open base file: x.zsm\n"},
      {"unreadable include", false, true, "\nError PRE_0 : Unable to open file: x.zsm\n"},
  };
  auto m = std::make_unique<main_mem>();
  for (const auto& r : rows) {
    SCOPED_TRACE(r.what);
    if (!r.dir_f && geteuid() == 0) continue;  // permissions do not stop root from reading
    zsm_test::scratch_dir dir;
    if (r.dir_f) {
      fs::create_directory("x.zsm");
    } else {
      zsm_test::write_file("x.zsm", "nop\n");
      ASSERT_EQ(chmod("x.zsm", 0), 0);
    }
    zsm_test::write_file("h.zsm", "nop\n`include \"x.zsm\"\n");
    const outcome_t o = assemble(*m, r.included_f ? "h.zsm" : "x.zsm");
    EXPECT_TRUE(o.error_f);
    EXPECT_NE(o.report.find(r.expect), std::string::npos) << o.report;
  }
}

// Output files that cannot be written are reported in place of "OK"; the assembly itself
// succeeds and memory holds the program.
TEST(Hostile, OutputFilesCannotBeWritten) {
  zsm_test::scratch_dir dir;
  fs::create_directory("zarn_0.mif");
  fs::create_directory("temp.spi");
  zsm_test::write_file("h.zsm", "hlt\n");
  auto m = std::make_unique<main_mem>();
  const outcome_t o = assemble(*m, "h.zsm");
  EXPECT_FALSE(o.error_f);
  EXPECT_EQ(m->mem[0], OP_HLT);
  EXPECT_NE(o.report.find("\n MIF write     : \nMIF Error : Unable to open file: zarn_0.mif\n"
                          "\n SPI write     : \nSPI Error : Unable to open file: temp.spi\n"),
            std::string::npos)
      << o.report;
}

}  // namespace
