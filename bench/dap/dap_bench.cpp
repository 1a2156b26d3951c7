// What the debug adapter costs on the demo program: a step's round trip (the request, its
// stopped event and the stack trace the client asks for next), forwards and back; and a
// continue with a breakpoint that never hits, against the scripted session's run of `zarn run`
// with the same point, for the same clocks.
#include <benchmark/benchmark.h>

#include "core_session.h"
#include "dap_server.h"

namespace {

using json = nlohmann::json;

const std::string DEMO = std::string(ZARN_SOURCE_DIR) + "/demo/theremin.zsm";
constexpr uint64_t RUN_CLOCKS = uint64_t{1} << 23;
constexpr uint32_t NEVER = 0x3ff0;  // an address no thread of the demo reaches

struct adapter {
  size_t sent = 0;
  int64_t seq = 1;
  dap_server s{[this](const json&) { ++sent; }};
  void req(const std::string& cmd, json args = json::object()) {
    s.handle(json{{"seq", seq++}, {"type", "request"}, {"command", cmd}, {"arguments", args}});
  }
  explicit adapter(json launch) {
    req("initialize");
    launch["program"] = DEMO;
    launch["stopOnEntry"] = true;
    req("launch", launch);
    req("configurationDone");
  }
};

// range(0): 0 next, 1 stepBack (after a next, so that each pair leaves the clock where it was).
void BM_dap_step_round_trip(benchmark::State& state) {
  adapter a(json::object());
  a.req("goToClock", {{"clock", 200000}});
  a.req("stackTrace", {{"threadId", 1}});
  for (auto _ : state) {
    if (state.range(0) == 1) {
      state.PauseTiming();
      a.req("next", {{"threadId", 1}});
      state.ResumeTiming();
      a.req("stepBack", {{"threadId", 1}});
    } else {
      a.req("next", {{"threadId", 1}});
    }
    a.req("stackTrace", {{"threadId", 1}});
  }
}
BENCHMARK(BM_dap_step_round_trip)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

void BM_dap_continue(benchmark::State& state) {
  for (auto _ : state) {
    state.PauseTiming();
    adapter a(json{{"cycles", RUN_CLOCKS / 8}});
    a.req("setInstructionBreakpoints",
          {{"breakpoints", {{{"instructionReference", std::to_string(NEVER)}}}}});
    // A client that showed the call stack at the last stop: the chains are followed from then.
    if (state.range(0) == 1) a.req("stackTrace", {{"threadId", 1}});
    state.ResumeTiming();
    a.req("continue");
    if (a.s.st().dbg.clock() != RUN_CLOCKS) state.SkipWithError("the run ended early");
  }
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * RUN_CLOCKS));
}
// range(0): 1 after a stack trace.
BENCHMARK(BM_dap_continue)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

void BM_dap_session_run(benchmark::State& state) {
  for (auto _ : state) {
    state.PauseTiming();
    core_session s;
    s.c().main_mem.out_files_f = false;
    std::string report;
    if (s.load(DEMO, report)) state.SkipWithError("assembly failed");
    dbg_point p;
    p.first = NEVER;
    s.dbg().add(p);
    state.ResumeTiming();
    if (s.run(RUN_CLOCKS, true).clocks != RUN_CLOCKS) state.SkipWithError("the run ended early");
  }
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * RUN_CLOCKS));
}
BENCHMARK(BM_dap_session_run)->Unit(benchmark::kMillisecond);

}  // namespace
