/*
 * Tests a text file viewer piece by piece: splitting a file into lines, moving the first shown
 * line by key, painting one page, and giving up on a file that does not open. Splitting runs on
 * real files made by temp_file, scrolling on a chain of view_scroll calls where each result is the
 * next start, and painting on output collected by cout_capture. Functions that can fail return
 * true on error.
 */
#include "view_file.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "console_linux.h"

namespace {
// A file in the test's temporary directory, removed at the end of the test.
struct temp_file {
  std::string name;
  explicit temp_file(const std::string& content_i) {
    // The running test's name keeps tests apart; two objects alive in one test would share a path.
    name = ::testing::TempDir() + "view_file_test_" +
           ::testing::UnitTest::GetInstance()->current_test_info()->name() + ".txt";
    // The unnamed stream closes at the end of the statement, so the content is on disk before the
    // test reads it. Binary mode keeps "\r\n" as given.
    std::ofstream(name, std::ios::binary) << content_i;
  }
  ~temp_file() { std::remove(name.c_str()); }
};

TEST(FileToSv, LinesAsStored) {
  const struct {
    std::string content;
    std::vector<std::string> lines;
  } cases[] = {
      {"", {}},
      {"a", {"a"}},
      {"a\n", {"a"}},
      {"a\nb", {"a", "b"}},
      {"\n\n", {"", ""}},
      {"a\r\nb\r\n", {"a\r", "b\r"}},  // only the line feed is removed
      {"x\ty\x1b[31m\n", {"x\ty\x1b[31m"}},
      {std::string("n\0l\n", 4), {std::string("n\0l", 3)}},
  };
  for (const auto& c : cases) {
    temp_file f(c.content);
    // A line already present shows that new lines are appended, not put in its place.
    std::vector<std::string> sv{"kept"};
    EXPECT_FALSE(file_to_sv(f.name, sv));
    std::vector<std::string> want{"kept"};
    want.insert(want.end(), c.lines.begin(), c.lines.end());
    EXPECT_EQ(sv, want);
  }
}

TEST(FileToSv, MissingFile) {
  std::vector<std::string> sv{"kept"};
  EXPECT_TRUE(file_to_sv(::testing::TempDir() + "no_such_file.txt", sv));
  EXPECT_EQ(sv, std::vector<std::string>{"kept"});
}

// The first line shown after each key in turn, from line 0.
std::vector<int32_t> scroll(int32_t lines_i, const std::vector<int64_t>& keys_i) {
  std::vector<int32_t> tops;
  int32_t top = 0;
  // The view is 50 lines high, so the last top is lines_i - 50, but at least 0.
  for (int64_t k : keys_i) tops.push_back(top = view_scroll(top, k, lines_i, 50));
  return tops;
}

TEST(ViewFile, Scrolling) {
  using v = std::vector<int32_t>;
  EXPECT_EQ(scroll(100, {KEY_END, KEY_PGDN, KEY_DOWN, KEY_UP, KEY_HOME, KEY_UP}),
            (v{50, 50, 50, 49, 0, 0}));
  EXPECT_EQ(scroll(100, {KEY_DOWN, KEY_DOWN, KEY_PGDN, KEY_PGUP, KEY_PGUP}), (v{1, 2, 50, 0, 0}));
  // With 120 lines the last top is 70: the second page down would reach 100 and stops at 70, and a
  // page up then gives 20.
  EXPECT_EQ(scroll(120, {KEY_PGDN, KEY_PGDN, KEY_PGUP, KEY_END}), (v{50, 70, 20, 70}));
  EXPECT_EQ(scroll(51, {KEY_DOWN, KEY_DOWN, KEY_END}), (v{1, 1, 1}));
  // Shorter than the view, or empty: always from the first line.
  for (int32_t lines : {0, 10, 50}) {
    // Parentheses make six zeros; braces would make the two values 6 and 0.
    EXPECT_EQ(scroll(lines, {KEY_END, KEY_DOWN, KEY_PGDN, KEY_UP, KEY_PGUP, KEY_HOME}), (v(6, 0)));
  }
  // Other keys change nothing.
  EXPECT_EQ(scroll(100, {KEY_DOWN, 'x', KEY_LEFT, KEY_REDRAW, KEY_A_DOWN}), (v{1, 1, 1, 1, 1}));
}

TEST(ViewFile, Page) {
  const std::vector<std::string> sv{"l0", "l1\r", "l2", "l3"};
  const std::string footer = "\n- UP, DN, PGUP, PGDN, HOME, END - ESC to quit -";
  // Four lines on six rows leave two empty rows before the footer, which brings its own line feed.
  const struct {
    int32_t top, rows;
    std::string screen;
  } cases[] = {
      {0, 6, "\033cl0\nl1\r\nl2\nl3\n\n\n" + footer},
      {2, 2, "\033cl2\nl3\n" + footer},
      {0, 0, "\033c" + footer},
  };
  for (const auto& c : cases) {
    cout_capture cap;
    view_page(sv, c.top, c.rows);
    EXPECT_EQ(cap.str(), c.screen);
  }
}

TEST(ViewFile, MissingFileWritesNothing) {
  cout_capture cap;
  EXPECT_TRUE(view_file(::testing::TempDir() + "no_such_file.txt", 52));
  EXPECT_EQ(cap.str(), "");
}
}  // namespace
