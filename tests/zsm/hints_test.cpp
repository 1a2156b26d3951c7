// Hints beside the error that stopped an assembly, and the check of every statement after it:
// neither changes the error, the report, the image or the output files.
#include <gtest/gtest.h>

#include <iostream>
#include <memory>
#include <regex>
#include <sstream>
#include <tuple>

#include "main_mem.h"
#include "test_util.h"

namespace {

main_mem& mm() {
  static const std::unique_ptr<main_mem> m = std::make_unique<main_mem>();
  return *m;
}

// Assembles the text as t.zsm (with `all` for the check of every statement); the report with
// the elapsed time masked.
std::string assemble(const std::string& source, bool all) {
  zsm_test::write_file("t.zsm", source);
  mm().zsm_all_errors_f = all;
  std::ostringstream captured;
  std::streambuf* const old = std::cout.rdbuf(captured.rdbuf());
  mm().zsm_parse("t.zsm", false);
  std::cout.rdbuf(old);
  mm().zsm_all_errors_f = false;
  static const std::regex ELAPSED(R"(Elapsed time  : [0-9.e+-]+s)");
  return std::regex_replace(captured.str(), ELAPSED, "Elapsed time  : T");
}

// "LINE TOKEN: MESSAGE" of each note of a diagnostic.
std::vector<std::string> notes_of(const main_mem::zsm_diag_t& d) {
  std::vector<std::string> v;
  for (const main_mem::zsm_diag_t& n : d.notes) {
    EXPECT_EQ(n.file, "t.zsm");
    EXPECT_TRUE(n.pass.empty());
    v.push_back(std::to_string(n.line) + " " + n.token + ": " + n.message);
  }
  return v;
}

// The mistakes of the tests' error corpus and of a first try at the language, each with the
// note expected beside its error (the error is on the last line unless the note says otherwise).
TEST(ZsmHints, ANoteForEachMistake) {
  const struct {
    const char* source;
    const char* note;  // "" for none
  } cases[] = {
      {"s9 := 1",
       "1 s9: there is no stack s9: the stacks are s0 to s7 (P0 to P7 pop one after use, C0 to C7 "
       "clear one)"},
      {"P8",
       "1 P8: there is no stack P8: the stacks are s0 to s7 (P0 to P7 pop one after use, C0 "
       "to C7 clear one)"},
      {"s0 := mem[count]",
       "1 count: a memory operand needs a label (@count) or a number, or a stack that holds the "
       "address (mem[s1])"},
      {"@x nop\nmem[@x] := 5",
       "2 5: memory is written from a stack: put the value on one first (s0 := 5), then write "
       "mem[@x] := s0"},
      {"mem[s0] :b= 7",
       "1 7: memory is written from a stack: put the value on one first (s1 := 7), then write "
       "mem[s0] :b= s1"},
      {"mem[3] :b= 1, 2, 3",
       "1 1: a data statement lists its values in parentheses: mem[3] :b= (1, ...)"},
      {"reg[3] := 1",
       "1 1: a register is written from a stack: put the value on one first (s0 := 1), then "
       "write reg[3] := s0"},
      {"s0 := reg[U_TX]",
       "1 U_TX: a register is given by its number: U_TX is reg[4] (or define @U_TX := 4 and write "
       "reg[@U_TX])"},
      {"s0 := reg[uart]", "1 uart: a register operand needs a number (0 to 14) or a stack"},
      {"@loop nop\npc := loop", "2 loop: a label is written with @: @loop"},
      {"s0 = 1", "1 =: an assignment is written := (s0 := 1), a comparison == ((s0 == 0) ? ...)"},
      {"s1 := s2 - s3",
       "1 s3: a subtraction from another stack writes back to the stack it subtracts (s1 := s2 - "
       "s1); to subtract s3 from s2 write s2 -= s3 (the result goes to s2)"},
      {"s0 := s1 + s2",
       "1 +: two stacks combine in place: s1 += s2 leaves the result on s1 (only a subtraction "
       "has the form sa := sb - sa)"},
      {"pc := s0 s1",
       "1 s1: only a pop mark (P0 to P7) may follow this statement: P1 pops stack 1"},
      {"s0 := mem[s1 + s2]",
       "1 : the nearest forms: sa %1 mem [ sb ]; %1: :=, :hs=, :hu=, :bs=, :bu= | sa %1 mem [ sb + "
       "im ]; %1: :=, :hs=, :hu=, :bs=, :bu="},
      {"s1 := s0 - 1 P0",
       "1 : the nearest forms: sa := sb %1 sa; %1: subtract | sa := sb %1 im; %1: arithmetic, "
       "shift, logical"},
      {"@loop nop\npc := @lop", "1 @loop: did you mean @loop? It is defined at t.zsm:1"},
      {"@count := 3\ns0 := @cuont", "1 @count: did you mean @count? It is defined at t.zsm:1"},
      {"@main {\n@loop nop\n}\n@sub {\npc := @loop\n}",
       "2 @loop: @loop is defined here, inside a scope that line 5 is not in: a label is seen in "
       "its own scope and the scopes inside it"},
      {"@main nop\npc := @nowhere", ""},  // no name near enough
      {"@a nop\nnop\n@a hlt", "1 @a: @a is defined here first"},
      {"@N := 1\n@N := 2", "1 @N: @N is defined here first"},
      {"@a {\n  @b {\n  }\nnop", "1 {: this { is never closed: a } is missing"},
      {"@a {\n@b {\nnop", "2 {: this { is never closed (and 1 around it): a } is missing"},
      {"@a {\n}\nnop\n}",
       "2 }: no scope is open here: the last one, opened at t.zsm:1, was closed "
       "here"},
      {"`include \"none.zsm\"", "1 none.zsm: looked for it as none.zsm (-I DIR adds a folder)"},
      {"s0 := 'a", "1 : a character literal closes with ' on its own line: 'a'"},
      {"0x4000 nop", "1 0x4000: memory ends at 0x3fff: an address assignment lies below 0x4000"},
      {"nop\n0x40", "2 : an address assignment stands before a statement on its line: 0x40 nop"},
      {"mem[2] :b= (\"ab", "1 : a string closes with \" on its own line: (\"text\")"},
      {"nop\n}", ""},  // nothing was ever open
      {"s0 := reg[300]", "1 300: this field holds 0 to 255"},
      {"s0 := 1 << 256", "1 256: this field holds 0 to 255"},
      {"s0 += 40000",
       "1 40000: an immediate operand holds -32768 to 32767: put a wider value on a stack first "
       "(sa := im takes any 32-bit value) and use the form with two stacks"},
      {"s1 := 99999 - s0",
       "1 99999: an immediate operand holds -32768 to 32767: put a wider value on a stack first "
       "(sa := im takes any 32-bit value) and use the form with two stacks"},
      {"pc := s0 P9",
       "1 P9: there is no stack P9: the stacks are s0 to s7 (P0 to P7 pop one "
       "after use, C0 to C7 clear one)"},
      {"(s0 <> 0) ? pc := 0",
       "1 : the nearest statement form: ( sa %1 0 ) ? pc := addr; %1: ==, !=, <, !<; optional Pb "
       "at end"},
      {"(s0 >= 0) ? pc := 0", "1 >: the comparisons are ==, !=, <, !< (!< for >=)"},
      {"s0 := nsq(s1)", ""},    // the family's pattern is in the message already
      {"mem[0] :b= (1)", ""},   // so is what a data statement needs
      {"s0 := + + + + +", ""},  // no form is near enough
  };
  for (const auto& k : cases) {
    SCOPED_TRACE(k.source);
    zsm_test::scratch_dir dir;
    const std::string report = assemble(std::string(k.source) + "\n", false);
    ASSERT_FALSE(mm().zsm_error.message.empty());
    EXPECT_EQ(notes_of(mm().zsm_error),
              *k.note ? std::vector<std::string>{k.note} : std::vector<std::string>{})
        << mm().zsm_error.message;
    // The report does not know of notes.
    EXPECT_EQ(report.find("note"), std::string::npos);
  }
}

// An include looked for beside the including file and in each include folder names each place.
TEST(ZsmHints, IncludeSearchPlaces) {
  zsm_test::scratch_dir dir;
  std::filesystem::create_directories("src");
  zsm_test::write_file("src/main.zsm", "`include \"lib.zsm\"\n");
  mm().include_dirs = {"inc", "more"};
  std::ostringstream captured;
  std::streambuf* const old = std::cout.rdbuf(captured.rdbuf());
  mm().zsm_parse("src/main.zsm", false);
  std::cout.rdbuf(old);
  mm().include_dirs.clear();
  ASSERT_EQ(mm().zsm_error.notes.size(), 1u);
  EXPECT_EQ(mm().zsm_error.notes[0].message,
            "looked for it as lib.zsm, src/lib.zsm, inc/lib.zsm, more/lib.zsm (-I DIR adds a "
            "folder)");
}

// Three statements that cannot be encoded: the first stops the assembly, the check finds the
// other two, each once (a file included twice) and in record order, with their own notes.
TEST(ZsmAllErrors, EveryStatementOnItsOwn) {
  zsm_test::scratch_dir dir;
  zsm_test::write_file("lib.zsm", "mem[count] := s0\n");
  const std::string source =
      "@N := 2\n"
      "0x00 pc := @main\n"
      "@main {\n"
      "  s0 := := 1\n"          // the first error
      "  mem[@N] :b= (1)\n"     // a constant by its value
      "`include \"lib.zsm\"\n"  // the second
      "  pc := @later\n"        // a label not yet defined: a placeholder
      "  s9 := 1\n"             // the third
      "`include \"lib.zsm\"\n"
      "}\n"
      "@later hlt\n";
  const std::string plain = assemble(source, false);
  const main_mem::zsm_diag_t first = mm().zsm_error;
  EXPECT_TRUE(mm().zsm_more_errors.empty());
  const std::vector<uint8_t> image(mm().mem, mm().mem + MEM_DEPTH);

  EXPECT_EQ(assemble(source, true), plain);
  EXPECT_EQ(std::tie(mm().zsm_error.file, mm().zsm_error.line, mm().zsm_error.pass,
                     mm().zsm_error.message),
            std::tie(first.file, first.line, first.pass, first.message));
  EXPECT_EQ(std::vector<uint8_t>(mm().mem, mm().mem + MEM_DEPTH), image);
  std::vector<std::tuple<std::string, uint32_t, std::string, std::string>> more;
  for (const main_mem::zsm_diag_t& e : mm().zsm_more_errors)
    more.emplace_back(e.file, e.line, e.pass, e.message);
  EXPECT_EQ(
      more,
      (std::vector<std::tuple<std::string, uint32_t, std::string, std::string>>{
          {"lib.zsm", 1, "LBL_3", "Error Parse : No pattern match (found after the first error)"},
          {"t.zsm", 8, "LBL_3", "Error Parse : No pattern match (found after the first error)"}}));
  ASSERT_EQ(mm().zsm_more_errors.size(), 2u);
  EXPECT_EQ(mm().zsm_more_errors[0].notes.at(0).token, "count");
  EXPECT_EQ(mm().zsm_more_errors[1].notes.at(0).token, "s9");

  // A first error in a pre-pass leaves no whole statements to check; a good program has none.
  assemble("s9 := 1\ns0 := \"open\n", true);
  EXPECT_EQ(mm().zsm_error.pass, "PRE_1");
  EXPECT_TRUE(mm().zsm_more_errors.empty());
  assemble("s9 := 1\n", true);
  EXPECT_TRUE(mm().zsm_more_errors.empty());
  // A statement before a first error of the labels is checked too.
  assemble("s9 := 1\npc := @nowhere\n", true);
  EXPECT_EQ(mm().zsm_error.pass, "LBL_1");
  ASSERT_EQ(mm().zsm_more_errors.size(), 1u);
  EXPECT_EQ(mm().zsm_more_errors[0].line, 1u);
  assemble("hlt\n", true);
  EXPECT_TRUE(mm().zsm_more_errors.empty());
  EXPECT_TRUE(mm().zsm_error.notes.empty());
}

}  // namespace
