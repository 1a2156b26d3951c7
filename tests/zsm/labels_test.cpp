// Label passes 0 to 3, fed with records as the pre-passes leave them.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "main_mem.h"
#include "test_util.h"

using zsm_test::codes;
using zsm_test::records;
using lines_t = std::vector<std::string>;

namespace {

// One table row for the label passes: the records going in, and what the pass must leave behind.
// expect_pass checks the parts that all passes share. The counters stay with the tests, because
// zsm_lbl_0 has none and zsm_lbl_3 has only one.
struct pass_case {
  const char* name;
  lines_t in;
  lines_t out;      // the code texts afterwards (for failures: as the pass left them)
  // Also decides the expected return value: a non-empty text means that the pass must report
  // failure.
  std::string msg;  // empty for success
  // On success this equals the number of records. On failure it is the failing record counted from
  // 1, so a second "@n := 2 " in the third record gives 3. A scope left open is noticed only at
  // the end and gives the last record.
  uint32_t idx;     // index after the pass
  uint32_t n0;      // first counter (labels / passes)
  uint32_t n1;      // second counter (scopes / dead lines), where the pass has one
};

// Uses EXPECT throughout, so one bad row shows all its differences and the rows after it still
// run. The code texts are compared for failures too, which pins how far a pass had got when it
// stopped.
void expect_pass(const pass_case& c, bool error_f, const std::vector<main_mem::src_t>& vsrc,
                 const std::string& msg, uint32_t idx) {
  EXPECT_EQ(error_f, !c.msg.empty());
  EXPECT_EQ(msg, c.msg);
  EXPECT_EQ(idx, c.idx);
  EXPECT_EQ(codes(vsrc), c.out);
}

// Each call makes a fresh object. A test calls this once and runs all its rows on it, so a row
// also fails if a pass carries labels or counts over from the row before.
std::unique_ptr<main_mem> mm() { return std::make_unique<main_mem>(); }

}  // namespace

// A definition is exactly a label, ":=" and one integer; its record is emptied, not removed, so
// indices still fit the source. Values come back as 32-bit hex: 16 gives 0x10, -5 gives
// 0xfffffffb, and zero stays a plain 0. In the "defined twice" row "s0 := @n " is untouched
// although @n is already known, as replacing starts only after all definitions are collected.
TEST(ZsmLbl0, ConstantsAreDefinedAndReplaced) {
  const pass_case cases[] = {
      {"definition then use", {"@n := 16 ", "s0 := @n "}, {"", "s0 := 0x10 "}, "", 2, 0, 0},
      {"use before definition, negative, zero, first token",
       {"s0 := @m ", "@m := -5 ", "@z := 0 ", "s1 := @z ", "@base := 0x100 ", "@base nop "},
       {"s0 := 0xfffffffb ", "", "", "s1 := 0 ", "", "0x100 nop "},
       "",
       6,
       0,
       0},
      {"not definitions: no integer, four tokens, other operator, normalised spacing",
       {"@a := s1 ", "@b := 1 P0 ", "@c = 1 ", "x  :=   5"},
       {"@a := s1 ", "@b := 1 P0 ", "@c = 1 ", "x := 5 "},
       "",
       4,
       0,
       0},
      {"defined twice",
       {"@n := 1 ", "s0 := @n ", "@n := 2 ", "@q := 3 "},
       {"", "s0 := @n ", "@n := 2 ", "@q := 3 "},
       "\nError LBL_0 : Label already exists: @n",
       3,
       0,
       0},
  };
  auto m = mm();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto vsrc = records(c.in);
    // Preset to values no row expects, so the pass itself must clear the message and set the
    // index.
    std::string msg = "stale";
    uint32_t idx = 99;
    const bool error_f = m->zsm_lbl_0(vsrc, msg, idx);
    expect_pass(c, error_f, vsrc, msg, idx);
  }
}

// Labels become numbers in order of definition, which makes them unique without their scopes. In
// the nested row the outer @loop is @1 and the inner one @3, so "pc := @loop " turns into @3
// inside @inner and into @1 after its closing brace. A reference sees its own and the enclosing
// scopes, even for labels defined later.
TEST(ZsmLbl1, ScopesAndAliases) {
  const pass_case cases[] = {
      {"no labels, no braces", {"s0  :=  1", "nop"}, {"s0 := 1 ", "nop "}, "", 2, 0, 0},
      {"nested scopes, shadowing, outer and later labels",
       {"@main { ", "@loop ", "@inner { ", "@loop ", "pc := @loop ", "pc := @main ", "} ",
        "pc := @loop ", "pc := @after ", "} ", "@after nop "},
       {"@0 { ", "@1 ", "@2 { ", "@3 ", "pc := @3 ", "pc := @0 ", "} ", "pc := @1 ", "pc := @4 ",
        "} ", "@4 nop "},
       "",
       11,
       5,
       2},
      {"brace at the start of a line and several on one line",
       {"{ ", "@a nop } { ", "pc := @b } ", "@b nop "},
       {"{ ", "@0 nop } { ", "pc := @1 } ", "@1 nop "},
       "",
       4,
       2,
       2},
      {"defined twice in one scope",
       {"@a nop ", "@a nop "},
       {"@0 nop ", "@a nop "},
       "\nError LBL_1 : Label already exists: @a",
       2,
       1,
       0},
      {"excess closing brace", {"nop ", "} "}, {"nop ", "} "}, "\nError LBL_1 : Excess }", 2, 0, 0},
      {"scope left open: reported after the last record",
       {"@f { ", "nop "},
       {"@0 { ", "nop "},
       "\nError LBL_1 : Excess {",
       2,
       1,
       1},
      {"reference into an inner scope",
       {"@f { ", "@in nop ", "} ", "pc := @in "},
       {"@0 { ", "@1 nop ", "} ", "pc := @in "},
       "\nError LBL_1 : No LH key match for RH label: @in",
       4,
       2,
       1},
      {"reference into a sibling scope",
       {"@f { ", "@a nop ", "} ", "@g { ", "pc := @a ", "} "},
       {"@0 { ", "@1 nop ", "} ", "@2 { ", "pc := @a ", "} "},
       "\nError LBL_1 : No LH key match for RH label: @a",
       5,
       3,
       2},
  };
  auto m = mm();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto vsrc = records(c.in);
    std::string msg = "stale";
    uint32_t idx = 99, labels = 99, scopes = 99;
    const bool error_f = m->zsm_lbl_1(vsrc, msg, idx, labels, scopes);
    expect_pass(c, error_f, vsrc, msg, idx);
    // The counters are compared only for rows that succeed; the figures in the error rows are not
    // checked.
    if (c.msg.empty()) {
      EXPECT_EQ(labels, c.n0);
      EXPECT_EQ(scopes, c.n1);
    }
  }
}

// Passes repeat until one removes nothing, and that last one counts: in the chain row @0 goes in
// the first pass, @1 in the second, and the third finds nothing. A dead line is any record the
// removed block touches, even if code after the brace survives. A reference from inside the block
// itself keeps it, and so does a label that is not first on its line.
TEST(ZsmLbl2, DeadBlocksAndBraces) {
  const pass_case cases[] = {
      {"nothing dead", {"@0 nop ", "pc := @0 "}, {"@0 nop ", "pc := @0 "}, "", 2, 1, 0},
      {"unreferenced block",
       {"@0 { ", "s0 := 1 ", "} ", "nop "},
       {"", "", "", "nop "},
       "",
       4,
       2,
       3},
      {"block called only from a dead block goes in the next pass",
       {"@0 { ", "pc := @1 ", "} ", "@1 { ", "nop ", "} ", "@2 nop "},
       {"", "", "", "", "", "", "@2 nop "},
       "",
       7,
       3,
       6},
      {"self reference and outside reference keep blocks; braces go",
       {"@0 { ", "@1 nop ", "pc := @0 ", "} ", "@2 { pc := @2 } ", "@3 { ", "} ", "pc := @3 "},
       {"@0 ", "@1 nop ", "pc := @0 ", "", "@2 pc := @2 ", "@3 ", "", "pc := @3 "},
       "",
       8,
       1,
       0},
      {"one-line block with nested braces and code after it; label after a brace",
       {"@0 { { nop } } nop ", "{ @1 { ", "nop ", "} } "},
       {"nop ", "@1 ", "nop ", ""},
       "",
       4,
       2,
       1},
      {"code after the closing brace of a multi-line block stays",
       {"@0 { ", "nop ", "} s0 := 1 "},
       {"", "", "s0 := 1 "},
       "",
       3,
       2,
       3},
  };
  auto m = mm();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto vsrc = records(c.in);
    std::string msg = "stale";
    uint32_t idx = 99, passes = 99, dead = 99;
    const bool error_f = m->zsm_lbl_2(vsrc, msg, idx, passes, dead);
    expect_pass(c, error_f, vsrc, msg, idx);
    EXPECT_EQ(passes, c.n0);
    EXPECT_EQ(dead, c.n1);
  }
}

// Addresses are recomputed until they stop changing, and only then are labels replaced, so the
// error rows keep their texts. In the growing row the target is 0xcb: 3 bytes of jump plus 200
// reserved. The layout that never settles reserves @0 bytes after a one-byte nop, so @0 would have
// to equal itself plus 1.
TEST(ZsmLbl3, LayoutAndAddresses) {
  const pass_case cases[] = {
      {"no labels: one pass", {"nop ", "s0 := 1 "}, {"nop ", "s0 := 1 "}, "", 2, 1, 0},
      {"backward and forward references",
       {"@0 nop ", "pc := @1 ", "@1 pc := @0 "},
       {"nop ", "pc := 0x3 ", "pc := 0 "},
       "",
       3,
       2,
       0},
      {"a forward jump that grows with the distance settles in three passes",
       {"pc := @0 ", "mem [ 200 ] :b= ( 0 ) ", "@0 nop "},
       {"pc := 0xcb ", "mem [ 200 ] :b= ( 0 ) ", "nop "},
       "",
       3,
       3,
       0},
      {"address assignments place the rest of the program and stay in front",
       {"nop ", "0x100 s0 := 1 ", "@0 nop ", "pc := @0 ", "0x3fff @1 nop ", "pc := @1 "},
       {"nop ", "0x100 s0 := 1 ", "nop ", "pc := 0x103 ", "0x3fff nop ", "pc := 0x3fff "},
       "",
       6,
       2,
       0},
      {"a layout that never settles",
       {"nop ", "mem [ @0 ] :b= ( 0 ) ", "@0 nop "},
       {"nop ", "mem [ @0 ] :b= ( 0 ) ", "@0 nop "},
       "\nError LBL_3 : Label passes exceeded limit: 101",
       3,
       101,
       0},
      {"address above the memory",
       {"nop ", "0x4000 nop "},
       {"nop ", "0x4000 nop "},
       "\nError LBL_3 : Out-of-bounds addr: 0x4000",
       2,
       1,
       0},
      {"negative address",
       {"-1 nop "},
       {"-1 nop "},
       "\nError LBL_3 : Out-of-bounds addr: -1",
       1,
       1,
       0},
      {"naked address assignment",
       {"nop ", "0x100 "},
       {"nop ", "0x100 "},
       "\nError LBL_3 : Naked address assignment",
       2,
       1,
       0},
      {"label after an address assignment is a second definition",
       {"@0 nop ", "0x10 @0 nop "},
       {"@0 nop ", "0x10 @0 nop "},
       "\nError LBL_3 : Duplicate LH label: @0",
       2,
       1,
       0},
      {"reference without definition fails in the second pass",
       {"nop ", "pc := @5 "},
       {"nop ", "pc := @5 "},
       "\nError LBL_3 : Undefined RH label: @5",
       2,
       2,
       0},
      {"statement the encoder refuses",
       {"nop ", "bogus ", "nop "},
       {"nop ", "bogus ", "nop "},
       "\nError LBL_3 : Error Parse : No pattern match",
       2,
       1,
       0},
  };
  auto m = mm();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto vsrc = records(c.in);
    std::string msg = "stale";
    uint32_t idx = 99, passes = 99;
    const bool error_f = m->zsm_lbl_3(vsrc, msg, idx, passes);
    expect_pass(c, error_f, vsrc, msg, idx);
    // Checked for failures too: an undefined label shows up only in pass 2, since in pass 1 it
    // could still be a forward reference.
    EXPECT_EQ(passes, c.n0);
  }
}

// The fourteen-line example program, from the pre-pass 5 result through every label pass.
TEST(ZsmLbl, WholeChainExample) {
  auto vsrc =
      records({"", "@max := 0x10 ", "@main { ", "s0 := 3 ", "@loop ", "s0 -= 1 ",
               "( s0 != 0 ) ? pc := @loop ", "s1 := s0 + 5 ", "s2 <<= -2 ", "s3 := @max ", "} ",
               "@spare { nop } ", "mem [ 3 ] :b= ( 0x48 0x69 0x78 ) ", "pc := @main "});
  auto m = mm();
  std::string msg;
  uint32_t idx = 0, labels = 0, scopes = 0, dead_passes = 0, dead_lines = 0, lbl_passes = 0;
  // ASSERT, because each pass works on the records the previous one left. Constants must go first,
  // or zsm_lbl_1 would number @max as an address label.
  ASSERT_FALSE(m->zsm_lbl_0(vsrc, msg, idx)) << msg;
  ASSERT_FALSE(m->zsm_lbl_1(vsrc, msg, idx, labels, scopes)) << msg;
  EXPECT_EQ(codes(vsrc),
            (lines_t{"", "", "@0 { ", "s0 := 3 ", "@1 ", "s0 -= 1 ", "( s0 != 0 ) ? pc := @1 ",
                     "s1 := s0 + 5 ", "s2 <<= -2 ", "s3 := 0x10 ", "} ", "@2 { nop } ",
                     "mem [ 3 ] :b= ( 0x48 0x69 0x78 ) ", "pc := @0 "}));
  EXPECT_EQ(labels, 3u);
  EXPECT_EQ(scopes, 2u);
  ASSERT_FALSE(m->zsm_lbl_2(vsrc, msg, idx, dead_passes, dead_lines));
  EXPECT_EQ(codes(vsrc),
            (lines_t{"", "", "@0 ", "s0 := 3 ", "@1 ", "s0 -= 1 ", "( s0 != 0 ) ? pc := @1 ",
                     "s1 := s0 + 5 ", "s2 <<= -2 ", "s3 := 0x10 ", "", "",
                     "mem [ 3 ] :b= ( 0x48 0x69 0x78 ) ", "pc := @0 "}));
  // The first pass removes the @spare block, the second finds nothing more. Only that record
  // counts as dead; the braces of @main are stripped without being counted.
  EXPECT_EQ(dead_passes, 2u);
  EXPECT_EQ(dead_lines, 1u);
  ASSERT_FALSE(m->zsm_lbl_3(vsrc, msg, idx, lbl_passes)) << msg;
  // @main lies at 0 and "s0 := 3 " takes three bytes, which puts @loop at 0x3.
  EXPECT_EQ(codes(vsrc),
            (lines_t{"", "", "", "s0 := 3 ", "", "s0 -= 1 ", "( s0 != 0 ) ? pc := 0x3 ",
                     "s1 := s0 + 5 ", "s2 <<= -2 ", "s3 := 0x10 ", "", "",
                     "mem [ 3 ] :b= ( 0x48 0x69 0x78 ) ", "pc := 0 "}));
  EXPECT_EQ(lbl_passes, 2u);
}
