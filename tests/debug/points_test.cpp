// Every kind of breakpoint and watchpoint on one program in which each thread does something a
// point can wait for (tests/data/points.zsm). An oracle watches a plain run clock by clock for
// the events themselves (memory bytes that change, register values, the pipeline's slots); the
// debugger must stop exactly at those clocks, for those threads, and nowhere else.
#include <gtest/gtest.h>

#include <memory>

#include "console_linux.h"
#include "debugger.h"
#include "diff_rig.h"
#include "test_util.h"

namespace {

constexpr uint64_t CLOCKS = 4000;
constexpr uint32_t MAGIC = 0x5a5a1234;  // the word at @magic; no instruction makes it
constexpr uint32_t IO_IN = 0x777;       // what the I/O input reads

struct event_t {
  uint64_t clock;
  std::string tag;
  int32_t thread;
  bool operator==(const event_t&) const = default;
};

std::ostream& operator<<(std::ostream& os, const event_t& e) {
  return os << e.tag << "@" << e.clock << "/t" << e.thread;
}

uint32_t word_at(const core& c, uint32_t a) { return static_cast<uint32_t>(c.main_mem.rd(a, 4)); }

// The events of a plain run, as they show in the state.
std::vector<event_t> oracle(core& f, uint32_t loop1) {
  std::vector<event_t> ev;
  bool halted[8] = {};
  for (uint64_t clock = 1; clock <= CLOCKS; ++clock) {
    const uint32_t top = word_at(f, 0x3ffe), b200 = f.main_mem.mem[0x200];
    const uint32_t io = f.io_wr_reg, err = f.error_reg;
    const int32_t rd3 = f.rbus_rd_data_3;
    const bool sticky = f.stacks[4].pop_er[3];
    const int32_t at1 = f.id[1], at3 = f.id[3], at4 = f.id[4];
    f.clk();
    const auto add = [&](const char* tag, int32_t t) { ev.push_back({clock, tag, t}); };
    const int32_t t = f.id[0];
    const bool ordinary = !f.clt[0] && !f.irq[0];
    const uint8_t op = static_cast<uint8_t>(f.oc[0]);
    if (ordinary && f.pc[0] == loop1) add("brk", t);
    if (f.clt[0]) add("clr", t);
    if (f.irq[0] && !f.clt[0]) add("irq", t);
    if (ordinary && op == OP_IRT) add("irt", t);
    if (ordinary && op == OP_HLT && !halted[t]) add("hlt", t);
    halted[t] = ordinary && op == OP_HLT;
    const uint32_t top_now = word_at(f, 0x3ffe);
    if ((top ^ top_now) & 0xffff) add("top", at3);
    if ((top ^ top_now) >> 16) add("wrap", at3);
    if (top != top_now && top_now == 0x03030303) add("top3", at3);
    if (b200 != f.main_mem.mem[0x200]) add(f.main_mem.mem[0x200] == 5 ? "byte5" : "byte", at3);
    if (f.a[5].val == static_cast<int32_t>(MAGIC)) add("read", at4);
    if (io != f.io_wr_reg) add("iow", at1);
    if (rd3 != static_cast<int32_t>(IO_IN) && f.rbus_rd_data_3 == static_cast<int32_t>(IO_IN))
      add("ior", f.id[3]);
    if (!sticky && f.stacks[4].pop_er[3]) add("serr", 4);
    if (err == 0 && f.error_reg != 0) add("err", at1);
  }
  return ev;
}

struct case_t {
  bool watch;
  std::vector<std::string> words;
  std::vector<std::string> tags;  // the oracle's events it stands for ("byte" and "byte5"...)
  int32_t thread;                 // the thread filter, -1 none
  uint32_t skip;
  bool once;
  bool hits;  // the program makes it hit
};

class Points : public ::testing::Test {
 protected:
  zsm_test::scratch_dir dir;
  std::unique_ptr<core> c = std::make_unique<core>();
  std::vector<event_t> events;

  void SetUp() override {
    zsm_test::write_file("points.zsm", zsm_test::read_file(ZARN_TEST_DATA "/points.zsm"));
    c->main_mem.out_files_f = false;
  }

  // The debugger on a freshly assembled program, with the I/O input set.
  void boot(debugger& d) {
    cout_capture quiet;  // the assembler's report
    ASSERT_FALSE(d.cfg(*c, "points.zsm", false)) << c->main_mem.zsm_error.message;
    stim_event e;
    e.kind = stim_kind::reg_in;
    e.target = RBUS_IO;
    e.value = IO_IN;
    d.apply(*c, e);
  }

  // The oracle's events of a plain run of the program.
  void record_events() {
    debugger d;
    boot(d);
    auto f = std::make_unique<core>();
    std::copy(c->main_mem.mem, c->main_mem.mem + MEM_DEPTH, f->main_mem.mem);
    diff_rig::start(*f);
    f->io_rd_reg = IO_IN;
    uint32_t loop1 = 0;
    std::string error;
    ASSERT_FALSE(c->main_mem.symbols.eval("@t1loop", loop1, error));
    events = oracle(*f, loop1);
  }

  // The stops of a run of CLOCKS clocks with one point, read from its words.
  struct outcome_t {
    std::vector<event_t> stops;
    std::vector<dbg_log_line> log;
    uint64_t faults = 0;
  };
  outcome_t run_point(bool watch, const std::vector<std::string>& words, bool cycle_test = true) {
    outcome_t out;
    debugger d;
    boot(d);
    d.set_cycle_test(cycle_test);
    dbg_point p;
    std::string error;
    EXPECT_FALSE(point_parse(c->main_mem.symbols, watch, words, p, error)) << error;
    const uint32_t id = d.add(p);
    dbg_run r;
    while (d.clock() < CLOCKS) {
      r.clocks = CLOCKS - d.clock();
      const dbg_stop s = d.run(*c, r);
      if (s.end != dbg_end::hit) break;
      out.stops.push_back({d.clock(), "", s.hits.at(0).thread});
    }
    out.log.assign(d.log().begin(), d.log().end());
    if (const dbg_point* q = d.point(id)) out.faults = q->faults;
    return out;
  }

  std::vector<event_t> expected(const case_t& k) const {
    std::vector<event_t> v;
    for (const event_t& e : events) {
      const bool tag = std::find(k.tags.begin(), k.tags.end(), e.tag) != k.tags.end();
      if (tag && (k.thread < 0 || e.thread == k.thread)) v.push_back(e);
    }
    v.erase(v.begin(), v.begin() + std::min<size_t>(k.skip, v.size()));
    if (k.once && v.size() > 1) v.resize(1);
    return v;
  }
};

// Every kind of point, as the oracle sees it, with the options the tests below add to each.
const case_t CASES[] = {
    {false, {"@t1loop"}, {"brk"}, -1, 0, false, true},
    {false, {"@t1loop", "t=3"}, {"brk"}, 3, 0, false, true},
    {false, {"@t1loop", "skip=3"}, {"brk"}, -1, 3, false, true},
    {false, {"@t1loop", "once"}, {"brk"}, -1, 0, true, true},
    {false, {"@t1loop", "off"}, {}, -1, 0, false, false},
    {true, {"0x3ffe..0x3fff"}, {"top"}, -1, 0, false, true},
    {true, {"0x0..1"}, {"wrap"}, -1, 0, false, true},     // the wrapped half of those words
    {true, {"0x3ffc..0x3ffd"}, {}, -1, 0, false, false},  // beside them
    {true, {"0x3fff", "v=0x03030303"}, {"top3"}, -1, 0, false, true},
    {true, {"0x200", "w", "v=5"}, {"byte5"}, -1, 0, false, true},
    {true, {"0x200", "t=3", "skip=2"}, {"byte", "byte5"}, 3, 2, false, true},
    {true, {"0x200", "t=2"}, {}, -1, 0, false, false},
    {true, {"0x200", "r"}, {}, -1, 0, false, false},  // written, never read
    {true, {"@magic+3", "r"}, {"read"}, -1, 0, false, true},
    {true, {"@magic..@magic+3", "rw", "t=1"}, {"read"}, 1, 0, false, true},
    {true, {"reg=IO"}, {"iow"}, -1, 0, false, true},
    {true, {"reg=io", "r"}, {"ior"}, -1, 0, false, true},
    {true, {"reg=3", "v=7"}, {}, -1, 0, false, true},  // the seventh write: checked below
    {true, {"serr"}, {"serr"}, -1, 0, false, true},
    {true, {"serr", "t=5"}, {}, -1, 0, false, false},
    {true, {"err"}, {"err"}, -1, 0, false, true},
    {true, {"irq"}, {"irq"}, -1, 0, false, true},
    {true, {"irt", "t=5"}, {"irt"}, 5, 0, false, true},
    {true, {"clr", "t=3"}, {"clr"}, 3, 0, false, true},
    {true, {"hlt"}, {"hlt"}, -1, 0, false, true},
};

TEST_F(Points, EveryKindStopsAtItsClocksAndNowhereElse) {
  record_events();
  for (const case_t& k : CASES) {
    SCOPED_TRACE(main_mem::tokens_to_str(k.words));
    debugger d;
    boot(d);
    dbg_point p;
    std::string error;
    ASSERT_FALSE(point_parse(c->main_mem.symbols, k.watch, k.words, p, error)) << error;
    d.add(p);
    std::vector<event_t> got;
    dbg_run r;
    while (d.clock() < CLOCKS) {
      r.clocks = CLOCKS - d.clock();
      const dbg_stop s = d.run(*c, r);
      if (s.end != dbg_end::hit) break;
      ASSERT_EQ(s.hits.size(), 1u);
      EXPECT_EQ(s.hits[0].clock, d.clock());
      got.push_back({d.clock(), "", s.hits[0].thread});
    }
    if (k.words[0] == "reg=3") {  // the I/O output counts 1, 2, ...: the write of 7 alone
      ASSERT_EQ(got.size(), 1u);
      std::vector<event_t> io;
      for (const event_t& e : events)
        if (e.tag == "iow") io.push_back(e);
      EXPECT_EQ(got[0].clock, io.at(6).clock);
      continue;
    }
    std::vector<event_t> want = expected(k);
    for (event_t& e : want) e.tag.clear();
    EXPECT_EQ(got, want);
    EXPECT_EQ(!want.empty(), k.hits);
    if (k.once) {
      EXPECT_TRUE(d.points().empty()) << "a one-shot point goes after its hit";
    }
  }
}

std::vector<event_t> untagged(std::vector<event_t> v) {
  for (event_t& e : v) e.tag.clear();
  return v;
}

// Conditions and log points on every kind: if=1 changes nothing, if=0 and a condition that fails
// stop nowhere (the failures counted for every hit the condition was asked about), a condition on
// the thread stops where t= would (the skip counting only the hits that pass), the test of a
// cycle ahead gives the same stops as the test of every clock; a log point stops nowhere and
// logs exactly the hits a stopping point would stop at, its text read in the clock of the hit.
TEST_F(Points, ConditionsAndLogPointsOnEveryKind) {
  record_events();
  for (const case_t& k : CASES) {
    if (!k.hits || k.words[0] == "reg=3") continue;
    SCOPED_TRACE(main_mem::tokens_to_str(k.words));
    const auto with = [&](std::vector<std::string> more) {
      std::vector<std::string> w = k.words;
      w.insert(w.end(), more.begin(), more.end());
      return w;
    };
    const std::vector<event_t> want = untagged(expected(k));
    EXPECT_EQ(run_point(k.watch, with({"if=1"})).stops, want);
    EXPECT_TRUE(run_point(k.watch, with({"if=0"})).stops.empty());

    case_t every = k;  // what the condition is asked about: every hit, before skip and once
    every.skip = 0;
    every.once = false;
    const outcome_t failing = run_point(k.watch, with({"if=1/(t-t)"}));
    EXPECT_TRUE(failing.stops.empty());
    EXPECT_EQ(failing.faults, expected(every).size());

    case_t one = k;
    one.thread = want.front().thread;
    const std::vector<event_t> of_one = untagged(expected(one));
    const std::string cond = std::string("if=t==") + std::to_string(one.thread);
    EXPECT_EQ(run_point(k.watch, with({cond})).stops, of_one);
    EXPECT_EQ(run_point(k.watch, with({cond}), false).stops, of_one);

    const outcome_t logged = run_point(k.watch, with({"log=t{t} at {clock}"}));
    EXPECT_TRUE(logged.stops.empty());
    std::vector<event_t> lines;
    for (const dbg_log_line& l : logged.log) {
      lines.push_back({l.hit.clock, "", l.hit.thread});
      EXPECT_EQ(l.text, std::string("t") + std::to_string(l.hit.thread) + " at " +
                            std::to_string(l.hit.clock));
    }
    EXPECT_EQ(lines, want);
    EXPECT_EQ(run_point(k.watch, with({"log", cond})).log.size(), of_one.size());
  }
}

// The names of an access in a watchpoint's condition: old, new and addr as the hit has them.
TEST_F(Points, ConditionsOnTheAccess) {
  record_events();
  const auto of = [&](std::initializer_list<const char*> tags) {
    std::vector<event_t> v;
    for (const event_t& e : events)
      if (std::find(tags.begin(), tags.end(), e.tag) != tags.end()) v.push_back(e);
    return untagged(v);
  };
  EXPECT_EQ(run_point(true, {"0x200", "if=new==5"}).stops, of({"byte5"}));
  EXPECT_EQ(run_point(true, {"0x200", "if=new!=old&&addr==0x200"}).stops, of({"byte", "byte5"}));
  EXPECT_EQ(run_point(true, {"@magic..@magic+3", "r", "if=addr==@magic&&new==0x5a5a1234"}).stops,
            of({"read"}));
  EXPECT_EQ(run_point(true, {"reg=IO", "if=old+1==new"}).stops, of({"iow"}));
  const outcome_t seventh = run_point(true, {"reg=IO", "if=new==7&&addr==3"});
  ASSERT_EQ(seventh.stops.size(), 1u);
  EXPECT_EQ(seventh.stops[0].clock, of({"iow"}).at(6).clock);
  std::vector<std::string> words;
  std::string error;
  ASSERT_FALSE(point_words("0x200 w log=\"{old} -> {new:x}\"", false, words, error));
  const outcome_t texts = run_point(true, words);
  ASSERT_FALSE(texts.log.empty());
  for (const dbg_log_line& l : texts.log) {
    EXPECT_EQ(l.text, std::to_string(l.hit.old_value) + " -> " +
                          expr_value_text(int64_t{l.hit.new_value}, "HEX"));
  }
}

}  // namespace

// The stop line names the register hit: by the register view's name, by its number where the
// view has none (address 7, and 15 beyond the view).
TEST(PointTexts, RegisterHitsNameTheRegister) {
  const symbol_table none;
  struct row_t {
    uint32_t reg;
    uint8_t access;
    const char* text;
  };
  const row_t rows[] = {
      {RBUS_IO, ACC_W, "1: write IO by thread 2 at 0x40 (0 -> 0x5), clock 9"},
      {7, ACC_W, "1: write 7 by thread 2 at 0x40 (0 -> 0x5), clock 9"},
      {7, ACC_R, "1: read 7 by thread 2 at 0x40 (0x5), clock 9"},
      {15, ACC_W, "1: write 15 by thread 2 at 0x40 (0 -> 0x5), clock 9"},
  };
  for (const row_t& r : rows) {
    dbg_hit h;
    h.id = 1;
    h.kind = point_kind::reg;
    h.clock = 9;
    h.thread = 2;
    h.pc = 0x40;
    h.addr = r.reg;
    h.access = r.access;
    h.old_value = r.access == ACC_R ? 5 : 0;
    h.new_value = 5;
    EXPECT_EQ(hit_text(h, none), r.text);
  }
}

// Another program's labels (an assembly, a save state loaded): a point's condition and log text
// are read again through them, and a point whose condition names a label the program lacks
// stays as it was, reported.
TEST(PointRebind, ConditionsAndLogTextsReadTheNewLabels) {
  zsm_test::scratch_dir dir;
  const auto assemble = [](const std::string& src) {
    auto c = std::make_unique<core>();
    c->main_mem.out_files_f = false;
    zsm_test::write_file("p.zsm", src);
    cout_capture quiet;
    EXPECT_FALSE(c->cfg("p.zsm", false)) << src;
    return c;
  };
  const auto one = assemble("pc := @x\n@x hlt\n");
  const auto two = assemble("nop\nnop\npc := @x\n@x hlt\n");
  const auto none = assemble("hlt\n");
  uint32_t x1 = 0, x2 = 0;
  std::string error;
  ASSERT_FALSE(one->main_mem.symbols.eval("@x", x1, error));
  ASSERT_FALSE(two->main_mem.symbols.eval("@x", x2, error));
  ASSERT_NE(x1, x2);
  dbg_point p;
  ASSERT_FALSE(
      point_parse(one->main_mem.symbols, false, {"0", "if=pc!=@x", "log=at {@x}"}, p, error))
      << error;
  expr_context ctx;
  uint64_t faults = 0;
  EXPECT_EQ(p.log_text->write(ctx, faults), "at " + std::to_string(x1));
  ASSERT_FALSE(point_resolve(two->main_mem.symbols, p, error)) << error;
  EXPECT_EQ(p.log_text->write(ctx, faults), "at " + std::to_string(x2));
  EXPECT_EQ(p.cond->eval(ctx).value, 1);  // pc reads 0 without a machine
  EXPECT_TRUE(point_resolve(none->main_mem.symbols, p, error));
  EXPECT_EQ(error, "condition: unknown label `@x` at column 5");
  EXPECT_EQ(p.log_text->write(ctx, faults), "at " + std::to_string(x2));
  EXPECT_EQ(point_text(p), "0: break 0 if=pc!=@x log=\"at {@x}\" (0)");  // (no id: in no list)
}

// The words of a point: blanks (and for the tool's options commas) part them, except inside
// double quotes, where \" and \\ stand for a quote and a backslash.
TEST(PointWords, QuotesKeepBlanksAndCommas) {
  const struct {
    const char* text;
    bool commas;
    std::vector<std::string> words;
  } cases[] = {
      {"  @x   w  ", false, {"@x", "w"}},
      {"@x,w if=t==1", false, {"@x,w", "if=t==1"}},
      {"@x,w,,if=t==1", true, {"@x", "w", "if=t==1"}},
      {"@x log=\"n={s0}, t={t}\" once", true, {"@x", "log=n={s0}, t={t}", "once"}},
      {"if=\"t == 1\"", false, {"if=t == 1"}},
      {"log=\"a \\\"b\\\" \\\\c\"", false, {"log=a \"b\" \\c"}},
      {"log=\"\"", false, {"log="}},
      {"\"\"", false, {""}},
  };
  for (const auto& k : cases) {
    std::vector<std::string> w;
    std::string error;
    EXPECT_FALSE(point_words(k.text, k.commas, w, error)) << k.text;
    EXPECT_EQ(w, k.words) << k.text;
  }
  std::vector<std::string> w;
  std::string error;
  EXPECT_TRUE(point_words("@x log=\"open", false, w, error));
  EXPECT_EQ(error, "unclosed quote in: @x log=\"open");
}

// A point's line in the list reads back as the same point: conditions and texts quoted where
// they hold blanks, commas, quotes or backslashes.
TEST(PointWords, TheListReadsBack) {
  const symbol_table none;
  for (const char* line :
       {"0x100 w if=old!=new log", "0x10 if=\"t == 1\" log=\"a, \\\"b\\\" \\\\\"",
        "reg=IO r log=\"{new:x}\"", "hlt t=2 if=clock>100"}) {
    SCOPED_TRACE(line);
    std::vector<std::string> w;
    std::string error;
    dbg_point p, q;
    ASSERT_FALSE(point_words(line, false, w, error));
    const bool watch = std::string(line) != "0x10 if=\"t == 1\" log=\"a, \\\"b\\\" \\\\\"";
    ASSERT_FALSE(point_parse(none, watch, w, p, error)) << error;
    ASSERT_FALSE(point_words(point_spec(p), false, w, error));
    ASSERT_FALSE(point_parse(none, watch, w, q, error)) << error;
    EXPECT_EQ(point_spec(q), point_spec(p));
    EXPECT_EQ(q.cond ? q.cond->text() : "", p.cond ? p.cond->text() : "");
    EXPECT_EQ(q.log_text ? q.log_text->text() : "", p.log_text ? p.log_text->text() : "");
    EXPECT_EQ(q.log, p.log);
  }
}

// The session's log keeps its last lines: past LOG_KEEP the oldest go, counted.
TEST_F(Points, TheLogKeepsItsLastLines) {
  debugger d;
  boot(d);
  d.set_history(*c, 0);
  dbg_point p;
  std::string error;
  ASSERT_FALSE(point_parse(c->main_mem.symbols, true, {"0x200", "log=t{t}"}, p, error)) << error;
  d.add(p);
  std::vector<uint64_t> sunk;
  d.log_sink = [](const dbg_log_line& l, void* ctx) {
    static_cast<std::vector<uint64_t>*>(ctx)->push_back(l.hit.clock);
  };
  d.log_sink_ctx = &sunk;
  dbg_run r;
  r.clocks = 64;
  while (sunk.size() <= debugger::LOG_KEEP + 2) d.run(*c, r);
  ASSERT_EQ(d.log().size(), debugger::LOG_KEEP);
  EXPECT_EQ(d.log_dropped(), sunk.size() - debugger::LOG_KEEP);
  EXPECT_EQ(d.log().front().hit.clock, sunk[sunk.size() - debugger::LOG_KEEP]);
  EXPECT_EQ(d.log().back().hit.clock, sunk.back());
  d.clear_log();
  EXPECT_TRUE(d.log().empty());
  EXPECT_EQ(d.log_dropped(), 0u);
}
