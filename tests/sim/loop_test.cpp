// The interactive loop without a terminal: key bindings, how a line becomes a command, and every
// command's effect and message, run on a loop state and a reset core.
#include <gtest/gtest.h>

#include <memory>

#include "console_linux.h"
#include "sim.h"
#include "test_util.h"
#include "vt_screen.h"

namespace {

int polls = 0;
bool poll_never() {
  ++polls;
  return false;
}
bool poll_key() {
  ++polls;
  return true;
}

class Sim : public ::testing::Test {
 protected:
  void SetUp() override {
    c = std::make_unique<core>();
    c->rst();
    st.cmd_str.clear();
    st.first_f = false;
    st.key_poll = poll_never;
    polls = 0;
  }
  // Types the line and Enter; returns the previous-command line afterwards.
  std::string run(const std::string& line) {
    for (char ch : line) key(static_cast<unsigned char>(ch));
    key(KEY_ENTER);
    return st.cmd_prev;
  }
  void key(int64_t k) {
    cout_capture cap;  // the running messages and screen sequences stay out of the test log
    sim_key(*c, st, static_cast<uint64_t>(k));
    sim_exec(*c, st);
  }
  uint32_t cycles() const { return (c->time_2 - 7) / 8; }
  std::unique_ptr<core> c;
  sim_state st;
};

TEST_F(Sim, UsageText) {
  EXPECT_EQ(sim_usage(),
            "\n- ZARN simulator -\nCommand line syntax is:\nzarn_sim\nzarn_sim <filename> - load "
            "*.zsm file");
}

TEST_F(Sim, RecognisedLineGoesToHistoryAndPreviousLine) {
  EXPECT_EQ(run("u"), "u <OK> ");
  EXPECT_EQ(st.radix, "UNS");
  EXPECT_EQ(st.cmd_str, "");
  EXPECT_EQ(st.cursor_pos, 0u);
  st.cmd_str = "  h  ";  // a line ending in a blank runs at once, so set it rather than type it
  key(KEY_ENTER);
  EXPECT_EQ(st.cmd_prev, "  h   <OK> ");  // as typed, the Enter space included
  EXPECT_EQ(st.radix, "HEX");
  EXPECT_EQ(st.cmd_hist.mem[(st.cmd_hist.wr_idx() - 1) % CMD_DEPTH], "h");

  // Up and Down walk the history; the line is replaced and the cursor put at its end.
  key(KEY_UP);
  EXPECT_EQ(st.cmd_str, "h");
  EXPECT_EQ(st.cursor_pos, 1u);
  key(KEY_UP);
  EXPECT_EQ(st.cmd_str, "u");
  key(KEY_UP);
  EXPECT_EQ(st.cmd_str, "u");  // the oldest entry stays
  key(KEY_DOWN);
  EXPECT_EQ(st.cmd_str, "h");
  key(KEY_DOWN);
  EXPECT_EQ(st.cmd_str, "");
  EXPECT_EQ(st.cursor_pos, 0u);
}

TEST_F(Sim, UnrecognisedLinesStayForEditing) {
  st.cmd_prev = "earlier <OK> ";
  const char* lines[] = {"", "foo", "5 h", "1 2 quit", "x help", "HELP"};
  for (const char* l : lines) {
    st.cmd_str.clear();
    st.cursor_pos = 0;
    run(l);
    EXPECT_EQ(st.cmd_str, std::string(l) + " ") << l;
    EXPECT_EQ(st.cursor_pos, st.cmd_str.size());
    EXPECT_EQ(st.cmd_prev, "earlier <OK> ");
    EXPECT_EQ(st.cmd_hist.wr_ptr, 0u);
    EXPECT_FALSE(st.quit_f);
  }
  key(KEY_BACKSPACE);
  EXPECT_EQ(st.cmd_str, "HELP");
}

TEST_F(Sim, CommandMessages) {
  const struct {
    const char* line;
    const char* prev;
  } cases[] = {
      {"t", "t <?> expecting a thread"},
      {"1 2 t", "1 2 t <?> expecting a thread"},
      {"g", "g <?> expecting an address"},
      {"a b cfg", "a b cfg <?> too many parameters"},
      {"1 2 cy", "1 2 cy <?> too many parameters"},
      {"1 2 bp", "1 2 bp <?> too many parameters"},
      {"1 2 xsr", "1 2 xsr <?> too many parameters"},
      {"1 2 isr", "1 2 isr <?> too many parameters"},
      {"rs", "rs <?> expecting stack"},
      {"8 rs", "8 rs <?> stack out of range"},
      {"-1 rs", "-1 rs <?> stack out of range"},
      {"3 ws", "3 ws <?> expecting stack, data"},
      {"9 1 ws", "9 1 ws <?> stack out of range"},
      {"1 2 pop", "1 2 pop <?> expecting stack"},
      {"8 pop", "8 pop <?> stack out of range"},
      {"2 psh", "2 psh <?> expecting stack, data"},
      {"8 1 psh", "8 1 psh <?> stack out of range"},
      {"rb", "rb <?> expecting addr"},
      {"1 2 rh", "1 2 rh <?> expecting addr"},
      {"rm", "rm <?> expecting addr"},
      {"1 wb", "1 wb <?> expecting addr, data"},
      {"wh", "wh <?> expecting addr, data"},
      {"1 2 3 wm", "1 2 3 wm <?> expecting addr, data"},
      {"wio", "wio <?> too many parameters"},
      {"1 2 wio", "1 2 wio <?> too many parameters"},
      {"wu", "wu <?> too many parameters"},
      {"cla", "cla <OK> "},
  };
  for (const auto& k : cases) {
    EXPECT_EQ(run(k.line), k.prev) << k.line;
    EXPECT_EQ(st.err_f, std::string(k.prev).find("<?>") != std::string::npos) << k.line;
  }
}

TEST_F(Sim, HelpFileMissing) {
  st.help_fname = ::testing::TempDir() + "no_such_help.txt";
  EXPECT_EQ(run("help"), "help <?> can't read file:" + st.help_fname);
  EXPECT_TRUE(st.err_f);
  EXPECT_EQ(run("h"), "h <OK> ");  // the next success clears the error colour
  EXPECT_FALSE(st.err_f);
}

TEST_F(Sim, ThreadsAndAddresses) {
  const struct {
    const char* line;
    int32_t thd;
  } threads[] = {{"9 t", 1}, {"0x1f t", 7}, {"-1 t", 7}, {"3 t", 3}, {"0b110 t", 6}};
  for (const auto& k : threads) {
    run(k.line);
    EXPECT_EQ(st.thd, k.thd) << k.line;
    EXPECT_EQ(st.disp_addr, c->pc_0[k.thd]) << k.line;  // follows the thread's PC
  }
  run("0x4005 g");
  EXPECT_EQ(st.disp_addr, 5u);
  EXPECT_FALSE(st.home_f);
  run("2 t");
  EXPECT_EQ(st.disp_addr, 5u);  // no longer following
  run("home");
  EXPECT_EQ(st.disp_addr, c->pc_0[2]);
  EXPECT_TRUE(st.home_f);
}

TEST_F(Sim, ThreadKeys) {
  const struct {
    int64_t key;
    int32_t thd;
  } cases[] = {{KEY_F1, 1},     {KEY_F2, 2},      {KEY_F3, 3},     {KEY_F4, 4},
               {KEY_S_F1, 5},   {KEY_S_F2, 6},    {KEY_S_F3, 7},   {KEY_S_F4, 0},
               {KEY_A_LEFT, 7}, {KEY_A_RIGHT, 0}, {KEY_A_RIGHT, 1}};
  for (const auto& k : cases) {
    key(k.key);
    EXPECT_EQ(st.thd, k.thd) << std::hex << k.key;
    EXPECT_EQ(st.disp_addr, c->pc_0[k.thd]);
  }
  EXPECT_EQ(st.cmd_str, "");
}

TEST_F(Sim, BackFromAStopRepaintsEverything) {
  cout_capture cap;
  sim_key(*c, st, static_cast<uint64_t>(KEY_REDRAW));
  EXPECT_EQ(cap.str(), "\033c");  // cleared, so the redraw that follows leaves no gap stale
  EXPECT_EQ(st.cmd_str, "");
}

TEST_F(Sim, ClockCycleAndScrollKeys) {
  key(KEY_F5);
  EXPECT_EQ(c->time_2, 8u);
  key(KEY_F6);
  EXPECT_EQ(c->time_2, 16u);
  EXPECT_EQ(st.disp_addr, c->pc_0[0]);

  // An empty memory image: every address is a line of its own.
  st.disp_addr = 0x100;
  const struct {
    int64_t key;
    uint32_t addr;
  } scroll[] = {{KEY_A_DOWN, 0x101}, {KEY_A_UP, 0x100}, {KEY_A_PGDN, 0x120}, {KEY_A_PGUP, 0x100}};
  for (const auto& k : scroll) {
    key(k.key);
    EXPECT_EQ(st.disp_addr, k.addr);
    EXPECT_FALSE(st.home_f);
  }
  key(KEY_F6);
  EXPECT_EQ(st.disp_addr, 0x100u);  // stays put until Alt+Home or "home"
  key(KEY_A_HOME);
  EXPECT_TRUE(st.home_f);
  EXPECT_EQ(st.disp_addr, c->pc_0[0]);
}

TEST_F(Sim, CyclesWithF7AndCy) {
  key(KEY_F7);  // the start-up count: one cycle
  EXPECT_EQ(cycles(), 1u);
  EXPECT_EQ(st.cmd_prev, " cy <OK> ");
  run("0 cy");
  EXPECT_EQ(cycles(), 1u);
  key('2');
  key('0');
  key(KEY_F7);
  EXPECT_EQ(cycles(), 21u);
  EXPECT_EQ(st.f7_cy, 20u);
  EXPECT_EQ(st.cmd_str, "");
  key(KEY_F7);
  EXPECT_EQ(cycles(), 41u);
}

TEST_F(Sim, KeyStopsLongRuns) {
  // Thread 0 jumps to itself at its clear vector, so that it never reaches the breakpoint below
  // however fast the runs are (running on through zeroed memory, it would reach every address).
  c->main_mem.wr(0, 1, OP_JMP_8);
  c->main_mem.wr(1, 1, 0xfe);
  st.key_poll = poll_key;
  run("-1 cy");  // 4294967295 cycles unless a key stops it
  EXPECT_EQ(st.f7_cy, 0xffffffffu);
  EXPECT_EQ(polls, 1);
  EXPECT_LT(cycles(), 10000000u);
  // A stop by a key says where the selected thread stands.
  EXPECT_EQ(st.cmd_prev.rfind("-1 cy <OK> stopped: thread 0 at 0, clock ", 0), 0u) << st.cmd_prev;

  const uint32_t before = cycles();
  run("0x3000 bp");  // a breakpoint no thread reaches
  EXPECT_EQ(st.f8_bp, 0x3000u);
  EXPECT_EQ(polls, 2);
  EXPECT_GT(cycles(), before);
}

TEST_F(Sim, BreakpointStopsAtThePc) {
  // Thread 0 jumps to itself at its clear vector 0.
  c->main_mem.wr(0, 1, OP_JMP_8);
  c->main_mem.wr(1, 1, 0xfe);
  run("0 bp");  // at least one cycle runs, also when the PC already stands there
  EXPECT_EQ(c->pc_0[0], 0u);
  EXPECT_GE(cycles(), 1u);
  EXPECT_LT(cycles(), 10u);
  const uint32_t before = cycles();
  key(KEY_F8);
  EXPECT_EQ(cycles(), before + 1);
  EXPECT_EQ(st.cmd_prev, " bp <OK> thread 0 at 0, clock 16");  // where it stopped, as a point says
}

TEST_F(Sim, StacksOfTheSelectedThread) {
  run("1 t");
  EXPECT_EQ(run("2 0x55 psh"), "2 0x55 psh <OK> ");
  const ::stacks& s = c->stacks[1];
  EXPECT_EQ(s.level_hist[2], 1u);
  EXPECT_EQ(s.top_hist[2].val, 0x55);
  EXPECT_EQ(run("2 rs"), "2 rs <OK> 0x55");
  EXPECT_EQ(run("2 -5 ws"), "2 -5 ws <OK> ");
  EXPECT_EQ(s.level_hist[2], 1u);
  run("i");
  EXPECT_EQ(run("2 rs"), "2 rs <OK> -5");
  run("u");
  EXPECT_EQ(run("2 rs"), "2 rs <OK> 4294967291");
  run("2 pop");
  EXPECT_EQ(s.level_hist[2], 0u);
  EXPECT_FALSE(s.pop_er[2]);
  run("2 pop");  // an empty stack: the pop error shows in the stack view
  EXPECT_TRUE(s.pop_er[2]);
  run("3 9 ws");  // "ws" on an empty stack pushes, leaving the pop error set
  EXPECT_EQ(s.level_hist[3], 1u);
  EXPECT_TRUE(s.pop_er[3]);
  EXPECT_EQ(c->stacks[0].level_hist[2], 0u);  // other threads untouched
}

TEST_F(Sim, MemoryReadsFollowTheRadix) {
  run("100 0x1ff wb");
  EXPECT_EQ(c->main_mem.rd(100, 1), 0xffu);
  const struct {
    const char* radix;
    const char* rb;
    const char* rh;
  } cases[] = {{"h", "0xff", "0xff"}, {"u", "255", "255"}, {"i", "-1", "255"}};
  for (const auto& k : cases) {
    run(k.radix);
    EXPECT_EQ(run("100 rb"), std::string("100 rb <OK> ") + k.rb);
    EXPECT_EQ(run("100 rh"), std::string("100 rh <OK> ") + k.rh);
  }
  run("h");
  run("0x200 -2 wh");
  EXPECT_EQ(run("0x200 rm"), "0x200 rm <OK> 0xfffe");
  run("0x200 0x12345678 wm");
  EXPECT_EQ(run("0x200 rm"), "0x200 rm <OK> 0x12345678");
  EXPECT_EQ(run("0x4201 rb"), "0x4201 rb <OK> 0x56");  // addresses wrap within memory
  run("0x3fff 0x1234 wh");
  EXPECT_EQ(c->main_mem.rd(0, 1), 0x12u);
}

TEST_F(Sim, InputsAndFifos) {
  run("0x2a wio");
  EXPECT_EQ(c->io_rd_reg, 0x2au);
  run("65 wu");
  run("66 wu");
  EXPECT_EQ(c->uart_rx_fifo.level(), 2u);
  EXPECT_EQ(c->uart_rx_fifo.top(), 65u);

  c->uart_tx_fifo.psh(0x48);
  c->lcd_fifo.psh(-2);
  EXPECT_EQ(run("ru"), "ru <OK> 0x48");
  EXPECT_EQ(c->uart_tx_fifo.level(), 0u);
  run("i");
  EXPECT_EQ(run("rl"), "rl <OK> -2");
  EXPECT_EQ(run("1 ru"), "rl <OK> -2");  // "ru" takes no argument: the line stays
}

TEST_F(Sim, ClearAndInterruptInputs) {
  run("cla");
  EXPECT_TRUE(c->cla_i);
  run("5 t");
  const struct {
    const char* line;
    unsigned long xsr;
    unsigned long isr;
  } cases[] = {{"xsr", 0x20, 0},   {"3 xsr", 0x08, 0},  {"9 xsr", 0, 0},  {"isr", 0, 0x20},
               {"7 isr", 0, 0x80}, {"39 isr", 0, 0x80}, {"40 isr", 0, 0}, {"32 isr", 0, 0x01}};
  for (const auto& k : cases) {
    c->xsr_i.reset();
    c->isr_i.reset();
    EXPECT_EQ(run(k.line), std::string(k.line) + " <OK> ");
    EXPECT_EQ(c->xsr_i.to_ulong(), k.xsr) << k.line;
    EXPECT_EQ(c->isr_i.to_ulong(), k.isr) << k.line;
  }
}

TEST_F(Sim, QuitEndsWithoutRecordingTheLine) {
  st.cmd_prev = "earlier <OK> ";
  {
    cout_capture cap;
    st.cmd_str = "quit ";
    sim_exec(*c, st);
    // Default colours and the cursor on the line below the screen.
    EXPECT_NE(cap.str().find("\033[0m"), std::string::npos);
    EXPECT_NE(cap.str().find("\033[52;1H\n"), std::string::npos);
  }
  EXPECT_TRUE(st.quit_f);
  EXPECT_EQ(st.cmd_prev, "earlier <OK> ");
}

int64_t no_wait() { return 0; }

// "cfg" sends the view back to the selected thread's PC, names the first error of a failed
// assembly on the previous-command line, and counts the warnings under the report.
TEST_F(Sim, CfgFollowsThePcNamesTheErrorAndCountsWarnings) {
  zsm_test::scratch_dir dir;
  zsm_test::write_file("good.zsm", "nop\ns0 <<= 40\nhlt\n");
  zsm_test::write_file("bad.zsm", "nop\n`include \"lib.zsm\"\n");
  zsm_test::write_file("lib.zsm", "nop\npc := @nowhere\n");
  std::string many;
  for (int i = 0; i < 10; ++i) many += "s0 := 'abcde'\n";
  zsm_test::write_file("many.zsm", many);
  st.key_get = no_wait;
  const auto cfg = [&](const std::string& line, std::string& shown_o) {
    cout_capture cap;
    st.cmd_str = line + " ";
    sim_exec(*c, st);
    shown_o = cap.str();
    return st.cmd_prev;
  };
  run("3 t");
  run("0x100 g");
  std::string shown;
  EXPECT_EQ(cfg("good.zsm cfg", shown), "good.zsm cfg <OK> ");
  EXPECT_TRUE(st.home_f);
  EXPECT_EQ(st.disp_addr, c->pc_0[3]);
  EXPECT_NE(shown.find("(type 'help' to display help file)\n\n Warnings      : 1"
                       "\n good.zsm:2: warning: Shift count of 32 or more: 40"
                       "\n\n press any key to continue..."),
            std::string::npos)
      << shown;

  const struct {
    const char* line;
    const char* prev;
  } failures[] = {
      {"bad.zsm cfg", "bad.zsm cfg <?> lib.zsm:2: LBL_1: No LH key match for RH label: @nowhere"},
      {"none.zsm cfg", "none.zsm cfg <?> PRE_0: Unable to open base file: none.zsm"},
  };
  for (const auto& k : failures) {
    run("0x100 g");
    EXPECT_EQ(cfg(k.line, shown), k.prev);
    EXPECT_TRUE(st.err_f);
    EXPECT_EQ(shown.find("Warnings"), std::string::npos);
    EXPECT_EQ(st.disp_addr, c->pc_0[3]);
  }

  EXPECT_EQ(cfg("many.zsm cfg", shown), "many.zsm cfg <OK> ");
  EXPECT_NE(shown.find(" Warnings      : 10\n many.zsm:1: warning: "), std::string::npos);
  EXPECT_NE(shown.find("\n many.zsm:8: warning: "), std::string::npos);
  EXPECT_EQ(shown.find("\n many.zsm:9: warning: "), std::string::npos);
  EXPECT_NE(shown.find("\n ... and 2 more\n\n press any key"), std::string::npos);
}

int16_t fake_w = CON_W;
int16_t fake_h = CON_H;
bool fake_size(int16_t& w_o, int16_t& h_o) {
  w_o = fake_w;
  h_o = fake_h;
  return true;
}

// A terminal smaller than the screen gets a notice within its own size while keys and commands
// go on working; large enough again, the whole screen is drawn on a cleared one.
TEST_F(Sim, SmallTerminalShowsANoticeUntilItIsLargeEnough) {
  st.term_size = fake_size;
  const auto redraw = [&](int16_t w, int16_t h) {
    fake_w = w;
    fake_h = h;
    vt_screen s;
    cout_capture cap;
    sim_redraw(*c, st);
    s.feed(cap.str());
    return s;
  };
  vt_screen s = redraw(100, 40);
  EXPECT_TRUE(s.cleared);
  EXPECT_EQ(s.row(0), "zarn_sim needs a terminal of 128 x 52; this one is 100 x 40.");
  EXPECT_EQ(s.row(1), "Make it larger to go on, or type quit and Enter to leave.");
  run("5 t");
  EXPECT_EQ(st.thd, 5);
  key('q');
  s = redraw(40, 3);
  EXPECT_EQ(s.row(0), "zarn_sim needs a terminal of 128 x 52;");
  EXPECT_EQ(s.row(1), "Make it larger to go on, or type quit a");  // 39 columns
  EXPECT_EQ(s.row(2), "");
  for (int r = 3; r < CON_H; ++r) EXPECT_EQ(s.row(r), "") << r;
  s = redraw(60, 10);
  EXPECT_EQ(s.row(3), "> q");

  for (const auto& [w, h] : {std::pair<int16_t, int16_t>{CON_W, CON_H - 1}, {CON_W - 1, CON_H}}) {
    s = redraw(w, h);
    EXPECT_EQ(s.row(0).substr(0, 17), "zarn_sim needs a ");
  }
  s = redraw(CON_W, CON_H);
  EXPECT_TRUE(s.cleared);  // nothing of the notice stays
  EXPECT_EQ(s.row(0, 0, 17), "    ADDR   BYT LI");
  EXPECT_EQ(s.row(51), "q");
  EXPECT_FALSE(redraw(200, 60).cleared);  // larger is fine, and no clear without a notice

  st.term_size = nullptr;  // no size known (not a terminal): the screen as always
  EXPECT_EQ(redraw(10, 10).row(0, 0, 8), "    ADDR");
}

}  // namespace
