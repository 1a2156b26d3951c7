// One run request as each front end drives it: through the engine as the simulator, its scripts
// and the debug adapter do (run_request_on), and through the scripted core of the Python module
// (core_session::run). The observers see every cycle boundary of the run and its end, the taps
// hand on the program's output as it is written, the poll stops the run at a boundary, and the
// request runs exactly as the engine's own run of it.
#include "run_request.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "core_session.h"
#include "diagnostics.h"

namespace {

std::string example(const char* name) {
  return std::string(ZARN_TEST_DATA) + "/../../examples/" + name;
}

// A core with a program, as the simulator holds it: the core and its engine.
struct engine_rig {
  std::unique_ptr<core> c = std::make_unique<core>();
  debugger dbg;
  explicit engine_rig(const std::string& file, uint64_t history = 0) {
    c->main_mem.out_files_f = false;
    dbg.set_history(*c, history);
    std::string report;
    EXPECT_FALSE(dbg.cfg(*c, [&](core& x) { return assemble_captured(x, file, report); }))
        << report;
  }
};

std::unique_ptr<core_session> scripted(const std::string& file) {
  auto s = std::make_unique<core_session>();
  s->c().main_mem.out_files_f = false;
  std::string report;
  EXPECT_FALSE(s->load(file, report)) << report;
  return s;
}

run_observer clock_list(std::vector<uint64_t>& seen) {
  run_observer o;
  o.ctx = &seen;
  o.cycle = [](void* ctx, const core&, uint64_t clock) {
    static_cast<std::vector<uint64_t>*>(ctx)->push_back(clock);
  };
  return o;
}

fifo_tap text_tap(std::string& out) {
  fifo_tap t;
  t.ctx = &out;
  t.word = [](void* ctx, uint32_t w) {
    static_cast<std::string*>(ctx)->push_back(static_cast<char>(w & 0xff));
  };
  return t;
}

// Both drivers, from clock 3 (boundaries every eighth clock from the run's start): the observers
// at every boundary and once more at the end, whether the clock limit, the poll or a breakpoint
// ends the run.
TEST(RunRequest, ObserversSeeEveryBoundaryAndTheEnd) {
  struct case_t {
    const char* name;
    uint64_t clocks;
    int poll_stop;  // the poll call that stops the run (0: none)
    bool point;     // a breakpoint on thread 0's fourth byte, which it reaches at clock 11
    std::vector<uint64_t> want;
  };
  const case_t cases[] = {
      {"clock limit", 35, 0, false, {11, 19, 27, 35, 38}},
      {"the poll", 100, 2, false, {11, 19, 19}},
      {"a whole number of cycles", 16, 0, false, {11, 19, 19}},
  };
  for (const case_t& k : cases) {
    SCOPED_TRACE(k.name);
    struct poll_t {
      int calls = 0, stop;
    };
    const auto poll = [](void* ctx) {
      poll_t& p = *static_cast<poll_t*>(ctx);
      return ++p.calls == p.stop;
    };
    // The simulator's way.
    engine_rig e(example("countdown.zsm"));
    run_request pre;
    pre.clocks = 3;
    run_request_on(e.dbg, *e.c, pre);
    std::vector<uint64_t> seen;
    poll_t pe{0, k.poll_stop};
    run_request r;
    r.clocks = k.clocks;
    r.observers.push_back(clock_list(seen));
    r.poll = poll;
    r.poll_ctx = &pe;
    const dbg_stop stop = run_request_on(e.dbg, *e.c, r);
    EXPECT_EQ(seen, k.want);
    EXPECT_EQ(stop.end, k.poll_stop != 0 ? dbg_end::poll : dbg_end::clocks);
    EXPECT_EQ(3 + stop.clocks, k.want.back());

    // The scripted core's way: its poll comes only now and then, the boundaries all the same.
    auto s = scripted(example("countdown.zsm"));
    s->run(3, false);
    std::vector<uint64_t> seen_s;
    core_session::run_req_t q;
    q.clocks = k.poll_stop != 0 ? 16 : k.clocks;
    q.observers.push_back(clock_list(seen_s));
    const core_session::run_t rs = s->run(q);
    EXPECT_EQ(seen_s, k.want);
    EXPECT_EQ(3 + rs.clocks, k.want.back());
  }
}

// The taps: the simulator's FIFO keeps what the program writes (the screen shows it), the
// scripted core drains it into its output; both hand on the same text once. Going back sets
// the FIFO back, and what the program then writes again is new output.
TEST(RunRequest, TapsHandOnTheOutputOnce) {
  engine_rig e(example("hello.zsm"), 16u << 20);
  std::string out;
  fifo_tap uart = text_tap(out);
  uart.start(e.c->uart_tx_fifo);
  run_request r;
  r.until_halt = true;
  r.clocks = 100000;
  r.uart = &uart;
  EXPECT_EQ(run_request_on(e.dbg, *e.c, r).end, dbg_end::halt);
  EXPECT_EQ(out, "Hello, world!\n");
  EXPECT_EQ(e.c->uart_tx_fifo.level(), 14u);  // peeked, not taken
  r.clocks = 64;
  run_request_on(e.dbg, *e.c, r);
  EXPECT_EQ(out, "Hello, world!\n");  // nothing new

  std::string error;
  ASSERT_FALSE(e.dbg.go_to(*e.c, 0, error)) << error;
  r.clocks = 100000;
  run_request_on(e.dbg, *e.c, r);
  EXPECT_EQ(out, "Hello, world!\nHello, world!\n");

  auto s = scripted(example("hello.zsm"));
  std::string out_s;
  fifo_tap uart_s = text_tap(out_s);
  uart_s.start(s->c().uart_tx_fifo);
  core_session::run_req_t q;
  q.until_halt = true;
  q.clocks = 100000;
  q.uart = &uart_s;
  s->run(q);
  EXPECT_EQ(out_s, "Hello, world!\n");
  EXPECT_EQ(s->take_uart(), "Hello, world!\n");

  // The LCD's tap the same way: each word once, as the program writes it.
  const std::string lcd_prog =
      (std::filesystem::temp_directory_path() / "run_request_lcd.zsm").string();
  std::ofstream(lcd_prog) << "0x00 pc := @m\n0x04 hlt\n0x08 hlt\n0x0c hlt\n0x10 hlt\n"
                             "0x14 hlt\n0x18 hlt\n0x1c hlt\n@m\n  s0 := 0x41\n"
                             "  reg[13] := P0\n  s0 := 0x42\n  reg[13] := P0\n  hlt\n";
  engine_rig l(lcd_prog);
  std::string words;
  fifo_tap lcd = text_tap(words);
  lcd.start(l.c->lcd_fifo);
  run_request rl;
  rl.until_halt = true;
  rl.clocks = 100000;
  rl.lcd = &lcd;
  EXPECT_EQ(run_request_on(l.dbg, *l.c, rl).end, dbg_end::halt);
  EXPECT_EQ(words, "AB");
}

// Through run_request_on a request runs as the engine's own run of it: the same stop, the same
// clocks, the same core, for steps over, a finish, "bp" and a run until every thread halts. The
// engine's run is written out field by field (run_request and dbg_run name them alike).
template <class R>
const char* set_case(int k, R& r, uint32_t spin) {
  switch (k) {
    case 0:
      r.clocks = 1001;
      return "clocks";
    case 1:
      r.until_halt = true;
      r.clocks = 100000;
      return "until halt";
    case 2:
      r.step = dbg_run::step_t::over;
      r.clocks = 20000;
      return "step over";
    case 3:
      r.step = dbg_run::step_t::over;
      r.step_thd = 1;
      r.clocks = 20000;
      return "step over thread 1";
    case 4:
      r.bp_thd = 1;
      r.bp_addr = spin;  // where thread 1 spins
      r.clocks = 5000;
      return "bp";
    case 5:
      r.points = false;
      r.pass_points = true;  // the point below counts its hits, stopping at none
      r.clocks = 5000;
      return "points passed";
    default:
      r.step = dbg_run::step_t::finish;
      r.clocks = 20000;
      return "finish";
  }
}

TEST(RunRequest, RunsAsTheEngineRunsIt) {
  const std::string file = std::string(ZARN_TEST_DATA) + "/profile.zsm";
  for (int k = 0; k < 7; ++k) {
    engine_rig a(file), b(file);
    for (engine_rig* x : {&a, &b}) {
      run_request pre;
      pre.clocks = 200;  // into the calls
      run_request_on(x->dbg, *x->c, pre);
    }
    run_request r;
    dbg_run d;
    uint32_t spin = 0;
    std::string error;
    ASSERT_FALSE(a.c->main_mem.symbols.eval("@spin", spin, error)) << error;
    SCOPED_TRACE(set_case(k, r, spin));
    set_case(k, d, spin);
    if (r.pass_points) {
      for (engine_rig* x : {&a, &b}) {
        dbg_point p;
        p.first = spin;
        x->dbg.add(p);
      }
    }
    std::vector<uint64_t> seen;
    run_request watched = r;
    watched.observers.push_back(clock_list(seen));
    const dbg_stop sa = run_request_on(a.dbg, *a.c, watched);
    const dbg_stop sb = b.dbg.run(*b.c, d);
    EXPECT_EQ(sa.end, sb.end);
    EXPECT_EQ(sa.clocks, sb.clocks);
    EXPECT_EQ(sa.thread, sb.thread);
    EXPECT_EQ(a.dbg.clock(), b.dbg.clock());
    EXPECT_TRUE(std::equal(std::begin(a.c->pc_0), std::end(a.c->pc_0), std::begin(b.c->pc_0)));
    EXPECT_EQ(a.c->time_2, b.c->time_2);
    if (r.pass_points) {
      EXPECT_GT(b.dbg.points().front().hits, 0u);
      EXPECT_EQ(a.dbg.points().front().hits, b.dbg.points().front().hits);
    }
    ASSERT_FALSE(seen.empty());
    EXPECT_EQ(seen.back(), a.dbg.clock());
  }
}

}  // namespace
