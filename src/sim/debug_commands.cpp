// The debugger's typed commands: breakpoints and watchpoints, runs to a halt, steps over a call
// and out of a subroutine, and going back through the session's history. Each is one row of the
// command table (commands.cpp); the engine is the library's (src/debug/).
#include "commands.h"

namespace sim_cmd {

namespace {

// An argument of a debugger command, exact and within lo_i .. hi_i; true when it is bad (then
// failed with a message naming the range).
bool arg_in(const core& c, sim_state& st, const std::string& token_i, int64_t lo_i, uint64_t hi_i,
            const char* what_i, uint64_t& value_o) {
  std::string error;
  if (!eval_in(c.main_mem.symbols, token_i, lo_i, hi_i, what_i, value_o, error)) return false;
  fail(st, error);
  return true;
}

// A debugger word given without its arguments: how to write it, as it may have been typed first.
std::string args_first(const std::string& error_i, const std::string& example_i) {
  return error_i + " (arguments come first: " + example_i + ")";
}

void add_point(core& c, sim_state& st, const args_t& a, bool watch) {
  dbg_point p;
  std::string error;
  std::vector<std::string> w;  // quoted texts of conditions and logs may hold blanks
  if (point_words(args_text(st, a), false, w, error)) return fail(st, error);
  if (point_parse(c.main_mem.symbols, watch, w, p, error)) {
    if (a.size() == 1) error = args_first(error, watch ? "@count w wa" : "@loop ba");
    return fail(st, error);
  }
  st.cmd_msg = point_text(*st.dbg.point(st.dbg.add(p)));
}

// "N word" for point N, or "all word" for every point.
template <class One, class All>
void for_points(core& c, sim_state& st, const args_t& a, One one, All all) {
  if (a.size() != 2)
    return fail(st, a.size() == 1 ? args_first("expecting a point number or all", "1 " + a[0])
                                  : "expecting a point number or all");
  if (a[0] == "all") return all();
  uint64_t id = 0;
  if (arg_in(c, st, a[0], 0, UINT32_MAX, "point", id)) return;
  if (!one(static_cast<uint32_t>(id))) fail(st, "no point " + a[0]);
}

// Shared by bon and boff. A single point answers with its new text; "all" leaves the message
// empty.
void switch_points(core& c, sim_state& st, const args_t& a, bool on) {
  for_points(
      c, st, a,
      [&](uint32_t id) {
        // False makes for_points report the unknown number, and it keeps the dereference below
        // from being reached without a point.
        if (!st.dbg.enable(id, on)) return false;
        st.cmd_msg = point_text(*st.dbg.point(id));
        return true;
      },
      [&] { st.dbg.enable_all(on); });
}

// Where the core stands after going back or forward: the clock, and what the selected thread is
// about to execute.
void arrived(core& c, sim_state& st) {
  st.cmd_msg = "clock " + std::to_string(st.dbg.clock()) + ", thread " + std::to_string(st.thd) +
               " at " + where_text(c.pc_0[st.thd & THD_MSK], c.main_mem.symbols);
  sim_follow(c, st);
}

// An optional count before the word (1 without one), at most hi_i; true when it is bad (then
// failed).
bool count_arg(core& c, sim_state& st, const args_t& a, uint64_t hi_i, uint64_t& n_o) {
  n_o = 1;
  if (a.size() > 2) {
    fail(st, "too many parameters");
    return true;
  }
  return a.size() == 2 && arg_in(c, st, a[0], 0, hi_i, "count", n_o);
}

void back(core& c, sim_state& st, uint64_t clocks) {
  std::string error;
  if (clocks > st.dbg.clock()) {
    uint64_t t = 0;
    return fail(st, st.dbg.oldest(t) ? "the history reaches back to clock " + std::to_string(t)
                                     : std::string("no history kept"));
  }
  if (st.dbg.go_to(c, st.dbg.clock() - clocks, error)) return fail(st, error);
  sim_recount(c, st);
  arrived(c, st);
}

void step(core& c, sim_state& st, dbg_run::step_t how, const char* notice) {
  run_request run = counted_request(st);
  run.step = how;
  run.step_thd = st.thd;
  watched_run(c, st, run, notice);
}

}  // namespace

void cmd_ba(core& c, sim_state& st, const args_t& a) { add_point(c, st, a, false); }
void cmd_wa(core& c, sim_state& st, const args_t& a) { add_point(c, st, a, true); }

// Deleting gives no text on success. remove returns false for an unknown number, which for_points
// turns into the message.
void cmd_bd(core& c, sim_state& st, const args_t& a) {
  for_points(
      c, st, a, [&](uint32_t id) { return st.dbg.remove(id); }, [&] { st.dbg.remove_all(); });
}

void cmd_bon(core& c, sim_state& st, const args_t& a) { switch_points(c, st, a, true); }
void cmd_boff(core& c, sim_state& st, const args_t& a) { switch_points(c, st, a, false); }

void cmd_run(core& c, sim_state& st, const args_t&) {
  run_request run = counted_request(st);
  run.until_halt = true;
  watched_run(c, st, run, " run running...");
}

void cmd_so(core& c, sim_state& st, const args_t&) {
  step(c, st, dbg_run::step_t::over, " so running...");
}

void cmd_fin(core& c, sim_state& st, const args_t&) {
  if (const char* refused = finish_refusal(c, static_cast<uint32_t>(st.thd)))
    return fail(st, refused);
  step(c, st, dbg_run::step_t::finish, " fin running...");
}

void cmd_bk(core& c, sim_state& st, const args_t& a) {
  uint64_t n = 0;
  if (!count_arg(c, st, a, UINT64_MAX, n)) back(c, st, n);
}

void cmd_bcy(core& c, sim_state& st, const args_t& a) {
  uint64_t n = 0;
  if (!count_arg(c, st, a, UINT64_MAX / THREADS, n)) back(c, st, n * THREADS);
}

void cmd_clk(core& c, sim_state& st, const args_t& a) {
  if (a.size() != 2)
    return fail(st,
                a.size() == 1 ? args_first("expecting a clock", "1000 clk") : "expecting a clock");
  uint64_t to = 0;
  if (arg_in(c, st, a[0], 0, UINT64_MAX, "clock", to)) return;
  if (to > st.dbg.clock()) {  // forward: a run like any other, which a key stops
    run_request run = counted_request(st);
    run.clocks = to - st.dbg.clock();
    run.points = false;
    run.pass_points = true;  // the hits on the way count, as in any run
    watched_run(c, st, run, " clk running...");
    return arrived(c, st);
  }
  std::string error;
  if (st.dbg.go_to(c, to, error)) return fail(st, error);
  sim_recount(c, st);
  arrived(c, st);
}

void cmd_rc(core& c, sim_state& st, const args_t& a) {
  if (a.size() > 2) return fail(st, "too many parameters");
  uint64_t id = 0;
  if (a.size() == 2 && arg_in(c, st, a[0], 0, UINT32_MAX, "point", id)) return;
  dbg_hit h;
  std::string error;
  const bool failed = a.size() == 2 ? st.dbg.reverse(c, static_cast<uint32_t>(id), h, error)
                                    : st.dbg.reverse(c, h, error);
  if (failed) return fail(st, error);
  sim_recount(c, st);
  if (h.thread >= 0) st.thd = h.thread;
  st.cmd_msg = hit_text(h, c.main_mem.symbols);
  sim_follow(c, st);
}

void cmd_bst(core& c, sim_state& st, const args_t&) {
  std::string error;
  if (st.dbg.back_step(c, static_cast<uint32_t>(st.thd), error)) return fail(st, error);
  sim_recount(c, st);
  arrived(c, st);
}

void cmd_bfin(core& c, sim_state& st, const args_t&) {
  std::string error;
  if (st.dbg.back_finish(c, static_cast<uint32_t>(st.thd), error)) return fail(st, error);
  sim_recount(c, st);
  arrived(c, st);
}

void cmd_lw(core& c, sim_state& st, const args_t& a) {
  if (a.size() != 2)
    return fail(st, a.size() == 1 ? args_first("expecting addr", "@count lw") : "expecting addr");
  uint64_t addr = 0;
  if (arg_in(c, st, a[0], 0, MEM_ADDR_MSK, "address", addr)) return;
  dbg_hit h;
  std::string error;
  if (st.dbg.last_write(c, static_cast<uint32_t>(addr), h, error)) return fail(st, error);
  sim_recount(c, st);
  if (h.thread >= 0) st.thd = h.thread;
  const std::string text = hit_text(h, c.main_mem.symbols);
  st.cmd_msg = text.substr(text.find(": ") + 2);  // no point's number: it is no point's hit
  sim_follow(c, st);
}

void cmd_hist(core& c, sim_state& st, const args_t& a) {
  if (a.size() > 2) return fail(st, "too many parameters");
  if (a.size() == 2) {
    uint64_t mib = 0;
    if (arg_in(c, st, a[0], 0, 65536, "size in MiB", mib)) return;
    st.dbg.set_history(c, mib << 20);
  }
  uint64_t t = 0;
  if (!st.dbg.oldest(t)) {
    st.cmd_msg = "no history kept";
    return;
  }
  st.cmd_msg = std::to_string(st.dbg.history() >> 20) + " MiB, " +
               std::to_string(st.dbg.history_used() >> 10) + " KiB used, back to clock " +
               std::to_string(t);
}

}  // namespace sim_cmd

std::string sim_stop_text(const core& core_i, sim_state& st_io, const dbg_stop& stop_i) {
  const symbol_table& syms = core_i.main_mem.symbols;
  const std::string clock = ", clock " + std::to_string(st_io.dbg.clock());
  switch (stop_i.end) {
    case dbg_end::hit: {
      const dbg_hit& h = stop_i.hits.front();
      if (h.thread >= 0) st_io.thd = h.thread;
      std::string text = hit_text(h, syms);
      if (stop_i.hits.size() > 1) text += " (+" + std::to_string(stop_i.hits.size() - 1) + " more)";
      return text;
    }
    case dbg_end::step:
      st_io.thd = stop_i.thread;
      return "thread " + std::to_string(stop_i.thread) + " at " +
             where_text(core_i.pc_0[stop_i.thread & THD_MSK], syms) + clock;
    case dbg_end::halt:
      return "every thread halted" + clock;
    case dbg_end::bp:  // the selected thread at the breakpoint, as a step names it
      return sim_where_text(core_i, st_io);
    case dbg_end::poll:
      return "stopped: " + sim_where_text(core_i, st_io);
    default:
      return "";
  }
}

std::string sim_where_text(const core& core_i, const sim_state& st_i) {
  const uint32_t t = static_cast<uint32_t>(st_i.thd) & THD_MSK;
  return "thread " + std::to_string(t) + " at " +
         where_text(core_i.pc_0[t], core_i.main_mem.symbols) + ", clock " +
         std::to_string(st_i.dbg.clock());
}
