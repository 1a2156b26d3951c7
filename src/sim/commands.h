// What the files of typed commands share: the token list, failing with a message, the one reader
// of numeric arguments, the keyboard watch of long runs, and the handlers that live outside the
// command table's own file (the debugger's, debug_commands.cpp).
#pragma once

#include <chrono>
#include <string>
#include <vector>

#include "console_linux.h"
#include "run_request.h"
#include "sim.h"

namespace sim_cmd {

using args_t = std::vector<std::string>;  // the whole token list, command word last

// Fails the command with a message.
void fail(sim_state& st, const std::string& msg);

// The one reader of numeric arguments: a number as the assembler reads it, or "@name",
// "@name+N", "@name-N" resolved through the symbol table of the program in memory. Anything else
// fails the command with a message that names the token; true then.
bool num(const core& c, sim_state& st, const std::string& token, uint32_t& value_o);
bool num(const core& c, sim_state& st, const std::string& token, int32_t& value_o);

// The arguments as typed: the command line without its last word, trimmed, so that columns of
// a message count in the text the user wrote and quoted blanks stay; a line that does not hold
// these tokens (a command run from elsewhere) gives them joined by blanks.
std::string args_text(const sim_state& st, const args_t& a);

// The notice of a run, shown at once (a long run may follow) where the cursor stands on the
// command line, and cut at the screen edge so that the last row cannot wrap.
void running(const sim_state& st, const std::string& what);

// How long a run goes between two looks at the keyboard. The clock is read only every
// POLL_CYCLES cycles and the keyboard only when a millisecond has passed, so a long run is not
// slowed by a system call per cycle and a key still stops it within a few milliseconds.
constexpr uint32_t POLL_CYCLES = 16;
constexpr auto POLL_PERIOD = std::chrono::milliseconds(1);

class key_watch {
 public:
  explicit key_watch(bool (*poll_i)()) : poll_(poll_i), next_(clock::now() + POLL_PERIOD) {}
  // Called once per cycle; true when a key was pressed (the key is consumed).
  bool hit() {
    if (++count_ < POLL_CYCLES) return false;
    count_ = 0;
    if (con_interrupted()) return true;  // Ctrl-C stops the run, as a key does
    const auto now = clock::now();
    if (now < next_) return false;
    next_ = now + POLL_PERIOD;
    return poll_ != nullptr && poll_();
  }
  // As a debugger run's poll.
  static bool poll(void* watch_i) { return static_cast<key_watch*>(watch_i)->hit(); }

 private:
  using clock = std::chrono::steady_clock;
  bool (*poll_)();
  clock::time_point next_;
  uint32_t count_ = 0;
};

// A file a command is about to write that is a source of the program (the file or an include):
// the command fails, and true.
bool clobbers_source(sim_state& st, const std::string& path);

// A run of the debugger with the keyboard watch, after the notice; the stop's text goes into
// cmd_msg, and the view follows.
void watched_run(core& c, sim_state& st, run_request run, const char* notice);

// A run request of the session: the profile and coverage and the call chains, where they are
// followed, count every cycle of it.
run_request counted_request(sim_state& st);

// ---- Profile and coverage (prof_commands.cpp) ------------------------------------------------
void cmd_prof(core& c, sim_state& st, const args_t& a);  // prof: the overlay; FILE prof: write
void cmd_cov(core& c, sim_state& st, const args_t& a);   // FILE cov: write the coverage

// ---- The debugger's commands (debug_commands.cpp) --------------------------------------------
void cmd_ba(core& c, sim_state& st, const args_t& a);    // WHERE [options] ba: breakpoint
void cmd_wa(core& c, sim_state& st, const args_t& a);    // WHAT [options] wa: watchpoint
void cmd_bd(core& c, sim_state& st, const args_t& a);    // N|all bd: delete
void cmd_bon(core& c, sim_state& st, const args_t& a);   // N|all bon: enable
void cmd_boff(core& c, sim_state& st, const args_t& a);  // N|all boff: disable
void cmd_run(core& c, sim_state& st, const args_t& a);   // run: until every thread halts
void cmd_so(core& c, sim_state& st, const args_t& a);    // so: step over
void cmd_fin(core& c, sim_state& st, const args_t& a);   // fin: finish the subroutine
void cmd_bk(core& c, sim_state& st, const args_t& a);    // [N] bk: back N clocks
void cmd_bcy(core& c, sim_state& st, const args_t& a);   // [N] bcy: back N cycles
void cmd_clk(core& c, sim_state& st, const args_t& a);   // N clk: to clock N
void cmd_rc(core& c, sim_state& st, const args_t& a);    // [N] rc: back to the latest hit (of N)
void cmd_bst(core& c, sim_state& st, const args_t& a);   // bst: back to the thread's last step
void cmd_bfin(core& c, sim_state& st, const args_t& a);  // bfin: back to the frame's call
void cmd_lw(core& c, sim_state& st, const args_t& a);    // ADDR lw: back to the last write
void cmd_hist(core& c, sim_state& st, const args_t& a);  // [MIB] hist: the history's size

// "EXPR p": print an expression's value (print_command.cpp).
void cmd_p(core& c, sim_state& st, const args_t& a);

// Save states (state_commands.cpp).
void cmd_save(core& c, sim_state& st, const args_t& a);  // FILE save: the whole machine
void cmd_load(core& c, sim_state& st, const args_t& a);  // FILE load: put it back

}  // namespace sim_cmd
