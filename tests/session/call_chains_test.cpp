// The session's call chains (what the debugger's front ends show) on a program with nested calls
// and an interrupt whose routine calls too (tests/data/profile.zsm): followed by every run,
// the same when asked for late as when followed from the load, and the same after going back
// as after a forward run to the same clock.
#include <gtest/gtest.h>

#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "console_linux.h"
#include "core_session.h"
#include "save_state.h"
#include "test_util.h"

namespace {

class Chains : public ::testing::Test {
 protected:
  zsm_test::scratch_dir dir;

  void SetUp() override {
    for (const char* f : {"profile.zsm", "profile_lib.zsm"})
      zsm_test::write_file(f, zsm_test::read_file(std::string(ZARN_TEST_DATA "/") + f));
  }

  std::unique_ptr<core_session> session(uint64_t history) {
    auto s = std::make_unique<core_session>();
    s->c().main_mem.out_files_f = false;
    s->set_history(history);
    std::string report;
    EXPECT_FALSE(s->load("profile.zsm", report)) << report;
    return s;
  }
  uint32_t at(core_session& s, const std::string& label) {
    uint32_t v = 0;
    std::string error;
    EXPECT_FALSE(s.c().main_mem.symbols.eval(label, v, error)) << error;
    return v;
  }
};

// The chains as text, one thread per line, to compare whole and to show what differs.
std::string chains_text(const call_stacks& c) {
  std::ostringstream s;
  for (int t = 0; t < 8; ++t) {
    const thread_calls& tc = c.threads[t];
    s << 't' << t << " p" << static_cast<int>(tc.pending) << ':';
    for (const call_frame& f : tc.frames) {
      s << ' ' << (f.kind == call_frame::kind_t::irq ? "irq" : "call") << '/' << int{f.stack} << '/'
        << f.site << '>' << f.entry << '<' << f.ret;
    }
    s << '\n';
  }
  return s.str();
}

// The reference: a bare core clocked one clock at a time, each slot at stage 0 stepped into
// the chains, every clock's chains kept.
std::vector<std::string> reference(core_session& s, uint64_t clocks,
                                   std::vector<size_t>* depth0 = nullptr) {
  auto c = std::make_unique<core>(s.c());
  call_stacks calls;
  std::vector<std::string> by_clock{chains_text(calls)};
  for (uint64_t k = 0; k < clocks; ++k) {
    c->clk();
    calls.step(c->id[0] & THD_MSK, {c->pc[0] & PC_MSK, c->oc[0], c->clt[0], c->irq[0]});
    by_clock.push_back(chains_text(calls));
    if (depth0 != nullptr) depth0->push_back(calls.threads[0].frames.size());
  }
  return by_clock;
}

constexpr uint64_t CLOCKS = 8 * 400;  // past the interrupt, to the halt of every thread

TEST_F(Chains, EveryRunKeepsThemThroughNestedCallsAndAnInterrupt) {
  auto s = session(0);
  const std::vector<std::string> ref = reference(*s, CLOCKS);
  ASSERT_TRUE(s->chains_whole());
  EXPECT_EQ(chains_text(s->call_chains()), ref[0]);
  bool nested = false, in_service = false;
  // Runs of odd lengths, across cycle boundaries, a breakpoint stop and a step.
  const uint64_t steps[] = {1, 5, 8, 3, 13, 37, 2, 64};
  for (uint64_t done = 0, k = 0; done < CLOCKS; ++k) {
    done += s->run(std::min(steps[k % 8], CLOCKS - done), false).clocks;
    const call_stacks& c = s->call_chains();
    ASSERT_EQ(chains_text(c), ref[done]) << "clock " << done;
    nested |= c.threads[0].frames.size() == 2;
    in_service |= c.threads[1].frames.size() == 2 &&
                  c.threads[1].frames[0].kind == call_frame::kind_t::irq &&
                  c.threads[1].frames[1].entry == at(*s, "@inner");
  }
  EXPECT_TRUE(nested);
  EXPECT_TRUE(in_service);
  EXPECT_TRUE(s->c().halted());
  for (int t = 0; t < 8; ++t) EXPECT_TRUE(s->call_chains().threads[t].frames.empty()) << t;
}

TEST_F(Chains, GoingBackGivesThoseOfAForwardRunToTheSameClock) {
  auto s = session(64u << 20);
  const std::vector<std::string> ref = reference(*s, CLOCKS + 16);
  s->run(CLOCKS, false);
  EXPECT_EQ(chains_text(s->call_chains()), ref[CLOCKS]);
  EXPECT_TRUE(s->chains_whole());
  // Clocks inside calls (the chains of the first, a middle and the last such clock, in an
  // order that goes back and forth), and clocks outside of them.
  std::vector<uint64_t> inside;
  for (uint64_t k = 0; k <= CLOCKS; ++k)
    if (ref[k] != ref[0]) inside.push_back(k);
  ASSERT_GT(inside.size(), 10u);
  const uint64_t first = inside.front(), mid = inside[inside.size() / 2], last = inside.back();
  std::string error;
  for (uint64_t clock : {mid, first, last, uint64_t{7}, last - 1, mid + 1, CLOCKS, first + 3}) {
    ASSERT_FALSE(s->go_to(s->session_clock() - s->clock() + clock, error)) << error;
    ASSERT_EQ(s->clock(), clock);
    EXPECT_EQ(chains_text(s->call_chains()), ref[clock]) << "back at clock " << clock;
    // And on from there as forward.
    s->run(11, false);
    EXPECT_EQ(chains_text(s->call_chains()), ref[clock + 11]) << "on from clock " << clock;
  }
}

TEST_F(Chains, FramesNameWhereEachStandsAndSaveStatesHoldThem) {
  auto s = session(0);
  s->call_chains();
  // To the first clock at which thread 0 executes @inner.
  while (s->c().pc_0[0] != at(*s, "@inner") || s->call_chains().threads[0].frames.size() != 2)
    ASSERT_LT(s->run(1, false).clocks + s->clock(), CLOCKS);
  const std::vector<frame_view> f = thread_frames(s->c(), s->call_chains().threads[0], 0);
  ASSERT_EQ(f.size(), 3u);
  EXPECT_STREQ(f[0].kind, "call");
  EXPECT_EQ(f[0].at_label, "@inner");
  EXPECT_EQ(frame_place(f[0]), "@inner profile_lib.zsm:3");
  EXPECT_EQ(f[0].entry_label, "@inner");
  EXPECT_EQ(f[1].at, f[0].site);  // the outer frame stands at the call into the inner one
  EXPECT_EQ(f[1].at_label, "@outer");
  EXPECT_EQ(f[1].entry_label, "@outer");
  EXPECT_EQ(f[1].ret, f[1].site + 3);
  EXPECT_STREQ(f[2].kind, "top");
  EXPECT_EQ(frame_place(f[2]), "@main.loop profile.zsm:25");

  // A save state holds the chains, and a session loading it goes on from them.
  state_session saved;
  std::string error;
  ASSERT_FALSE(s->saved(saved, error)) << error;
  ASSERT_TRUE(saved.calls.has_value());
  const std::vector<uint8_t> bytes = state_encode(s->c(), saved);
  saved_state loaded;
  ASSERT_FALSE(state_decode(bytes.data(), bytes.size(), loaded, error)) << error;
  auto other = session(0);
  other->load_state(std::move(loaded));
  EXPECT_EQ(chains_text(other->call_chains()), chains_text(s->call_chains()));
  s->run(500, false);
  other->run(500, false);
  EXPECT_EQ(chains_text(other->call_chains()), chains_text(s->call_chains()));
}

}  // namespace

namespace {

// Long runs leave the chains to be followed when they are read, by running the same clocks again:
// what they then give must be what following every run as it goes gives, whatever happened
// between the runs. Thread 0 of uart_calls.zsm calls one routine while the transmit FIFO has room
// and another while it is full, so that the chains depend on when the output is taken.
struct later_case {
  const char* name;
  bool drain;
  // Between two runs (k counts them): whether the chains are read, and what else is done.
  bool (*read)(int k);
  void (*between)(core_session& s, int k);
};

void nothing(core_session&, int) {}

const later_case LATER_CASES[] = {
    {"read after every run", true, [](int) { return true; }, nothing},
    {"read after the last run only", true, [](int k) { return k == 7; }, nothing},
    {"the FIFO kept full", false, [](int k) { return k % 3 == 2; }, nothing},
    {"output taken between runs", false, [](int k) { return k % 2 == 1; },
     [](core_session& s, int) { s.take_uart(); }},
    {"memory written between runs", true, [](int k) { return k >= 6; },
     [](core_session& s, int k) {
       if (k == 2) s.write_memory(0x3000, "x");
     }},
    {"words popped by the test bench", false, [](int k) { return k % 3 == 0; },
     [](core_session& s, int k) {
       for (int n = 0; n < k && !s.c().uart_tx_fifo.empty(); ++n) s.fifo_pop(RBUS_UART_TX);
     }},
    {"a reset between runs", true, [](int k) { return k == 5; },
     [](core_session& s, int k) {
       if (k == 3) s.reset();
     }},
};

std::unique_ptr<core_session> uart_session(uint64_t later_from, bool drain) {
  auto s = std::make_unique<core_session>();
  s->c().main_mem.out_files_f = false;
  s->follow_later_from = later_from;
  s->uart_drain = drain;
  std::string report;
  EXPECT_FALSE(s->load(std::string(ZARN_TEST_DATA) + "/uart_calls.zsm", report)) << report;
  return s;
}

TEST(ChainsLater, LongRunsGiveTheChainsOfRunsFollowedAsTheyGo) {
  const uint64_t runs[] = {70000, 3, 65536, 77777, 8, 100001, 5, 90000};
  for (const later_case& c : LATER_CASES) {
    SCOPED_TRACE(c.name);
    auto later = uart_session(0, c.drain);
    auto live = uart_session(UINT64_MAX, c.drain);
    for (int k = 0; k < 8; ++k) {
      EXPECT_EQ(later->run(runs[k], false).clocks, live->run(runs[k], false).clocks);
      if (c.read(k)) {
        ASSERT_EQ(chains_text(later->call_chains()), chains_text(live->call_chains())) << k;
      }
      c.between(*later, k);
      c.between(*live, k);
    }
    EXPECT_EQ(chains_text(later->call_chains()), chains_text(live->call_chains()));
    EXPECT_EQ(later->take_uart(), live->take_uart());
    EXPECT_TRUE(std::equal(later->c().main_mem.mem, later->c().main_mem.mem + MEM_DEPTH,
                           live->c().main_mem.mem));
    EXPECT_EQ(later->c().time_2, live->c().time_2);
  }
}

// Inside a long run a poll (a signal handler) that reads the chains or changes the core: the
// chains are those of a run followed as it goes, read then and at the end.
TEST(ChainsLater, APollInsideTheRunReadsThemOrChangesTheCore) {
  struct seen_t {
    core_session* s;
    std::vector<std::string> chains;
    int polls = 0;
    bool write, read;
  };
  // The poll writes memory the program reads (thread 0's next byte), reads the chains, or both.
  const bool cases[][2] = {{false, false}, {false, true}, {true, false}, {true, true}};
  for (const auto& [write, read] : cases) {
    SCOPED_TRACE(std::string(write ? "write" : "") + (read ? " read" : ""));
    auto later = uart_session(0, false);
    auto live = uart_session(UINT64_MAX, false);
    seen_t a{later.get(), {}, 0, write, read}, b{live.get(), {}, 0, write, read};
    for (seen_t* x : {&a, &b}) {
      core_session::run_req_t q;
      q.clocks = uint64_t{3} << 20;  // a poll about every million clocks
      q.poll = [](void* ctx) {
        seen_t& x = *static_cast<seen_t*>(ctx);
        ++x.polls;
        if (x.write && x.polls == 1) {
          // Through the buffer: the FIFO made empty, so that thread 0 sends again.
          while (!x.s->c().uart_tx_fifo.empty()) x.s->c().uart_tx_fifo.pop();
        }
        if (x.read) x.chains.push_back(chains_text(x.s->call_chains()));
        return false;
      };
      q.poll_ctx = x;
      x->s->run(q);
    }
    ASSERT_GE(a.polls, 2);
    EXPECT_EQ(a.chains, b.chains);
    EXPECT_EQ(chains_text(later->call_chains()), chains_text(live->call_chains()));
  }
}

}  // namespace
