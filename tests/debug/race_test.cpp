// The race finder on small programs: a known lost update is found with its three accesses, a
// program of many threads sharing words and bytes gives exactly the races a reference finds
// from the list of all accesses, hand-overs through a flag and disjoint addresses give none,
// writes from outside make none, and the finder goes back in time with the history.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "access.h"
#include "console_linux.h"
#include "debugger.h"
#include "race_finder.h"
#include "race_table.h"
#include "test_util.h"

namespace {

// Eight boot slots: the threads named run at their label, the others halt.
std::string boot(const std::vector<std::string>& labels) {
  std::string s;
  for (size_t t = 0; t < 8; ++t) {
    char at[8];
    std::snprintf(at, sizeof at, "0x%02zx ", 4 * t);
    s += at + (t < labels.size() && !labels[t].empty() ? "pc := " + labels[t] : "hlt") + "\n";
  }
  return s;
}

// Threads 0 and 1 both add one to the word at 0x200, with no lock.
const std::string LOST = zsm_test::read_file(ZARN_TEST_DATA "/lost_update.zsm");

// A thread adding one to the word (or with byte_i the byte) at addr_i, forever.
std::string adder(const std::string& label_i, const char* addr_i, bool byte_i) {
  return label_i + " {\n  s1 := " + addr_i + "\n@loop\n  s0 " + (byte_i ? ":bu=" : ":=") +
         " mem[s1]\n  P0++\n  mem[s1] " + (byte_i ? ":b=" : ":=") + " P0\n  pc := @loop\n}\n";
}

// Many ways to share: three threads add to the word at 0x200 with loops of different lengths
// (one writes its sum twice), one adds to its byte 0x201, one stores to the half word at 0x202
// without reading it, one only reads the word, one adds to a word of its own through a
// pc-relative address.
const std::string MIX = boot({"@a", "@b", "@c", "@d", "@e", "@f", "@g"}) +
                        adder("@a", "0x200", false) + adder("@d", "0x201", true) + R"(
@b {
  s1 := 0x200
@loop
  s0 := mem[s1]
  P0 += 3
  nop
  mem[s1] := P0
  pc := @loop
}
@c {
  s1 := 0x200
@loop
  nop
  s0 := mem[s1]
  P0++
  mem[s1] := s0
  nop
  mem[s1] := P0
  pc := @loop
}
@e {
  s0 := 7
  s1 := 0x202
@loop
  mem[s1] :h= s0
  nop
  nop
  nop
  pc := @loop
}
@f {
  s1 := 0x200
@loop
  s0 := mem[s1]
  P0
  pc := @loop
}
@g {
@loop
  s0 := mem[@own]
  P0++
  mem[@own] := P0
  pc := @loop
}
0x2ff nop
@own mem[1] := (0)
)";

// Thread 0 hands numbers to thread 1: it writes the data word, then the flag word, which only it
// writes; thread 1 waits for a new flag, reads the data and adds it to a word of its own.
const std::string FLAG = boot({"@prod", "@cons"}) + R"(
@prod {
  s0 := 0
  s1 := 0x200
  s2 := 0x204
@loop
  P0++
  mem[s1] := s0
  mem[s2] := s0
  pc := @loop
}
@cons {
  s1 := 0x200
  s2 := 0x204
  s4 := 0x208
@wait
  s3 := mem[s2]
  P3
  s3 := mem[s1]
  s5 := mem[s4]
  P5 += P3
  mem[s4] := P5
  pc := @wait
}
)";

// Each thread adds to addresses of its own: words side by side and neighbouring bytes.
const std::string DISJOINT = boot({"@w0", "@w1", "@b0", "@b1"}) + adder("@w0", "0x200", false) +
                             adder("@w1", "0x204", false) + adder("@b0", "0x208", true) +
                             adder("@b1", "0x209", true);

// One thread adds to the word at 0x200; nothing else runs.
const std::string ALONE = boot({"@inc"}) + LOST.substr(LOST.find("\n@inc {"));

// One data access of a plain run, in time order (a clock's read before its write).
struct ref_access {
  uint64_t clock;
  int32_t thread;
  bool write;
  uint32_t addr;
  uint8_t len;
  uint32_t pc;
  uint32_t value;
};

struct race_t {
  uint64_t clock;
  int32_t thread;
  uint32_t pc, addr, len;
  race_access read, other;
  bool operator==(const race_t& o) const {
    const auto same = [](const race_access& a, const race_access& b) {
      return a.clock == b.clock && a.thread == b.thread && a.pc == b.pc && a.value == b.value;
    };
    return clock == o.clock && thread == o.thread && pc == o.pc && addr == o.addr && len == o.len &&
           same(read, o.read) && same(other, o.other);
  }
};

std::ostream& operator<<(std::ostream& os, const race_t& r) {
  return os << "race@" << r.clock << "/t" << r.thread << " 0x" << std::hex << r.addr << std::dec
            << "+" << r.len << " read@" << r.read.clock << "/t" << r.read.thread << " other@"
            << r.other.clock << "/t" << r.other.thread << "=" << r.other.value;
}

race_t race_of(const dbg_hit& h) {
  return {h.clock, h.thread, h.pc, h.addr, h.len, h.race_read, h.race_other};
}

bool covers(const ref_access& a, uint32_t b) { return ((b - a.addr) & MEM_ADDR_MSK) < a.len; }

// The races by their definition, from the list of every access: a write by T of bytes that T
// read, where another thread wrote them after T's last read of them.
std::vector<race_t> reference(const std::vector<ref_access>& all, uint32_t first, uint32_t last) {
  std::vector<race_t> out;
  for (size_t i = 0; i < all.size(); ++i) {
    const ref_access& w = all[i];
    if (!w.write) continue;
    race_t r{};
    bool any = false;
    for (uint32_t k = 0; k < w.len; ++k) {
      const uint32_t b = (w.addr + k) & MEM_ADDR_MSK;
      if (b < first || b > last) continue;
      size_t rd = SIZE_MAX, other = SIZE_MAX;
      for (size_t j = i; j-- > 0;) {
        const ref_access& a = all[j];
        if (!covers(a, b)) continue;
        if (!a.write && a.thread == w.thread) {
          rd = j;
          break;
        }
        if (a.write && a.thread != w.thread && other == SIZE_MAX) other = j;
      }
      if (rd == SIZE_MAX || other == SIZE_MAX) continue;
      const auto acc = [&](size_t j) {
        return race_access{all[j].clock, all[j].thread, all[j].pc, all[j].value};
      };
      if (!any) r = {w.clock, w.thread, w.pc, b, 0, acc(rd), acc(other)};
      r.len = ((b - r.addr) & MEM_ADDR_MSK) + 1;
      any = true;
    }
    if (any) out.push_back(r);
  }
  return out;
}

class Races : public ::testing::Test {
 protected:
  zsm_test::scratch_dir dir;
  std::unique_ptr<core> c = std::make_unique<core>();
  std::unique_ptr<debugger> d = std::make_unique<debugger>();

  // A fresh session on the program, at clock 0.
  void load(const std::string& source) {
    d = std::make_unique<debugger>();
    c = std::make_unique<core>();
    zsm_test::write_file("r.zsm", source);
    c->main_mem.out_files_f = false;
    cout_capture quiet;
    ASSERT_FALSE(d->cfg(*c, "r.zsm", false)) << c->main_mem.zsm_error.message;
  }

  uint32_t add(const std::vector<std::string>& words) {
    dbg_point p;
    std::string error;
    EXPECT_FALSE(point_parse(c->main_mem.symbols, true, words, p, error)) << error;
    return d->add(p);
  }

  // Every race hit from here to clock end_i (runs that stop at each one).
  std::vector<race_t> run_to(uint64_t end_i) {
    std::vector<race_t> got;
    dbg_run r;
    while (d->clock() < end_i) {
      r.clocks = end_i - d->clock();
      const dbg_stop s = d->run(*c, r);
      for (const dbg_hit& h : s.hits) got.push_back(race_of(h));
      if (s.end != dbg_end::hit) break;
    }
    return got;
  }

  // Every access of a plain run of the loaded program for clocks_i clocks.
  std::vector<ref_access> accesses(uint64_t clocks_i) {
    core f;
    std::copy(c->main_mem.mem, c->main_mem.mem + MEM_DEPTH, f.main_mem.mem);
    f.rst();
    std::vector<ref_access> all;
    for (uint64_t k = 1; k <= clocks_i; ++k) {
      clock_accesses a;
      next_accesses(f, true, false, a);
      f.clk();
      for (const data_access* x : {&a.mem_rd, &a.mem_wr})
        if (x->on)
          all.push_back({k, x->thread, x == &a.mem_wr, x->addr, x->len, f.pc_0[x->thread & THD_MSK],
                         x->data});
    }
    return all;
  }
};

TEST_F(Races, LostUpdateNamesItsThreeAccesses) {
  load(LOST);
  add({"race"});
  const std::vector<race_t> got = run_to(60);
  uint32_t loop = 0;
  std::string error;
  ASSERT_FALSE(c->main_mem.symbols.eval("@inc.loop", loop, error)) << error;
  // Thread 0 reads the word at 37 - 1 and writes 1 at 51; thread 1 read 0 at 37 and writes 1
  // over it at 52: thread 0's update is lost.
  const race_t want{52, 1, loop + 5, 0x200, 4, {37, 1, loop, 0}, {51, 0, loop + 5, 1}};
  ASSERT_EQ(got, std::vector<race_t>{want});
  EXPECT_EQ(d->point(1)->hits, 1u);
  dbg_hit h;
  h.id = 1;
  h.kind = point_kind::race;
  h.clock = 52;
  h.thread = 1;
  h.pc = loop + 5;
  h.addr = 0x200;
  h.len = 4;
  h.old_value = 1;
  h.new_value = 1;
  h.race_read = want.read;
  h.race_other = want.other;
  EXPECT_EQ(hit_text(h, c->main_mem.symbols),
            "1: race on 4 bytes at 0x200: thread 1 writes at 0x26 @inc.loop+0x5 (0x1 -> 0x1) "
            "over the write of thread 0 at 0x26 @inc.loop+0x5 (0x1) at clock 51, from its read "
            "at 0x21 @inc.loop (0) at clock 37, clock 52");
}

// The finder against the reference on a busy program, over all memory and over ranges, clock by
// clock and with the test of a cycle ahead.
TEST_F(Races, ManyThreadsGiveExactlyTheReferenceRaces) {
  load(MIX);
  constexpr uint64_t CLOCKS = 3000;
  const std::vector<ref_access> all = accesses(CLOCKS);
  struct range_t {
    std::vector<std::string> words;
    uint32_t first, last;
  };
  const range_t RANGES[] = {
      {{"race"}, 0, MEM_ADDR_MSK},
      {{"0x200..0x203", "race"}, 0x200, 0x203},
      {{"0x201", "race"}, 0x201, 0x201},         // the byte of thread 3
      {{"0x202..0x203", "race"}, 0x202, 0x203},  // the half word stored blind
      {{"0x300..0x303", "race"}, 0x300, 0x303},  // thread 6's own word: none
  };
  for (const range_t& k : RANGES) {
    const std::vector<race_t> want = reference(all, k.first, k.last);
    for (const bool cycle_test : {true, false}) {
      SCOPED_TRACE(k.words[0] + (cycle_test ? " with" : " without") + " the cycle test");
      load(MIX);
      d->set_cycle_test(cycle_test);
      add(k.words);
      EXPECT_EQ(run_to(CLOCKS), want);
    }
    if (k.first == 0) {
      EXPECT_GT(want.size(), 50u);
    }
    if (k.first == 0x300) {
      EXPECT_TRUE(want.empty());
    }
  }
}

TEST_F(Races, HandOversAndDisjointAddressesRaceNot) {
  for (const std::string* program : {&FLAG, &DISJOINT}) {
    load(*program);
    add({"race"});
    EXPECT_TRUE(run_to(4000).empty()) << *program;
    // The programs do share and write their words.
    const std::vector<ref_access> all = accesses(4000);
    EXPECT_GT(std::count_if(all.begin(), all.end(), [](const ref_access& a) { return a.write; }),
              100);
  }
}

// Writes by commands between the clocks of a thread's read and its write are no race.
TEST_F(Races, WritesFromOutsideRaceNot) {
  load(ALONE);
  add({"race"});
  for (uint64_t k = 0; k < 200; ++k) {
    EXPECT_TRUE(run_to(d->clock() + 7).empty()) << d->clock();
    stim_event e;
    e.kind = stim_kind::mem_wr;
    e.target = 0x200;
    e.bytes = std::string("\x09\x00\x00\x00", 4);
    d->apply(*c, e);
  }
}

// Thread filters, conditions and log points work on races as on every point.
TEST_F(Races, ThreadsConditionsAndLogs) {
  struct case_t {
    std::vector<std::string> words;
    size_t stops;  // of the four races of thread 1 in 200 clocks
    size_t logged;
  };
  const case_t CASES[] = {
      {{"race"}, 4, 0},
      {{"race", "t=1"}, 4, 0},
      {{"race", "t=0"}, 0, 0},
      {{"race", "if=t==1&&old==new"}, 4, 0},  // each time it writes what thread 0 wrote
      {{"race", "if=new!=old"}, 0, 0},
      {{"race", "if=addr==0x201"}, 0, 0},
      {{"race", "skip=3"}, 1, 0},
      {{"race", "log"}, 0, 4},
      {{"race", "log=n={new} by t{t}"}, 0, 4},
  };
  for (const case_t& k : CASES) {
    SCOPED_TRACE(main_mem::tokens_to_str(k.words));
    load(LOST);
    add(k.words);
    EXPECT_EQ(run_to(200).size(), k.stops);
    ASSERT_EQ(d->log().size(), k.logged);
    if (k.logged != 0) {
      EXPECT_EQ(d->log()[0].hit.clock, 52u);
      if (k.words[1] != "log") {
        EXPECT_EQ(d->log()[0].text, "n=1 by t1");
      }
    }
  }
}

// Going back to clocks around a race (before its read, between its read and the other write,
// between that write and the race) and running on finds the same races again.
TEST_F(Races, GoingBackFindsTheSameRaces) {
  load(MIX);
  d->set_period(16);  // snapshots between the accesses of one race
  add({"race"});
  constexpr uint64_t END = 800;
  const std::vector<race_t> forward = run_to(END);
  ASSERT_GT(forward.size(), 10u);
  std::vector<uint64_t> backs;
  for (size_t i = 0; i < forward.size(); i += forward.size() / 5) {
    const race_t& r = forward[i];
    backs.insert(backs.end(),
                 {r.read.clock - 1, r.read.clock, r.other.clock - 1, r.other.clock, r.clock - 1});
  }
  for (const uint64_t back : backs) {
    SCOPED_TRACE("back to " + std::to_string(back));
    std::string error;
    ASSERT_FALSE(d->go_to(*c, back, error)) << error;
    std::vector<race_t> later;
    for (const race_t& r : forward)
      if (r.clock > back) later.push_back(r);
    EXPECT_EQ(run_to(END), later);
  }
  // Back before the race and forward without points: the finder follows that run too.
  std::string error;
  ASSERT_FALSE(d->go_to(*c, forward[0].read.clock - 1, error)) << error;
  ASSERT_FALSE(d->go_to(*c, forward[0].clock - 1, error)) << error;
  EXPECT_EQ(run_to(forward[0].clock), std::vector<race_t>{forward[0]});
}

// How race points are written, listed and refused; a point's words read back as the same point.
TEST(RaceWords, ReadListAndRefuse) {
  struct case_t {
    std::vector<std::string> words;
    std::string text;  // the list's line, or the error
  };
  const case_t CASES[] = {
      {{"race"}, "1: watch race"},
      {{"0x200..0x203", "race"}, "1: watch 0x200..0x203 race (0x200..0x203)"},
      {{"0x3fff", "race", "t=1", "if=new==old", "log"},
       "1: watch 0x3fff race t=1 if=new==old log (0x3fff)"},
      {{"0x200", "rw", "race"},
       "race looks at reads and writes of any value: no r, rw or v= with it"},
      {{"0x200", "v=5", "race"},
       "race looks at reads and writes of any value: no r, rw or v= with it"},
      {{"race", "rw"}, "unknown option: rw"},
      {{"race", "v=5"}, "unknown option: v=5"},
      {{"reg=IO", "race"}, "unknown option: race"},
      {{"hlt", "race"}, "unknown option: race"},
  };
  const symbol_table none;
  for (const case_t& k : CASES) {
    SCOPED_TRACE(main_mem::tokens_to_str(k.words));
    dbg_point p;
    std::string error;
    if (point_parse(none, true, k.words, p, error)) {
      EXPECT_EQ(error, k.text);
      continue;
    }
    p.id = 1;
    EXPECT_EQ(point_text(p), k.text);
    EXPECT_EQ(p.kind, point_kind::race);
    if (k.words.size() == 1) {
      EXPECT_EQ(p.last, MEM_ADDR_MSK);
    }
    dbg_point q;
    std::vector<std::string> again;
    ASSERT_FALSE(point_words(point_spec(p), false, again, error)) << error;
    ASSERT_FALSE(point_parse(none, true, again, q, error)) << error;
    q.id = 1;
    EXPECT_EQ(point_text(q), k.text);
  }
}

// The finder alone, fed accesses by hand: thread, address, width and clock.
struct finder_rig {
  race_finder f;
  std::vector<uint8_t> follow = std::vector<uint8_t>(MEM_DEPTH, 0);
  race_found found;
  static data_access at(int32_t thread, uint32_t addr, uint8_t len, uint32_t data = 0) {
    return {true, thread, addr, len, data, 0};
  }
  void read(int32_t thread, uint32_t addr, uint8_t len, uint64_t clock) {
    f.read(at(thread, addr, len), 0x10 + static_cast<uint32_t>(thread), clock, follow.data());
  }
  bool write(int32_t thread, uint32_t addr, uint8_t len, uint64_t clock) {
    found = {};
    return f.write(at(thread, addr, len, static_cast<uint32_t>(clock)),
                   0x20 + static_cast<uint32_t>(thread), clock, follow.data(), found);
  }
};

TEST(RaceFinder, EveryLaterWriteNamesTheOtherThreadsWrite) {
  finder_rig r;
  r.follow[0x200] = 1;
  r.read(0, 0x200, 1, 10);
  EXPECT_FALSE(r.write(1, 0x200, 1, 20));
  // The lost update, then the same thread writing again without reading: both name thread 1's
  // write, not the thread's own first one.
  for (uint64_t c3 : {30, 40, 45}) {
    ASSERT_TRUE(r.write(0, 0x200, 1, c3)) << c3;
    EXPECT_EQ(r.found.other.thread, 1) << c3;
    EXPECT_EQ(r.found.other.clock, 20u) << c3;
    EXPECT_EQ(r.found.other.pc, 0x21u) << c3;
    EXPECT_EQ(r.found.read.clock, 10u) << c3;
    EXPECT_EQ(r.found.read.thread, 0) << c3;
  }
  r.read(0, 0x200, 1, 50);
  EXPECT_FALSE(r.write(0, 0x200, 1, 60));
}

TEST(RaceFinder, TablesHoldOnlyFollowedBytesAndLoadBackExactly) {
  finder_rig r;
  r.follow[0x201] = r.follow[0x300] = 1;
  EXPECT_EQ(r.f.save(), nullptr);
  // A word of which one byte is followed: one entry.
  r.read(0, 0x200, 4, 10);
  EXPECT_FALSE(r.write(1, 0x200, 4, 11));
  const auto one = r.f.save();
  ASSERT_NE(one, nullptr);
  r.read(0, 0x300, 1, 12);
  const auto two = r.f.save();
  const uint64_t per_byte = race_finder::bytes(*two) - race_finder::bytes(*one);
  EXPECT_GT(per_byte, 0u);
  EXPECT_EQ(race_finder::bytes(*one) - per_byte, uint64_t{MEM_DEPTH} * sizeof(uint16_t));
  // Back to the tables of before 0x300 was touched: thread 1 writing it then is no race, even
  // after it and thread 0 touched it later.
  EXPECT_FALSE(r.write(1, 0x300, 1, 13));
  r.f.load(one);
  EXPECT_FALSE(r.write(0, 0x300, 1, 14));
  EXPECT_EQ(race_finder::bytes(*r.f.save()), race_finder::bytes(*two));
  // The race on 0x201 is still known to them.
  ASSERT_TRUE(r.write(0, 0x200, 4, 15));
  EXPECT_EQ(r.found.addr, 0x201u);
  EXPECT_EQ(r.found.len, 1u);
  r.f.load(nullptr);
  EXPECT_TRUE(r.f.empty());
  EXPECT_FALSE(r.write(0, 0x200, 4, 16));
}

TEST(RaceTable, CountsDistinctRacesByTheirThreeInstructions) {
  race_table t;
  EXPECT_EQ(t.text({}), "no races\n");
  dbg_hit h;
  h.kind = point_kind::race;
  h.thread = 1;
  h.len = 1;
  const auto hit = [&](uint64_t clock, uint32_t read, uint32_t other, uint32_t write) {
    h.clock = clock;
    h.race_read.pc = read;
    h.race_other.pc = other;
    h.pc = write;
    t.add(h);
  };
  hit(50, 1, 2, 3);
  hit(60, 1, 2, 3);
  hit(70, 1, 9, 3);  // another write lost
  hit(80, 1, 2, 3);
  hit(90, 4, 2, 3);  // built on another read
  hit(95, 1, 2, 5);  // another write losing it
  ASSERT_EQ(t.rows().size(), 4u);
  EXPECT_EQ(t.total(), 6u);
  const uint64_t counts[] = {3, 1, 1, 1}, firsts[] = {50, 70, 90, 95};
  for (size_t i = 0; i < 4; ++i) {
    EXPECT_EQ(t.rows()[i].count, counts[i]) << i;
    EXPECT_EQ(t.rows()[i].first.clock, firsts[i]) << i;
  }
  const std::string text = t.text({});
  EXPECT_EQ(text.substr(0, text.find('\n')), "4 races (6 lost updates)");

  // Going back: the hits of later clocks go, a hit at the clock itself stays, rows left without
  // hits go.
  struct rewind_case {
    uint64_t clock;
    uint64_t total;
    std::vector<uint64_t> counts;
  };
  const rewind_case cases[] = {{95, 6, {3, 1, 1, 1}}, {94, 5, {3, 1, 1}}, {80, 4, {3, 1}},
                               {79, 3, {2, 1}},       {50, 1, {1}},       {49, 0, {}}};
  for (const rewind_case& c : cases) {
    t.rewind(c.clock);
    EXPECT_EQ(t.total(), c.total) << c.clock;
    ASSERT_EQ(t.rows().size(), c.counts.size()) << c.clock;
    for (size_t i = 0; i < c.counts.size(); ++i) {
      EXPECT_EQ(t.rows()[i].count, c.counts[i]) << c.clock << " row " << i;
      EXPECT_EQ(t.rows()[i].clocks.size(), c.counts[i]) << c.clock << " row " << i;
    }
  }
  EXPECT_EQ(t.text({}), "no races\n");
  hit(100, 1, 2, 3);
  EXPECT_EQ(t.rows().size(), 1u);
  EXPECT_EQ(t.total(), 1u);
  EXPECT_EQ(t.text({}).substr(0, 25), "1 race (1 lost updates)\n ");
  t.clear();
  EXPECT_EQ(t.total(), 0u);
  EXPECT_TRUE(t.rows().empty());
}

}  // namespace
