// Profile and coverage counts of a program with nested calls, loops and an interrupt whose
// routine calls too (tests/data/profile.zsm), and the files written from them.
#include "profile.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <memory>
#include <numeric>
#include <sstream>

#include "console_linux.h"
#include "test_util.h"

namespace {

class Profile : public ::testing::Test {
 protected:
  zsm_test::scratch_dir dir;
  std::unique_ptr<core> c = std::make_unique<core>();

  void SetUp() override {
    for (const char* f : {"profile.zsm", "profile_lib.zsm"})
      zsm_test::write_file(f, zsm_test::read_file(std::string(ZARN_TEST_DATA "/") + f));
    c->main_mem.out_files_f = false;
    cout_capture quiet;
    ASSERT_FALSE(c->cfg("profile.zsm", false));
  }

  uint32_t at(const std::string& label) const {
    uint32_t v = 0;
    std::string error;
    EXPECT_FALSE(c->main_mem.symbols.eval(label, v, error)) << error;
    return v;
  }

  // Runs `cycles` cycles as a batch, looking at every cycle boundary through the run's hook.
  void run(profiling& p, uint64_t cycles) {
    p.start(*c);
    run_stop_t stop;
    stop.clocks = 8 * cycles;
    stop.hook_ctx = &p;
    stop.hook = [](core& cc, void* x) {
      static_cast<profiling*>(x)->observe(cc);
      return false;
    };
    c->run(stop);
    p.observe(*c);
  }

  // Runs `cycles` more cycles, every profiling looking at every cycle boundary, none started
  // anew.
  void go(std::initializer_list<profiling*> ps, uint64_t cycles) {
    for (uint64_t k = 0; k < cycles; ++k) {
      c->cycle();
      for (profiling* p : ps) p->observe(*c);
    }
  }

  static profiling both() {
    profiling p;
    p.prof = std::make_unique<profiler>();
    p.cov = std::make_unique<coverage>();
    return p;
  }
};

std::string file_text(const std::string& path) { return zsm_test::read_file(path); }

TEST_F(Profile, EveryThreadsCyclesAddUpToTheRunAndLooksEveryClockCountTheSame) {
  profiling batch = both();
  auto copy = std::make_unique<core>(*c);
  run(batch, 300);
  profiling clocked = both();
  clocked.start(*copy);
  for (int k = 0; k < 8 * 300; ++k) {
    copy->clk();
    clocked.observe(*copy);
  }
  for (size_t t = 0; t < 8; ++t) {
    const thread_prof& a = batch.prof->threads[t];
    const thread_prof& b = clocked.prof->threads[t];
    EXPECT_EQ(a.total.cycles, 300u) << t;
    uint64_t instr = 0, cycles = a.halted;
    for (const prof_cost& k : a.by_addr) {
      instr += k.instr;
      cycles += k.cycles;
    }
    EXPECT_EQ(instr, a.total.instr) << t;
    EXPECT_EQ(cycles, a.total.cycles) << t;
    for (size_t x = 0; x < MEM_DEPTH; ++x) {
      ASSERT_EQ(a.by_addr[x].instr, b.by_addr[x].instr) << t << " " << x;
      ASSERT_EQ(a.by_addr[x].cycles, b.by_addr[x].cycles) << t << " " << x;
      ASSERT_EQ(a.halted_by_addr[x], b.halted_by_addr[x]) << t << " " << x;
    }
    EXPECT_EQ(a.edges.size(), b.edges.size());
  }
  EXPECT_EQ(batch.cov->runs, clocked.cov->runs);
  EXPECT_EQ(batch.cov->taken, clocked.cov->taken);
  EXPECT_EQ(batch.cov->fell, clocked.cov->fell);
}

TEST_F(Profile, CallsAndTheInterruptAreEdgesWithTheirInclusiveCosts) {
  profiling p = both();
  run(p, 200);
  ASSERT_TRUE(c->halted());
  const thread_prof& t0 = p.prof->threads[0];
  const thread_prof& t1 = p.prof->threads[1];
  auto edge = [](const thread_prof& tp, uint32_t site, uint32_t callee) {
    auto it = tp.edges.find((uint64_t{site} << 32) | callee);
    return it == tp.edges.end() ? prof_edge{} : it->second;
  };
  // @main.loop calls @outer three times; each runs three instructions and two calls of @inner
  // of two instructions each.
  const prof_edge loop = edge(t0, at("@main.loop"), at("@outer"));
  EXPECT_EQ(loop.calls, 3u);
  EXPECT_EQ(loop.incl.instr, 21u);
  EXPECT_EQ(loop.incl.cycles, 21u);
  EXPECT_EQ(edge(t0, at("@outer"), at("@inner")).calls, 3u);
  EXPECT_EQ(edge(t0, at("@outer") + 3, at("@inner")).incl.instr, 6u);
  EXPECT_EQ(t0.edges.size(), 3u);
  EXPECT_EQ(t0.by_addr[at("@inner")].instr, 6u);
  // Thread 1: one interrupt of its spin loop, entering @isr1 through the jump at its vector:
  // the interrupt slot, the jump, the call, @inner's two and the return.
  ASSERT_EQ(t1.edges.size(), 2u);
  const auto irq_it = std::find_if(t1.edges.begin(), t1.edges.end(), [&](const auto& e) {
    return static_cast<uint32_t>(e.first) == at("@isr1");
  });
  ASSERT_NE(irq_it, t1.edges.end());
  const auto& [key, irq] = *irq_it;
  const uint32_t site = static_cast<uint32_t>(key >> 32);
  EXPECT_TRUE(site == at("@worker.spin") || site == at("@worker.spin") + 3) << site;
  EXPECT_EQ(irq.calls, 1u);
  EXPECT_EQ(irq.incl.instr, 5u);
  EXPECT_EQ(irq.incl.cycles, 6u);
  EXPECT_EQ(edge(t1, at("@isr1"), at("@inner")).incl.instr, 2u);
  EXPECT_EQ(t1.service, 6u);
  EXPECT_EQ(t1.by_addr[at("@isr1")].cycles, 2u);  // its call, and the interrupt slot
  EXPECT_EQ(t1.by_addr[at("@isr1")].instr, 1u);
  // The halted threads: after a clear slot before their first clear (the reset's) and one hlt,
  // all halted.
  const thread_prof& t5 = p.prof->threads[5];
  EXPECT_EQ(t5.by_addr[0x14].instr, 1u);
  EXPECT_EQ(t5.halted, 200u - t5.by_addr[0x14].cycles);
  EXPECT_EQ(t5.halted_by_addr[0x14], t5.halted);
}

// The first hlt of a thread counts as an instruction and each one after it at the same address
// as a halted cycle, wherever the thread halts; a clear lets the next hlt count again.
TEST_F(Profile, OnlyTheFirstHltAtAnAddressCountsAndAClearCountsItAgain) {
  profiling p = both();
  run(p, 200);
  ASSERT_TRUE(c->halted());
  // Threads 0 and 1 halt in their routines, thread 5 at its clear vector.
  for (const auto& [t, hlt] :
       {std::pair<size_t, uint32_t>{0, at("@outer") - 1}, {1, at("@isr1") - 1}, {5, 0x14}}) {
    const thread_prof& tp = p.prof->threads[t];
    EXPECT_EQ(tp.by_addr[hlt].instr, 1u) << t;
    EXPECT_GT(tp.halted, 0u) << t;
    EXPECT_EQ(tp.halted_by_addr[hlt], tp.halted) << t;
  }
  c->clt_pend.set(5);  // a clear of the halted thread 5, as the clear request sets it
  go({&p}, 20);
  const thread_prof& t5 = p.prof->threads[5];
  EXPECT_EQ(t5.by_addr[0x14].instr, 2u);
  EXPECT_EQ(p.cov->runs[0x14], 2u);
  EXPECT_EQ(t5.halted + t5.by_addr[0x14].cycles, 220u);
  // A profile started while the clear slot stands at stage 0 counts the hlt after it.
  c->clt_pend.set(5);
  for (int k = 0; k < 64 && !c->clt_0[5]; ++k) c->clk();
  ASSERT_TRUE(c->clt_0[5]);
  profiling q = both();
  q.start(*c);
  go({&q}, 20);
  EXPECT_EQ(q.prof->threads[5].by_addr[0x14].instr, 1u);
}

// A profile started on a halted core counts every slot of it as halted.
TEST_F(Profile, AProfileStartedOnHaltedThreadsCountsThemHalted) {
  profiling first = both();
  run(first, 200);
  ASSERT_TRUE(c->halted());
  profiling p = both();
  p.start(*c);
  go({&p}, 10);
  for (size_t t = 0; t < 8; ++t) {
    EXPECT_EQ(p.prof->threads[t].total.instr, 0u) << t;
    EXPECT_EQ(p.prof->threads[t].halted, 10u) << t;
  }
}

// The slots before each thread's first clear count as that clear only on a core that a reset
// has just left: its clock where the reset puts it and every thread's clear still to come.
TEST(SlotRules, TheRingsSlotsCountAsAClearOnlyRightAfterAReset) {
  const slot_t nop{0x40, 0, false, false};
  struct {
    const char* what;
    uint32_t clock_after_reset;
    bool all_pending;
    slot_rules::kind_t kind;
  } const cases[] = {
      {"just reset", 0, true, slot_rules::kind_t::clear},
      {"every clear pending later on", 16, true, slot_rules::kind_t::instr},
      {"at the reset's clock, no clear pending", 0, false, slot_rules::kind_t::instr},
  };
  for (const auto& k : cases) {
    auto cc = std::make_unique<core>();
    cc->rst();
    cc->time_2 += k.clock_after_reset;
    if (!k.all_pending) cc->clt_pend.reset(3);
    slot_rules r;
    r.start(*cc);
    EXPECT_EQ(r.classify(0, nop), k.kind) << k.what;
  }
}

// A profile that runs through a reset or a clear of every thread counts after it what a profile
// started there counts: the reset's slots as the clears, the slots before a later clear as what
// they execute.
TEST_F(Profile, AProfileGoesOnThroughAResetAndAClearAsAFreshOneCounts) {
  for (const bool reset : {true, false}) {
    ASSERT_FALSE(c->cfg("profile.zsm", true));
    profiling whole = both();
    run(whole, 30);
    if (reset) {
      c->rst();
    } else {
      c->clt_pend.set();  // what the clear-all input leaves
    }
    const profiler before = *whole.prof;
    const coverage cov_before = *whole.cov;
    profiling fresh = both();
    fresh.start(*c);
    go({&whole, &fresh}, 40);
    for (size_t t = 0; t < 8; ++t) {
      const thread_prof& w = whole.prof->threads[t];
      const thread_prof& b = before.threads[t];
      const thread_prof& f = fresh.prof->threads[t];
      for (size_t a = 0; a < MEM_DEPTH; ++a) {
        ASSERT_EQ(w.by_addr[a].instr - b.by_addr[a].instr, f.by_addr[a].instr)
            << reset << " " << t << " " << a;
        ASSERT_EQ(w.by_addr[a].cycles - b.by_addr[a].cycles, f.by_addr[a].cycles)
            << reset << " " << t << " " << a;
      }
    }
    for (size_t a = 0; a < MEM_DEPTH; ++a) {
      ASSERT_EQ(whole.cov->runs[a] - cov_before.runs[a], fresh.cov->runs[a]) << reset << " " << a;
    }
  }
}

TEST_F(Profile, CoverageCountsLinesRunAndBranchesTakenOrNot) {
  profiling p = both();
  run(p, 200);
  const coverage& cov = *p.cov;
  EXPECT_EQ(cov.runs[at("@inner")], 7u);
  EXPECT_EQ(cov.runs[at("@worker.spin")], 40u);
  const uint32_t spin_jump = at("@worker.spin") + 3;
  EXPECT_EQ(cov.taken[spin_jump], 39u);
  EXPECT_EQ(cov.fell[spin_jump], 1u);
  const uint32_t loop_jump = at("@main.loop") + 6;
  EXPECT_EQ(cov.taken[loop_jump], 2u);
  EXPECT_EQ(cov.fell[loop_jump], 1u);
  EXPECT_EQ(cov.runs[at("@unused")], 0u);
  EXPECT_EQ(cov.runs[0x14], 1u);  // a hlt counts once
}

TEST_F(Profile, RoutinesAreFoundThroughTheJumpsAtTheVectors) {
  EXPECT_EQ(routine_entry(c->main_mem, irq_vector(1)), at("@isr1"));
  EXPECT_EQ(routine_entry(c->main_mem, irq_vector(0)), 0x20u);  // a return stands there
  EXPECT_EQ(routine_entry(c->main_mem, clear_vector(0)), at("@main"));
  EXPECT_EQ(routine_entry(c->main_mem, clear_vector(3)), 0x0cu);
  c->main_mem.wr(0x30, 2, 0xfe08);  // pc += -2: a jump to itself
  EXPECT_EQ(routine_entry(c->main_mem, 0x30), 0x30u);
  // A chain of jumps of every width: four are followed, a fifth is not.
  c->main_mem.wr(0x2ff8, 2, 0x0208);      // pc += 2
  c->main_mem.wr(0x2ffc, 2, 0x0208);      // pc += 2
  c->main_mem.wr(0x3000, 2, 0x0208);      // pc += 2
  c->main_mem.wr(0x3004, 3, 0x000309);    // pc += 3, 16 bits
  c->main_mem.wr(0x300a, 4, 0x0000020a);  // pc += 2, 24 bits
  c->main_mem.wr(0x3010, 1, 0x01);        // hlt
  EXPECT_EQ(routine_entry(c->main_mem, 0x2ffc), 0x3010u);
  EXPECT_EQ(routine_entry(c->main_mem, 0x2ff8), 0x300au);
}

// A look that comes too late (the clock jumped) ends every chain, the interrupt's too: nothing
// of them is left open to be closed by the slots that follow.
TEST_F(Profile, ALateLookEndsTheOpenFrames) {
  const auto open_frames = [](const profiling& p, size_t t) {
    return !p.prof->calls.threads[t].frames.empty() && !p.prof->threads[t].node_stack.empty() &&
           (t != 1 || p.prof->threads[t].irq_depth != 0);
  };
  for (const size_t t : {size_t{0}, size_t{1}}) {
    ASSERT_FALSE(c->cfg("profile.zsm", true));
    profiling p = both();
    p.start(*c);
    go({&p}, 2);
    const core earlier = *c;
    uint64_t n = 0;
    while (!open_frames(p, t) && n++ < 300) go({&p}, 1);
    ASSERT_TRUE(open_frames(p, t)) << t;
    *c = earlier;  // 16 or more clocks back: a trip through the history
    p.observe(*c);
    for (size_t k = 0; k < 8; ++k) {
      const thread_prof& tp = p.prof->threads[k];
      EXPECT_TRUE(p.prof->calls.threads[k].frames.empty()) << t << " " << k;
      EXPECT_TRUE(tp.node_stack.empty()) << t << " " << k;
      EXPECT_TRUE(tp.open_at.empty()) << t << " " << k;
      EXPECT_EQ(tp.irq_depth, 0u) << t << " " << k;
    }
  }
}

// A conditional jump whose next slot is not seen (the clock jumped, or counting started again)
// is counted as run, but neither taken nor not taken.
TEST_F(Profile, AJumpWhoseNextSlotIsNotSeenCountsNeitherWay) {
  const uint32_t spin_jump = at("@worker.spin") + 3;
  for (const bool jump : {true, false}) {
    ASSERT_FALSE(c->cfg("profile.zsm", true));
    coverage cov;
    cov.start(*c);
    for (int k = 0; k < 16; ++k) {
      c->clk();
      cov.observe(*c);
    }
    const core earlier = *c;
    while (cov.runs[spin_jump] == 0) {
      c->clk();
      cov.observe(*c);
    }
    if (jump) {
      *c = earlier;  // back through the history
      cov.observe(*c);
    } else {
      cov.start(*c);
    }
    c->cycle();
    cov.observe(*c);
    EXPECT_EQ(cov.runs[spin_jump], 1u) << jump;
    EXPECT_EQ(cov.taken[spin_jump] + cov.fell[spin_jump], 0u) << jump;
  }
}

TEST_F(Profile, LcovTracefileListsEveryFileLineLabelAndBranch) {
  profiling p = both();
  std::string error;
  ASSERT_FALSE(save_coverage(*p.cov, c->main_mem, "none.info", "", error)) << error;
  const std::string none = file_text("none.info");
  EXPECT_NE(none.find("BRDA:27,0,0,-\nBRDA:27,0,1,-\n"), std::string::npos) << none;
  EXPECT_EQ(none.find("DA:27,1"), std::string::npos);

  run(p, 200);
  ASSERT_FALSE(save_coverage(*p.cov, c->main_mem, "t.info", "unit", error)) << error;
  const std::string s = file_text("t.info");
  EXPECT_EQ(s.rfind("TN:unit\nSF:profile.zsm\n", 0), 0u) << s;
  const size_t lib = s.find("SF:profile_lib.zsm\n");
  ASSERT_NE(lib, std::string::npos);
  EXPECT_NE(s.find("FN:2,@inner\nFNDA:7,@inner\n", lib), std::string::npos);
  EXPECT_NE(s.find("DA:3,7\nDA:4,7\nLF:2\nLH:2\nend_of_record\n", lib), std::string::npos);
  EXPECT_NE(s.find("BRDA:27,0,0,2\nBRDA:27,0,1,1\n"), std::string::npos);
  EXPECT_NE(s.find("FN:57,@unused\nFNDA:0,@unused\n"), std::string::npos);
  EXPECT_NE(s.find("DA:58,0\n"), std::string::npos);
  EXPECT_NE(s.find("DA:47,40\n"), std::string::npos);
  EXPECT_NE(s.find("DA:12,0\n"), std::string::npos);  // thread 0's interrupt vector
  EXPECT_EQ(save_coverage(*p.cov, c->main_mem, "no/such/dir/t.info", "", error), true);
  EXPECT_NE(error.find("no/such/dir/t.info"), std::string::npos);
}

// The cost lines of a callgrind file by function ("fn=" names), and the totals line.
struct cg_parsed {
  std::map<std::string, prof_cost> self;
  std::map<std::string, prof_cost> calls;  // the inclusive costs of the calls made
  prof_cost totals;
  std::vector<std::string> header;
};

cg_parsed parse_callgrind(const std::string& text) {
  cg_parsed r;
  std::istringstream in(text);
  std::string line, fn;
  std::map<std::string, std::string> ids;
  bool body = false, call = false;
  while (std::getline(in, line)) {
    if (!body) {
      r.header.push_back(line);
      body = line.rfind("events:", 0) == 0;
      continue;
    }
    unsigned long long i = 0, cy = 0;
    unsigned a = 0, l = 0;
    const bool callee = line.rfind("cfn=", 0) == 0;
    if (callee || line.rfind("fn=", 0) == 0) {
      // A name is given with its number once; after that the number alone stands for it.
      const std::string ref = line.substr(callee ? 4 : 3);
      const std::string id = ref.substr(0, ref.find(')') + 1);
      if (ref.size() > id.size() + 1) ids[id] = ref.substr(id.size() + 1);
      if (!callee) fn = ids[id];
    } else if (line.rfind("calls=", 0) == 0) {
      call = true;
    } else if (std::sscanf(line.c_str(), "0x%x %u %llu %llu", &a, &l, &i, &cy) == 4) {
      prof_cost& k = call ? r.calls[fn] : r.self[fn];
      k.instr += i;
      k.cycles += cy;
      call = false;
    } else if (std::sscanf(line.c_str(), "totals: %llu %llu", &i, &cy) == 2) {
      r.totals = {i, cy};
    }
  }
  return r;
}

TEST_F(Profile, CallgrindFilesHoldEveryCostOnceAndOneThreadEach) {
  profiling p = both();
  run(p, 200);
  std::string error;
  ASSERT_FALSE(save_profile(*p.prof, c->main_mem, "cg", false, "profile.zsm", error)) << error;
  const cg_parsed all = parse_callgrind(file_text("cg"));
  EXPECT_EQ(all.header.back(), "events: Instr Cycles");
  EXPECT_EQ(all.totals.cycles, 8u * 200u);
  prof_cost sum;
  for (const auto& [fn, k] : all.self) {
    sum.instr += k.instr;
    sum.cycles += k.cycles;
  }
  EXPECT_EQ(sum.instr, all.totals.instr);
  EXPECT_EQ(sum.cycles, all.totals.cycles);
  EXPECT_EQ(all.self.at("@inner").instr, 14u);
  EXPECT_EQ(all.calls.at("@outer").instr, 12u);
  EXPECT_EQ(all.calls.at("@worker").cycles, 6u);
  uint64_t halted = 0;
  for (int t = 0; t < 8; ++t) {
    const std::string name = "cg.t" + std::to_string(t);
    cg_parsed one = parse_callgrind(file_text(name));
    EXPECT_EQ(one.totals.cycles, 200u) << name;
    EXPECT_NE(std::find(one.header.begin(), one.header.end(), "desc: Thread: " + std::to_string(t)),
              one.header.end());
    halted += one.self["(halted)"].cycles;
  }
  EXPECT_EQ(halted, all.self.at("(halted)").cycles);
}

TEST_F(Profile, FoldedStacksNameEveryChainWithItsInstructions) {
  profiling p = both();
  run(p, 200);
  std::string error;
  ASSERT_FALSE(save_profile(*p.prof, c->main_mem, "f.txt", true, "", error)) << error;
  const std::string s = file_text("f.txt");
  EXPECT_NE(s.find("t0;@main;@outer;@inner 12\n"), std::string::npos) << s;
  EXPECT_NE(s.find("t0;@main;@outer 9\n"), std::string::npos) << s;
  EXPECT_NE(s.find("t1;@worker;@isr1;@inner 2\n"), std::string::npos) << s;
  EXPECT_NE(s.find("t1;@worker;@isr1 3\n"), std::string::npos) << s;
  EXPECT_NE(s.find("t5;0x0000 1\n"), std::string::npos) << s;
  for (const char* c_name : {"t2;", "t7;"}) EXPECT_NE(s.find(c_name), std::string::npos);
}

}  // namespace
