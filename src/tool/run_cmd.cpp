// "zarn run": assemble quietly (or load a save state), run with the options' observers and
// points, and write the outputs.
#include <getopt.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <sstream>

#include "cli_args.h"
#include "interrupt.h"
#include "out_files.h"
#include "paths.h"
#include "save_state.h"
#include "server.h"
#include "sim.h"

namespace zarn_cli {
namespace {

const std::string RUN_HELP =
    "Usage: zarn run FILE [OPTIONS]\n"
    "       zarn run --load-state STATE [OPTIONS]\n"
    "Assemble FILE (the report goes to standard error only when the assembly fails, the\n"
    "warnings always), reset the core and run it; or start from a save state instead, which\n"
    "holds the program. Every byte the program writes to the UART transmit register goes to\n"
    "standard output as it is produced.\n"
    "\n"
    "  -n, --cycles N      run N cycles of all eight threads (default 100000)\n"
    "      --until-halt    stop earlier once every thread executes hlt with nothing pending\n"
    "                      (and the stimulus has no event left)\n"
    "      --uart-in TEXT  put the bytes of TEXT into the UART receive FIFO before the run\n"
    "                      (what does not fit follows as the program reads)\n"
    "      --io VALUE      set the I/O input register (decimal, 0x hex or 0b binary)\n"
    "      --stim FILE     apply the events of a stimulus file at their clocks\n"
    "      --wav-in FILE   feed a mono or stereo 16- or 24-bit WAV file to SPD_L and SPD_R,\n"
    "                      one sample every --wav-period clocks from clock 0\n"
    "      --wav-period N  clocks per sample of --wav-in and --wav-out (default 2048)\n"
    "      --capture OUT   write every output-register write (IO, U_TX, SPI, TUNER, LCD) as a\n"
    "                      CSV row clock,thread,pc,register,value\n"
    "      --wav-out REG:FILE  record the last value written to output register REG at the\n"
    "                      end of every sample period as a mono WAV file\n"
    "      --uart OUT      write the UART output there instead of standard output\n"
    "      --lcd OUT       write every word pushed into the LCD FIFO as a hex line\n"
    "      --trace OUT     write one line per executed slot: clock, thread, program counter,\n"
    "                      instruction bytes and text; the data accesses of the instruction\n"
    "                      (address, value, clock) at the end of its line\n"
    "      --vcd OUT       write a value change dump, one time unit per clock\n"
    "      --vcd-mem       add the memory write and read of each clock to the dump\n"
    "      --profile FILE  write a profile in the callgrind format: FILE for all threads,\n"
    "                      FILE.t0 .. FILE.t7 one thread each (callgrind_annotate, KCachegrind)\n"
    "      --profile-format F  callgrind (the default) or folded: collapsed stacks in FILE,\n"
    "                      one line per call chain with its instructions (flame graphs)\n"
    "      --coverage FILE write the lines, labels and conditional jumps that ran as an lcov\n"
    "                      tracefile (lcov, genhtml)\n"
    "      --state OUT     write the final state as JSON\n"
    "      --save-state OUT  save the whole machine at the end (or at the point that stopped\n"
    "                      the run) as a save state, to go on from with --load-state\n"
    "      --load-state STATE  start from a save state instead of FILE; the times of --stim\n"
    "                      then count from the start of this run\n"
    "      --state-mem R   add memory to the state as hex: \"all\", or ranges such as\n"
    "                      0x100-0x1ff,0x3f00+16 (first-last, or first+length), or\n"
    "                      @buf..@buf+15 (first..last, labels too)\n"
    "      --out-dir DIR   write the MIF banks and the SPI image into DIR (made if missing)\n"
    "      --no-files      write no MIF banks and no SPI image\n"
    "      --break ARG     stop at a breakpoint: an address or @label, then options t=THREAD,\n"
    "                      skip=N (words apart by commas or blanks: '@loop,t=3')\n"
    "      --watch ARG     stop at a watchpoint: an address, FIRST..LAST, reg=NAME, or serr,\n"
    "                      err, irq, irt, clr, hlt; options w, r, rw, v=VALUE, t=THREAD, skip=N\n"
    "                      (both may be repeated; the first hit ends the run, its line goes to\n"
    "                      standard error and --state shows the state at that clock); both also\n"
    "                      take if=EXPR (a condition: '@count,w,if=old==new') and log or\n"
    "                      log=TEXT (log the hit and go on; TEXT in double quotes may hold\n"
    "                      blanks, commas and {EXPR}: 'log=\"n={mem32[@count]}\"')\n"
    "      --log FILE      write the log points' lines there (\"-\": standard error)\n"
    "      --races [RANGE] look for lost updates in RANGE (FIRST..LAST or an address, labels\n"
    "                      too; all memory without one) without stopping, and print a table\n"
    "                      of the distinct races to standard error (exit status 4 if any)\n" +
    ASM_OPTIONS_HELP +
    "  -h, --help          show this help\n"
    "\n"
    "OUT may be \"-\" for standard output; the UART output then goes to standard error\n"
    "unless --uart names a place for it.\n"
    "Exit status: 0 success, 1 assembly failed, 2 usage error, bad stimulus or save state, an\n"
    "unwritable output file, 3 --until-halt reached the cycle limit before every thread halted,\n"
    "4 a breakpoint or watchpoint ended the run, or --races found a race,\n"
    "130 interrupted (Ctrl-C: the outputs hold the state of the cycle the run stopped at).\n";

// The options of one run after parsing. cfg is handed to run_core; the rest is used by cmd_run
// around the run. An empty path means that the option was not given. Where an empty or zero value
// is also a valid request, a separate flag such as races_f or io_f records that the option was
// there.
struct run_opts_t {
  run_cfg_t cfg;
  uint32_t io = 0;
  std::string lcd, trace, vcd, state;
  asm_opts_t assembler;
  std::string stim, wav_in, capture, wav_out, uart, out_dir;
  std::string save_state, load_state;
  bool io_f = false;  // --io was given (a loaded state keeps its input otherwise)
  bool no_files = false;
  bool vcd_mem = false;  // --vcd-mem: the memory accesses in the dump
  std::vector<mem_range_t> state_mem;
  std::string state_mem_text;  // as given, for ranges written with labels
  bool state_mem_f = false;
  std::vector<std::pair<std::string, std::string>> points;  // ("break" or "watch", ARG)
  std::string log;       // the log points' lines: a file, or "-" for standard error
  bool races_f = false;  // --races: lost updates looked for in the range (all memory if none)
  std::string races;
  std::string profile, coverage;
  bool folded = false;  // --profile-format folded
};

// --break and --watch, read once the program's labels are known; true on a bad one (reported).
bool take_points(const std::string& cmd_i, const run_opts_t& o, const symbol_table& syms_i,
                 run_points_t& points_o, int& status_o) {
  // Break and watch points share one numbering that starts at 1 and follows the command line; the
  // race point takes the next number. With one --break, one --watch and --races the ids are 1, 2
  // and 3.
  uint32_t id = 0;
  for (const auto& [name, arg] : o.points) {
    dbg_point p;
    std::string error;
    std::vector<std::string> words;  // apart by commas or blanks, outside double quotes
    // Both functions return true on an error and leave its text in error; a text that cannot be
    // split into words never reaches point_parse.
    if (point_words(arg, true, words, error) ||
        point_parse(syms_i, name == "watch", words, p, error)) {
      status_o = usage_error(cmd_i, "--" + name + " " + arg + ": " + error);
      return true;
    }
    p.id = ++id;
    points_o.points.push_back(p);
  }
  if (!o.races_f) return false;
  // A race point over the range, whose hits go into the table.
  dbg_point p;
  std::string error;
  // The range is turned into the words of a watchpoint with the option "race"; without a range the
  // single word "race" stands for all memory.
  const std::vector<std::string> words = o.races.empty()
                                             ? std::vector<std::string>{"race"}
                                             : std::vector<std::string>{o.races, "race"};
  // The range is passed on as one word, so blanks and commas are refused first; they would
  // otherwise be a way to write further options. In that case, and when the parsed point is of
  // another kind, no parser has set an error text, so the general one below is used.
  if (o.races.find_first_of(" \t,") != std::string::npos ||
      point_parse(syms_i, true, words, p, error) || p.kind != point_kind::race) {
    if (error.empty()) error = "expecting a range FIRST..LAST or an address";
    status_o = usage_error(cmd_i, "--races=" + o.races + ": " + error);
    return true;
  }
  p.id = points_o.races_id = ++id;
  points_o.points.push_back(p);
  return false;
}

// One end of a range FIRST..LAST: a count, or with the program's symbols a label ("@buf+15").
bool range_end(const std::string& str_i, const symbol_table* syms_i, uint64_t& val_o) {
  // Returns true on an error, as parse_count does. A label in a text read without symbols goes to
  // parse_count like any other text.
  if (syms_i == nullptr || str_i.find('@') == std::string::npos) return parse_count(str_i, val_o);
  // The text of this error is dropped: the callers report every bad range with the one message of
  // state_mem_error.
  std::string error;
  return eval_in(*syms_i, str_i, 0, MEM_ADDR_MSK, "address", val_o, error);
}

// --state-mem: "all", or ranges FIRST-LAST, FIRST+LENGTH and FIRST..LAST (whose ends may be
// labels, read with syms_i once the program is assembled) separated by commas; true on error.
bool parse_mem_ranges(const std::string& str_i, std::vector<mem_range_t>& ranges_o,
                      const symbol_table* syms_i = nullptr) {
  // Clearing first makes a repeated --state-mem replace the earlier ranges instead of adding to
  // them, and lets the second parse, with labels, start from nothing.
  ranges_o.clear();
  if (str_i == "all") {
    ranges_o.push_back({0, static_cast<uint32_t>(MEM_DEPTH)});
    return false;
  }
  std::stringstream parts(str_i);
  std::string part;
  while (std::getline(parts, part, ',')) {
    // ".." is looked for before "-" and "+", because the ends of such a range may contain a sign
    // themselves. "@buf..@buf+15" splits at the dots into "@buf" and "@buf+15"; "0x3f00+16" has no
    // dots and splits at the plus.
    const size_t dots = part.find("..");
    const size_t sep = dots != std::string::npos ? dots : part.find_first_of("-+");
    const size_t next = dots != std::string::npos ? dots + 2 : sep + 1;
    uint64_t first = 0, second = 0;
    // The missing separator must be tested first: sep is npos then, and the substr calls after it
    // would not cut out two ends.
    if (sep == std::string::npos || range_end(part.substr(0, sep), syms_i, first) ||
        range_end(part.substr(next), syms_i, second)) {
      return true;
    }
    const bool plus = dots == std::string::npos && part[sep] == '+';
    // The last address is included: 0x100-0x1ff gives 0x200 - 0x100 = 256 bytes. The min keeps the
    // unsigned subtraction from wrapping when the ends are reversed: 5-2 gives 3 - 3 = 0. If
    // second is the largest 64-bit value, second + 1 is 0 and the length is 0 too. A length of 0
    // is refused below.
    const uint64_t length = plus ? second : second + 1 - std::min(second + 1, first);
    // first is compared with MEM_DEPTH before the subtraction, which could wrap otherwise.
    // Comparing the length with the room left, instead of adding it to first, avoids an overflow
    // for huge lengths.
    if (first >= MEM_DEPTH || length == 0 || length > MEM_DEPTH - first ||
        (!plus && second < first)) {
      return true;
    }
    ranges_o.push_back({static_cast<uint32_t>(first), static_cast<uint32_t>(length)});
  }
  // getline yields no empty part after a final comma, so "0x10-0x1f," has to be caught by its last
  // character. An empty text leaves no ranges, and the first test then keeps back() from being
  // called on an empty string.
  return ranges_o.empty() || str_i.back() == ',';
}

// --wav-out REG:FILE, REG one of the output registers by the register view's name.
bool parse_wav_out(const std::string& str_i, uint8_t& reg_o, std::string& file_o) {
  // The split is at the first colon, so the file name may contain further ones: "LCD:a:b.wav"
  // records LCD into "a:b.wav". A missing colon or nothing after it is an error.
  const size_t colon = str_i.find(':');
  if (colon == std::string::npos || colon + 1 >= str_i.size()) return true;
  const int32_t a = reg_addr(str_i.substr(0, colon));
  if (a < 0 || !is_output_reg(static_cast<uint8_t>(a))) return true;
  reg_o = static_cast<uint8_t>(a);
  file_o = str_i.substr(colon + 1);
  return false;
}

// Shared by the two places that parse the ranges: take_run_opts for plain numbers, and cmd_run for
// ranges with labels.
int state_mem_error(const std::string& cmd_i, const std::string& value_i) {
  return usage_error(cmd_i,
                     "--state-mem: expecting \"all\" or ranges such as "
                     "0x100-0x1ff,0x3f00+16,@buf..@buf+15 within memory, not '" +
                         value_i + "'");
}

// Applies the parsed options; true on a bad value (already reported).
bool take_run_opts(const std::string& cmd_i, const args_t& args_i, run_opts_t& o, int& status_o) {
  // Options are applied in command-line order, so the last of a repeated single-valued option
  // counts, while --break, --watch and -I collect. The parse helpers used here return true on an
  // error.
  for (const auto& [name, value] : args_i.opts) {
    if (take_asm_opt(name, value, o.assembler)) continue;
    if (name == "cycles") {
      if (parse_count(value, o.cfg.cycles)) {
        status_o = usage_error(cmd_i, "--cycles: not a count: '" + value + "'");
        return true;
      }
    } else if (name == "io") {
      if (parse_word(value, o.io)) {
        status_o = usage_error(cmd_i, "--io: not a 32-bit value: '" + value + "'");
        return true;
      }
      o.io_f = true;
    } else if (name == "wav-period") {
      // The period is the number of clocks per sample, so 0 is refused along with text that is no
      // count.
      if (parse_count(value, o.cfg.sample_period) || o.cfg.sample_period == 0) {
        status_o = usage_error(cmd_i, "--wav-period: not a count of 1 or more: '" + value + "'");
        return true;
      }
    } else if (name == "wav-out") {
      if (parse_wav_out(value, o.cfg.wav_reg, o.wav_out) || o.wav_out == "-") {
        status_o = usage_error(cmd_i,
                               "--wav-out: expecting REG:FILE with REG one of IO, U_TX, "
                               "SPI, TUNER, LCD and a file, not '" +
                                   value + "'");
        return true;
      }
    } else if (name == "state-mem") {
      // The text is kept in any case. One without "@" is checked right here, so a typing error is
      // reported before anything is opened; one with "@" is parsed in cmd_run, where the symbol
      // table exists.
      o.state_mem_f = true;
      o.state_mem_text = value;
      // Labels are read once the program is assembled.
      if (value.find('@') == std::string::npos && parse_mem_ranges(value, o.state_mem)) {
        status_o = state_mem_error(cmd_i, value);
        return true;
      }
    } else if (name == "break" || name == "watch") {
      // Only stored here, since the argument may name labels; take_points parses it after the
      // assembly.
      o.points.emplace_back(name, value);
    } else if (name == "log") {
      o.log = value;
    } else if (name == "races") {
      o.races_f = true;
      o.races = value;
    } else if (name == "profile-format") {
      if (value != "callgrind" && value != "folded") {
        status_o = usage_error(
            cmd_i, "--profile-format: expecting callgrind or folded, not '" + value + "'");
        return true;
      }
      o.folded = value == "folded";
    } else if (name == "until-halt") {
      o.cfg.until_halt = true;
    } else if (name == "no-files") {
      o.no_files = true;
    } else if (name == "vcd-mem") {
      o.vcd_mem = true;
    } else if (name == "uart-in") {
      o.cfg.uart_in = value;
    } else {
      // The remaining options just store a path, each in the member listed here. A name found
      // neither above nor in this table is passed over without a message, so a new path option
      // needs an entry here as well as one in LONGS.
      static const std::pair<const char*, std::string run_opts_t::*> PATHS[] = {
          {"lcd", &run_opts_t::lcd},
          {"trace", &run_opts_t::trace},
          {"vcd", &run_opts_t::vcd},
          {"state", &run_opts_t::state},
          {"stim", &run_opts_t::stim},
          {"wav-in", &run_opts_t::wav_in},
          {"capture", &run_opts_t::capture},
          {"uart", &run_opts_t::uart},
          {"out-dir", &run_opts_t::out_dir},
          {"save-state", &run_opts_t::save_state},
          {"load-state", &run_opts_t::load_state},
          {"profile", &run_opts_t::profile},
          {"coverage", &run_opts_t::coverage}};
      for (const auto& [key, member] : PATHS) {
        if (name == key) o.*member = value;
      }
    }
  }
  // The checks from here on concern options in combination or their final values, so they wait
  // until all options are in; that way the order on the command line does not matter.
  for (const std::string* out : {&o.profile, &o.coverage}) {
    if (*out == "-") {
      status_o = usage_error(cmd_i, "--profile and --coverage write files: '-' is not one");
      return true;
    }
  }
  if (o.vcd_mem && o.vcd.empty()) {
    status_o = usage_error(cmd_i, "--vcd-mem needs --vcd");
    return true;
  }
  if (o.state_mem_f && o.state.empty()) {
    status_o = usage_error(cmd_i, "--state-mem needs --state");
    return true;
  }
  if (!o.save_state.empty() && !o.wav_in.empty()) {
    status_o = usage_error(cmd_i, "--save-state: a save state cannot hold the samples of --wav-in");
    return true;
  }
  return false;
}

// FILE, or none with --load-state (the state holds the program).
bool run_operand(const std::string& cmd_i, const args_t& args_i, const run_opts_t& o,
                 int& status_o) {
  // load_state must already be filled in, so this runs after take_run_opts. When it returns false
  // without --load-state, there is exactly one operand, which cmd_run relies on when it reads
  // operands[0].
  if (o.load_state.empty()) return one_operand(cmd_i, args_i, status_o);
  if (args_i.operands.empty()) return false;
  status_o = usage_error(cmd_i, "--load-state takes the program from the state, not from '" +
                                    args_i.operands[0] + "'");
  return true;
}

// --load-state, read before any output file is opened; true on a bad file (reported).
bool load_run_state(const std::string& cmd_i, const run_opts_t& o, saved_state& state_o,
                    int& status_o) {
  std::string error;
  // state_load returns true on a failure. Without --load-state the state stays as
  // default-constructed, and the later steps that read it work on that empty state.
  if (o.load_state.empty() || !state_load(o.load_state, state_o, error)) return false;
  status_o = usage_error(cmd_i, "--load-state: " + error);
  return true;
}

// Stimulus times of a save state count from the last reset; those of a run from its start. The
// events still to come and the deferred clear move by delta_i (forward or back) between the two.
void shift_stim(stim_script& script_io, stim_pending& pending_io, int64_t delta_i) {
  // Adding the converted value works in both directions because unsigned arithmetic wraps: clock
  // 7000 with delta -5000 becomes 2000. The clock of the clear is moved only when a clear is
  // waiting, since it means nothing otherwise.
  const auto shift = [delta_i](uint64_t& clock) { clock += static_cast<uint64_t>(delta_i); };
  for (stim_line& l : script_io.lines) shift(l.first.clock);
  if (pending_io.clr != 0) shift(pending_io.clr_clock);
}

// The clocks since the last reset at which a loaded state stands (0 without one).
uint64_t loaded_base(const saved_state& s_i) { return s_i.session.clock - s_i.session.reset_clock; }

// A run from a save state: its stimulus still to come goes ahead of the one of --stim, moved to
// the run's clocks, and its waiting bytes and clear wait on.
void take_loaded_stim(const saved_state& s_i, stim_script& script_io, stim_pending& pending_o) {
  // A state without a stimulus gives an empty script, so the steps below need no special case for
  // it or for a run without --load-state.
  stim_script rest = s_i.session.stim.value_or(stim_script{});
  // One run has one queue of waiting bytes: those of outside changes go first.
  pending_o = s_i.session.stim_waiting;
  const stim_pending& outside = s_i.session.pending;
  pending_o.uart.insert(pending_o.uart.begin(), outside.uart.begin(), outside.uart.end());
  // There is room for one waiting clear: the one of the stimulus wins, and the outside one is
  // taken, with its clock, only when there is none.
  if (pending_o.clr == 0) pending_o.clr = outside.clr, pending_o.clr_clock = outside.clr_clock;
  // This comes after the merge, so that the waiting clear is moved along with the events. For a
  // state at clock 9000 whose last reset was at 4000 the base is 5000, and an event noted at 7000
  // comes at clock 2000 of this run.
  shift_stim(rest, pending_o, -static_cast<int64_t>(loaded_base(s_i)));
  // The name given by --stim is kept; the one from the state is used only when this run has no
  // stimulus file of its own.
  if (script_io.file.empty()) script_io.file = rest.file;
  script_io.lines.insert(script_io.lines.begin(), rest.lines.begin(), rest.lines.end());
}

// --save-state at the end of the run; true on a failure (reported).
bool save_run_state(const std::string& cmd_i, const run_opts_t& o, const core& core_i,
                    const saved_state& loaded_i, const stim_player* player_i,
                    const run_result_t& r_i, const call_stacks& calls_i) {
  if (o.save_state.empty()) return false;
  state_session s;
  s.calls = calls_i;
  // The clock goes on from the loaded one and the reset clock is carried over, so a chain of saved
  // and resumed runs keeps one time line. A state at 9000 with its reset at 4000, run for 2000
  // clocks, is saved at clock 11000 with the reset still at 4000.
  const uint64_t base = loaded_base(loaded_i);
  s.reset_clock = loaded_i.session.reset_clock;
  s.clock = loaded_i.session.clock + r_i.clocks;
  if (player_i != nullptr) {
    s.stim = player_i->rest();
    s.stim_waiting = player_i->pending();
    // The inverse of the shift in take_loaded_stim: the player counts from the start of this run,
    // the file from the last reset. With a base of 5000, an event due at run clock 3000 is saved
    // as 8000. Both stim and stim_waiting have to be filled in before this call.
    shift_stim(*s.stim, s.stim_waiting, static_cast<int64_t>(base));
  }
  std::string error;
  if (!state_save(o.save_state, core_i, s, error)) return false;
  std::cerr << cmd_i << ": --save-state: " << error << "\n";
  return true;
}

// The stimulus and the WAV input, read before anything runs; true on a bad file (reported).
bool load_inputs(const run_opts_t& o, stim_script& script_o, wav_in& wav_o, int& status_o) {
  std::string error;
  // Each loader is called only when its option was given and returns true on a failure. The first
  // failure ends the chain, so error holds the message of that one file.
  if ((!o.stim.empty() && stim_load(o.stim, script_o, error)) ||
      (!o.wav_in.empty() && wav_o.open(o.wav_in, error))) {
    std::cerr << error << "\n";
    status_o = ZARN_EXIT_USAGE;
    return true;
  }
  return false;
}

// The player for a run with a stimulus file or a WAV input. The bytes of --uart-in come first,
// through the player, so that they stay ahead of the stimulus's own UART bytes.
std::unique_ptr<stim_player> make_player(run_opts_t& o, stim_script script, wav_in& wav) {
  // A save state keeps what is still to come through the player, the --uart-in bytes too.
  if (o.stim.empty() && o.wav_in.empty() && o.save_state.empty() && o.load_state.empty())
    return nullptr;
  // The bytes become the first line of the script, ahead of both the events left in a loaded state
  // and those of --stim. Clearing cfg.uart_in then keeps run_core from sending them a second time,
  // so this must happen before the run.
  if (!o.cfg.uart_in.empty()) {
    stim_line l;
    l.first.kind = stim_kind::uart_rx;
    l.first.bytes = o.cfg.uart_in;
    script.lines.insert(script.lines.begin(), l);
    o.cfg.uart_in.clear();
  }
  auto p = std::make_unique<stim_player>(std::move(script), 0);
  if (!o.wav_in.empty()) {
    // The player keeps a reference to wav, not a copy, so wav must live at least as long as the
    // player. In cmd_run it is declared earlier and is therefore destroyed later.
    p->add_samples(0, o.cfg.sample_period,
                   [&wav](uint32_t& l, uint32_t& r) { return wav.next(l, r); });
  }
  return p;
}

}  // namespace
}  // namespace zarn_cli

namespace zarn_cli {
namespace {

// Why the run ended, for "stop" in --state.
run_stop_info_t stop_info(const run_opts_t& o_i, const run_result_t& r_i,
                          const run_points_t& points_i) {
  // The first reason that applies wins: a hit, then an interrupt, the cycle limit and the halt.
  // "cycles", the default, remains when the run simply used up its cycles. s.hit points into
  // points_i.hits, so that vector must stay unchanged until the state has been written.
  run_stop_info_t s;
  if (r_i.hit && !points_i.hits.empty()) {
    s.reason = "hit";
    s.hit = &points_i.hits.front();
  } else if (r_i.stopped) {
    s.reason = "interrupt";
  } else if (r_i.limit) {
    s.reason = "limit";
  } else if (o_i.cfg.until_halt && r_i.halted) {
    s.reason = "halt";
  }
  return s;
}

// "--races RANGE" as "--races=RANGE": a word after --races that starts as a range does (a
// number or a label) and names no file is its range, not the program.
std::vector<std::string> races_range_joined(const std::vector<std::string>& argv_i) {
  // getopt_long takes an optional argument only when it is attached with "=", so a separate word
  // would end up as an operand. "--races 0x100..0x1ff prog.zsm" becomes "--races=0x100..0x1ff
  // prog.zsm".
  std::vector<std::string> out;
  for (size_t i = 0; i < argv_i.size(); ++i) {
    // The last argument has no successor; the empty string in its place is never taken for a
    // range.
    const std::string& next = i + 1 < argv_i.size() ? argv_i[i + 1] : std::string();
    // An existing file wins over a range, so after a bare --races a program whose name starts with
    // a digit is still found as the program.
    const bool range =
        !next.empty() && (next[0] == '@' || ch_is_digit(next[0])) && !std::filesystem::exists(next);
    if (argv_i[i] == "--races" && range) {
      out.push_back("--races=" + next);
      // The next word is now part of the joined option and must not be copied again.
      ++i;
    } else {
      out.push_back(argv_i[i]);
    }
  }
  return out;
}

}  // namespace

// Works in stages that return at the first failure: options, inputs, output files, assembly or
// state, observers, run, results. The run configuration holds bare pointers to the streams,
// writers, player and points, which are all locals of this function and so outlive the run.
int cmd_run(const std::vector<std::string>& argv_raw) {
  const std::vector<std::string> argv_i = races_range_joined(argv_raw);
  const std::string cmd = "zarn run";
  // The names are the keys that take_run_opts compares with. A letter in the last column ties an
  // entry to its short form in the string given to parse_args; entries with 0 are told apart by
  // their index. The all-null entry ends the table.
  static const option LONGS[] = {{"cycles", required_argument, nullptr, 'n'},
                                 {"until-halt", no_argument, nullptr, 0},
                                 {"uart-in", required_argument, nullptr, 0},
                                 {"io", required_argument, nullptr, 0},
                                 {"lcd", required_argument, nullptr, 0},
                                 {"trace", required_argument, nullptr, 0},
                                 {"vcd", required_argument, nullptr, 0},
                                 {"vcd-mem", no_argument, nullptr, 0},
                                 {"state", required_argument, nullptr, 0},
                                 {"include-dir", required_argument, nullptr, 'I'},
                                 {"warnings-as-errors", no_argument, nullptr, 0},
                                 {"all-errors", no_argument, nullptr, 0},
                                 {"stim", required_argument, nullptr, 0},
                                 {"wav-in", required_argument, nullptr, 0},
                                 {"wav-period", required_argument, nullptr, 0},
                                 {"capture", required_argument, nullptr, 0},
                                 {"wav-out", required_argument, nullptr, 0},
                                 {"uart", required_argument, nullptr, 0},
                                 {"state-mem", required_argument, nullptr, 0},
                                 {"out-dir", required_argument, nullptr, 0},
                                 {"no-files", no_argument, nullptr, 0},
                                 {"break", required_argument, nullptr, 0},
                                 {"watch", required_argument, nullptr, 0},
                                 {"log", required_argument, nullptr, 0},
                                 {"races", optional_argument, nullptr, 0},
                                 {"save-state", required_argument, nullptr, 0},
                                 {"load-state", required_argument, nullptr, 0},
                                 {"profile", required_argument, nullptr, 0},
                                 {"profile-format", required_argument, nullptr, 0},
                                 {"coverage", required_argument, nullptr, 0},
                                 {"help", no_argument, nullptr, 'h'},
                                 {nullptr, 0, nullptr, 0}};
  args_t args;
  if (parse_args(cmd, argv_i, "n:hI:", LONGS, args)) return ZARN_EXIT_USAGE;
  // Help is answered before the options are checked, so "zarn run --help" works without FILE and
  // beside options with bad values.
  if (args.help) {
    std::cout << RUN_HELP;
    return ZARN_EXIT_OK;
  }
  int status = ZARN_EXIT_OK;
  run_opts_t o;
  if (take_run_opts(cmd, args, o, status) || run_operand(cmd, args, o, status)) return status;
  // From here on this names whatever the run starts from. It serves as an input in the clash check
  // and as the file name in the messages.
  const std::string file = o.load_state.empty() ? args.operands[0] : o.load_state;
  // From here Ctrl-C ends the run at the next cycle, with every output finished as of then.
  const sigint_catch interrupt;
  o.cfg.poll = sigint_catch::poll;
  stim_script script;
  wav_in wav;
  saved_state loaded;
  // Every file the run may write, for outputs_clash. A save state written under the same text as
  // the loaded one is left out: file is the loaded state then and counts as an input, so saving
  // back over it would otherwise be refused.
  std::vector<std::pair<const char*, std::string>> outputs = {
      {"--lcd", o.lcd},
      {"--trace", o.trace},
      {"--vcd", o.vcd},
      {"--state", o.state},
      {"--capture", o.capture},
      {"--uart", o.uart},
      {"--wav-out", o.wav_out},
      {"--log", o.log},
      {"--save-state", o.save_state == o.load_state ? "" : o.save_state},
      {"--coverage", o.coverage},
      {"--profile", o.profile}};
  // The callgrind format's files of one thread each, beside FILE.
  for (int t = 0; t < 8 && !o.profile.empty() && !o.folded; ++t)
    outputs.emplace_back("--profile", o.profile + ".t" + std::to_string(t));
  // All inputs are read, and the output folder made, before the first output file is opened, so a
  // bad input leaves the outputs untouched. Each function returns true on a failure and has set
  // status by then.
  if ((o.load_state.empty() && check_source(cmd, file, status)) ||
      load_run_state(cmd, o, loaded, status) || load_inputs(o, script, wav, status) ||
      make_out_dir(cmd, o.out_dir, status) ||
      outputs_clash(cmd, {file, o.stim, o.wav_in}, outputs, status)) {
    return status;
  }
  out_files files;
  std::FILE *trace_f = nullptr, *vcd_f = nullptr, *state_f = nullptr, *capture_f = nullptr;
  // Options that were not given leave their stream as it was. The local ones stay null, which
  // further down decides whether a writer is created at all.
  if (open_out(cmd, files, o.lcd, o.cfg.lcd, status) ||
      open_out(cmd, files, o.trace, trace_f, status) ||
      open_out(cmd, files, o.vcd, vcd_f, status) ||
      open_out(cmd, files, o.state, state_f, status) ||
      open_out(cmd, files, o.capture, capture_f, status) ||
      open_out(cmd, files, o.uart, o.cfg.uart_out, status)) {
    return status;
  }
  // Output on standard output keeps it to itself: the UART goes to standard error instead.
  if (o.uart.empty()) {
    // This applies only without --uart; a place named for the UART output stands, even "-" beside
    // another output.
    for (const std::string* out : {&o.lcd, &o.trace, &o.vcd, &o.state, &o.capture}) {
      if (*out == "-") o.cfg.uart_out = stderr;
    }
  }
  wav_out wav_o;
  if (!o.wav_out.empty()) {
    std::string error;
    // wav_out opens its file itself, so files hands out a path here instead of a stream.
    const std::string wav_path = files.open_path(o.wav_out);
    if (wav_path.empty()) {
      return usage_error(cmd, "cannot write '" + o.wav_out + "': " + std::strerror(errno));
    }
    // With --wav-in the recording takes over the rate and the sample size of the input; without
    // it, it is written at 48000 Hz with 16 bits.
    if (wav_o.open(wav_path, o.wav_out, o.wav_in.empty() ? 48000 : wav.rate(),
                   o.wav_in.empty() ? 16 : wav.bits(), error)) {
      return usage_error(cmd, error);
    }
    o.cfg.wav = &wav_o;
  }

  auto c = std::make_unique<core>();
  // These settings steer the assembly, so they have to be in place before assemble_captured is
  // called.
  c->main_mem.include_dirs = o.assembler.include_dirs;
  c->main_mem.zsm_all_errors_f = o.assembler.all_errors;
  c->main_mem.out_dir = o.out_dir;
  c->main_mem.out_files_f = !o.no_files;
  std::string report;
  if (!o.load_state.empty()) {
    // The state brings its own program, so nothing is assembled and report stays empty.
    state_install(loaded, *c);
  } else if (assemble_captured(*c, file, report)) {
    std::cerr << tool_report(report) << "\n";
    // The result is not needed: the command fails with the assembly status whether or not warnings
    // count as errors.
    report_warnings(c->main_mem, file, o.assembler);
    report_failure(report, c->main_mem, file);
    return ZARN_EXIT_ASM;
  }
  // A program that assembled still fails here when --warnings-as-errors is set and there was at
  // least one warning. A loaded state has had no assembly in this run and skips this.
  if (o.load_state.empty() && report_warnings(c->main_mem, file, o.assembler)) return ZARN_EXIT_ASM;
  for (const std::string& e : output_errors(report)) {
    // The run itself does not need them.
    std::cerr << diag_line(file + ": ", "warning", e) << "\n";
  }
  // A fresh program always gets the value, which is 0 without --io. This has to follow the
  // installing of a state, so that an explicit --io overrides the input saved in it.
  if (o.io_f || o.load_state.empty()) c->io_rd_reg = o.io;
  std::unique_ptr<trace_writer> trace;
  std::unique_ptr<vcd_writer> vcd;
  std::unique_ptr<capture_csv> capture;
  // The unique_ptr owns the writer while cfg only borrows it, so these three must stay in the
  // scope that encloses run_core.
  if (trace_f != nullptr) o.cfg.trace = (trace = std::make_unique<trace_writer>(trace_f)).get();
  if (vcd_f != nullptr) o.cfg.vcd = (vcd = std::make_unique<vcd_writer>(vcd_f, o.vcd_mem)).get();
  if (capture_f != nullptr) {
    o.cfg.capture = (capture = std::make_unique<capture_csv>(capture_f)).get();
  }
  stim_pending waiting;
  // The order matters: the events of the state are merged into the script first, then make_player
  // puts the --uart-in bytes ahead of them and moves the script into the player. The waiting bytes
  // and clear are handed over last, once there is a player.
  take_loaded_stim(loaded, script, waiting);
  const std::unique_ptr<stim_player> player = make_player(o, std::move(script), wav);
  if (player != nullptr) player->set_pending(waiting);
  o.cfg.stim = player.get();
  // The second chance for ranges with labels, which take_run_opts only stored: the symbols are
  // known now, from the assembly or from the state.
  if (o.state_mem_text.find('@') != std::string::npos &&
      parse_mem_ranges(o.state_mem_text, o.state_mem, &c->main_mem.symbols))
    return state_mem_error(cmd, o.state_mem_text);
  run_points_t points;
  if (!o.points.empty() || o.races_f) {
    // Needs the symbol table, so a bad --break or --watch is reported only after a successful
    // assembly. The points get attached to the run only if there are some.
    if (take_points(cmd, o, c->main_mem.symbols, points, status)) return status;
    o.cfg.points = &points;
  }
  // Here "-" means standard error, unlike the other outputs, so it must not reach open_out. An
  // empty name passes through open_out without effect and leaves points.log as it is.
  if (o.log == "-") points.log = stderr;
  if (o.log != "-" && open_out(cmd, files, o.log, points.log, status)) return status;
  profiling prof;
  // The profiler and the coverage are independent of each other but share one observer, which is
  // added only if at least one of them was asked for.
  if (!o.profile.empty()) prof.prof = std::make_unique<profiler>();
  if (!o.coverage.empty()) prof.cov = std::make_unique<coverage>();
  if (prof.on()) {
    prof.start(*c);
    o.cfg.observers.push_back(counting_observer(prof));
  }
  // The call chains for --state and --save-state, from those of a loaded state on.
  frame_follow frames;
  // Following the calls is needed only for the two outputs that contain them, so other runs are
  // spared the extra observer. The calls of a loaded state are put in as the base before the
  // following begins, so that frames entered before the save are not lost.
  if (state_f != nullptr || !o.save_state.empty()) {
    frames.chains = std::make_unique<frame_chains>();
    if (loaded.session.calls) frames.base = *loaded.session.calls;
    frames.afresh(*c);
    o.cfg.observers.push_back(counting_observer(frames));
  }
  const run_result_t r = run_core(*c, o.cfg);
  prof.observe(*c);  // the clocks after the last cycle boundary
  frames.observe(*c);
  const call_stacks no_calls;
  const call_stacks& calls = frames.on() ? frames.chains->calls : no_calls;
  std::string prof_error;
  // Each part is saved only if it was created. A failure in the first skips the second, and
  // prof_error holds the message of the one that failed.
  if ((prof.prof != nullptr &&
       save_profile(*prof.prof, c->main_mem, o.profile, o.folded, file, prof_error)) ||
      (prof.cov != nullptr && save_coverage(*prof.cov, c->main_mem, o.coverage, "", prof_error))) {
    std::cerr << cmd << ": " << prof_error << "\n";
    return ZARN_EXIT_USAGE;
  }
  // The hits are printed only if one of them ended the run; otherwise the loop goes over an empty
  // list.
  for (const dbg_hit& h : r.hit ? points.hits : std::vector<dbg_hit>{})
    std::cerr << cmd << ": " << hit_text(h, c->main_mem.symbols) << "\n";
  if (o.races_f) std::cerr << cmd << ": " << points.races.text(c->main_mem.symbols);
  if (state_f != nullptr)
    write_state_json(*c, r, calls, state_f, o.state_mem, stop_info(o, r, points));
  // Comes after the run, since it takes from the player the events that are still to come and adds
  // the clocks that were run.
  if (save_run_state(cmd, o, *c, loaded, player.get(), r, calls)) return ZARN_EXIT_USAGE;
  std::string wav_error;
  // The recording is finished before files.close(), because it was written to a path that files
  // gave out. On a failure the file is abandoned, and the text left in wav_error makes the command
  // fail just below.
  if (wav_o.close(wav_error)) {
    std::cerr << wav_error << "\n";
    files.abandon(o.wav_out);
  }
  // A failed output outranks every other outcome: the statuses below are returned only once all
  // files are closed and standard output has been flushed without error.
  if (files.close() || stdout_failed() || !wav_error.empty()) {
    std::cerr << cmd << ": writing an output file failed\n";
    return ZARN_EXIT_USAGE;
  }
  // The flag is asked as well as the result, so a Ctrl-C that came after the last cycle, while the
  // outputs were being written, also gives the interrupt status. It comes before the limit and hit
  // statuses.
  if (r.stopped || interrupt.caught()) {
    // Where it stopped: thread 0's PC, as the simulator names the selected thread's.
    std::cerr << cmd << ": interrupted after " << r.clocks << " clocks: thread 0 at "
              << where_text(c->pc_0[0], c->main_mem.symbols) << "\n";
    return ZARN_EXIT_INTERRUPT;
  }
  if (r.limit) {
    std::cerr << cmd << ": --until-halt: not every thread halted within " << r.cycles
              << " cycles\n";
    return ZARN_EXIT_LIMIT;
  }
  // Races do not end a run, so a run that went to its end still returns the hit status if the
  // table has at least one row.
  if (r.hit || !points.races.rows().empty()) return ZARN_EXIT_HIT;
  return ZARN_EXIT_OK;
}

}  // namespace zarn_cli
