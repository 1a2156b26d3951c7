// The line splitter and pre-passes 1 to 5, each on tables of code texts.
#include <gtest/gtest.h>

#include <memory>

#include "main_mem.h"
#include "test_util.h"

namespace {

using src_vec = std::vector<main_mem::src_t>;
using pass_fn = bool (main_mem::*)(src_vec&, std::string&, uint32_t&);

// The memory class is over a megabyte: one on the heap serves every test.
main_mem& mm() {
  static const std::unique_ptr<main_mem> m = std::make_unique<main_mem>();
  return *m;
}

// What one pass leaves behind: its error flag, message and index, and the code of each record
// after the pass has edited it in place.
struct pass_out {
  bool error_f = false;
  std::string msg;
  uint32_t idx = 0;
  std::vector<std::string> codes;
};

pass_out run(pass_fn pass, const std::vector<std::string>& codes) {
  src_vec v = zsm_test::records(codes);
  pass_out out;
  // Stale values prove that the pass sets both outputs itself, also when it succeeds.
  out.msg = "stale";
  out.idx = 99;
  // The parentheses are required, since a call binds tighter than the member-pointer operator.
  out.error_f = (mm().*pass)(v, out.msg, out.idx);
  for (const auto& r : v) out.codes.push_back(r.code);
  return out;
}

// A table row: input code, expected code, expected message ("" when the line passes).
struct line_case {
  std::string code;
  // Compared on failure too: a failing pass leaves a defined partial text in the record.
  std::string want;
  std::string msg;
};

// Runs every row as the second of three records, so the index shows where a pass stopped: after
// a failure the third record is untouched and the index is 2.
void check_table(pass_fn pass, const std::string& prefix, const std::vector<line_case>& rows) {
  for (const auto& row : rows) {
    const pass_out out = run(pass, {"", row.code, "untouched"});
    SCOPED_TRACE("code: " + row.code);
    EXPECT_EQ(out.codes[1], row.want);
    if (row.msg.empty()) {
      EXPECT_FALSE(out.error_f);
      EXPECT_EQ(out.msg, "");
      EXPECT_EQ(out.idx, 3u);
    } else {
      EXPECT_TRUE(out.error_f);
      EXPECT_EQ(out.msg, prefix + row.msg);
      EXPECT_EQ(out.idx, 2u);
      EXPECT_EQ(out.codes[2], "untouched");
    }
  }
}

TEST(ZsmSplitLine, CodeCommentAndBlockState) {
  // blkc_in and blkc_out are the block-comment state before and after the line; a caller passes
  // the same flag from line to line so that a comment can span several.
  struct row {
    std::string raw;
    bool blkc_in;
    std::string code, eolc;
    bool blkc_out, error_f;
  };
  const std::vector<row> rows = {
      {"s0 := 1 // set s0", false, "s0 := 1", "set s0", false, false},
      {"a /* b */ c", false, "a  c", "", false, false},
      {"x */", false, "x *", "", false, true},
      {"all of it is comment", true, "", "", true, false},
      {"still comment */ s1 := 2 // c", true, "s1 := 2", "c", false, false},
      {"a /* opens here", false, "a", "", true, false},
      {"/*/ b", false, "b", "", false, false},
      // The "/" of a closing "*/" is no code: the following "/" opens a comment without eating
      // the "b".
      {"ab/* x *//c", false, "ab", "c", false, false},
      {"*/*x", false, "*", "", true, true},
      {"a//b//c", false, "a", "b//c", false, false},
      {"// only", false, "", "only", false, false},
      {"a / b/", false, "a / b/", "", false, false},
      {"  pc := 0 \r", false, "pc := 0", "", false, false},
      {"x // note \r", false, "x", "note", false, false},
      {"", false, "", "", false, false},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE("raw: " + r.raw);
    // Stale texts show that all outputs are overwritten, even with an empty result.
    std::string code = "stale", eolc = "stale", msg = "stale";
    bool blkc_f = r.blkc_in;
    EXPECT_EQ(main_mem::zsm_split_line(r.raw, code, eolc, blkc_f, msg), r.error_f);
    EXPECT_EQ(code, r.code);
    EXPECT_EQ(eolc, r.eolc);
    EXPECT_EQ(blkc_f, r.blkc_out);
    EXPECT_EQ(msg, r.error_f ? "Unexpected end of block comment" : "");
  }
}

TEST(ZsmPre1, IncludesEmptiedAndStringsSplit) {
  // Each string character becomes its own quoted literal with a space on either side, which is why
  // two spaces stand between neighbours. An escape such as \n stays together as one literal, and
  // an empty string leaves nothing. On an unclosed string the literals made so far remain in the
  // text.
  check_table(&main_mem::zsm_pre_1, "\nError PRE_1 : ",
              {
                  {"`include \"a.zsm\"", "", ""},
                  {"`InClUdE \"a.zsm\"", "", ""},
                  {"`include\"a.zsm\"", "", ""},
                  {"s0 := \"Hi\"", "s0 :=  'H'  'i' ", ""},
                  {"(\"a\\n\")", "( 'a'  '\\n' )", ""},
                  {"(\"\\\"\")", "( '\\\"' )", ""},
                  {"x \"\" y", "x  y", ""},
                  {"\"a\"\"b\"", " 'a'  'b' ", ""},
                  {"no strings", "no strings", ""},
                  {"\"ab", " 'a'  'b' ", "Missing string close char"},
                  {"\"a\\", " 'a'  '\\", "String errorMissing string close char"},
              });
}

TEST(ZsmPre2, CharacterLiteralsToHex) {
  // Characters are packed into 32 bits, eight per character with the first one highest: 'AB' gives
  // 0x4142, and in 'abcde' the leading 0x61 is shifted out, leaving 0x62636465. Bytes above 0x7f
  // must not be sign-extended, so \xe9 gives 0xe9. A failing literal adds no number, but the text
  // before its opening quote stays.
  check_table(&main_mem::zsm_pre_2, "\nError PRE_2 : ",
              {
                  {"s0 := 'A'", "s0 := 0x41", ""},
                  {"'AB'", "0x4142", ""},
                  {"'abcde'", "0x62636465", ""},
                  {"''", "0", ""},
                  {"x'A'y", "x0x41y", ""},
                  {"'\\b\\f\\n\\r'", "0x80c0a0d", ""},
                  {"'\\t\\\"\\'\\\\'", "0x922275c", ""},
                  {"'\\t'", "0x9", ""},
                  {"'\xe9'", "0xe9", ""},
                  {"'\xff\xff\xff\xff'", "0xffffffff", ""},
                  {" 'H'  'i' ", " 0x48  0x69 ", ""},
                  {"'\\q'", "", "Unsupported ASCII escape char: qMissing ASCII close char"},
                  {"s0 'a\\", "s0 ", "ASCII errorMissing ASCII close char"},
                  {"'a' 'b", "0x61 ", "Missing ASCII close char"},
              });
}

TEST(ZsmPre12, BareQuoteInStringUpsetsLiterals) {
  // Written bare, a single quote inside a string leaves one literal open in pre-pass 2.
  const pass_out p1 = run(&main_mem::zsm_pre_1, {"(\"a'\")"});
  // Pre-pass 1 accepts the bare quote and wraps it like any character, giving three quotes in a
  // row. Pre-pass 2 reads the first two as an empty literal, and the third opens one that never
  // closes.
  ASSERT_FALSE(p1.error_f);
  const pass_out p2 = run(&main_mem::zsm_pre_2, p1.codes);
  EXPECT_TRUE(p2.error_f);
  EXPECT_EQ(p2.msg, "\nError PRE_2 : Missing ASCII close char");
  // Escaped, it is the byte 0x27.
  const pass_out q1 = run(&main_mem::zsm_pre_1, {"(\"a\\'\")"});
  EXPECT_EQ(run(&main_mem::zsm_pre_2, q1.codes).codes[0], "( 0x61  0x27 )");
}

TEST(ZsmPre3, OperatorSpacingLongestMatch) {
  // Operators get a space on both sides in addition to those already there, so "s0 := s1" ends up
  // with double spaces. A lone + or - gets one only in front, which keeps "+1" together as a
  // signed number. Matching goes by characters, not names: "s1+s2" contains the operator "+s",
  // which leaves "2" behind.
  const std::vector<std::pair<std::string, std::string>> rows = {
      {"s0:=s1+1", "s0 := s1 +1"},
      {"s0 := s1 - 1", "s0  :=  s1  - 1"},
      {"s1+s2", "s1 +s 2"},
      {"s0>>>=3", "s0 >>>= 3"},
      {"s0>>=3", "s0 >>= 3"},
      {"s0>>r=3", "s0 >>r= 3"},
      {"mem[s0]:hu=s1", "mem [ s0 ]  :hu= s1"},
      {"(s0!<s1)", " ( s0 !<s 1 ) "},
      {"s0+xus=s1", "s0 +xus= s1"},
      {"s0 := s1*xsu s2", "s0  :=  s1 *xsu  s2"},
      {"a<<<b", "a <<< b"},
      {"a<<b", "a << b"},
      {"s0++", "s0 ++ "},
      {"?~,", " ?  ~  , "},
      {"@lbl.x `N #3 %;", "@lbl.x `N #3 %;"},
      {"-", " -"},
      {"", ""},
  };
  std::vector<std::string> codes;
  for (const auto& r : rows) codes.push_back(r.first);
  // All rows go through in one call, as none of them fails; the index therefore equals the row
  // count.
  const pass_out out = run(&main_mem::zsm_pre_3, codes);
  EXPECT_FALSE(out.error_f);
  EXPECT_EQ(out.msg, "");
  EXPECT_EQ(out.idx, rows.size());
  for (size_t i = 0; i < rows.size(); ++i) EXPECT_EQ(out.codes[i], rows[i].second) << rows[i].first;
}

TEST(ZsmPre4, MacroDirectivesAndUses) {
  // The pass splits a line at spaces and joins it again with one space after each token, hence the
  // trailing space in the results. Directive names are case-sensitive here, unlike `include in
  // pre-pass 1: `DEFINE is taken for the use of an unknown macro.
  check_table(&main_mem::zsm_pre_4, "\nError PRE_4 : ",
              {
                  {"`define N 8", "", ""},
                  {"`define K", "`define K ", "Bad `define parameter count"},
                  {"`define K ( 1 )", "`define K ( 1 ) ", "Bad `define parameter count"},
                  {"`define `K 1", "`define `K 1 ", "Bad `define key syntax : `K"},
                  {"`define K `N", "`define K `N ", "Bad `define map syntax : `N"},
                  {"`undef", "`undef ", "Bad `undef parameter count"},
                  {"`undef K", "", "`undef key doesn't exist: `K"},
                  {"s0 := `K", "s0 := `K ", "`define key doesn't exist: `K"},
                  {"`DEFINE K 1", "`DEFINE K 1 ", "`define key doesn't exist: `DEFINE"},
                  {"  a   b ", "a b ", ""},
              });
}

TEST(ZsmPre4, MacroLifetimeAcrossLines) {
  // A macro holds from its definition until its `undef, after which the name may be defined anew:
  // N is first 8, then s3. Directive lines become empty but stay as records, so record positions
  // do not shift.
  const pass_out ok = run(&main_mem::zsm_pre_4, {
                                                    "`define N 8",
                                                    "s0 := `N",
                                                    "`define M -1",
                                                    "s1 := `M `N",
                                                    "`undef N",
                                                    "`define N s3",
                                                    "`N := `M",
                                                });
  EXPECT_FALSE(ok.error_f) << ok.msg;
  EXPECT_EQ(ok.codes,
            (std::vector<std::string>{"", "s0 := 8 ", "", "s1 := -1 8 ", "", "", "s3 := -1 "}));

  // Without an `undef in between a second definition fails, even with a different value, and the
  // pass stops at the third record.
  const pass_out twice = run(&main_mem::zsm_pre_4, {"`define N 1", "x", "`define N 2", "y"});
  EXPECT_TRUE(twice.error_f);
  EXPECT_EQ(twice.msg, "\nError PRE_4 : `define key already exists : N");
  EXPECT_EQ(twice.idx, 3u);

  const pass_out after_undef = run(&main_mem::zsm_pre_4, {"`define N 1", "`undef N", "`N"});
  EXPECT_EQ(after_undef.msg, "\nError PRE_4 : `define key doesn't exist: `N");
  EXPECT_EQ(after_undef.idx, 3u);

  // Earlier runs on the same memory object defined N, so this failure also shows that macros do
  // not carry over from one call to the next.
  const pass_out before_define = run(&main_mem::zsm_pre_4, {"`N", "`define N 1"});
  EXPECT_EQ(before_define.idx, 1u);
}

TEST(ZsmPre5, ConvenienceForms) {
  // A right shift by a constant becomes a left shift by the negated amount, so ">> 2" turns into
  // "<< -2"; register and label amounts stay. Subtracting a constant from pc becomes adding its
  // negative, and 0x80000000 negates to itself in 32 bits, giving -2147483648. A signed number is
  // split only after an operand, so "s0 := -5" is untouched. Single commas are dropped, while ",,"
  // is a different token and remains.
  check_table(&main_mem::zsm_pre_5, "\nError PRE_5 : ",
              {
                  {"s0 := s1 +5", "s0 := s1 + 5 ", ""},
                  {"s2 := P1 -0x10", "s2 := P1 - 0x10 ", ""},
                  {"S2 := p7 +0b1", "S2 := p7 + 0b1 ", ""},
                  {"s0 := -5", "s0 := -5 ", ""},
                  {"s0 := s1 + 5", "s0 := s1 + 5 ", ""},
                  {"s0 := s1 @x", "s0 := s1 @x ", ""},
                  {"s0 := s1 5", "s0 := s1 5 ", "Immediate missing explicit sign (function)"},
                  {"s0 ++", "s0 += 1 ", ""},
                  {"s3 --", "s3 -= 1 ", ""},
                  {"pc --", "pc += -1 ", ""},
                  {"s0 := s1 >> 2", "s0 := s1 << -2 ", ""},
                  {"s0 >>= -3", "s0 <<= 3 ", ""},
                  {"s0 >>r= 0x4", "s0 <<r= -4 ", ""},
                  {"s0 := s1 >>> 1", "s0 := s1 <<< -1 ", ""},
                  {"s0 := s1 >>r 31", "s0 := s1 <<r -31 ", ""},
                  {"s0 >>>= 0", "s0 <<<= 0 ", ""},
                  {"s0 >> s1", "s0 >> s1 ", ""},
                  {"s0 >> @n", "s0 >> @n ", ""},
                  {"pc -= 8", "pc += -8 ", ""},
                  {"pc -= 0x80000000", "pc += -2147483648 ", ""},
                  {"pc -= s1", "pc -= s1 ", ""},
                  {"PC -= 8", "PC -= 8 ", ""},
                  {"( 1 , 2 , 3 )", "( 1 2 3 ) ", ""},
                  {"( 1 , , 2 ,, 3 )", "( 1 2 ,, 3 ) ", ""},
                  {"", "", ""},
              });
}

// The pre-pass column of the 14-line example: every pass from 1 to 5 in order.
TEST(ZsmPrePasses, WholeChainExample) {
  const std::vector<std::string> src = {
      "`define N 3",
      "@max := 0x10",
      "@main {",
      "s0 := `N",
      "@loop",
      "s0--",
      "(s0!=0)?pc:=@loop",
      "s1 := s0 +5",
      "s2 >>= 2",
      "s3 := @max",
      "}",
      "@spare { nop }",
      "mem[3] :b= (\"Hi\", 'x')",
      "pc := @main",
  };
  // Some lines need several passes: "s0--" is spaced by pass 3 and rewritten by pass 5, and "Hi"
  // is split by pass 1, turned into hex by pass 2 and loses its comma in pass 5. Labels and @
  // constants such as @max are still unresolved at this point.
  const std::vector<std::string> want = {
      "",
      "@max := 0x10 ",
      "@main { ",
      "s0 := 3 ",
      "@loop ",
      "s0 -= 1 ",
      "( s0 != 0 ) ? pc := @loop ",
      "s1 := s0 + 5 ",
      "s2 <<= -2 ",
      "s3 := @max ",
      "} ",
      "@spare { nop } ",
      "mem [ 3 ] :b= ( 0x48 0x69 0x78 ) ",
      "pc := @main ",
  };
  src_vec v = zsm_test::records(src);
  std::string msg;
  uint32_t idx = 0;
  // The order matters: strings must be split before character literals are converted, and
  // operators spaced before the passes that work on tokens.
  for (pass_fn pass : {&main_mem::zsm_pre_1, &main_mem::zsm_pre_2, &main_mem::zsm_pre_3,
                       &main_mem::zsm_pre_4, &main_mem::zsm_pre_5}) {
    // Stops at the first failing pass, since each one works on the text its predecessor left in v.
    ASSERT_FALSE((mm().*pass)(v, msg, idx)) << msg;
    EXPECT_EQ(idx, src.size());
  }
  for (size_t i = 0; i < v.size(); ++i) EXPECT_EQ(v[i].code, want[i]) << "line " << i + 1;
}

}  // namespace
