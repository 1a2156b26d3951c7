// The debug adapter's requests: protocol errors, launch, breakpoints by line with their
// conditions, runs, steps and going back, compared with the debugger engine driven directly.
#include <filesystem>
#include <fstream>

#include "core_session.h"
#include "dap_rig.h"
#include "diagnostics.h"
#include "state_tree.h"

using json = nlohmann::json;

namespace {

const std::string PROG = dap_rig::data("dap.zsm");
const std::string INC = dap_rig::data("dap_inc.zsm");

// Addresses of the program (the assembler's listing of dap.zsm).
constexpr uint32_t AT_CALL = 0x20;  // s7 := pc := @bump, line 15
constexpr uint32_t AT_INC1 = 0x23;  // the first include's P0++
constexpr uint32_t AT_BUMP = 0x30;  // @bump: P0++, line 25
constexpr uint32_t AT_STORE = 0x33;
constexpr uint32_t AT_COUNT = 0x201;

std::string temp_source(const std::string& name, const std::string& text) {
  const std::string path = (std::filesystem::temp_directory_path() / name).string();
  std::ofstream(path) << text;
  return path;
}

// The clock of the n-th hit of a breakpoint at addr, as the scripted session (`zarn run`, the
// Python module) runs it.
uint64_t session_hit_clock(uint32_t addr, int n) {
  core_session s;
  std::string report;
  s.c().main_mem.out_files_f = false;
  EXPECT_FALSE(s.load(PROG, report)) << report;
  dbg_point p;
  p.first = addr;
  s.dbg().add(p);
  for (int i = 0; i < n; ++i) EXPECT_EQ(s.run(UINT64_MAX, true).end, dbg_end::hit);
  return s.session_clock();
}

}  // namespace

TEST(DapProtocol, ErrorsAnsweredNeverThrown) {
  dap_rig r;
  const json before = r.req("threads");
  EXPECT_FALSE(before["success"]);
  EXPECT_NE(before["message"].get<std::string>().find("initialize"), std::string::npos);
  r.ok("initialize");
  struct case_t {
    const char* cmd;
    json args;
    const char* says;
  };
  const case_t cases[] = {
      {"bogus", json::object(), "unknown request 'bogus'"},
      {"threads", json::object(), "launch"},  // no program yet
      {"launch", json::object(), "program"},
      {"launch", {{"program", 5}}, "string"},
      {"launch", {{"program", "/no/such/file.zsm"}}, "cannot open"},
      {"launch", {{"program", PROG}, {"includeDirs", "x"}}, "includeDirs"},
      {"launch", {{"program", PROG}, {"historyMiB", -1}}, "historyMiB"},
  };
  for (const case_t& c : cases) {
    const json resp = r.req(c.cmd, c.args);
    EXPECT_FALSE(resp["success"]) << c.cmd << " " << c.args.dump();
    EXPECT_NE(resp.value("message", "").find(c.says), std::string::npos) << resp.dump();
    EXPECT_EQ(resp["command"], c.cmd);
  }
  r.ok("launch", {{"program", PROG}, {"stopOnEntry", true}});
  const case_t launched[] = {
      {"stackTrace", {{"threadId", 9}}, "no thread"},
      {"stackTrace", {{"threadId", "1"}}, "no thread"},
      {"scopes", {{"frameId", 5}}, "no frame"},
      {"variables", {{"variablesReference", 100000}}, "no variables"},
      {"setBreakpoints", json::object(), "source"},
      {"setBreakpoints",
       {{"source", {{"path", PROG}}}, {"breakpoints", {{{"line", "x"}}}}},
       "line"},
      {"evaluate", {{"expression", "s0 +"}}, "column"},
      {"evaluate", {{"expression", 3}}, "string"},
      {"readMemory", {{"count", 4}}, "memoryReference"},
      {"readMemory", {{"memoryReference", "@nowhere"}, {"count", 4}}, "@nowhere"},
      {"writeMemory", {{"memoryReference", "0"}, {"data", "!!"}}, "base64"},
      {"goToClock", {{"clock", -3}}, "clock"},
      {"setVariable", {{"variablesReference", 2}, {"name", "pc_0"}, {"value", "4"}}, "cannot"},
      {"stepOut", {{"threadId", 1}}, "not in a subroutine"},
      {"next", json::object(), "threadId"},
      {"stepBack", json::object(), "threadId"},
  };
  for (const case_t& c : launched) {
    const json resp = r.req(c.cmd, c.args);
    EXPECT_FALSE(resp["success"]) << c.cmd << " " << c.args.dump();
    EXPECT_NE(resp.value("message", "").find(c.says), std::string::npos) << resp.dump();
  }
  // Not requests, or not JSON: no answer and no crash.
  r.s.handle(json::array({1, 2}));
  r.s.handle(json{{"type", "event"}, {"event", "x"}});
  r.s.handle(json{{"type", "request"}, {"seq", 99}, {"command", "threads"}, {"arguments", 3}});
  EXPECT_FALSE(r.out.back()["success"]);
  const size_t n = r.out.size();
  r.s.handle_text("{not json");
  ASSERT_EQ(r.out.size(), n + 1);
  EXPECT_EQ(r.out.back()["event"], "output");
}

TEST(DapSession, FailedLaunchGivesTheErrorLine) {
  const std::string bad = temp_source("dap_bad.zsm", "0x00 pc := @main\n@main\n  s0 :=\n");
  dap_rig r;
  r.ok("initialize");
  const json resp = r.req("launch", {{"program", bad}});
  EXPECT_FALSE(resp["success"]);
  const std::string msg = resp["message"];
  EXPECT_EQ(msg.rfind(bad + ":3: error: ", 0), 0u) << msg;
  EXPECT_TRUE(r.events("initialized").empty());
  EXPECT_FALSE(r.req("threads")["success"]);  // still no program
}

TEST(DapSession, EntryThreadsAndSources) {
  dap_rig r;
  r.launch(PROG);
  r.ok("configurationDone");
  const json stop = r.stopped();
  EXPECT_EQ(stop["reason"], "entry");
  EXPECT_EQ(stop["threadId"], 1);
  EXPECT_EQ(stop["allThreadsStopped"], true);
  EXPECT_EQ(r.clock(), 0u);
  // Run a little: thread 1 halts at its first slot, thread 0 reaches @main.
  r.ok("goToClock", {{"clock", 64}});
  EXPECT_EQ(r.stopped()["reason"], "goto");
  const json threads = r.ok("threads")["threads"];
  ASSERT_EQ(threads.size(), 8u);
  EXPECT_EQ(threads[0]["id"], 1);
  EXPECT_EQ(threads[7]["id"], 8);
  EXPECT_EQ(threads[0]["name"].get<std::string>().rfind("thread 0 @main", 0), 0u);
  EXPECT_EQ(threads[1]["name"], "thread 1 0x4 (halted)");
  const json sources = r.ok("loadedSources")["sources"];
  std::vector<std::string> paths;
  for (const json& s : sources) paths.push_back(s["path"]);
  EXPECT_EQ(paths, (std::vector<std::string>{std::filesystem::canonical(PROG).string(),
                                             std::filesystem::canonical(INC).string()}));
}

TEST(DapBreakpoints, LinesToAddresses) {
  dap_rig r;
  r.launch(PROG);
  const json b = r.bp_lines(PROG, {{{"line", 15}},
                                   {{"line", 24}},    // a comment: the next line with code
                                   {{"line", 29}},    // in the removed block
                                   {{"line", 200}},   // past the end
                                   {{"line", 21}}});  // "}" with the rest of the file after
  const json& bps = b["breakpoints"];
  ASSERT_EQ(bps.size(), 5u);
  EXPECT_TRUE(bps[0]["verified"]);
  EXPECT_EQ(bps[0]["line"], 15);
  EXPECT_TRUE(bps[1]["verified"]);
  EXPECT_EQ(bps[1]["line"], 25);
  EXPECT_FALSE(bps[2]["verified"]);
  EXPECT_NE(bps[2]["message"].get<std::string>().find("@unused"), std::string::npos);
  EXPECT_FALSE(bps[3]["verified"]);
  EXPECT_TRUE(bps[4]["verified"]);
  EXPECT_EQ(bps[4]["line"], 25);
  const json other = r.bp_lines(temp_source("dap_other.zsm", "nop\n"), {{{"line", 1}}});
  EXPECT_FALSE(other["breakpoints"][0]["verified"]);
  EXPECT_EQ(other["breakpoints"][0]["message"], "not a source of the program");
  // The included line stands for both of its uses.
  const json inc = r.bp_lines(INC, {{{"line", 1}}});
  EXPECT_TRUE(inc["breakpoints"][0]["verified"]);
  std::vector<uint32_t> addrs;
  for (const dbg_point& p : r.s.st().dbg.points()) addrs.push_back(p.first);
  EXPECT_EQ(addrs, (std::vector<uint32_t>{AT_CALL, AT_BUMP, AT_BUMP, AT_INC1, AT_INC1 + 3}));
  // Setting a file's breakpoints again replaces them, and only that file's.
  r.bp_lines(PROG, {});
  ASSERT_EQ(r.s.st().dbg.points().size(), 2u);
  EXPECT_EQ(r.s.st().dbg.points()[0].first, AT_INC1);
  // A line moves on only within its block: into a block it opens, never out of its own.
  {
    const std::string blocks =
        temp_source("dap_blocks.zsm",
                    "0x00 pc := @a\n0x04 hlt\n0x08 hlt\n0x0c hlt\n0x10 hlt\n0x14 hlt\n0x18 hlt\n"
                    "0x1c hlt\n@a {\n  nop\n  // the end of @a\n}\n@b\n  s7 := pc := @a\n  hlt\n");
    dap_rig b;
    b.launch(blocks);
    const json got = b.bp_lines(blocks, {{{"line", 9}}, {{"line", 11}}, {{"line", 13}}});
    EXPECT_EQ(got["breakpoints"][0]["line"], 10);
    EXPECT_FALSE(got["breakpoints"][1]["verified"]) << got.dump();
    EXPECT_EQ(got["breakpoints"][2]["line"], 14);
  }
  // Other origins: a label, an address.
  const json f =
      r.ok("setFunctionBreakpoints", {{"breakpoints", {{{"name", "bump"}}, {{"name", "@nope"}}}}});
  EXPECT_TRUE(f["breakpoints"][0]["verified"]);
  EXPECT_EQ(f["breakpoints"][0]["line"], 25);
  EXPECT_FALSE(f["breakpoints"][1]["verified"]);
  const json i = r.ok("setInstructionBreakpoints",
                      {{"breakpoints", {{{"instructionReference", "@main"}, {"offset", 3}}}}});
  EXPECT_TRUE(i["breakpoints"][0]["verified"]);
  EXPECT_EQ(r.s.st().dbg.points().back().first, AT_CALL);
  // The removed block's first and last lines are inside it too.
  for (const int line : {29, 32}) {
    const json e = r.bp_lines(PROG, {{{"line", line}}})["breakpoints"][0];
    EXPECT_FALSE(e["verified"]) << line;
    EXPECT_NE(e["message"].get<std::string>().find("@unused"), std::string::npos) << line;
  }
}

TEST(DapRun, BreakpointHitAtTheEnginesClock) {
  dap_rig r;
  r.launch(PROG);
  const json b = r.bp_lines(PROG, {{{"line", 25}}});
  const int64_t id = b["breakpoints"][0]["id"];
  r.ok("configurationDone");
  r.ok("continue", {{"threadId", 1}});
  json stop = r.stopped();
  EXPECT_EQ(stop["reason"], "breakpoint");
  EXPECT_EQ(stop["threadId"], 1);
  EXPECT_EQ(stop["hitBreakpointIds"], json::array({id}));
  EXPECT_EQ(r.clock(), session_hit_clock(AT_BUMP, 1));
  // The call stack: @bump, called from the call on line 15.
  const json frames = r.ok("stackTrace", {{"threadId", 1}})["stackFrames"];
  ASSERT_EQ(frames.size(), 2u);
  EXPECT_EQ(frames[0]["line"], 25);
  EXPECT_EQ(frames[0]["instructionPointerReference"], hex_str(AT_BUMP));
  EXPECT_EQ(frames[0]["source"]["path"], std::filesystem::canonical(PROG).string());
  EXPECT_EQ(frames[1]["line"], 15);
  EXPECT_EQ(frames[1]["id"], 1025);
  r.ok("continue");
  EXPECT_EQ(r.stopped()["reason"], "breakpoint");
  EXPECT_EQ(r.clock(), session_hit_clock(AT_BUMP, 2));
  EXPECT_EQ(r.eval("s0"), 3);
}

TEST(DapRun, ConditionsHitCountsAndLogPoints) {
  struct case_t {
    json bp;
    int64_t s0;  // s0 at the stop, in @bump before its P0++ (3 more every loop)
  };
  const case_t cases[] = {
      {{{"line", 25}, {"condition", "s0 == 9"}}, 9},
      {{{"line", 25}, {"hitCondition", "3"}}, 6},
      {{{"line", 25}, {"hitCondition", ">= 2"}}, 3},
      {{{"line", 25}, {"hitCondition", "% 2"}}, 3},
      {{{"line", 25}, {"hitCondition", "2"}, {"condition", "s0 > 0"}}, 6},
  };
  for (const case_t& c : cases) {
    dap_rig r;
    r.launch(PROG);
    EXPECT_TRUE(r.bp_lines(PROG, {c.bp})["breakpoints"][0]["verified"]) << c.bp.dump();
    r.ok("configurationDone");
    r.ok("continue");
    EXPECT_EQ(r.stopped()["reason"], "breakpoint") << c.bp.dump();
    EXPECT_EQ(r.eval("s0"), c.s0) << c.bp.dump();
  }
  // "% 2" stops at every second hit: the next stop is two loops on.
  {
    dap_rig r;
    r.launch(PROG);
    r.bp_lines(PROG, {{{"line", 25}, {"hitCondition", "% 2"}}});
    r.ok("continue");
    r.ok("continue");
    EXPECT_EQ(r.eval("s0"), 9);
  }
  // Bad conditions leave the breakpoint unverified, with the reason.
  {
    dap_rig r;
    r.launch(PROG);
    const json b = r.bp_lines(PROG, {{{"line", 25}, {"condition", "s0 =="}},
                                     {{"line", 25}, {"hitCondition", "% 0"}},
                                     {{"line", 25}, {"hitCondition", "often"}}});
    for (const json& x : b["breakpoints"]) {
      EXPECT_FALSE(x["verified"]);
      EXPECT_FALSE(x.value("message", "").empty());
    }
    EXPECT_TRUE(r.s.st().dbg.points().empty());
  }
  // A log point writes its line and goes on, to the halt.
  {
    dap_rig r;
    r.launch(PROG);
    r.bp_lines(PROG, {{{"line", 25}, {"logMessage", "s0={s0}"}}});
    r.ok("continue");
    EXPECT_EQ(r.output("console"), "s0=0\ns0=3\ns0=6\ns0=9\n");
    const json stop = r.stopped();
    EXPECT_EQ(stop["reason"], "pause");
    EXPECT_NE(stop["description"].get<std::string>().find("every thread halted"),
              std::string::npos);
  }
}

TEST(DapRun, DataAndExceptionBreakpoints) {
  dap_rig r;
  r.launch(PROG);
  const json info = r.ok("dataBreakpointInfo", {{"name", "@count"}});
  EXPECT_EQ(info["dataId"], "mem:" + std::to_string(AT_COUNT) + ":4");
  const json bad = r.ok("dataBreakpointInfo", {{"name", "@nowhere"}});
  EXPECT_TRUE(bad["dataId"].is_null());
  const json set = r.ok("setDataBreakpoints",
                        {{"breakpoints", {{{"dataId", info["dataId"]}, {"accessType", "write"}}}}});
  EXPECT_TRUE(set["breakpoints"][0]["verified"]);
  r.ok("continue");
  json stop = r.stopped();
  EXPECT_EQ(stop["reason"], "data breakpoint");
  EXPECT_EQ(stop["threadId"], 1);
  EXPECT_EQ(r.eval("mem32[@count]"), 1);
  // A register: IO is never read or written by this program, ERROR neither.
  const json reg = r.ok("dataBreakpointInfo", {{"name", "IO"}, {"variablesReference", 3}});
  EXPECT_EQ(reg["dataId"], "reg:3");
  // A register's name typed as such names the register, not the address its value would be.
  EXPECT_EQ(r.ok("dataBreakpointInfo", {{"name", "io"}})["dataId"], "reg:3");
  r.ok("setDataBreakpoints", {{"breakpoints", json::array()}});
  EXPECT_TRUE(r.s.st().dbg.points().empty());
  // Data ids as the points they place: ranges with their ends (wrapping at the top of memory),
  // accesses, registers 0..15.
  const struct {
    std::string id, access;
    bool verified;
    point_kind kind;
    uint32_t first, last;
    uint8_t acc;
  } ids[] = {
      {"mem:16:4", "write", true, point_kind::mem, 16, 19, ACC_W},
      {"mem:16:1", "read", true, point_kind::mem, 16, 16, ACC_R},
      {"mem:16:2", "readWrite", true, point_kind::mem, 16, 17, ACC_R | ACC_W},
      {"mem:" + std::to_string(MEM_ADDR_MSK) + ":2", "write", true, point_kind::mem, MEM_ADDR_MSK,
       0, ACC_W},
      {"mem:0:" + std::to_string(MEM_DEPTH), "write", true, point_kind::mem, 0, MEM_ADDR_MSK,
       ACC_W},
      {"mem:0:" + std::to_string(MEM_DEPTH + 1), "write", false, point_kind::mem, 0, 0, 0},
      {"mem:16:0", "write", false, point_kind::mem, 0, 0, 0},
      {"mem:16:4x", "write", false, point_kind::mem, 0, 0, 0},
      {"reg:15", "write", true, point_kind::reg, 15, 0, ACC_W},
      {"reg:16", "write", false, point_kind::reg, 0, 0, 0},
  };
  for (const auto& c : ids) {
    const json got = r.ok("setDataBreakpoints",
                          {{"breakpoints", {{{"dataId", c.id}, {"accessType", c.access}}}}});
    EXPECT_EQ(got["breakpoints"][0]["verified"], c.verified) << c.id;
    const auto& pts = r.s.st().dbg.points();
    ASSERT_EQ(pts.size(), c.verified ? 1u : 0u) << c.id;
    if (!c.verified) continue;
    EXPECT_EQ(pts[0].kind, c.kind) << c.id;
    EXPECT_EQ(pts[0].first, c.first) << c.id;
    if (c.kind == point_kind::mem) {
      EXPECT_EQ(pts[0].last, c.last) << c.id;
    }
    EXPECT_EQ(pts[0].access, c.acc) << c.id;
  }
  // Every register by its name, the last one too.
  EXPECT_EQ(r.ok("dataBreakpointInfo", {{"name", "ENC"}})["dataId"], "reg:14");
  // The halt filter: thread 1 halts first, at once.
  dap_rig h;
  h.launch(PROG);
  const json ex = h.ok("setExceptionBreakpoints", {{"filters", {"halt"}}});
  EXPECT_TRUE(ex["breakpoints"][0]["verified"]);
  h.ok("continue");
  stop = h.stopped();
  EXPECT_EQ(stop["reason"], "exception");
  EXPECT_NE(stop["threadId"], 1);
  const json unknown = h.ok("setExceptionBreakpoints", {{"filters", {"nope"}}});
  EXPECT_FALSE(unknown["breakpoints"][0]["verified"]);
}

TEST(DapRun, StepsAndGoingBack) {
  dap_rig r;
  r.launch(PROG);
  r.bp_lines(PROG, {{{"line", 15}}});
  r.ok("continue");
  EXPECT_EQ(r.top_frame()["instructionPointerReference"], hex_str(AT_CALL));
  const uint64_t at_call = r.clock();
  // stepIn goes into the routine, stepOut back after the call, next over the next call.
  r.ok("stepIn", {{"threadId", 1}});
  EXPECT_EQ(r.stopped()["reason"], "step");
  EXPECT_EQ(r.top_frame()["instructionPointerReference"], hex_str(AT_BUMP));
  EXPECT_EQ(r.clock(), at_call + 8);
  r.ok("stepOut", {{"threadId", 1}});
  EXPECT_EQ(r.stopped()["reason"], "step");
  EXPECT_EQ(r.top_frame()["instructionPointerReference"], hex_str(AT_INC1));
  const uint64_t after_call = r.clock();
  // At the top level again, with s0 still holding the count: nothing to step out of.
  EXPECT_NE(r.req("stepOut", {{"threadId", 1}}).value("message", "").find("not in a subroutine"),
            std::string::npos);
  r.ok("goToClock", {{"clock", at_call}});
  r.ok("next", {{"threadId", 1}});
  EXPECT_EQ(r.stopped()["reason"], "step");
  EXPECT_EQ(r.clock(), after_call);
  EXPECT_EQ(r.top_frame()["line"], 1);  // the include's line
  // stepBack: one instruction of the thread back, into the routine's return.
  r.ok("stepBack", {{"threadId", 1}});
  EXPECT_EQ(r.stopped()["reason"], "step");
  EXPECT_EQ(r.clock(), after_call - 8);
  EXPECT_EQ(r.top_frame()["line"], 27);
  // reverseContinue: back to the breakpoint's hit.
  r.ok("reverseContinue", {{"threadId", 1}});
  const json back = r.stopped();
  EXPECT_EQ(back["reason"], "breakpoint");
  EXPECT_EQ(back["hitBreakpointIds"].size(), 1u);
  EXPECT_EQ(r.clock(), at_call);
  EXPECT_FALSE(r.req("reverseContinue")["success"]);  // no earlier hit
  // The state there is the forward run's.
  EXPECT_EQ(r.eval("s0"), 0);
  EXPECT_EQ(r.eval("pc"), AT_CALL);
  // Going forward by clock.
  r.ok("goToClock", {{"clock", at_call + 100}});
  EXPECT_EQ(r.clock(), at_call + 100);
  // Without a history there is no going back.
  dap_rig none;
  none.launch(PROG, {{"historyMiB", 0}});
  none.ok("goToClock", {{"clock", 80}});
  EXPECT_NE(none.req("stepBack", {{"threadId", 1}}).value("message", "").find("no history"),
            std::string::npos);
}

TEST(DapRun, PauseClockLimitAndOutput) {
  const std::string loop = temp_source("dap_loop.zsm",
                                       "0x00 pc := @l\n0x04 hlt\n0x08 hlt\n0x0c hlt\n0x10 hlt\n"
                                       "0x14 hlt\n0x18 hlt\n0x1c hlt\n@l\n  pc := @l\n");
  dap_rig r;
  r.launch(loop, {{"cycles", 1000}});
  r.ok("continue");
  json stop = r.stopped();
  EXPECT_EQ(stop["reason"], "pause");
  EXPECT_EQ(r.clock(), 8000u);
  r.ok("continue");  // at the limit: stops at once
  EXPECT_EQ(r.clock(), 8000u);
  // A pause that arrived (the reader counts it) stops the run it came for.
  dap_rig p;
  p.launch(loop);
  p.s.interrupt();
  p.ok("continue");
  EXPECT_EQ(p.stopped()["reason"], "pause");
  p.ok("pause");
  // Served: the next run is not stopped by it; nor by a pause that finds no run.
  p.ok("pause");
  p.ok("goToClock", {{"clock", 4000}});
  EXPECT_EQ(p.clock(), 4000u);
  // The LCD FIFO's words as console lines.
  dap_rig l;
  l.launch(temp_source("dap_lcd.zsm",
                       "0x00 pc := @m\n0x04 hlt\n0x08 hlt\n0x0c hlt\n0x10 hlt\n"
                       "0x14 hlt\n0x18 hlt\n0x1c hlt\n@m\n  s0 := 0x41\n"
                       "  reg[13] := P0\n  s0 := 0x142\n  reg[13] := P0\n  hlt\n"));
  l.ok("continue");
  EXPECT_EQ(l.output("console"), "LCD 0x41\nLCD 0x142\n");
  // UART output as stdout, the program's input from the launch.
  dap_rig e;
  e.launch(std::string(ZARN_TEST_DATA) + "/../../examples/echo.zsm",
           {{"uartIn", "ping"}, {"cycles", 2000}});
  e.ok("continue");
  EXPECT_EQ(e.output("stdout"), "ping");
}

TEST(DapViews, VariablesAsTheStateTree) {
  dap_rig r;
  r.launch(PROG);
  r.bp_lines(PROG, {{{"line", 26}}});
  r.ok("continue");
  r.ok("continue");
  const json scopes = r.ok("scopes", {{"frameId", 1024}})["scopes"];
  ASSERT_EQ(scopes.size(), 4u);
  std::vector<std::string> names;
  for (const json& s : scopes) names.push_back(s["name"]);
  EXPECT_EQ(names, (std::vector<std::string>{"Stacks", "Thread", "Registers", "Labels"}));
  state_tree tree;
  slot_dis dis;
  state_tree_of(r.s.c(), dis, r.s.st().dbg.stim_clock(), r.s.c().halted(), tree);
  // Stack 7 holds the return address, stack 0 the count.
  const json stacks = r.ok("variables", {{"variablesReference", scopes[0]["variablesReference"]}});
  ASSERT_EQ(stacks["variables"].size(), 8u);
  for (int k : {0, 7}) {
    const json entries =
        r.ok("variables", {{"variablesReference", stacks["variables"][k]["variablesReference"]}});
    const auto& st = tree.threads[0].stacks[k];
    ASSERT_EQ(entries["variables"].size(), 3 + st.entries.size());
    EXPECT_EQ(entries["variables"][0]["value"], std::to_string(st.level));
    for (size_t i = 0; i < st.entries.size(); ++i)
      EXPECT_EQ(entries["variables"][3 + i]["value"], std::to_string(st.entries[i]));
  }
  const json thread = r.ok("variables", {{"variablesReference", 2}})["variables"];
  EXPECT_EQ(thread[0]["name"], "pc_0");
  EXPECT_EQ(thread[0]["value"], std::to_string(tree.threads[0].pc.value));
  EXPECT_EQ(thread[1]["value"], tree.threads[0].pc_label);
  EXPECT_EQ(thread[2]["value"], *tree.threads[0].text);
  EXPECT_EQ(thread[3]["value"], tree.threads[0].text_labels);
  const json regs = r.ok("variables", {{"variablesReference", 3}})["variables"];
  ASSERT_EQ(regs.size(), 15u);
  for (size_t i = 0; i < 15; ++i) {
    EXPECT_EQ(regs[i]["name"], tree.registers[i].name);
    EXPECT_EQ(regs[i]["value"], std::to_string(tree.registers[i].rd));
  }
  const json labels = r.ok("variables", {{"variablesReference", 4}})["variables"];
  bool found = false;
  for (const json& l : labels) {
    if (l["name"] != "@count") continue;
    found = true;
    EXPECT_EQ(l["value"], "1");  // the second hit of the store: one store made
    EXPECT_EQ(l["memoryReference"], hex_str(AT_COUNT));
  }
  EXPECT_TRUE(found);
  // Thread 2's variables are its own.
  const json t2 = r.ok("variables", {{"variablesReference", 1 + 64 + 1}})["variables"];
  EXPECT_EQ(t2[0]["value"], std::to_string(tree.threads[1].pc.value));
}

TEST(DapViews, SetVariableAndConsole) {
  dap_rig r;
  r.launch(PROG);
  r.bp_lines(PROG, {{{"line", 26}}});
  r.ok("continue");
  // s0's top entry, the input register IO, ERROR, a labelled word.
  EXPECT_EQ(r.ok("setVariable",
                 {{"variablesReference", 1 + 8}, {"name", "[0]"}, {"value", "100"}})["value"],
            "100");
  EXPECT_EQ(r.eval("s0"), 100);
  r.ok("setVariable", {{"variablesReference", 3}, {"name", "IO"}, {"value", "0x41"}});
  EXPECT_EQ(r.eval("IO"), 0x41);
  r.ok("setVariable", {{"variablesReference", 3}, {"name", "ERROR"}, {"value", "2"}});
  EXPECT_EQ(r.eval("ERROR"), 2);
  r.ok("setVariable", {{"variablesReference", 4}, {"name", "@count"}, {"value", "7 * 6"}});
  EXPECT_EQ(r.eval("mem32[@count]"), 42);
  EXPECT_FALSE(r.req("setVariable",
                     {{"variablesReference", 3}, {"name", "TIME"}, {"value", "1"}})["success"]);
  EXPECT_FALSE(r.req("setVariable",
                     {{"variablesReference", 1 + 8}, {"name", "[5]"}, {"value", "1"}})["success"]);
  // The changes are recorded: back and forth again gives them back.
  const uint64_t now = r.clock();
  r.ok("goToClock", {{"clock", now - 8}});
  r.ok("goToClock", {{"clock", now}});
  EXPECT_EQ(r.eval("mem32[@count]"), 42);
  // The console: an expression, a simulator command, quit refused.
  EXPECT_EQ(r.ok("evaluate", {{"expression", "@count + 1"}, {"context", "repl"}})["result"],
            std::to_string(AT_COUNT + 1));
  const json cmd = r.ok("evaluate", {{"expression", ">@count rm"}, {"context", "repl"}});
  EXPECT_NE(cmd["result"].get<std::string>().find("<OK> 0x2a"), std::string::npos) << cmd.dump();
  EXPECT_FALSE(r.req("evaluate", {{"expression", "> quit"}, {"context", "repl"}})["success"]);
  EXPECT_FALSE(r.s.st().quit_f);
  // A command that moves the clock stops the views where it went.
  r.ok("evaluate", {{"expression", ">8 clk"}, {"context", "repl"}});
  EXPECT_EQ(r.clock(), 8u);
  EXPECT_EQ(r.stopped()["reason"], "goto");
  // In a watch, ">" is no command.
  EXPECT_FALSE(r.req("evaluate", {{"expression", ">8 clk"}, {"context", "watch"}})["success"]);
}

TEST(DapMemory, ReadWriteDisassemble) {
  dap_rig r;
  r.launch(PROG);
  // Every length of the last base64 group, written and read back.
  for (const char* data : {"/w==", "/+8=", "AP+A", "AQIDBAU="}) {
    r.ok("writeMemory", {{"memoryReference", "0x100"}, {"data", data}});
    const std::string text = data;
    const size_t n = text.size() / 4 * 3 - (text.size() - text.find_last_not_of('=') - 1);
    EXPECT_EQ(r.ok("readMemory", {{"memoryReference", "0x100"}, {"count", n}})["data"], data);
  }
  // Written and read back, wrapping at the top of memory; "AQIDBA==" is 01 02 03 04.
  EXPECT_EQ(
      r.ok("writeMemory", {{"memoryReference", "0x3ffe"}, {"data", "AQIDBA=="}})["bytesWritten"],
      4);
  EXPECT_EQ(r.s.c().main_mem.mem[0x3fff], 2);
  EXPECT_EQ(r.s.c().main_mem.mem[1], 4);
  const json rd = r.ok("readMemory", {{"memoryReference", "0x3ffe"}, {"count", 4}});
  EXPECT_EQ(rd["address"], hex_str(0x3ffe));
  EXPECT_EQ(rd["data"], "AQIDBA==");
  const json off =
      r.ok("readMemory", {{"memoryReference", "@count"}, {"offset", -1}, {"count", 1}});
  EXPECT_EQ(off["address"], hex_str(AT_COUNT - 1));
  EXPECT_EQ(off["data"], "AA==");  // the nop
  // The disassembly from one instruction before @bump.
  const json d = r.ok("disassemble", {{"memoryReference", "@bump"},
                                      {"instructionOffset", -1},
                                      {"instructionCount", 3}})["instructions"];
  ASSERT_EQ(d.size(), 3u);
  EXPECT_EQ(d[0]["instruction"], "hlt");
  EXPECT_EQ(d[1]["address"], hex_str(AT_BUMP));
  EXPECT_EQ(d[1]["symbol"], "@bump");
  EXPECT_EQ(d[1]["instructionBytes"], "a3 88 01");
  EXPECT_EQ(d[1]["line"], 25);
  EXPECT_EQ(d[2]["address"], hex_str(AT_STORE));
  EXPECT_NE(d[2]["instruction"].get<std::string>().find("@count"), std::string::npos);
}

TEST(DapSession, RestartKeepsBreakpointsAndDisconnectEnds) {
  dap_rig r;
  r.launch(PROG);
  r.bp_lines(PROG, {{{"line", 25}}});
  r.ok("continue");
  r.ok("continue");
  EXPECT_EQ(r.eval("s0"), 3);
  r.ok("restart");
  EXPECT_EQ(r.events("breakpoint").size(), 1u);
  EXPECT_EQ(r.stopped()["reason"], "entry");
  EXPECT_EQ(r.clock(), 0u);
  r.ok("continue");
  EXPECT_EQ(r.stopped()["reason"], "breakpoint");
  EXPECT_EQ(r.eval("s0"), 0);
  r.ok("terminate");
  EXPECT_EQ(r.events("terminated").size(), 1u);
  EXPECT_FALSE(r.s.done());
  r.ok("disconnect");
  EXPECT_TRUE(r.s.done());
  // A client may disconnect again before it lets the adapter go.
  r.ok("disconnect");
  EXPECT_FALSE(r.req("threads")["success"]);
}
