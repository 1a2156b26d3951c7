// Stimulus: the file format, the player's order of events, and what each event does to a running
// core, compared with the same change made by hand between clocks.
#include <gtest/gtest.h>

#include <sstream>

#include "core_rig.h"
#include "stim_player.h"

namespace {

using namespace rig;

// Returns whatever was parsed even after an error, because EXPECT_FALSE reports the failure but
// does not stop the test. stim_parse returns true on failure, with the reason in err. A test that
// indexes lines has to check their number first.
stim_script parse_ok(const std::string& text) {
  stim_script s;
  std::string err;
  EXPECT_FALSE(stim_parse(text, "s.stim", s, err)) << err;
  return s;
}

TEST(StimParse, LinesBecomeEvents) {
  const stim_script s = parse_ok(
      "# a comment line, then a blank one\n"
      "\n"
      "0 IO 0x41            // every target's value form\n"
      "3cy ptch -1\n"
      "7 SPD_L 0b101\n"
      "8 spd_r 5\n"
      "9 VOL 4294967295\n"
      "10 ENC +7\n"
      "11 SPI 1\n"
      "12 U_RX \"a#\\\"\\x41\\n\" 0 255\n"
      "13 cla\r\n"
      "14 xsr 0,2 7\n"
      "15 isr all\n"
      "16 clr 3\n"
      "0x20 IO 1 every 2cy times 3 step -2\n"
      "40 isr 1 every 100\n");
  // ASSERT rather than EXPECT: the loop and the checks after it index lines and want by the same
  // positions, so a wrong number has to end the test here.
  ASSERT_EQ(s.lines.size(), 14u);
  struct want_t {
    uint32_t line;
    uint64_t clock;
    stim_kind kind;
    uint32_t target;
    uint32_t value;
    uint8_t threads;
    std::string bytes;
  };
  // Times are in clocks, and a cycle is 8 of them: "3cy" is 24. Threads are a bit mask, with
  // commas and blanks both separating numbers: "0,2 7" is 0x01 + 0x04 + 0x80 = 0x85. The U_RX line
  // joins a string and two numbers into seven bytes; the length is passed to std::string because
  // the zero byte would otherwise end it.
  const want_t want[] = {
      {3, 0, stim_kind::reg_in, RBUS_IO, 0x41, 0, ""},
      {4, 24, stim_kind::reg_in, RBUS_PITCH, 0xffffffff, 0, ""},
      {5, 7, stim_kind::reg_in, RBUS_SPDIF_L, 5, 0, ""},
      {6, 8, stim_kind::reg_in, RBUS_SPDIF_R, 5, 0, ""},
      {7, 9, stim_kind::reg_in, RBUS_VOLUME, 0xffffffff, 0, ""},
      {8, 10, stim_kind::reg_in, RBUS_ENC, 7, 0, ""},
      {9, 11, stim_kind::reg_in, RBUS_SPI, 1, 0, ""},
      {10, 12, stim_kind::uart_rx, 0, 0, 0, std::string("a#\"A\n\0\xff", 7)},
      {11, 13, stim_kind::cla, 0, 0, 0, ""},
      {12, 14, stim_kind::xsr, 0, 0, 0x85, ""},
      {13, 15, stim_kind::isr, 0, 0, 0xff, ""},
      {14, 16, stim_kind::clr, 0, 0, 0x08, ""},
      {15, 32, stim_kind::reg_in, RBUS_IO, 1, 0, ""},
      {16, 40, stim_kind::isr, 0, 0, 0x02, ""},
  };
  for (size_t i = 0; i < s.lines.size(); ++i) {
    const stim_line& l = s.lines[i];
    const want_t& w = want[i];
    SCOPED_TRACE(w.line);
    EXPECT_EQ(l.line, w.line);
    // Built field by field and compared whole, so members that are not set here must have kept
    // their defaults in the parsed event too.
    stim_event e;
    e.clock = w.clock;
    e.kind = w.kind;
    e.target = w.target;
    e.value = w.value;
    e.threads = w.threads;
    e.bytes = w.bytes;
    EXPECT_EQ(l.first, e);
  }
  // "every 2cy" is 16 clocks. nth counts from 0, so nth(2) is the third and last event of the
  // series, at 32 + 2 * 16 = 64.
  EXPECT_EQ(s.lines[12].every, 16u);
  EXPECT_EQ(s.lines[12].times, 3u);
  EXPECT_EQ(s.lines[12].nth(2).clock, 64u);
  EXPECT_EQ(s.lines[12].nth(2).value, 0xfffffffdu);  // 1 - 2 - 2, wrapped
  // A series without "times" has no end, while a line without "every" has period 0 and happens
  // once.
  EXPECT_EQ(s.lines[13].times, STIM_FOREVER);
  EXPECT_EQ(s.lines[0].every, 0u);
  EXPECT_EQ(s.lines[0].times, 1u);
}

// Times, periods, counts and thread numbers take the same three number forms as values.
TEST(StimParse, CountsTakeBinaryAndHexToo) {
  // 0b11000 and 0x18 are both 24. The period 0b10cy is 2 * 8 = 16 clocks, and threads 1 and 2 give
  // the mask 0x02 + 0x04 = 0x06.
  const stim_script s = parse_ok(
      "0b11000 IO 1 every 0b10cy times 0b11\n"
      "0x18 xsr 0b1,0x2\n");
  ASSERT_EQ(s.lines.size(), 2u);
  EXPECT_EQ(s.lines[0].first.clock, 24u);
  EXPECT_EQ(s.lines[0].every, 16u);
  EXPECT_EQ(s.lines[0].times, 3u);
  EXPECT_EQ(s.lines[1].first.clock, 24u);
  EXPECT_EQ(s.lines[1].first.threads, 0x06u);
}

// Every hex digit in either case, on both sides of a "\x" escape.
TEST(StimParse, HexEscapesTakeEveryDigit) {
  const struct {
    const char* escapes;
    std::string bytes;
  } cases[] = {
      {"\\x00\\x09\\x90", std::string("\x00\x09\x90", 3)},
      {"\\x0a\\xA0\\xfF", "\x0a\xa0\xff"},
      {"\\x5b\\xC6\\xe7\\xD8", "\x5b\xc6\xe7\xd8"},
  };
  for (const auto& k : cases) {
    const stim_script s = parse_ok(std::string("0 U_RX \"") + k.escapes + "\"\n");
    ASSERT_EQ(s.lines.size(), 1u) << k.escapes;
    EXPECT_EQ(s.lines[0].first.bytes, k.bytes) << k.escapes;
  }
}

// "all" in a thread set ignores letter case, as every word of a line does.
TEST(StimParse, AllThreadsInAnyLetterCase) {
  const stim_script s = parse_ok("0 isr ALL\n1 XSR All\n2 Clr 1,aLL\n");
  ASSERT_EQ(s.lines.size(), 3u);
  for (const stim_line& l : s.lines) EXPECT_EQ(l.first.threads, 0xffu) << l.line;
}

TEST(StimParse, BadLinesNameFileLineAndReason) {
  // The last two rows sit on the 64-bit limit. 2305843009213693952 is 2^61, so times 8 it is 2^64,
  // one more than a clock can hold. 18446744073709551615 is the last clock itself: it is valid for
  // one event, but the second of the series would fall behind it.
  const struct {
    const char* line;
    const char* error;
  } cases[] = {
      {"5 FOO 1", "unknown target 'FOO'"},
      {"5 TUNER 1", "unknown target 'TUNER'"},  // an output, not an input
      {"x IO 1", "bad time 'x'"},
      {"-5 IO 1", "bad time '-5'"},
      {"5", "missing target"},
      {"5 IO", "'IO' takes one value"},
      {"5 IO 1 2", "'IO' takes one value"},
      {"5 IO 12x", "bad number '12x'"},
      {"5 IO 0x100000000", "bad number '0x100000000'"},
      {"5 IO \"a\"", "bad number 'a'"},
      {"5 U_RX", "missing bytes for U_RX"},
      {"5 U_RX 256", "UART byte out of range '256' (0 to 255)"},
      {"5 U_RX \"abc", "unterminated string"},
      {"5 U_RX \"a\\q\"", "bad escape in string: '\\q'"},
      {"5 U_RX \"\\x4\"", "bad escape in string: '\\x' needs two hex digits"},
      {"5 cla 1", "'cla' takes no value"},
      {"5 xsr", "missing thread set"},
      {"5 xsr 8", "bad thread '8' (0 to 7, or all)"},
      {"5 isr 1,,2", "bad thread '' (0 to 7, or all)"},
      {"5 clr 1,", "bad thread set '1,'"},
      {"5 IO 1 every 0", "'every' needs a period of at least one clock"},
      {"5 IO 1 every", "'every' needs a value"},
      {"5 IO 1 every 2 every 3", "'every' given twice"},
      {"5 IO 1 times 3", "'times' and 'step' need 'every'"},
      {"5 IO 1 every 2 times 0", "bad count '0' (1 or more)"},
      {"5 cla every 2 step 1", "'step' needs an input register"},
      {"5 IO 1 every 2 often", "unexpected 'often'"},
      {"2305843009213693952cy IO 1", "time out of range '2305843009213693952cy'"},
      {"18446744073709551615 IO 1 every 1 times 2", "the series ends past the last clock"},
  };
  for (const auto& c : cases) {
    stim_script s;
    // A marker that must survive the failed parse. The first line of the input is valid, so this
    // also shows that stim_parse does not hand out the events it read before the error.
    s.file = "untouched";
    std::string err;
    EXPECT_TRUE(stim_parse(std::string("0 IO 1\n# two good lines first\n") + c.line + "\n",
                           "in.stim", s, err))
        << c.line;
    // The whole message is compared, so the line number must be 3, counting the comment line
    // before the bad one.
    EXPECT_EQ(err, std::string("in.stim:3: error: ") + c.error) << c.line;
    EXPECT_EQ(s.file, "untouched");
  }
}

TEST(StimParse, MissingFileAndDirectory) {
  stim_script s;
  std::string err;
  EXPECT_TRUE(stim_load("/nonexistent/x.stim", s, err));
  EXPECT_EQ(err, "/nonexistent/x.stim: error: cannot read: No such file or directory");
  EXPECT_TRUE(stim_load("/tmp", s, err));
  EXPECT_EQ(err, "/tmp: error: is a directory");
  // A device that never reaches an end of file, so it has to be refused by its type before
  // anything tries to read all of it.
  EXPECT_TRUE(stim_load("/dev/zero", s, err));
  EXPECT_EQ(err, "/dev/zero: error: not a regular file");
}

// The receive FIFO's contents from its head, without taking them.
std::string rx_text(const core& c) {
  std::string s;
  // Steps a copy of the read pointer, so the core under test is not disturbed. The test is != and
  // not <, because the write pointer can be the smaller number once it has wrapped.
  for (uint32_t p = c.uart_rx_fifo.rd_ptr; p != c.uart_rx_fifo.wr_ptr; ++p) {
    s += static_cast<char>(c.uart_rx_fifo.rd(p));
  }
  return s;
}

TEST(StimPlayer, EventsOfOneClockApplyInFileOrderAndSeriesInterleave) {
  stim_player p(parse_ok("10 U_RX \"a\"\n"
                         "5 U_RX \"b\" every 5 times 3\n"
                         "10 U_RX \"c\"\n"
                         "0 PTCH 100 every 8 times 4 step -10\n"),
                0);
  machine m;
  core& c = *m.c;
  std::vector<std::pair<uint64_t, std::string>> seen;
  // Jumps from one clock with work to the next instead of visiting each clock. next_stop gets
  // clock + 1 so that it cannot return the clock just handled, and gives UINT64_MAX when nothing
  // is left.
  for (uint64_t clock = 0; clock != UINT64_MAX; clock = p.next_stop(clock + 1)) {
    p.catch_up(c, clock);
    seen.emplace_back(clock, rx_text(c) + "/" + std::to_string(c.pitch_rd_reg));
  }
  // At clock 10 three lines are due and apply in file order: "a", the series' second "b", then
  // "c", behind the "b" of clock 5. The pitch falls by 10 every 8 clocks, from 100 at clock 0 to
  // 70 at clock 24.
  const std::vector<std::pair<uint64_t, std::string>> want = {
      {0, "/100"},      {5, "b/100"},     {8, "b/90"},     {10, "babc/90"},
      {15, "babcb/90"}, {16, "babcb/80"}, {24, "babcb/70"}};
  EXPECT_EQ(seen, want);
  // One "a", three "b", one "c" and four pitch changes.
  EXPECT_EQ(p.applied(), 9u);
  EXPECT_EQ(p.remaining(), 0u);
}

TEST(StimPlayer, StartsAtTheGivenClock) {
  const std::string text = "10 IO 1\n5 IO 2 every 5 times 3\n20 IO 3 every 1\n";
  stim_player late(parse_ok(text), 12);
  EXPECT_EQ(late.skipped(), 3u);  // clock 10, and 5 and 10 of the series
  EXPECT_EQ(late.next_event(), 15u);
  // One series without an end is enough to make the whole count endless.
  EXPECT_EQ(late.remaining(), STIM_FOREVER);
  stim_player past(parse_ok(text), 1000);
  EXPECT_EQ(past.next_event(), 1000u);  // only the series without an end is left
  machine m;
  // Applies the event due at 1000 and moves the series on by its period of 1.
  past.apply(*m.c, 1000);
  EXPECT_EQ(m.c->io_rd_reg, 3u);
  EXPECT_EQ(past.next_event(), 1001u);
}

// A series joined in its middle goes on with the value of the event it joins at.
TEST(StimPlayer, ASeriesJoinedLateGoesOnWithItsStep) {
  stim_player late(parse_ok("0 IO 10 every 8 times 5 step 3\n"), 9);
  EXPECT_EQ(late.next_event(), 16u);
  machine m;
  late.apply(*m.c, 16);
  EXPECT_EQ(m.c->io_rd_reg, 16u);  // the third event: 10 + 2 * 3
  late.apply(*m.c, 24);
  EXPECT_EQ(m.c->io_rd_reg, 19u);
  EXPECT_EQ(late.remaining(), 1u);
}

// Input sets of one clock add up; a FIFO takes the whole word pushed.
TEST(StimApply, SetsAddUpAndFifosTakeWholeWords) {
  machine m;
  stim_pending p;
  stim_event e;
  e.kind = stim_kind::xsr;
  e.threads = 0x02;
  stim_apply(*m.c, e, p);
  e.threads = 0x04;
  stim_apply(*m.c, e, p);
  EXPECT_EQ(m.c->xsr_i.to_ulong(), 0x06u);
  e.kind = stim_kind::fifo_psh;
  e.target = RBUS_LCD;
  e.value = 0x1ff;
  stim_apply(*m.c, e, p);
  EXPECT_EQ(m.c->lcd_fifo.top(), 0x1ffu);
}

// Samples of a stream go to both S/PDIF inputs once a period until the stream ends, and the
// registers keep the last one; a period that passes the last clock ends the samples there.
TEST(StimPlayer, SamplesOncePeriodUntilTheStreamEnds) {
  for (const uint64_t period : {uint64_t{8}, UINT64_MAX}) {
    stim_player pl(parse_ok(""), 0);
    uint32_t n = 0;
    pl.add_samples(5, period, [&n](uint32_t& l, uint32_t& r) {
      if (n == 3) return false;
      ++n;
      l = n;
      r = 100 + n;
      return true;
    });
    machine m;
    pl.apply(*m.c, 5);
    EXPECT_EQ(m.c->spdif_l_rd_reg, 1u) << period;
    EXPECT_EQ(m.c->spdif_r_rd_reg, 101u) << period;
    if (period != 8) {
      EXPECT_EQ(n, 1u);  // one sample, and none after it
      continue;
    }
    pl.apply(*m.c, 13);
    EXPECT_EQ(m.c->spdif_l_rd_reg, 2u);
    pl.apply(*m.c, 40);  // the third, then the end of the stream
    EXPECT_EQ(m.c->spdif_l_rd_reg, 3u);
    EXPECT_EQ(m.c->spdif_r_rd_reg, 103u);
  }
}

TEST(StimPlayer, UartBytesBeyondTheFifoFollowAsTheProgramReads) {
  std::string text(3000, 'x');
  for (size_t i = 0; i < text.size(); ++i) text[i] = static_cast<char>('a' + i % 26);
  stim_player p(parse_ok("3 U_RX \"" + text + "\"\n5 U_RX \"!\"\n"), 0);
  machine m;
  core& c = *m.c;
  // Runs clocks 0 to 3, enough for the long string at clock 3 but not for the "!" at clock 5. What
  // does not fit into the FIFO waits in pending().
  uint64_t clock = stim_run(c, p, 0, 4);
  EXPECT_EQ(c.uart_rx_fifo.level(), FIFO_DEPTH);
  EXPECT_EQ(p.pending().uart.size(), 3000 - FIFO_DEPTH);
  std::string got;
  while (got.size() < 3001) {
    // Takes at most 100 bytes a turn, so the FIFO is refilled while it still holds data and the
    // order across refills is tested as well.
    for (int i = 0; i < 100 && !c.uart_rx_fifo.empty(); ++i)
      got += static_cast<char>(c.uart_rx_fifo.pop());
    clock = stim_run(c, p, clock, 8);  // refilled at the next cycle boundary
  }
  // The "!" came due while bytes of the first string were still waiting, and must queue behind
  // them.
  EXPECT_EQ(got, text + "!");
  EXPECT_TRUE(p.pending().empty());
}

// Every member a clear, an interrupt request or an input can reach, for comparing two cores.
std::string state_of(const core& c) {
  std::ostringstream s;
  for (int k = 0; k < 8; ++k) {
    // int{} makes the thread number print as digits, since a character-sized integer would go out
    // as a character.
    s << int{c.id[k]} << ' ' << c.oc[k] << ' ' << c.pc[k] << ' ' << c.a[k].val << ' ' << c.b[k].val
      << ' ' << c.pc_0[k] << ' ' << c.oc_0[k] << ' ' << c.clt_0[k] << c.irq_0[k] << ' ';
    // Takes the level and top value of each stack. A difference deeper down shows only once it
    // reaches the top.
    for (int st = 0; st < 8; ++st)
      s << c.stacks[k].level[st] << ':' << c.stacks[k].top(st).val << ' ';
  }
  s << c.time_2 << ' ' << c.pcr_3 << ' ' << c.pcr_4 << ' ' << c.clt << c.irq << c.clt_pend
    << c.irq_pend << c.clt_sr << c.irq_sr << c.armed << c.insvc << c.xsr_i << c.isr_i << c.cla_i
    << ' ' << c.error_reg << ' ' << c.io_rd_reg << ' ' << c.tuner_wr_reg;
  return s.str();
}

constexpr uint32_t CODE = 0x100;

// Every thread arms itself, then counts on stack 0 and reads IO; interrupts return at once.
std::unique_ptr<machine> counting() {
  auto m = std::make_unique<machine>();
  // All eight threads start at the same code, but each has its own interrupt entry, 4 bytes after
  // the previous one, holding just a return.
  for (uint32_t t = 0; t < 8; ++t) {
    m->boot(t, CODE);
    m->put(IRQ_BASE + 4 * t, ins(OP_IRT, stk(s(0), P(7))));
  }
  const bytes_t arm =
      prog({ins(OP_LIT_BU, stk(s(1), s(1)), 0xff), ins(OP_REG_8W, stk(P(1), s(0)), RBUS_VECT)});
  const bytes_t body = prog({ins(OP_ADD_8S, stk(P(0), s(0)), 1),
                             ins(OP_REG_8R, stk(s(2), s(0)), RBUS_IO), ins(OP_POP, 0x04)});
  // Assembled with distance 0 only to learn its length. The jump counts from the instruction after
  // it, so going back over the body and the jump itself lands on the first instruction of the
  // body, and the arming code runs once.
  const bytes_t jmp = ins(OP_JMP_8, 0, 0);
  const auto back = -static_cast<int64_t>(body.size() + jmp.size());
  // put returns the address behind what it wrote, which places the jump directly after the body.
  m->put(m->put(CODE, prog({arm, body})), ins(OP_JMP_8, 0, back));
  // The tests below start their players at clock 400 to match this. Change the two together.
  m->clocks(400);  // past the reset clears, armed and counting
  return m;
}

TEST(StimApply, EventsActAsTheSameChangeMadeByHandBeforeTheClock) {
  // A clear request sets the pending flags where the input sets itself: the two differ until
  // the clock has run.
  struct case_t {
    const char* line;
    void (*by_hand)(core&);
    int from;  // the first clock after the change at which both must be the same
  } cases[] = {
      {"cla", [](core& c) { c.cla_i = true; }, 0},
      {"clr all", [](core& c) { c.cla_i = true; }, 1},
      {"xsr 1,6", [](core& c) { c.xsr_i = 0x42; }, 0},
      {"isr 3", [](core& c) { c.isr_i = 0x08; }, 0},
      {"IO -4", [](core& c) { c.io_rd_reg = 0xfffffffc; }, 0},
  };
  for (const case_t& k : cases) {
    for (uint64_t at = 0; at < 9; ++at) {  // the event at every stage of the ring
      SCOPED_TRACE(std::string(k.line) + " at +" + std::to_string(at));
      auto hand = counting();
      auto stim = counting();
      stim_player p(parse_ok(std::to_string(500 + at) + " " + k.line + "\n"), 400);
      uint64_t clock = 400;
      // Brings the first machine to the start of clock 500 + at, so the change by hand is in place
      // before that clock runs.
      for (; clock < 500 + at; ++clock) hand->c->clk();
      k.by_hand(*hand->c);
      // Returns at clock 500 + at with the events of that clock already applied, which is why the
      // cases with from = 0 can be compared before another clock runs.
      clock = stim_run(*stim->c, p, 400, 500 + at - 400);
      // Forty clocks are five turns of the eight-stage ring, long enough for late effects of the
      // change to show.
      for (int n = 0; n < 40; ++n) {
        if (n >= k.from) {
          EXPECT_EQ(state_of(*stim->c), state_of(*hand->c)) << "clock " << clock;
        }
        hand->c->clk();
        clock = stim_run(*stim->c, p, clock, 1);
      }
    }
  }
}

TEST(StimApply, ClearOfOneThreadTimesLikeClaForThatThreadAndSparesTheOthers) {
  for (uint32_t t = 0; t < 8; ++t) {
    for (uint64_t at = 0; at < 8; ++at) {
      SCOPED_TRACE("thread " + std::to_string(t) + " at +" + std::to_string(at));
      auto all = counting();
      auto one = counting();
      stim_player p(parse_ok(std::to_string(500 + at) + " clr " + std::to_string(t) + "\n"), 400);
      all->clocks(static_cast<int>(100 + at));
      // Set at the same clock as the event in the other machine. Here all threads are cleared, so
      // only thread t can be compared between the two.
      all->c->cla_i = true;
      uint64_t clock = stim_run(*one->c, p, 400, 100 + at);
      for (int n = 0; n < 24; ++n) {
        // Skips the moment of the request itself, when clr has already set the pending flag but
        // cla_i has not yet been clocked in.
        if (n > 0) {
          EXPECT_EQ(one->c->clt_pend[t], all->c->clt_pend[t]) << n;
        }
        // Both machines must show the clear of thread t at stage 0 on the same clocks, neither
        // earlier nor later.
        EXPECT_EQ(one->c->clt[0] && one->c->id[0] == t, all->c->clt[0] && all->c->id[0] == t);
        // In the machine with the single clear, no other thread may arrive at stage 0 with its
        // clear flag set.
        EXPECT_FALSE(one->c->clt[0] && one->c->id[0] != t) << "thread " << int{one->c->id[0]};
        all->c->clk();
        clock = stim_run(*one->c, p, clock, 1);
      }
      EXPECT_EQ(one->c->stacks[t].level[0], all->c->stacks[t].level[0]);
    }
  }
}

}  // namespace
