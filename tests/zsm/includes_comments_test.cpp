// Pre-pass 0 on real files: records, comments, includes and their counters, and every error.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <memory>
#include <tuple>

#include "main_mem.h"
#include "test_util.h"

namespace {

main_mem& mm() {
  static const std::unique_ptr<main_mem> m = std::make_unique<main_mem>();
  return *m;
}

struct pre0_out {
  bool error_f = false;
  std::string msg;
  uint32_t idx = 0, files = 0, dupes = 0;
  std::vector<main_mem::src_t> vsrc;
};

pre0_out pre0(const std::string& base) {
  pre0_out o;
  o.msg = "stale";
  o.idx = o.files = o.dupes = 99;
  o.error_f = mm().zsm_pre_0(o.vsrc, o.msg, o.idx, o.files, o.dupes, base);
  return o;
}

// (file, line, code) of every record, for whole-vector comparisons.
using rec_t = std::tuple<std::string, uint32_t, std::string>;
std::vector<rec_t> recs(const pre0_out& o) {
  std::vector<rec_t> v;
  for (const auto& r : o.vsrc) v.emplace_back(r.file, r.line, r.code);
  return v;
}

TEST(ZsmPre0, LinesCommentsAndLineEnds) {
  zsm_test::scratch_dir dir;
  zsm_test::write_file("a.zsm", "s0 := 1 // one\r\n\n  x /* c\nstill\nend */ y // two\nlast");
  const pre0_out o = pre0("a.zsm");
  ASSERT_FALSE(o.error_f) << o.msg;
  EXPECT_EQ(o.msg, "");
  EXPECT_EQ(o.idx, 6u);
  EXPECT_EQ(o.files, 1u);
  EXPECT_EQ(o.dupes, 0u);
  EXPECT_EQ(recs(o), (std::vector<rec_t>{{"a.zsm", 1, "s0 := 1"},
                                         {"a.zsm", 2, ""},
                                         {"a.zsm", 3, "x"},
                                         {"a.zsm", 4, ""},
                                         {"a.zsm", 5, "y"},
                                         {"a.zsm", 6, "last"}}));
  EXPECT_EQ(o.vsrc[0].eolc, "one");
  EXPECT_EQ(o.vsrc[4].eolc, "two");
}

TEST(ZsmPre0, EmptyBaseFile) {
  zsm_test::scratch_dir dir;
  zsm_test::write_file("e.zsm", "");
  const pre0_out o = pre0("e.zsm");
  EXPECT_FALSE(o.error_f);
  EXPECT_TRUE(o.vsrc.empty());
  EXPECT_EQ(o.files, 1u);
  EXPECT_EQ(o.idx, 0u);
}

TEST(ZsmPre0, NestedIncludesSplicedInPlace) {
  zsm_test::scratch_dir dir;
  // The closing block comment and the open one at the end of b.zsm show that each file keeps
  // its own comment state.
  zsm_test::write_file("a.zsm", "/* c\n */ `include \"b.zsm\"\na3\n");
  zsm_test::write_file("b.zsm", "b1\n`include \"sub/d.zsm\"\nb3 /* left open");
  std::filesystem::create_directory("sub");
  zsm_test::write_file("sub/d.zsm", "d1\n");
  const pre0_out o = pre0("a.zsm");
  ASSERT_FALSE(o.error_f) << o.msg;
  EXPECT_EQ(o.files, 3u);
  EXPECT_EQ(o.dupes, 0u);
  EXPECT_EQ(o.idx, 7u);
  EXPECT_EQ(recs(o), (std::vector<rec_t>{{"a.zsm", 1, ""},
                                         {"a.zsm", 2, "`include \"b.zsm\""},
                                         {"b.zsm", 1, "b1"},
                                         {"b.zsm", 2, "`include \"sub/d.zsm\""},
                                         {"sub/d.zsm", 1, "d1"},
                                         {"b.zsm", 3, "b3"},
                                         {"a.zsm", 3, "a3"}}));
}

TEST(ZsmPre0, RepeatedIncludesAndKeywordForms) {
  zsm_test::scratch_dir dir;
  // Upper case, the keyword against the quote, and a second name for the same file.
  zsm_test::write_file("a.zsm", "`include \"b.zsm\"\n`INCLUDE\"b.zsm\"\n`Include \"./b.zsm\"\nend");
  zsm_test::write_file("b.zsm", "x\ny\n");
  const pre0_out o = pre0("a.zsm");
  ASSERT_FALSE(o.error_f) << o.msg;
  EXPECT_EQ(o.files, 3u);  // a.zsm, b.zsm, ./b.zsm
  EXPECT_EQ(o.dupes, 1u);
  EXPECT_EQ(o.vsrc.size(), 10u);
  EXPECT_EQ(o.vsrc[4].file, "b.zsm");
  EXPECT_EQ(o.vsrc[7].file, "./b.zsm");
  EXPECT_EQ(o.vsrc[9].line, 4u);
}

TEST(ZsmPre0, IncludeOnLastLineWithoutLineFeed) {
  zsm_test::scratch_dir dir;
  zsm_test::write_file("a.zsm", "x\n`include \"b.zsm\"");
  zsm_test::write_file("b.zsm", "y");
  const pre0_out o = pre0("a.zsm");
  ASSERT_FALSE(o.error_f) << o.msg;
  EXPECT_EQ(recs(o),
            (std::vector<rec_t>{
                {"a.zsm", 1, "x"}, {"a.zsm", 2, "`include \"b.zsm\""}, {"b.zsm", 1, "y"}}));
}

TEST(ZsmPre0, Errors) {
  struct row {
    std::string what;
    std::vector<std::pair<std::string, std::string>> files;  // the first is the base file
    std::string msg;
    uint32_t idx;
    std::string last_file;  // file of the failing (last) record
  };
  const std::vector<row> rows = {
      {"self include",
       {{"a.zsm", "x\n`include \"a.zsm\"\ny"}},
       "Recursive `include file: a.zsm",
       2,
       "a.zsm"},
      {"cycle",
       {{"a.zsm", "`include \"b.zsm\""},
        {"b.zsm", "`include \"d.zsm\""},
        {"d.zsm", "d1\n`include \"a.zsm\""}},
       "Recursive `include file: a.zsm",
       4,
       "d.zsm"},
      {"missing include",
       {{"a.zsm", "x\n`include \"gone.zsm\"\ny"}},
       "Unable to open file: gone.zsm",
       2,
       "a.zsm"},
      {"fifth token", {{"a.zsm", "`include \"b.zsm\" x"}}, "Bad `include syntax", 1, "a.zsm"},
      {"no quotes", {{"a.zsm", "`include b.zsm"}}, "Bad `include syntax", 1, "a.zsm"},
      {"one quote", {{"a.zsm", "`include \"b.zsm"}}, "Bad `include syntax", 1, "a.zsm"},
      {"keyword alone", {{"a.zsm", "x\n`include"}}, "Bad `include syntax", 2, "a.zsm"},
      {"stray block end", {{"a.zsm", "x\ny */\nz"}}, "Unexpected end of block comment", 2, "a.zsm"},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.what);
    zsm_test::scratch_dir dir;
    for (const auto& [name, text] : r.files) zsm_test::write_file(name, text);
    const pre0_out o = pre0(r.files[0].first);
    EXPECT_TRUE(o.error_f);
    EXPECT_EQ(o.msg, "\nError PRE_0 : " + r.msg);
    EXPECT_EQ(o.idx, r.idx);
    ASSERT_EQ(o.vsrc.size(), r.idx);  // no line is read after the failing one
    EXPECT_EQ(o.vsrc.back().file, r.last_file);
  }
}

TEST(ZsmPre0, RecursionCountsTheNameAsADupe) {
  zsm_test::scratch_dir dir;
  zsm_test::write_file("a.zsm", "`include \"a.zsm\"");
  const pre0_out o = pre0("a.zsm");
  EXPECT_TRUE(o.error_f);
  EXPECT_EQ(o.files, 1u);
  EXPECT_EQ(o.dupes, 1u);
}

TEST(ZsmPre0, MissingBaseFile) {
  zsm_test::scratch_dir dir;
  const pre0_out o = pre0("none.zsm");
  EXPECT_TRUE(o.error_f);
  EXPECT_EQ(o.msg, "\nError PRE_0 : Unable to open base file: none.zsm");
  EXPECT_TRUE(o.vsrc.empty());
  EXPECT_EQ(o.idx, 0u);
  EXPECT_EQ(o.files, 0u);
}

// f0 includes f1, f1 includes f2, and so on up to f<last>.
std::string chain_name(int k) {
  std::string name = "f";
  name += std::to_string(k);
  return name;
}
void write_chain(int last) {
  for (int k = 0; k < last; ++k) {
    std::string text = "`include \"";
    text += chain_name(k + 1);
    text += "\"\n";
    zsm_test::write_file(chain_name(k), text);
  }
  zsm_test::write_file(chain_name(last), "end\n");
}

TEST(ZsmPre0, IncludeDepthLimit) {
  {
    zsm_test::scratch_dir dir;
    write_chain(63);  // 64 files on the stack at the deepest point
    const pre0_out o = pre0("f0");
    EXPECT_FALSE(o.error_f) << o.msg;
    EXPECT_EQ(o.files, 64u);
    EXPECT_EQ(o.vsrc.back().code, "end");
  }
  {
    zsm_test::scratch_dir dir;
    write_chain(64);  // f64 would be the 65th
    const pre0_out o = pre0("f0");
    EXPECT_TRUE(o.error_f);
    EXPECT_EQ(o.msg, "\nError PRE_0 : Include depth exceeded: f64");
    EXPECT_EQ(o.idx, 64u);
    EXPECT_EQ(o.vsrc.back().file, "f63");
  }
}

// A name that does not open as written is looked for beside the including file, then in each
// include folder in order; where the name opens as written nothing changes. Records, the file
// counts and the recursion check go by the path the file is read under.
TEST(ZsmPre0, IncludeSearchOrder) {
  zsm_test::scratch_dir dir;
  for (const char* d : {"sub", "inc1", "inc2"}) std::filesystem::create_directory(d);
  const std::pair<const char*, const char*> files[] = {
      {"lib.zsm", "cwd"},
      {"sub/lib.zsm", "sub"},
      {"sub/main.zsm",
       "`include \"lib.zsm\"\n`include \"beside.zsm\"\n`include \"both.zsm\"\n"
       "`include \"second.zsm\"\n`include \"sub/lib.zsm\""},
      {"sub/beside.zsm", "`include \"nested.zsm\""},
      {"sub/nested.zsm", "sub nested"},
      {"inc1/beside.zsm", "inc1"},
      {"inc1/both.zsm", "inc1 both"},
      {"inc2/both.zsm", "inc2 both"},
      {"inc2/second.zsm", "inc2 second"},
  };
  for (const auto& [name, text] : files) zsm_test::write_file(name, text);
  main_mem m;
  m.include_dirs = {"inc1", "", "inc2/"};  // an empty folder name is skipped
  pre0_out o;
  o.error_f = m.zsm_pre_0(o.vsrc, o.msg, o.idx, o.files, o.dupes, "sub/main.zsm");
  ASSERT_FALSE(o.error_f) << o.msg;
  EXPECT_EQ(recs(o), (std::vector<rec_t>{{"sub/main.zsm", 1, "`include \"lib.zsm\""},
                                         {"lib.zsm", 1, "cwd"},
                                         {"sub/main.zsm", 2, "`include \"beside.zsm\""},
                                         {"sub/beside.zsm", 1, "`include \"nested.zsm\""},
                                         {"sub/nested.zsm", 1, "sub nested"},
                                         {"sub/main.zsm", 3, "`include \"both.zsm\""},
                                         {"inc1/both.zsm", 1, "inc1 both"},
                                         {"sub/main.zsm", 4, "`include \"second.zsm\""},
                                         {"inc2/second.zsm", 1, "inc2 second"},
                                         {"sub/main.zsm", 5, "`include \"sub/lib.zsm\""},
                                         {"sub/lib.zsm", 1, "sub"}}));
  EXPECT_EQ(o.files, 7u);
  EXPECT_EQ(o.dupes, 0u);

  // Found nowhere: the name as written; found beside itself: recursion under that path.
  zsm_test::write_file("sub/self.zsm", "`include \"self.zsm\"");
  zsm_test::write_file("sub/gone.zsm", "`include \"gone2.zsm\"");
  for (const auto& [base, msg] : {std::pair<const char*, const char*>{
                                      "sub/self.zsm", "Recursive `include file: sub/self.zsm"},
                                  {"sub/gone.zsm", "Unable to open file: gone2.zsm"}}) {
    pre0_out e;
    EXPECT_TRUE(m.zsm_pre_0(e.vsrc, e.msg, e.idx, e.files, e.dupes, base));
    EXPECT_EQ(e.msg, std::string("\nError PRE_0 : ") + msg);
  }
}

// The source hook: its texts stand for files, the include search finds them where no file is, a
// text that includes something goes back to its own read position after the include, and
// whatever the hook does not give is read from disk.
TEST(ZsmPre0, SourceHookStandsForFiles) {
  zsm_test::scratch_dir dir;
  zsm_test::write_file("main.zsm", "on disk");
  zsm_test::write_file("disk.zsm", "disk 1\ndisk 2");
  const std::map<std::string, std::string> buffers = {
      {"main.zsm", "a\n`include \"buf.zsm\"\nb\n`include \"disk.zsm\"\nc"},
      {"buf.zsm", "x // in a buffer\n"}};
  main_mem m;
  std::vector<std::string> asked;
  m.zsm_source = [&](const std::string& path_i) -> const std::string* {
    asked.push_back(path_i);
    const auto it = buffers.find(path_i);
    return it == buffers.end() ? nullptr : &it->second;
  };
  pre0_out o;
  o.error_f = m.zsm_pre_0(o.vsrc, o.msg, o.idx, o.files, o.dupes, "main.zsm");
  ASSERT_FALSE(o.error_f) << o.msg;
  EXPECT_EQ(recs(o), (std::vector<rec_t>{{"main.zsm", 1, "a"},
                                         {"main.zsm", 2, "`include \"buf.zsm\""},
                                         {"buf.zsm", 1, "x"},
                                         {"main.zsm", 3, "b"},
                                         {"main.zsm", 4, "`include \"disk.zsm\""},
                                         {"disk.zsm", 1, "disk 1"},
                                         {"disk.zsm", 2, "disk 2"},
                                         {"main.zsm", 5, "c"}}));
  EXPECT_EQ(o.vsrc[2].eolc, "in a buffer");
  EXPECT_EQ(o.files, 3u);
  EXPECT_NE(std::find(asked.begin(), asked.end(), "disk.zsm"), asked.end());

  // Unset again, the files on disk count.
  m.zsm_source = nullptr;
  pre0_out d;
  ASSERT_FALSE(m.zsm_pre_0(d.vsrc, d.msg, d.idx, d.files, d.dupes, "main.zsm")) << d.msg;
  EXPECT_EQ(recs(d), (std::vector<rec_t>{{"main.zsm", 1, "on disk"}}));
}

}  // namespace
