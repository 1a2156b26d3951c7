/*
 * Checks line editing and the history of entered lines on plain strings, without a terminal. Keys
 * go one at a time into cmd_edit, which changes a line and its cursor in place and returns whether
 * the key was one of its own. Finished lines go into a cmd_mem through wr, which empties the
 * caller's string, and come back through rd, which steps to older or newer lines and returns false
 * at either end. The last test feeds random keys and checks the line after each.
 */
#include "cmd.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "console_linux.h"

namespace {
// One key press with the state before and after it. The field edits is the expected return value
// and means that the key was taken, not that something changed: Left at column 0 gives true with
// the line and cursor as they were.
struct edit_case {
  std::string line;
  uint32_t cursor;
  // The full code counts, not its low byte: 0x100 + 'a' must be refused, though cut to 8 bits it
  // would be an 'a'.
  uint64_t key;
  bool edits;
  std::string line_after;
  uint32_t cursor_after;
};

TEST(CmdEdit, Keys) {
  const edit_case cases[] = {
      {"ab", 1, 'x', true, "axb", 2},
      {"axb", 2, KEY_BACKSPACE, true, "ab", 1},
      {"ab", 1, KEY_DELETE, true, "a", 1},
      {"", 0, ' ', true, " ", 1},
      {"ab", 2, '~', true, "ab~", 3},
      {"ab", 0, KEY_ENTER, true, "ab ", 3},  // appended at the end, not at the cursor
      {"", 0, KEY_ENTER, true, " ", 1},
      {"ab", 1, KEY_END, true, "ab", 2},
      {"ab", 1, KEY_HOME, true, "ab", 0},
      {"abc", 2, KEY_ESC, true, "", 0},
      {"ab", 1, KEY_RIGHT, true, "ab", 2},
      {"ab", 1, KEY_LEFT, true, "ab", 0},
      // At the ends nothing changes, but the key is still taken.
      {"ab", 0, KEY_BACKSPACE, true, "ab", 0},
      {"ab", 0, KEY_LEFT, true, "ab", 0},
      {"ab", 2, KEY_RIGHT, true, "ab", 2},
      {"ab", 2, KEY_DELETE, true, "ab", 2},
      {"", 0, KEY_BACKSPACE, true, "", 0},
      // Not editing keys: line and cursor untouched.
      {"ab", 1, 9, false, "ab", 1},
      {"ab", 1, 31, false, "ab", 1},
      {"ab", 1, 0x80, false, "ab", 1},
      {"ab", 1, 0xe4, false, "ab", 1},
      {"ab", 1, 0, false, "ab", 1},
      {"ab", 1, KEY_UP, false, "ab", 1},
      {"ab", 1, KEY_DOWN, false, "ab", 1},
      {"ab", 1, KEY_F7, false, "ab", 1},
      {"ab", 1, KEY_A_LEFT, false, "ab", 1},
      {"ab", 1, 0x1b78, false, "ab", 1},
      {"ab", 1, static_cast<uint64_t>(KEY_REDRAW), false, "ab", 1},
      {"ab", 1, 0x100 + 'a', false, "ab", 1},  // only the codes 32 to 126 are characters
      // A cursor past the end is taken as the end.
      {"ab", 9, 'x', true, "abx", 3},
      {"ab", 9, KEY_LEFT, true, "ab", 1},
      {"ab", 9, KEY_BACKSPACE, true, "a", 1},
  };
  for (const edit_case& c : cases) {
    std::string line = c.line;
    uint32_t cursor = c.cursor;
    EXPECT_EQ(cmd_edit(line, cursor, c.key), c.edits) << c.line << " " << c.cursor << " " << c.key;
    EXPECT_EQ(line, c.line_after) << c.line << " " << c.cursor << " " << c.key;
    EXPECT_EQ(cursor, c.cursor_after) << c.line << " " << c.cursor << " " << c.key;
  }
}

// The cursor positions that repeated word moves visit from a start.
std::vector<uint32_t> word_walk(const std::string& line_i, uint32_t cursor_i, uint64_t key_i,
                                int steps_i) {
  std::string line = line_i;
  std::vector<uint32_t> stops;
  for (int i = 0; i < steps_i; ++i) {
    // The line and cursor carry over from step to step, so each move starts where the last one
    // stopped. A move that cannot go further must still return true.
    EXPECT_TRUE(cmd_edit(line, cursor_i, key_i));
    stops.push_back(cursor_i);
  }
  EXPECT_EQ(line, line_i);
  return stops;
}

TEST(CmdEdit, WordMoves) {
  using v = std::vector<uint32_t>;
  // The stops are the starts of words and the two ends of the line. "12 wb" has a word at 3 and
  // ends at 5, where a further move stays.
  EXPECT_EQ(word_walk("12 wb", 0, KEY_C_RIGHT, 3), (v{3, 5, 5}));
  EXPECT_EQ(word_walk("12 wb", 5, KEY_C_LEFT, 3), (v{3, 0, 0}));
  EXPECT_EQ(word_walk("  a  bc ", 0, KEY_C_RIGHT, 4), (v{2, 5, 8, 8}));
  // The last stop is 0 although that column is blank, because no word is left before the one at 2.
  EXPECT_EQ(word_walk("  a  bc ", 8, KEY_C_LEFT, 4), (v{5, 2, 0, 0}));
  EXPECT_EQ(word_walk("ab cd", 4, KEY_C_LEFT, 1), (v{3}));  // inside a word: to its start
  EXPECT_EQ(word_walk("ab", 1, KEY_C_LEFT, 1), (v{0}));
  EXPECT_EQ(word_walk("", 0, KEY_C_RIGHT, 1), (v{0}));
  EXPECT_EQ(word_walk("", 0, KEY_C_LEFT, 1), (v{0}));
}

TEST(CmdMem, WriteTrimsAndEmptiesTheLine) {
  cmd_mem<CMD_DEPTH> hist;
  std::string line = "  h  ";
  // Blanks go from both ends before the line is stored, and the caller's string is left empty,
  // ready for the next input.
  hist.wr(line);
  EXPECT_EQ(line, "");
  EXPECT_TRUE(hist.rd(line, true));
  EXPECT_EQ(line, "h");
}

TEST(CmdMem, UpAndDownStopAtTheEnds) {
  cmd_mem<CMD_DEPTH> hist;
  std::string line = "typed";
  // With nothing to read, rd must leave what the user has typed alone.
  EXPECT_FALSE(hist.rd(line, true));  // no writes yet
  EXPECT_FALSE(hist.rd(line, false));
  EXPECT_EQ(line, "typed");

  // w is a copy because wr empties its argument, and the elements of the list are const.
  for (std::string w : {"cfg", "h", "u"}) hist.wr(w);
  // Going deeper means going to older lines. One step newer than "u" is the current, empty line,
  // which counts as a successful read; the step after it fails. At "cfg", the oldest, a deeper
  // step fails, and the next one back gives "h".
  const struct {
    bool deeper;
    bool read;
    const char* line;
  } steps[] = {
      {true, true, "u"},    {true, true, "h"},  {false, true, "u"}, {false, true, ""},
      {false, false, ""},   {true, true, "u"},  {true, true, "h"},  {true, true, "cfg"},
      {true, false, "cfg"}, {false, true, "h"},
  };
  for (const auto& s : steps) {
    EXPECT_EQ(hist.rd(line, s.deeper), s.read) << s.line;
    // Also checked after a failed read, which must not touch the line.
    EXPECT_EQ(line, s.line);
  }
  // A write puts the reader back at the current, empty line.
  line = "x";
  hist.wr(line);
  EXPECT_TRUE(hist.rd(line, true));
  EXPECT_EQ(line, "x");
}

TEST(CmdMem, KeepsTheNewest31Lines) {
  cmd_mem<CMD_DEPTH> hist;
  for (int i = 0; i < 40; ++i) {
    std::string w = std::to_string(i);
    hist.wr(w);
  }
  std::string line;
  int ups = 0;
  while (hist.rd(line, true)) {
    ++ups;
    // The writes were "0" to "39", so the first step up gives 39 and the 31st gives 9.
    EXPECT_EQ(line, std::to_string(40 - ups));
  }
  EXPECT_EQ(ups, 31);
  EXPECT_EQ(line, "9");
  int downs = 0;
  while (hist.rd(line, false)) ++downs;
  // Thirty steps lead from "9" back to "39", and one more to the empty current line.
  EXPECT_EQ(downs, 31);
  EXPECT_EQ(line, "");
}

TEST(CmdMem, CountersWrap) {
  cmd_mem<4> hist;
  // Starts both counters just below the 32-bit limit, so the four writes carry them through 0. A
  // ring of 4 gives back three lines, one slot being the current line, so "a" is out of reach.
  hist.wr_ptr = hist.rd_ptr = UINT32_MAX - 1;
  for (std::string w : {"a", "b", "c", "d"}) hist.wr(w);
  std::string line;
  for (const char* want : {"d", "c", "b"}) {
    EXPECT_TRUE(hist.rd(line, true));
    EXPECT_EQ(line, want);
  }
  EXPECT_FALSE(hist.rd(line, true));
}
}  // namespace

namespace {
TEST(CmdEdit, RandomKeysKeepTheLineSound) {
  // Editing keys and characters, mixed with codes that cmd_edit must refuse, such as Tab, Up and a
  // cut escape sequence.
  const uint64_t keys[] = {KEY_ENTER, KEY_ESC,    KEY_BACKSPACE, KEY_RIGHT,  KEY_LEFT, KEY_END,
                           KEY_HOME,  KEY_DELETE, KEY_C_RIGHT,   KEY_C_LEFT, ' ',      'a',
                           9,         0xff,       KEY_UP,        0x1b5b31};
  // The fixed seed gives the same keys on each run, so a failure can be repeated.
  std::mt19937 rng(3);
  std::string line;
  uint32_t cursor = 0;
  for (int i = 0; i < 20000; ++i) {
    // Esc empties the line, which keeps it short over the 20000 rounds.
    if (line.size() > 60) cmd_edit(line, cursor, KEY_ESC);
    // About one key in three is a raw 32-bit number, to reach codes that the table does not have.
    const uint64_t key = rng() % 3 == 0 ? rng() : keys[rng() % (sizeof keys / sizeof keys[0])];
    cmd_edit(line, cursor, key);
    // The cursor may equal the size, which is the place behind the last character.
    ASSERT_LE(cursor, line.size());
    for (char ch : line) ASSERT_TRUE(ch >= 32 && ch <= 126);
  }
}
}  // namespace
