// Labels in the interactive program: as command arguments, on the screen (the PC label, the
// symbolic memory view), and the overlays with their paging keys, on the demo program.
#include <gtest/gtest.h>
#include <unistd.h>

#include <deque>
#include <filesystem>
#include <fstream>
#include <memory>

#include "console_linux.h"
#include "sim.h"
#include "vt_screen.h"

namespace {

namespace fs = std::filesystem;

std::deque<int64_t> queued;  // the keys the overlays and the help viewer get; then Esc
int64_t next_key() {
  if (queued.empty()) return KEY_ESC;
  const int64_t k = queued.front();
  queued.pop_front();
  return k;
}
bool no_key() { return false; }

// The demo program assembled in a scratch directory, on a loop state as after start-up.
class DemoSim : public ::testing::Test {
 protected:
  void SetUp() override {
    dir = fs::path(::testing::TempDir()) / ("zarn_sym_test_" + std::to_string(getpid()));
    fs::create_directories(dir);
    const fs::path demo = fs::path(ZARN_TEST_DATA).parent_path().parent_path() / "demo";
    for (const auto& f : fs::directory_iterator(demo))
      fs::copy_file(f.path(), dir / f.path().filename(), fs::copy_options::overwrite_existing);
    old = fs::current_path();
    fs::current_path(dir);
    c = std::make_unique<core>();
    st.key_poll = no_key;
    st.key_get = next_key;
    st.first_f = false;
    queued.clear();
    ASSERT_EQ(run("cfg"), "cfg <OK> ");
  }
  void TearDown() override {
    fs::current_path(old);
    fs::remove_all(dir);
  }
  // Runs the line as Enter does; returns the previous-command line. What the command drew is
  // kept in `drawn`.
  std::string run(const std::string& line) {
    st.cmd_str = line + " ";
    cout_capture cap;
    sim_exec(*c, st);
    sim_observe(*c, st);
    drawn = cap.str();
    return st.cmd_prev;
  }
  vt_screen screen() const {
    vt_screen s;
    cout_capture cap;
    sim_draw(*c, st);
    s.feed(cap.str());
    return s;
  }
  uint32_t addr(const std::string& name) const {
    uint32_t v = 0;
    std::string msg;
    EXPECT_FALSE(c->main_mem.symbols.eval(name, v, msg)) << msg;
    return v;
  }
  fs::path dir, old;
  std::unique_ptr<core> c;
  sim_state st;
  std::string drawn;
};

// Every numeric argument takes a label or constant, with an offset; the effect is that of the
// number it stands for.
TEST_F(DemoSim, LabelsInEveryNumericCommand) {
  const uint32_t greeting = addr("@greeting");
  EXPECT_EQ(run("@ARM_T4-0xb t"), "@ARM_T4-0xb t <OK> ");  // 0x10 - 11 = 5
  EXPECT_EQ(st.thd, 5);
  run("0 t");
  run("@puts.next g");
  EXPECT_EQ(st.disp_addr, addr("@puts.next"));
  EXPECT_FALSE(st.home_f);
  run("@ARM_T4 cy");
  EXPECT_EQ(st.f7_cy, 0x10u);
  EXPECT_EQ(run("@tuner.loop bp"), "@tuner.loop bp <OK> thread 0 at 0x3e @tuner.loop, clock 168");
  EXPECT_EQ(c->pc_0[0], addr("@tuner.loop"));
  run("@ARM_T4-0xc xsr");
  EXPECT_EQ(c->xsr_i.to_ulong(), 0x10u);
  run("@ARM_T4-0xd isr");
  EXPECT_EQ(c->isr_i.to_ulong(), 0x08u);
  run("@ARM_T4-0xd @greeting psh");
  EXPECT_EQ(run("@ARM_T4-0xd rs"), "@ARM_T4-0xd rs <OK> " + hex_str(greeting));
  run("@ARM_T4-0xd @banner ws");
  EXPECT_EQ(c->stacks[0].top(3).val, static_cast<int32_t>(addr("@banner")));
  run("@ARM_T4-0xd pop");
  EXPECT_EQ(c->stacks[0].level[3], 0u);
  EXPECT_EQ(run("@greeting rb"), "@greeting rb <OK> 0x48");  // "H"
  EXPECT_EQ(run("@greeting+1 rh"), "@greeting+1 rh <OK> 0x6c65");
  EXPECT_EQ(run("@greeting rm"), "@greeting rm <OK> 0x6c6c6548");
  run("@irq_count @DELAY wb");
  run("@irq_count+1 @DELAY wh");
  EXPECT_EQ(run("@irq_count rm"), "@irq_count rm <OK> 0xc8c8");
  run("@irq_count @isr4 wm");
  EXPECT_EQ(c->main_mem.rd(addr("@irq_count"), 4), addr("@isr4"));
  run("@DELAY wio");
  EXPECT_EQ(c->io_rd_reg, 200u);
  const uint32_t rx = c->uart_rx_fifo.wr_ptr;
  run("@ARM_T4+0x51 wu");
  EXPECT_EQ(c->uart_rx_fifo.wr_ptr, rx + 1);
  EXPECT_EQ(c->uart_rx_fifo.rd(rx), 0x61u);

  // A name that is unknown, ambiguous or removed fails the command and changes nothing.
  const struct {
    const char* line;
    const char* prev;
  } bad[] = {
      {"@loop g", "@loop g <?> ambiguous label @loop: @tuner.loop @counter.loop @fib.loop"},
      {"@gretting rb", "@gretting rb <?> unknown label @gretting; candidates: @greeting"},
      {"@unused bp", "@unused bp <?> label @unused was removed with its dead block"},
      {"@lcd+z cy", "@lcd+z cy <?> not an offset: @lcd+z"},
      {"0x100 abc wm", "0x100 abc wm <?> not a number: abc"},
      {"0x4000 bp", "0x4000 bp <?> no program counter reaches 0x4000"},
      {"@greeting+0x3fff bp",
       "@greeting+0x3fff bp <?> no program counter reaches @greeting+0x3fff"},
  };
  for (const auto& k : bad) {
    const uint32_t disp = st.disp_addr, cy = st.f7_cy, bp = st.f8_bp;
    EXPECT_EQ(run(k.line), k.prev);
    EXPECT_TRUE(st.err_f);
    EXPECT_EQ(st.disp_addr, disp);
    EXPECT_EQ(st.f7_cy, cy);
    EXPECT_EQ(st.f8_bp, bp);
  }
}

// "EXPR p": the value in the screen's radix, for the selected thread at the debugger's clock (the
// one a hit names); errors fail the command with the column in the expression as typed.
TEST_F(DemoSim, PrintExpressions) {
  const struct {
    const char* line;
    std::string prev;
  } lines[] = {
      {"1 + 2 * 3 p", "<OK> 0x7"},
      {"-1 p", "<OK> 0xffffffffffffffff"},
      {"@tuner.loop + 2 p", "<OK> " + hex_str(addr("@tuner.loop") + 2)},
      {"mem8[@greeting] p", "<OK> 0x48"},
      {"i", "<OK> "},
      {"-1 p", "<OK> -1"},
      {"0xffffffff p", "<OK> 4294967295"},
      {"sx(0xffffffff) p", "<OK> -1"},
      {"u", "<OK> "},
      {"-1 p", "<OK> 18446744073709551615"},
      {"100 cy", "<OK> "},
      {"2 t", "<OK> "},
      {"t p", "<OK> 2"},
      {"clock p", "<OK> 800"},
      {"1 +   cnt p", "<?> unknown name `cnt` at column 7"},
      {"   (1 p", "<?> expected `)` at column 3"},
      {"8 / (2 - 2) p", "<?> division by zero `/` at column 3"},
      {"p", "<?> expecting an expression"},
      {"U_RX p", "<OK> 2147483648"},
  };
  for (const auto& k : lines) EXPECT_EQ(run(k.line), k.line + std::string(" ") + k.prev);
  EXPECT_EQ(run("pc p"), "pc p <OK> " + std::to_string(c->pc_0[2]));
  const uint32_t levels = c->stacks[2].level[0] + c->stacks[2].level[1];
  EXPECT_EQ(run("lvl0+lvl1 p"), "lvl0+lvl1 p <OK> " + std::to_string(levels));
}

TEST_F(DemoSim, PcLabelRow) {
  run("@tuner.loop bp");
  vt_screen s = screen();
  EXPECT_EQ(s.row(43, 0, 44), "                                PC LABEL");
  EXPECT_EQ(s.font[43].substr(0, 40), std::string(40, 'i'));
  EXPECT_EQ(s.row(44, 0, 44), "                             @tuner.loop");
  run("1 t");
  run("@delay.spin+3 bp");
  EXPECT_EQ(screen().row(44, 0, 44), pad_left("@delay.spin+0x3", 40));
  EXPECT_EQ(s.overflow, 0);
}

// "sym": a row for every label before its line, texts with labels; the line at the view's
// address stays the middle row, the PC row keeps its colour. "sym" again: the plain view.
TEST_F(DemoSim, SymbolicMemoryView) {
  const vt_screen plain = screen();
  run("@uart.echo g");
  run("sym");
  const vt_screen s = screen();
  EXPECT_EQ(s.overflow, 0);
  EXPECT_EQ(s.row(17, 0, 44), "    0x70     3   .         0x501b8      90");
  EXPECT_EQ(s.row(17, 44, 32), "s1 := reg[0x5]");
  EXPECT_EQ(s.font[17], std::string(CON_W, 'h'));
  EXPECT_EQ(s.row(16), std::string(40, ' ') + "89  @uart.echo");
  EXPECT_EQ(s.row(18, 44, 32), "(s1 < 0) ? pc := @uart.idle");
  EXPECT_EQ(s.row(15, 44, 32), "s7 := pc := @puts");
  EXPECT_EQ(s.row(13, 44, 32), "s0 :bu= @greeting");
  EXPECT_EQ(s.row(12), std::string(40, ' ') + "85  @uart");
  run("sym");
  run("home");
  const vt_screen back = screen();
  for (int r = 0; r <= 33; ++r) {
    EXPECT_EQ(back.text[r], plain.text[r]) << r;
    EXPECT_EQ(back.font[r], plain.font[r]) << r;
  }
}

// "pcs" marks the rows where threads' PCs stand with the threads' digits, in the row's colour,
// in the plain and the symbolic view; off again, the screen is as before.
TEST_F(DemoSim, PcMarks) {
  run("20 cy");
  const vt_screen plain = screen();
  run("pcs");
  vt_screen s = screen();
  // Thread 0 at its tuner loop's jump back, the middle row (the view follows it).
  ASSERT_EQ(c->pc_0[0], addr("@tuner.loop") + 0xe);
  EXPECT_EQ(s.row(17, 0, 14), "    0x4c 0   2");
  EXPECT_EQ(s.font[17].substr(9, 1), "o");
  for (int r = 1; r <= 33; ++r) {  // elsewhere only the marks' columns differ, and only at PCs
    EXPECT_EQ(s.row(r, 0, 9), plain.row(r, 0, 9)) << r;
    EXPECT_EQ(s.row(r, 12), plain.row(r, 12)) << r;
  }
  c->pc_0[3] = c->pc_0[5] = c->pc_0[6] = c->pc_0[7] = c->pc_0[0];  // more than three threads
  s = screen();
  EXPECT_EQ(s.row(17, 9, 3), "03+");
  c->pc_0[3] = c->pc_0[5] = c->pc_0[6] = 0;
  s = screen();
  EXPECT_EQ(s.row(17, 0, 14), "    0x4c 07  2");
  run("sym");
  s = screen();
  EXPECT_EQ(s.row(17, 44, 24), "pc := @tuner.loop");
  EXPECT_EQ(s.row(17, 0, 14), "    0x4c 07  2");
  run("sym");
  run("pcs");
  s = screen();
  EXPECT_EQ(s.row(17, 0, 14), plain.row(17, 0, 14));
  run("x pcs");
  EXPECT_FALSE(st.cmd_f);  // "pcs" stands alone
}

// Every overlay: a title, rows no wider than the screen, printable; paged with the viewer's
// keys and left with Esc, after which the screen is cleared for the redraw.
TEST_F(DemoSim, OverlaysPageAndLeave) {
  run("200 cy");
  for (const char* line : {"lbl", "0x3ff0 md", "md", "stk", "thd", "con", "bl", "bt"}) {
    SCOPED_TRACE(line);
    queued = {KEY_PGDN, KEY_END, KEY_UP, KEY_HOME};  // then Esc
    EXPECT_EQ(run(line), std::string(line) + " <OK> ");
    EXPECT_TRUE(queued.empty());
    std::vector<std::string> lines;
    ASSERT_FALSE(overlay_text(*c, st, main_mem::str_to_tokens(line), lines));
    vt_screen s;
    s.feed(drawn);
    EXPECT_EQ(s.overflow, 0);
    EXPECT_EQ(s.controls, 0);
    EXPECT_TRUE(s.cleared);
    EXPECT_EQ(st.overlay, main_mem::str_to_tokens(line));
    for (const std::string& l : lines) {
      EXPECT_LE(l.size(), static_cast<size_t>(CON_W));
      for (const char ch : l) EXPECT_TRUE(ch >= 32 && ch < 127) << l;
    }
  }
  // The page shown last before Esc.
  queued = {KEY_END, KEY_PGUP, KEY_DOWN};
  run("md");
  std::vector<std::string> lines;
  overlay_text(*c, st, {"md"}, lines);
  ASSERT_EQ(lines.size(), 1026u);
  const size_t top = lines.size() - 50 - 50 + 1;
  const size_t end = drawn.rfind("\033c");  // the clear after Esc
  const size_t begin = drawn.rfind("\033c", end - 1);
  vt_screen page;
  page.feed(drawn.substr(begin, end - begin));
  EXPECT_EQ(page.row(0), lines[top]);
  EXPECT_EQ(page.row(49), lines[top + 49]);
  EXPECT_EQ(page.row(51), "- UP, DN, PGUP, PGDN, HOME, END - ESC to quit -");
}

TEST_F(DemoSim, OverlayContents) {
  std::vector<std::string> lines;
  ASSERT_FALSE(overlay_text(*c, st, {"@greeting", "md"}, lines));
  EXPECT_EQ(lines[2].substr(0, 6), "  0xc8");
  EXPECT_EQ(lines[2].substr(56), "  |Hello from ZARN!|");

  ASSERT_FALSE(overlay_text(*c, st, {"lbl"}, lines));
  EXPECT_EQ(lines[0], "SYMBOLS: 21 labels, 2 constants, 1 removed with dead blocks");
  EXPECT_EQ(lines[3], "0x003e      label    @tuner         theremin.zsm:55");
  EXPECT_EQ(lines[2].find("FILE:LINE"), lines[3].find("theremin.zsm"));  // over its column

  run("5 t");
  run("2 -7 psh");
  run("2 8 psh");
  run("3 pop");
  ASSERT_FALSE(overlay_text(*c, st, {"stk"}, lines));
  EXPECT_EQ(lines[0].substr(0, 18), "STACKS of thread 5");
  EXPECT_EQ(lines[3].substr(0, 5 + 45), "LVL  " + std::string(14, ' ') + "0" +
                                            std::string(14, ' ') + "0" + std::string(14, ' ') +
                                            "2");
  EXPECT_EQ(lines[4].substr(5 + 45, 15), "          !POP!");
  EXPECT_EQ(lines[5].substr(5 + 30, 15), std::string(12, ' ') + "0x8");
  EXPECT_EQ(lines[6].substr(5 + 30, 15), "     0xfffffff9");
  EXPECT_EQ(lines[7].substr(5 + 30, 15), std::string(14, ' ') + ".");
  EXPECT_EQ(lines.size(), 5u + 32u);

  run("100 cy");
  ASSERT_FALSE(overlay_text(*c, st, {"thd"}, lines));
  EXPECT_EQ(lines[3].substr(0, 8), "  0    0");
  EXPECT_NE(lines[3].find("@tuner"), std::string::npos);
  EXPECT_EQ(lines[6].substr(41, 5), "hlt  ");   // thread 3, done with its banner
  EXPECT_EQ(lines[7].substr(46, 6), "   yes");  // thread 4 is armed
  EXPECT_EQ(lines[9].substr(41, 5), "hlt  ");

  EXPECT_TRUE(overlay_text(*c, st, {"1", "2", "md"}, lines));
  EXPECT_EQ(st.cmd_msg, "too many parameters");
  EXPECT_TRUE(overlay_text(*c, st, {"@zzzzzzzz", "md"}, lines));
  EXPECT_EQ(st.cmd_msg, "unknown label @zzzzzzzz");
}

// A label too long for the thread list's column keeps its end, where the offset stands, so that
// the address it names stays the thread's PC.
TEST_F(DemoSim, ThreadListKeepsTheOffsetOfALongLabel) {
  std::ofstream("long.zsm") << "0x00 pc := @a_label_name_longer_than_its_column\n"
                               "0x20 hlt\n"
                               "@a_label_name_longer_than_its_column s0 := 1\n"
                               "s0 := 2\n"
                               "hlt\n";
  ASSERT_EQ(run("long.zsm cfg"), "long.zsm cfg <OK> ");
  run("10 cy");
  const std::string text = c->main_mem.symbols.addr_text(c->pc_0[0]);
  ASSERT_EQ(text, "@a_label_name_longer_than_its_column+0x6");
  std::vector<std::string> lines;
  ASSERT_FALSE(overlay_text(*c, st, {"thd"}, lines));
  EXPECT_EQ(lines[3].substr(13, 26), "..." + text.substr(text.size() - 23));
}

// The console keeps every byte the program sent, whatever "ru" takes; typed keys go to the
// receive FIFO and F7 runs the cycle count, so the echo shows at once.
TEST_F(DemoSim, UartConsole) {
  run("300 cy");
  EXPECT_EQ(st.uart_log, "Hello from ZARN!\n");
  EXPECT_EQ(run("ru"), "ru <OK> 0x48");
  std::vector<std::string> lines;
  overlay_text(*c, st, {"con"}, lines);
  ASSERT_EQ(lines.size(), 4u);
  EXPECT_EQ(lines[2], "Hello from ZARN!");
  EXPECT_EQ(lines[3], "");

  run("50 cy");
  queued = {'a', 'B', KEY_ENTER, KEY_F7};
  run("con");
  EXPECT_EQ(st.uart_log, "Hello from ZARN!\nAb\x2a");  // echoed with the case swapped
  overlay_text(*c, st, {"con"}, lines);
  EXPECT_EQ(lines.back(), "Ab*");

  // Bytes that are no text show as escapes; a reset starts the log again.
  for (const int32_t b : {0x01, 0x5c, 0x09, 0xff}) c->uart_tx_fifo.psh(b);
  sim_observe(*c, st);
  overlay_text(*c, st, {"con"}, lines);
  EXPECT_EQ(lines.back(), "Ab*\\x01\\\\\\t\\xff");
  run("cfg");
  EXPECT_EQ(st.uart_log, "");
}

// The list of breakpoints and watchpoints: one row per point with its state and hits.
TEST_F(DemoSim, PointListOverlay) {
  EXPECT_EQ(run("@counter.loop t=1 ba"),
            "@counter.loop t=1 ba <OK> 1: break @counter.loop t=1 (0x51)");
  EXPECT_EQ(
      run("@irq_count..@irq_count+3 rw wa"),
      "@irq_count..@irq_count+3 rw wa <OK> 2: watch @irq_count..@irq_count+3 rw (0xe8..0xeb)");
  run("2 boff");
  run("1000 cy");
  std::vector<std::string> lines;
  ASSERT_FALSE(overlay_text(*c, st, {"bl"}, lines));
  EXPECT_EQ(lines[0], "BREAKPOINTS AND WATCHPOINTS at clock 32; history back to clock 0");
  EXPECT_EQ(lines[2], "  ID  STATE      HITS  WHAT");
  EXPECT_EQ(lines[3], "   1  on            1  break @counter.loop t=1 (0x51)");
  EXPECT_EQ(lines[4], "   2  off           0  watch @irq_count..@irq_count+3 rw (0xe8..0xeb)");
  EXPECT_EQ(run("all bd"), "all bd <OK> ");
  overlay_text(*c, st, {"bl"}, lines);
  EXPECT_EQ(lines[3], "(none)");
  EXPECT_EQ(run("3 bd"), "3 bd <?> no point 3");
}

// Conditions and log points typed in: quoted texts keep their blanks, the list shows the
// condition and the failed evaluations, the log overlay and "FILE log" the logged hits.
TEST_F(DemoSim, ConditionsAndTheLog) {
  EXPECT_EQ(run("@counter.loop if=\"t == 1\" log=\"io {IO}, t={t}\" ba"),
            "@counter.loop if=\"t == 1\" log=\"io {IO}, t={t}\" ba <OK> 1: break @counter.loop "
            "if=\"t == 1\" log=\"io {IO}, t={t}\" (0x51)");
  EXPECT_EQ(run("reg=IO if=1/(new-new) wa"),
            "reg=IO if=1/(new-new) wa <OK> 2: watch reg=IO w if=1/(new-new) (3)");
  EXPECT_EQ(run("@irq_count if=cnt wa"),
            "@irq_count if=cnt wa <?> condition: unknown name `cnt` at column 1");
  EXPECT_EQ(run("@counter.loop log=\"{t ba"),
            "@counter.loop log=\"{t ba <?> unclosed quote in: "
            "@counter.loop log=\"{t");
  EXPECT_EQ(run("900 cy"), "900 cy <OK> ");  // nothing stops
  std::vector<std::string> lines;
  ASSERT_FALSE(overlay_text(*c, st, {"bl"}, lines));
  EXPECT_EQ(lines[3],
            "   1  on            3  break @counter.loop if=\"t == 1\" log=\"io {IO}, t={t}\" "
            "(0x51)");
  EXPECT_EQ(lines[4],
            "   2  on            0  watch reg=IO w if=1/(new-new) (3) [3 failed, taken as false]");
  ASSERT_FALSE(overlay_text(*c, st, {"log"}, lines));
  const std::vector<std::string> want = {"LOG: 3 lines at clock 7200", "", "clock 32, 1: io 0, t=1",
                                         "clock 3280, 1: io 0, t=1", "clock 6528, 1: io 0, t=1"};
  EXPECT_EQ(lines, want);
  EXPECT_EQ(run("log.txt log"), "log.txt log <OK> ");
  std::ifstream f("log.txt");
  const std::string text((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
  EXPECT_EQ(text, "clock 32, 1: io 0, t=1\nclock 3280, 1: io 0, t=1\nclock 6528, 1: io 0, t=1\n");
  EXPECT_EQ(run("a b log"), "a b log <?> too many parameters");
}

// F5 and F6 stop at a hit and say so; Shift+F5 and Shift+F6 step back a clock and a cycle (a
// number typed first: that many), and the screen shows the state of that clock again.
TEST_F(DemoSim, StepKeysStopAtHitsAndGoBack) {
  run("hlt t=3 wa");
  run("75 cy");  // thread 3 halts at clock 602
  for (int i = 0; i < 8 && st.cmd_prev.rfind("F6", 0) != 0; ++i) sim_key(*c, st, KEY_F6);
  EXPECT_EQ(st.cmd_prev, "F6 <OK> 1: thread 3 halts at 0x8b @lcd+0x9, clock 602");
  EXPECT_EQ(st.thd, 3);
  const std::string at_hit = screen().row(36);
  sim_key(*c, st, KEY_F5);
  sim_key(*c, st, KEY_F6);
  EXPECT_EQ(st.dbg.clock(), 611u);
  sim_key(*c, st, KEY_S_F5);
  EXPECT_EQ(st.cmd_str, " bk ");
  run(st.cmd_str.substr(0, st.cmd_str.size() - 1));
  EXPECT_EQ(st.cmd_prev, " bk <OK> clock 610, thread 3 at 0x8b @lcd+0x9");
  st.cmd_str = "1";
  sim_key(*c, st, KEY_S_F6);
  EXPECT_EQ(st.cmd_str, "1 bcy ");
  run("1 bcy");
  EXPECT_EQ(st.dbg.clock(), 602u);
  EXPECT_EQ(screen().row(36), at_hit);
  EXPECT_EQ(run("700 bk"), "700 bk <?> the history reaches back to clock 0");
  EXPECT_EQ(st.dbg.clock(), 602u);
}

// The console's clock keys run the core as F5 and F6 do on the screen: through the loaded
// stimulus, whose events then come at their clocks.
TEST_F(DemoSim, ConsoleKeysRunThroughTheStimulus) {
  std::ofstream("pitch.stim") << "0 PTCH 1 every 8 step 1\n";
  ASSERT_EQ(run("pitch.stim stim"), "pitch.stim stim <OK> events without end");
  const uint32_t start = c->time_2;
  queued = {KEY_F5, KEY_F6, KEY_F6};
  run("con");
  EXPECT_EQ(c->time_2 - start, 17u);
  EXPECT_EQ(st.dbg.stim()->applied(), 3u);  // clocks 8 and 16, and 0 at loading
  EXPECT_EQ(c->pitch_rd_reg, 3u);
  run("1 cy");  // on from where the console left the core, to clock 25
  EXPECT_EQ(st.dbg.stim()->applied(), 4u);
  EXPECT_EQ(c->pitch_rd_reg, 4u);
}

// Going back or forward through the history can take away the stimulus rows (to before the
// file was loaded) and the PC label rows (into a program without labels, by a replayed "cfg"):
// the terminal, which keeps what earlier redraws wrote, then shows none of them.
TEST_F(DemoSim, HistoryLeavesNoStaleStatusRows) {
  std::ofstream("pitch.stim") << "0 PTCH 1 every 8 step 1\n";
  std::ofstream("bare.zsm") << "0x00 hlt\n";
  vt_screen term;
  const auto pass = [&](const std::string& line) {
    run(line);
    cout_capture cap;
    sim_redraw(*c, st);
    term.feed(drawn + cap.str());
  };
  const auto rows = [&](int first, int last) {
    std::string s;
    for (int r = first; r <= last; ++r) s += term.row(r, 0, 84) + "|";
    return s;
  };
  const auto fresh = [&](int first, int last) {
    const vt_screen now = screen();
    std::string s;
    for (int r = first; r <= last; ++r) s += now.row(r, 0, 84) + "|";
    return s;
  };
  pass("10 cy");
  pass("pitch.stim stim");
  pass("10 cy");
  ASSERT_NE(rows(46, 47).find("pitch.stim"), std::string::npos);
  pass("40 clk");  // before the load
  EXPECT_EQ(rows(46, 47), fresh(46, 47));
  pass("bare.zsm cfg");
  pass("10 cy");
  pass("20 clk");  // back in the demo, with its labels
  ASSERT_NE(rows(43, 44).find("PC LABEL"), std::string::npos);
  pass("200 clk");  // forward through the replayed "cfg"
  EXPECT_EQ(rows(43, 44), fresh(43, 44));
}

}  // namespace
