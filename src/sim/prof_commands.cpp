// The profile and the coverage in the simulator: "prof" shows where each thread's cycles went,
// "FILE prof" writes the profile in the callgrind format, "FILE cov" the coverage as an lcov
// tracefile. Counting starts with the first of them, so that a session that never asks for it
// runs as fast as ever; from then on every run counts, an assembly starts afresh, and going back
// counts the time line up to there again (recount.h).
#include <algorithm>
#include <cstdio>

#include "commands.h"
#include "recount.h"

namespace sim_cmd {

run_request counted_request(sim_state& st) {
  run_request r;
  if (st.prof.on()) r.observers.push_back(counting_observer(st.prof));
  if (st.frames.on()) r.observers.push_back(counting_observer(st.frames));
  return r;
}

}  // namespace sim_cmd

void sim_count_afresh(const core& core_i, sim_state& st_io) {
  st_io.frames.base = call_stacks{};
  st_io.frames.afresh(core_i);
  st_io.frames_since = st_io.frames_known = st_io.dbg.clock();
  if (!st_io.prof.on()) return;
  st_io.prof.afresh(core_i);
  st_io.prof_since = st_io.dbg.clock();
}

void sim_recount(core& core_io, sim_state& st_io) {
  recount(st_io.dbg, core_io, st_io.prof, st_io.prof_since);
  recount(st_io.dbg, core_io, st_io.frames, st_io.frames_since);
}

namespace {

using namespace sim_cmd;

// Switches counting on; false when it was on already.
bool count_from_now(const core& c, sim_state& st) {
  if (st.prof.on()) return false;
  st.prof.prof = std::make_unique<profiler>();
  st.prof.cov = std::make_unique<coverage>();
  sim_count_afresh(c, st);
  return true;
}

std::string share(uint64_t part, uint64_t whole) {
  char buf[16];
  std::snprintf(buf, sizeof buf, "%5.1f %%", whole == 0 ? 0.0 : 100.0 * part / whole);
  return buf;
}

// The routines of one thread (-1: all) by instructions, most first.
std::vector<std::pair<std::string, prof_cost>> top_routines(const core& c, const sim_state& st,
                                                            int t) {
  std::vector<std::pair<std::string, prof_cost>> v;
  for (const auto& [name, k] : cost_by_function(*st.prof.prof, c.main_mem, t))
    if (k.instr != 0) v.emplace_back(name, k);
  std::stable_sort(v.begin(), v.end(),
                   [](const auto& x, const auto& y) { return x.second.instr > y.second.instr; });
  return v;
}

constexpr size_t TOP_PER_THREAD = 3;
constexpr size_t TOP_ALL = 20;

}  // namespace

bool prof_text(core& c, sim_state& st, const std::vector<std::string>&,
               std::vector<std::string>& out) {
  if (count_from_now(c, st)) {
    out.push_back("PROFILE: counting starts now, at clock " + std::to_string(st.prof_since) +
                  ". Run, then look again.");
    return false;
  }
  st.prof.observe(c);
  const profiler& p = *st.prof.prof;
  out.push_back("PROFILE since clock " + std::to_string(st.prof_since) +
                ": where each thread's cycles went, and the routines that ran most");
  out.emplace_back();
  out.push_back("THD    CYCLES     INSTR  RUNNING   HALTED  SERVICE  TOP ROUTINES BY INSTRUCTIONS");
  prof_cost all;
  for (int t = 0; t < THREADS; ++t) {
    const thread_prof& tp = p.threads[static_cast<size_t>(t)];
    all.instr += tp.total.instr;
    all.cycles += tp.total.cycles;
    std::string row =
        pad_left(std::to_string(t), 3) + pad_left(std::to_string(tp.total.cycles), 10) +
        pad_left(std::to_string(tp.total.instr), 10) + " " +
        share(tp.total.cycles - tp.halted, tp.total.cycles) + "  " +
        share(tp.halted, tp.total.cycles) + "  " + share(tp.service, tp.total.cycles) + "  ";
    const auto top = top_routines(c, st, t);
    for (size_t i = 0; i < top.size() && i < TOP_PER_THREAD; ++i) {
      if (i != 0) row += ", ";
      row += top[i].first + " " + std::to_string(top[i].second.instr);
    }
    out.push_back(view_text(row, CON_W));
  }
  out.emplace_back();
  out.push_back("ROUTINES of all threads, by instructions");
  out.push_back("     INSTR    CYCLES    SHARE  ROUTINE");
  const auto top = top_routines(c, st, -1);
  for (size_t i = 0; i < top.size() && i < TOP_ALL; ++i) {
    out.push_back(pad_left(std::to_string(top[i].second.instr), 10) +
                  pad_left(std::to_string(top[i].second.cycles), 10) + "  " +
                  share(top[i].second.instr, all.instr) + "  " + view_text(top[i].first, 90));
  }
  if (top.empty()) out.push_back("(no instructions yet)");
  out.emplace_back();
  out.push_back(
      "RUNNING: cycles not halted; SERVICE: cycles inside an interrupt. FILE prof writes");
  out.push_back(
      "the profile (callgrind format: FILE, FILE.t0 .. FILE.t7), FILE cov the coverage (lcov).");
  return false;
}

namespace sim_cmd {

void cmd_prof(core& c, sim_state& st, const args_t& a) {
  if (a.size() > 2) return fail(st, "too many parameters");
  if (a.size() == 1) return overlay_show(c, st, a);
  if (clobbers_source(st, a[0])) return;
  for (int t = 0; t < THREADS; ++t)
    if (clobbers_source(st, a[0] + ".t" + std::to_string(t))) return;
  if (count_from_now(c, st)) return fail(st, "counting starts now: run, then write again");
  st.prof.observe(c);
  std::string error;
  if (save_profile(*st.prof.prof, c.main_mem, a[0], false, st.rd_file, error)) fail(st, error);
}

void cmd_cov(core& c, sim_state& st, const args_t& a) {
  if (a.size() != 2) return fail(st, "expecting a file");
  if (clobbers_source(st, a[0])) return;
  if (count_from_now(c, st)) return fail(st, "counting starts now: run, then write again");
  st.prof.observe(c);
  std::string error;
  if (save_coverage(*st.prof.cov, c.main_mem, a[0], "", error)) fail(st, error);
}

}  // namespace sim_cmd
