// The assembler's diagnostics as the front ends print them: the error read back out of a report
// where other lines start alike, the report without the simulator's closing lines, the
// output-file failures, and the warning, note and follower lines with their places.
#include "diagnostics.h"

#include <gtest/gtest.h>

namespace {

// A report shaped as the assembler prints it, around its middle part.
std::string report(const std::string& middle) {
  return "\n **********************\n * ZARN ZSM Assembler *\n **********************\n"
         "\n Input file    : a.zsm\n" +
         middle + "\n\n Core Version  : 0x1304\n Elapsed time  : 0.001s\n";
}

TEST(SessionDiagnostics, TheErrorPrefixIsTheFirstLineOfAPassName) {
  struct {
    std::string middle;
    std::string line;
  } const cases[] = {
      // Lines that start as a prefix does but name no pass come before it.
      {"\nError count : 2\nError  : none\nError LBL_1 : No match\nError file  : b.zsm\n"
       "Error line  : 7\nError code  : x",
       "b.zsm:7: error: LBL_1: No match"},
      // A record's file without its line: no record is at fault, and the message runs on.
      {"\nError PRE_1 : Cut short\nError file  : b.zsm",
       "a.zsm: error: PRE_1: Cut short Error "
       "file  : b.zsm"},
  };
  for (const auto& k : cases) {
    asm_error_t e;
    ASSERT_FALSE(report_to_error(report(k.middle), e)) << k.middle;
    EXPECT_EQ(error_line(e, "a.zsm"), k.line) << k.middle;
  }
}

TEST(SessionDiagnostics, ToolReportLeavesOutOnlyTheClosingScreenLines) {
  const std::string closing = "\n\n (set console to 128 x 52)\n (type 'help' to display help file)";
  const std::string body = report("\n MIF write     : OK");
  EXPECT_EQ(tool_report(body + closing), body);
  EXPECT_EQ(tool_report(body + closing + closing), body + closing);  // only the last pair
  EXPECT_EQ(tool_report(body + closing + "\n"), body + closing + "\n");
  EXPECT_EQ(tool_report(body), body);
}

TEST(SessionDiagnostics, OutputErrorsOfEveryFile) {
  EXPECT_EQ(output_errors(report("\n MIF write     : OK")), std::vector<std::string>{});
  const std::vector<std::string> both = {"MIF: Unable to open x.mif", "SPI: Unable to open x.spi"};
  EXPECT_EQ(output_errors(report("\nMIF Error : Unable to open x.mif\nSPI Error : Unable to open "
                                 "x.spi")),
            both);
}

TEST(SessionDiagnostics, TextOnOneLine) {
  EXPECT_EQ(text_one_line("a\nb \t\r\n"), "a b");
  EXPECT_EQ(text_one_line(" \n\t\r"), "");
  EXPECT_EQ(text_one_line(""), "");
}

TEST(SessionDiagnostics, WarningNoteAndFollowerLines) {
  using diag = main_mem::zsm_diag_t;
  const diag in_file{"lib/b.zsm", 4, "LBL_2", "@x", "unused label @x", {}};
  const diag no_file{"", 0, "PRE_0", "", "no record", {}};
  EXPECT_EQ(warning_line(in_file, "a.zsm"), "lib/b.zsm:4: warning: unused label @x");
  EXPECT_EQ(warning_line(no_file, "a.zsm"), "a.zsm: warning: no record");
  EXPECT_EQ(note_line(in_file, "a.zsm"), "lib/b.zsm:4: note: unused label @x");
  EXPECT_EQ(note_line(no_file, "a.zsm"), "a.zsm: note: no record");

  auto mem = std::make_unique<main_mem>();
  mem->zsm_error = {"a.zsm", 2, "LBL_1", "@y", "first", {{"a.zsm", 9, "", "", "defined here", {}}}};
  mem->zsm_more_errors = {{"c.zsm", 5, "LBL_3", "", "second", {no_file}}};
  EXPECT_EQ(error_followers(*mem, "a.zsm"),
            (std::vector<std::string>{"a.zsm:9: note: defined here",
                                      "c.zsm:5: error: LBL_3: second", "a.zsm: note: no record"}));
}

}  // namespace
