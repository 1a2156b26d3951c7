// Every numeric command of the loop with numbers at and beyond the 32-bit limits, signs, prefixes
// without digits and words that are no numbers; command lines and history entries far longer
// than the screen. Each must end in a result within range or a message, never a crash or a hang;
// a token that is no number fails the command and changes nothing.
#include <gtest/gtest.h>

#include <memory>

#include "console_linux.h"
#include "sim.h"

namespace {

bool poll_key() { return true; }  // every look at the keyboard finds a key: runs stop at once

class SimHostile : public ::testing::Test {
 protected:
  void SetUp() override {
    c = std::make_unique<core>();
    c->rst();
    st.cmd_str.clear();
    st.first_f = false;
    st.key_poll = poll_key;
  }
  void key(int64_t k) {
    cout_capture cap;
    sim_key(*c, st, static_cast<uint64_t>(k));
    sim_exec(*c, st);
  }
  // Sets the line and runs it as Enter does; returns the previous-command line.
  std::string run(const std::string& line) {
    st.cmd_str = line;
    key(KEY_ENTER);
    return st.cmd_prev;
  }
  // The full redraw; returns what it wrote.
  std::string draw() {
    cout_capture cap;
    sim_draw(*c, st);
    return cap.str();
  }
  std::unique_ptr<core> c;
  sim_state st;
};

const char* const NUMBERS[] = {
    "2147483647",
    "-2147483648",
    "4294967295",
    "4294967296",
    "-4294967297",
    "-1",
    "99999999999999999999999999",
    "0xffffffffffffffffffff",
    "-0x80000000",
    "0b",
    "0x",
    "-",
    "+",
    "x",
    "0b2",
    "-0",
};

bool ends_with(const std::string& s, const std::string& tail) {
  return s.size() >= tail.size() && s.compare(s.size() - tail.size(), tail.size(), tail) == 0;
}

TEST_F(SimHostile, ExtremeNumbersInEveryCommand) {
  const char* const one_arg[] = {"t",   "g",  "cy", "bp", "xsr", "isr", "rs",
                                 "pop", "rb", "rh", "rm", "wio", "wu"};
  const char* const two_args[] = {"ws", "psh", "wb", "wh", "wm"};
  for (const char* n : NUMBERS) {
    const int32_t v = str_to_int(n, "AUTO");
    const bool number = str_is_int(n, "AUTO");
    const std::string refused = std::string("<?> not a number: ") + n;
    const bool stack_ok = v >= 0 && v <= 7;
    for (const char* word : one_arg) {
      const std::string line = std::string(n) + " " + word;
      SCOPED_TRACE(line);
      const uint32_t wr = c->uart_rx_fifo.wr_ptr;
      const uint32_t io = c->io_rd_reg;
      const std::string prev = run(line);
      ASSERT_TRUE(st.cmd_f);
      ASSERT_EQ(st.cmd_str, "");
      const std::string w = word;
      if (!number) {
        EXPECT_TRUE(ends_with(prev, refused)) << prev;
        EXPECT_EQ(c->uart_rx_fifo.wr_ptr, wr);
        EXPECT_EQ(c->io_rd_reg, io);
        continue;
      }
      if (w == "rs" || w == "pop") {
        EXPECT_EQ(ends_with(prev, "<?> stack out of range"), !stack_ok) << prev;
      } else if (w == "bp" && static_cast<uint32_t>(v) > PC_MSK) {
        EXPECT_TRUE(ends_with(prev, std::string("<?> no program counter reaches ") + n)) << prev;
      } else {
        EXPECT_NE(prev.find("<OK> "), std::string::npos) << prev;
      }
      EXPECT_LE(st.thd, 7);
      EXPECT_LE(st.disp_addr, MEM_ADDR_MSK);
      if (w == "xsr") {
        EXPECT_EQ(c->xsr_i.to_ulong(), (1ul << (static_cast<uint32_t>(v) & 31)) & 0xff);
      }
      if (w == "wio") {
        EXPECT_EQ(c->io_rd_reg, static_cast<uint32_t>(v));
      }
      if (w == "wu") {
        EXPECT_EQ(c->uart_rx_fifo.wr_ptr, wr + 1);
      }
      if (w == "rb" || w == "rh" || w == "rm") {
        EXPECT_GT(prev.size(), line.size() + 5);
      }
    }
    for (const char* word : two_args) {
      const std::string line = std::string(n) + " " + n + " " + word;
      SCOPED_TRACE(line);
      const std::string prev = run(line);
      ASSERT_TRUE(st.cmd_f);
      const std::string w = word;
      if (!number) {
        EXPECT_TRUE(ends_with(prev, refused)) << prev;
        continue;
      }
      if (w == "ws" || w == "psh") {
        EXPECT_EQ(ends_with(prev, "<?> stack out of range"), !stack_ok) << prev;
        if (stack_ok) {
          EXPECT_EQ(c->stacks[st.thd].top(v).val, v);
        }
      } else {
        EXPECT_EQ(prev, line + " <OK> ");
        // The value's low byte lands at the address wrapped into memory.
        EXPECT_EQ(c->main_mem.mem[static_cast<uint32_t>(v) & MEM_ADDR_MSK],
                  static_cast<uint8_t>(v));
      }
    }
  }
  // The screen is still drawn whole: one row per line, nothing past the last column.
  const std::string screen = draw();
  EXPECT_LT(screen.size(), 64u * 1024);
}

TEST_F(SimHostile, LongLinesAndHistory) {
  // A line of 100000 characters typed key by key: no command, so it stays for editing; the
  // command row shows its end with the cursor, no wider than the screen.
  for (int i = 0; i < 100000; ++i) key('7');
  key(KEY_ENTER);
  EXPECT_EQ(st.cmd_str.size(), 100001u);
  EXPECT_EQ(st.cursor_pos, 100001u);
  EXPECT_LT(draw().size(), 64u * 1024);
  key(KEY_HOME);
  key(KEY_C_RIGHT);
  EXPECT_EQ(st.cursor_pos, 100001u);  // one word: to the end

  // A recognised command with 100000 arguments fails with its message; its long line goes to
  // the previous-command row and the history, and both draw within the screen.
  std::string line;
  for (int i = 0; i < 100000; ++i) line += "-1 ";
  EXPECT_TRUE(ends_with(run(line + "t"), "<?> expecting a thread"));
  EXPECT_TRUE(ends_with(run(line + "0x10 cy"), "<?> too many parameters"));
  EXPECT_LT(draw().size(), 64u * 1024);

  // The history keeps its newest 31 lines, however long; Up stops at the oldest.
  for (int i = 0; i < 40; ++i) run(std::string(1000, 'a' + i % 26) + " g");
  for (int i = 0; i < 50; ++i) key(KEY_UP);
  EXPECT_EQ(st.cmd_str, std::string(1000, 'a' + 9 % 26) + " g");
  EXPECT_EQ(st.cursor_pos, 1002u);
  for (int i = 0; i < 50; ++i) key(KEY_DOWN);
  EXPECT_EQ(st.cmd_str, "");
}

}  // namespace
