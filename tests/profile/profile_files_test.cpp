// The files of a profile and a coverage, whole, for a small program: two threads that make the
// same calls, a routine called from two places that calls another, a call from a line of a third
// file, conditional jumps of every kind taken or not, a function and a jump that never run, data,
// a block removed as dead, a thread that runs memory no source describes, and halted threads at
// the vectors.
#include <gtest/gtest.h>

#include <memory>

#include "console_linux.h"
#include "profile.h"
#include "test_util.h"

namespace {

const char* const PROG = R"(0x00 pc := @main
0x04 pc := @main
0x08 pc := 0x3000
0x0c hlt
0x10 hlt
0x14 hlt
0x18 hlt
0x1c hlt
@main {
  s7 := pc := @sub
  (s0 == 0) ? pc := @end
  nop
@end
`include "cg_mid.zsm"
  (s0 == odd) ? pc := @even
  nop
@even
  (s0 == s1) ? pc := @same
  nop
@same
  hlt
@y
  s7 := pc := @sub
  pc := P7
}
`include "cg_lib.zsm"
@never {
  (s0 == 0) ? pc := @never
  hlt
}
@data mem[2] :b= (1, 2)
@gone {
  nop
}
)";
// @leaf is reached only through @sub, which makes chains of calls. One call of @sub costs its own
// 2 instructions and 2 of @leaf, so two calls from one place show as 8 inclusive.
const char* const LIB = R"(@sub {
  s7 := pc := @leaf
  pc := P7
}
@leaf {
  nop
  pc := P7
}
)";

// All threads in the callgrind format, without its "creator:" line (which names the version).
const char* const CALLGRIND = R"(# callgrind format
version: 1
cmd: cg.zsm
part: 1
desc: Threads: all
positions: instr line
events: Instr Cycles
summary: 63 192

fl=(1) cg.zsm
fn=(1) 0x0000
0x0000 1 1 1
0x0004 2 1 1
0x0008 3 1 1
0x000c 4 1 3
0x0010 5 1 3
0x0014 6 1 3
0x0018 7 1 3
0x001c 8 1 2

fl=(1)
fn=(2) @main
0x001d 10 2 4
cfi=(2) cg_lib.zsm
cfn=(3) @sub
calls=2 0x0035 2
0x001d 10 8 8
0x0020 11 2 2
fi=(3) cg_mid.zsm
0x0024 1 2 2
cfi=(1)
cfn=(4) @main.y
calls=2 0x0030 23
0x0024 1 12 12
fe=(1)
0x0027 15 2 2
0x002a 16 2 2
0x002b 18 2 2
0x002f 21 2 2

fl=(1)
fn=(4)
0x0030 23 2 2
cfi=(2)
cfn=(3)
calls=2 0x0035 2
0x0030 23 8 8
0x0033 24 2 2

fl=(2)
fn=(3)
0x0035 2 4 4
cfi=(2)
cfn=(5) @leaf
calls=4 0x003a 6
0x0035 2 8 8
0x0038 3 4 4

fl=(2)
fn=(5)
0x003a 6 4 4
0x003b 7 4 4

fl=(1)
fn=(6) @never
fi=(4) ???
0x3000 0 1 3
0x3001 0 1 1
0x3002 0 1 1
0x3003 0 1 1
0x3004 0 1 1
0x3005 0 1 1
0x3006 0 1 1
0x3007 0 1 1
0x3008 0 1 1
0x3009 0 1 1
0x300a 0 1 1
0x300b 0 1 1
0x300c 0 1 1
0x300d 0 1 1
0x300e 0 1 1
0x300f 0 1 1
0x3010 0 1 1
0x3011 0 1 1
0x3012 0 1 1
0x3013 0 1 1
0x3014 0 1 1

fl=(1)
fn=(7) (halted)
0x000c 4 0 21

fl=(1)
fn=(7)
0x0010 5 0 21

fl=(1)
fn=(7)
0x0014 6 0 21

fl=(1)
fn=(7)
0x0018 7 0 21

fl=(1)
fn=(7)
0x001c 8 0 22

fl=(1)
fn=(7)
0x002f 21 0 10

totals: 63 192
)";

const char* const LCOV = R"(TN:
SF:cg.zsm
FN:9,@main
FNDA:2,@main
FN:13,@main.end
FNDA:2,@main.end
FN:17,@main.even
FNDA:2,@main.even
FN:20,@main.same
FNDA:2,@main.same
FN:22,@main.y
FNDA:2,@main.y
FN:27,@never
FNDA:0,@never
FNF:6
FNH:5
BRDA:11,0,0,2
BRDA:11,0,1,0
BRDA:15,0,0,0
BRDA:15,0,1,2
BRDA:18,0,0,2
BRDA:18,0,1,0
BRDA:28,0,0,-
BRDA:28,0,1,-
BRF:8
BRH:3
DA:1,1
DA:2,1
DA:3,1
DA:4,1
DA:5,1
DA:6,1
DA:7,1
DA:8,1
DA:10,2
DA:11,2
DA:12,0
DA:15,2
DA:16,2
DA:18,2
DA:19,0
DA:21,2
DA:23,2
DA:24,2
DA:28,0
DA:29,0
LF:20
LH:16
end_of_record
SF:cg_mid.zsm
FNF:0
FNH:0
BRF:0
BRH:0
DA:1,2
LF:1
LH:1
end_of_record
SF:cg_lib.zsm
FN:1,@sub
FNDA:4,@sub
FN:5,@leaf
FNDA:4,@leaf
FNF:2
FNH:2
BRF:0
BRH:0
DA:2,4
DA:3,4
DA:6,4
DA:7,4
LF:4
LH:4
end_of_record
)";

// The weights are instructions, not cycles, so a thread that halts at its vector shows just 1.
// They add up to the 63 of the callgrind summary: 18 + 18 + 22 + 5. Code before the first label
// goes by the name 0x0000.
const char* const FOLDED = R"(t0;0x0000 1
t0;@main 7
t0;@main;@main.y 2
t0;@main;@main.y;@sub 2
t0;@main;@main.y;@sub;@leaf 2
t0;@main;@sub 2
t0;@main;@sub;@leaf 2
t1;0x0000 1
t1;@main 7
t1;@main;@main.y 2
t1;@main;@main.y;@sub 2
t1;@main;@main.y;@sub;@leaf 2
t1;@main;@sub 2
t1;@main;@sub;@leaf 2
t2;0x0000 1
t2;@never 21
t3;0x0000 1
t4;0x0000 1
t5;0x0000 1
t6;0x0000 1
t7;0x0000 1
)";

// Every test gets its own run of the same 24 cycles, with profile and coverage counted side by
// side, and checks what is written or summed from it.
class ProfileFiles : public ::testing::Test {
 protected:
  zsm_test::scratch_dir dir;
  std::unique_ptr<core> c = std::make_unique<core>();
  profiling p;

  void SetUp() override {
    zsm_test::write_file("cg.zsm", PROG);
    zsm_test::write_file("cg_lib.zsm", LIB);
    // A single line that calls from inside @main, so the function's costs must switch to another
    // file and back.
    zsm_test::write_file("cg_mid.zsm", "  s7 := pc := @y\n");
    c->main_mem.out_files_f = false;
    {
      cout_capture quiet;
      // cfg returns true on failure. The sources must be written by then, as it reads them and
      // their includes.
      ASSERT_FALSE(c->cfg("cg.zsm", false));
    }
    p.prof = std::make_unique<profiler>();
    p.cov = std::make_unique<coverage>();
    // Counting starts before the first cycle, so the jumps at the vectors are included.
    p.start(*c);
    // Eight threads for 24 cycles give the 192 cycles of the totals. The look after each cycle
    // keeps the chains of calls whole.
    for (int k = 0; k < 24; ++k) {
      c->cycle();
      p.observe(*c);
    }
  }
};

std::string without_creator(std::string s) {
  const size_t at = s.find("creator: ");
  // Erases through the newline. Without a newline the count wraps to a huge value and the rest of
  // the string goes.
  if (at != std::string::npos) s.erase(at, s.find('\n', at) + 1 - at);
  return s;
}

TEST_F(ProfileFiles, CallgrindFileWhole) {
  std::string error;
  ASSERT_FALSE(save_profile(*p.prof, c->main_mem, "cg.out", false, "cg.zsm", error)) << error;
  EXPECT_EQ(without_creator(zsm_test::read_file("cg.out")), CALLGRIND);
  // One thread's file: its own costs and nothing of the others.
  const std::string t2 = without_creator(zsm_test::read_file("cg.out.t2"));
  EXPECT_NE(t2.find("desc: Thread: 2\n"), std::string::npos) << t2;
  EXPECT_NE(t2.find("summary: 22 24\n"), std::string::npos) << t2;
  // Names are numbered anew in each file: @never is (2) here but (6) in the file of all threads.
  EXPECT_NE(t2.find("\nfn=(1) 0x0000\n0x0008 3 1 1\n\nfl=(1)\nfn=(2) @never\nfi=(2) ???\n"),
            std::string::npos)
      << t2;
  EXPECT_NE(t2.find("0x3014 0 1 1\n\ntotals: 22 24\n"), std::string::npos) << t2;
  const std::string t1 = without_creator(zsm_test::read_file("cg.out.t1"));
  EXPECT_NE(t1.find("summary: 18 24\n"), std::string::npos) << t1;
  // Half of the 4 calls in the joint file, as thread 0 made the other two.
  EXPECT_NE(t1.find("calls=2 0x003a 6\n"), std::string::npos) << t1;
}

TEST_F(ProfileFiles, CostsByFunctionOfOneThreadAndOfAll) {
  using costs = std::map<std::string, prof_cost>;
  const auto same = [](const costs& a, const costs& b) {
    // With equal sizes, finding each name of a in b is enough to show that both hold the same
    // names.
    if (a.size() != b.size()) return false;
    for (const auto& [fn, k] : a) {
      auto it = b.find(fn);
      if (it == b.end() || it->second.instr != k.instr || it->second.cycles != k.cycles)
        return false;
    }
    return true;
  };
  // The first instruction at 0x3000 takes 3 cycles and the 20 after it one each, which makes 23.
  EXPECT_TRUE(same(cost_by_function(*p.prof, c->main_mem, 2),
                   costs{{"0x0000", {1, 1}}, {"@never", {21, 23}}}));
  EXPECT_TRUE(
      same(cost_by_function(*p.prof, c->main_mem, 0), cost_by_function(*p.prof, c->main_mem, 1)));
  const costs t0 = cost_by_function(*p.prof, c->main_mem, 0);
  // The 18 instructions of thread 0 take 19 cycles, which leaves 5 of the 24 halted.
  EXPECT_EQ(t0.at("(halted)").cycles, 5u);
  EXPECT_EQ(t0.at("(halted)").instr, 0u);
  costs sum;
  for (int t = 0; t < 8; ++t) {
    for (const auto& [fn, k] : cost_by_function(*p.prof, c->main_mem, t)) {
      sum[fn].instr += k.instr;
      sum[fn].cycles += k.cycles;
    }
  }
  // A thread number of -1 asks for all threads together.
  const costs all = cost_by_function(*p.prof, c->main_mem, -1);
  EXPECT_TRUE(same(all, sum));
  // Threads 0 and 1, then threads 3 to 6, then thread 7, whose hlt took 2 cycles instead of 3.
  // Thread 2 never halts.
  EXPECT_EQ(all.at("(halted)").cycles, 5u + 5u + 4u * 21u + 22u);
}

TEST_F(ProfileFiles, LcovTracefileWhole) {
  std::string error;
  ASSERT_FALSE(save_coverage(*p.cov, c->main_mem, "cg.info", "", error)) << error;
  EXPECT_EQ(zsm_test::read_file("cg.info"), LCOV);
  // The test's name as lcov takes it: letters, digits and underscores.
  ASSERT_FALSE(save_coverage(*p.cov, c->main_mem, "n.info", "unit-1 x.y", error)) << error;
  EXPECT_EQ(zsm_test::read_file("n.info").rfind("TN:unit_1_x_y\nSF:cg.zsm\n", 0), 0u);
}

TEST_F(ProfileFiles, FoldedStacksWhole) {
  std::string error;
  // The true selects folded stacks, which hold all threads in one file, told apart by the leading
  // t0 to t7.
  ASSERT_FALSE(save_profile(*p.prof, c->main_mem, "cg.f", true, "", error)) << error;
  EXPECT_EQ(zsm_test::read_file("cg.f"), FOLDED);
}

}  // namespace
