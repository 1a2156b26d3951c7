// The typed commands of the interactive loop. A line is written arguments first and the command
// word last ("5 t", "100 200 wm"); each command sets err_f and may leave a message in cmd_msg.
#include "commands.h"

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <iostream>

#include "console_linux.h"
#include "diagnostics.h"
#include "paths.h"
#include "view_file.h"

namespace sim_cmd {

void fail(sim_state& st, const std::string& msg) {
  st.err_f = true;
  st.cmd_msg = msg;
}

bool num(const core& c, sim_state& st, const std::string& token, uint32_t& value_o) {
  std::string msg;
  if (!c.main_mem.symbols.eval(token, value_o, msg)) return false;
  fail(st, msg);
  return true;
}

bool num(const core& c, sim_state& st, const std::string& token, int32_t& value_o) {
  uint32_t v = 0;
  if (num(c, st, token, v)) return true;
  value_o = static_cast<int32_t>(v);
  return false;
}

std::string args_text(const sim_state& st, const args_t& a) {
  if (main_mem::str_to_tokens(st.cmd_str) == a) {
    std::string line = st.cmd_str;
    line.erase(line.find_last_not_of(" \t\n\v\f\r") + 1);
    line.erase(line.size() - a.back().size());
    return str_trim(line);
  }
  std::string text;
  for (size_t i = 0; i + 1 < a.size(); ++i) text += (i == 0 ? "" : " ") + a[i];
  return text;
}

void running(const sim_state& st, const std::string& what) {
  const size_t room = st.cursor_x < CON_W ? static_cast<size_t>(CON_W - st.cursor_x) : 0;
  std::cout << what.substr(0, room) << std::flush;
}

bool clobbers_source(sim_state& st, const std::string& path) {
  for (const std::string& src : st.sources) {
    if (!same_file(path, src)) continue;
    fail(st, "won't write over a source of the program: " + path);
    return true;
  }
  return false;
}

void watched_run(core& c, sim_state& st, run_request run, const char* notice) {
  running(st, notice);
  const con_run_interrupt interrupt;  // Ctrl-C stops this run and keeps the session
  key_watch keys(st.key_poll);
  run.poll = key_watch::poll;
  run.poll_ctx = &keys;
  const dbg_stop stop = run_request_on(st.dbg, c, run);
  st.cmd_msg = sim_stop_text(c, st, stop);
  sim_follow(c, st);
}

}  // namespace sim_cmd

namespace {

using namespace sim_cmd;

// ---- the commands -----------------------------------------------------------------------------

// Warnings listed under the report at most; the rest are counted ("zarn asm" lists them all).
constexpr size_t WARNINGS_SHOWN = 8;

// The warnings of the assembly after its report: their count and the first of them, each line
// cut short of the screen's edge.
void show_warnings(std::ostream& os, const main_mem& m) {
  const std::vector<main_mem::zsm_diag_t>& ws = m.zsm_warnings;
  if (ws.empty()) return;
  os << "\n\n Warnings      : " << ws.size();
  for (size_t i = 0; i < ws.size() && i < WARNINGS_SHOWN; ++i) {
    os << "\n "
       << view_text(diag_line(main_mem::zsm_where(ws[i]), "warning", ws[i].message), CON_W - 2);
  }
  if (ws.size() > WARNINGS_SHOWN) os << "\n ... and " << ws.size() - WARNINGS_SHOWN << " more";
}

// The first error of a failed assembly for the previous-command line: where, pass and message.
std::string error_text(const main_mem::zsm_diag_t& e) {
  return main_mem::zsm_where(e) + e.pass + ": " + e.message;
}

// The assembly of st.rd_file through the debugger, with the files it reads noted in st.sources:
// the assembler asks the source hook about every path it is about to read (and about every place
// the include search tries, of which only the one that exists is read); the hook gives no text,
// so every file still comes from disk.
bool assemble_noting_sources(core& c, sim_state& st) {
  st.sources.clear();
  c.main_mem.zsm_source = [&st](const std::string& path) -> const std::string* {
    std::error_code ec;
    if (std::filesystem::is_regular_file(path, ec) &&
        std::find(st.sources.begin(), st.sources.end(), path) == st.sources.end())
      st.sources.push_back(path);
    return nullptr;
  };
  std::ostream& report = st.report != nullptr ? *st.report : std::cout;
  const bool failed = st.dbg.cfg(c, [&](core& k) { return k.cfg(st.rd_file, false, report); });
  c.main_mem.zsm_source = nullptr;
  return failed;
}

void cmd_cfg(core& c, sim_state& st, const args_t& a) {
  if (a.size() > 2) return fail(st, "too many parameters");
  if (a.size() == 2) st.rd_file = a[0];
  con_cls();
  con_xy(0, 0);
  st.err_f = assemble_noting_sources(c, st);  // which also drops a stimulus
  sim_count_afresh(c, st);
  std::ostream& report = st.report != nullptr ? *st.report : std::cout;
  show_warnings(report, c.main_mem);
  if (st.err_f) st.cmd_msg = error_text(c.main_mem.zsm_error);
  for (const std::string& note : st.dbg.cfg_notes())
    st.cmd_msg += (st.cmd_msg.empty() ? "" : "; ") + note;
  if (st.err_f) report << st.cfg_note;
  st.cfg_note.clear();
  std::cout << "\n\n press any key to continue...";
  if (st.key_get != nullptr)
    st.key_get();
  else
    kbd_wait();
  st.home_f = true;  // a new program: the view follows the PC again
  sim_follow(c, st);
  con_cls();
}

void cmd_help(core&, sim_state& st, const args_t&) {
  st.err_f = view_file(sim_help_path(st), CON_H, st.key_get != nullptr ? st.key_get : kbd_getkey,
                       [&st] { return sim_size_notice(st, true); });
  if (st.err_f) {
    st.cmd_msg = "can't read file:" + st.help_fname;
    return;  // the viewer wrote nothing; the screen stays as it is
  }
  con_cls();
}

// Runs f7_cy cycles. A key pressed during the run stops it early (and is consumed), so that a
// count typed by mistake ("-1 cy" is 4294967295 cycles) cannot freeze the program.
void cmd_cy(core& c, sim_state& st, const args_t& a) {
  if (a.size() > 2) return fail(st, "too many parameters");
  if (a.size() == 2 && num(c, st, a[0], st.f7_cy)) return;
  run_request run = counted_request(st);
  run.clocks = uint64_t{st.f7_cy} * THREADS;
  watched_run(c, st, run, " cy running...");
}

// Runs until the selected thread's PC equals the breakpoint (tested after every cycle, so at
// least one cycle runs) or a key is pressed. An address that no program counter can hold would
// never be reached: it is refused.
void cmd_bp(core& c, sim_state& st, const args_t& a) {
  if (a.size() > 2) return fail(st, "too many parameters");
  uint32_t bp = st.f8_bp;
  if (a.size() == 2 && num(c, st, a[0], bp)) return;
  if (bp > PC_MSK) return fail(st, "no program counter reaches " + a[0]);
  st.f8_bp = bp;
  run_request run = counted_request(st);
  run.bp_thd = st.thd;
  run.bp_addr = st.f8_bp;
  watched_run(c, st, run, " bp running...");
}

// "FILE stim" loads a stimulus file, applied from the current clock on; "stim" alone drops it.
void cmd_stim(core& c, sim_state& st, const args_t& a) {
  if (a.size() > 2) return fail(st, "too many parameters");
  if (a.size() == 1) {
    st.dbg.stim_drop(c);
    con_cls();  // the redraw repaints the screen without the stimulus rows
    return;
  }
  stim_script script;
  std::string error;
  if (stim_load(a[0], script, error)) {
    st.err_f = true;
    st.cmd_msg = error;
    return;
  }
  st.dbg.stim_load(c, std::move(script));  // from the clock count since the last reset on
  const stim_player& p = *st.dbg.stim();
  const uint64_t left = p.remaining();
  st.cmd_msg =
      left == STIM_FOREVER ? "events without end" : std::to_string(p.applied() + left) + " events";
  if (p.skipped() != 0) st.cmd_msg += ", " + std::to_string(p.skipped()) + " past";
}

// A change of the core between clocks, made through the debugger, which records it.
void change(core& c, sim_state& st, stim_kind kind, uint32_t target, uint32_t value,
            uint8_t threads = 0, std::string bytes = {}) {
  stim_event e;
  e.kind = kind;
  e.target = target;
  e.value = value;
  e.threads = threads;
  e.bytes = std::move(bytes);
  st.dbg.apply(c, e);
}

uint8_t thread_bit(const sim_state& st) { return static_cast<uint8_t>(1u << (st.thd & THD_MSK)); }

// The thread set of "xsr" and "isr", which replaces the input's whole set: the selected thread,
// or 1 << (n AND 31) cut to eight bits.
void cmd_mask(core& c, stim_kind kind, sim_state& st, const args_t& a) {
  if (a.size() > 2) return fail(st, "too many parameters");
  uint32_t mask = thread_bit(st);
  if (a.size() == 2) {
    uint32_t n = 0;
    if (num(c, st, a[0], n)) return;
    mask = (uint32_t{1} << (n & 31)) & 0xff;
  }
  change(c, st, kind, 0, 1, static_cast<uint8_t>(mask));
}

// The stack argument of "rs", "ws", "pop" and "psh", checked after the token count.
bool stack_arg(const core& c, sim_state& st, const args_t& a, size_t count, const char* count_msg,
               int32_t& stk_o) {
  if (a.size() != count) {
    fail(st, count_msg);
    return false;
  }
  if (num(c, st, a[0], stk_o)) return false;
  if (stk_o < 0 || stk_o > 7) {
    fail(st, "stack out of range");
    return false;
  }
  return true;
}

void cmd_rs(core& c, sim_state& st, const args_t& a) {
  int32_t s = 0;
  if (!stack_arg(c, st, a, 2, "expecting stack", s)) return;
  st.cmd_msg = int_to_str(c.stacks[st.thd].top(s).val, st.radix, 32, true);
}

// The stack and the word of "ws" and "psh" (the word with all flags clear); true when valid.
bool stack_word(const core& c, sim_state& st, const args_t& a, int32_t& stk_o, alu_t& w_o) {
  return stack_arg(c, st, a, 3, "expecting stack, data", stk_o) && !num(c, st, a[1], w_o.val);
}

void cmd_ws(core& c, sim_state& st, const args_t& a) {
  int32_t s = 0;
  alu_t w;
  if (!stack_word(c, st, a, s, w)) return;
  change(c, st, stim_kind::stk_wr, static_cast<uint32_t>(s), static_cast<uint32_t>(w.val),
         thread_bit(st));
}

void cmd_pop(core& c, sim_state& st, const args_t& a) {
  int32_t s = 0;
  if (!stack_arg(c, st, a, 2, "expecting stack", s)) return;
  change(c, st, stim_kind::stk_pop, static_cast<uint32_t>(s), 0, thread_bit(st));
}

void cmd_psh(core& c, sim_state& st, const args_t& a) {
  int32_t s = 0;
  alu_t w;
  if (!stack_word(c, st, a, s, w)) return;
  change(c, st, stim_kind::stk_psh, static_cast<uint32_t>(s), static_cast<uint32_t>(w.val),
         thread_bit(st));
}

void mem_read(core& c, sim_state& st, const args_t& a, int32_t bytes) {
  if (a.size() != 2) return fail(st, "expecting addr");
  uint32_t addr = 0;
  if (num(c, st, a[0], addr)) return;
  const auto v = static_cast<uint32_t>(c.main_mem.rd(addr, bytes));
  st.cmd_msg = int_to_str(static_cast<int32_t>(v), st.radix, bytes * 8, true);
}

void mem_write(core& c, sim_state& st, const args_t& a, uint32_t bytes) {
  if (a.size() != 3) return fail(st, "expecting addr, data");
  uint32_t addr = 0;
  int32_t data = 0;
  if (num(c, st, a[0], addr) || num(c, st, a[1], data)) return;
  // The low bytes of the value, least significant first, from the address on (wrapping).
  std::string data_bytes;
  for (uint32_t i = 0; i < bytes; ++i)
    data_bytes += static_cast<char>(static_cast<uint32_t>(data) >> (8 * i));
  change(c, st, stim_kind::mem_wr, addr & MEM_ADDR_MSK, 0, 0, std::move(data_bytes));
}

void fifo_read(core& c, sim_state& st, const ::fifo& f, uint32_t reg) {
  const uint32_t w = f.top();
  change(c, st, stim_kind::fifo_pop, reg, 0);
  st.cmd_msg = int_to_str(static_cast<int32_t>(w), st.radix, 32, true);
}

// Writes the text of "scr" or "ovl" into a file; a failed write fails the command, also one that
// shows only when the file is closed.
void write_text(sim_state& st, const std::string& path, const std::string& text) {
  if (clobbers_source(st, path)) return;
  std::ofstream f(path, std::ios::binary);
  f << text;
  f.close();
  if (!f) fail(st, "can't write file:" + path);
}

// "[file] scr": the screen as plain text, into the file or a scripted session's output.
void cmd_scr(core& c, sim_state& st, const args_t& a) {
  if (a.size() > 2) return fail(st, "too many parameters");
  const std::string text = screen_text(c, st);
  if (a.size() == 2) return write_text(st, a[0], text);
  if (st.out == nullptr) return fail(st, "expecting a file name");
  *st.out << text;
}

// "[file] ovl": the overlay shown last, again: on screen, into the file, or into a scripted
// session's output, built from the state as it is now.
void cmd_ovl(core& c, sim_state& st, const args_t& a) {
  if (a.size() > 2) return fail(st, "too many parameters");
  if (st.overlay.empty()) return fail(st, "no overlay shown yet");
  if (a.size() == 1 && st.out == nullptr) return overlay_show(c, st, st.overlay);
  std::vector<std::string> lines;
  if (overlay_text(c, st, st.overlay, lines)) return;
  std::string text;
  for (const std::string& l : lines) text += l + "\n";
  if (a.size() == 2) return write_text(st, a[0], text);
  *st.out << text;
}

// "log": the session's log in an overlay; "FILE log": its lines, whole, into the file.
void cmd_log(core& c, sim_state& st, const args_t& a) {
  if (a.size() > 2) return fail(st, "too many parameters");
  if (a.size() == 1) return overlay_show(c, st, a);
  std::string text;
  for (const dbg_log_line& l : st.dbg.log()) text += log_line_text(l) + "\n";
  write_text(st, a[0], text);
}

// Gives the terminal back: default colours, the cursor at the start of the line below the screen
// (so the shell does not carry on in colour in the middle of it), the saved settings.
void cmd_quit(core&, sim_state& st, const args_t&) {
  std::cout << "\033[0m";
  con_xy(0, CON_H - 1);
  std::cout << '\n' << std::flush;
  kbd_mode(false, true);
  st.quit_f = true;
}

using handler_t = void (*)(core&, sim_state&, const args_t&);

struct command_t {
  const char* word;
  bool alone;  // recognised only as a line of this single token
  handler_t run;
};

const command_t COMMANDS[] = {
    {"h", true, [](core&, sim_state& st, const args_t&) { st.radix = "HEX"; }},
    {"u", true, [](core&, sim_state& st, const args_t&) { st.radix = "UNS"; }},
    {"i", true, [](core&, sim_state& st, const args_t&) { st.radix = "INT"; }},
    {"r", true, [](core&, sim_state&, const args_t&) { con_cls(); }},
    {"t", false,
     [](core& c, sim_state& st, const args_t& a) {
       if (a.size() != 2) return fail(st, "expecting a thread");
       uint32_t n = 0;
       if (num(c, st, a[0], n)) return;
       st.thd = static_cast<int32_t>(n & THD_MSK);
       sim_follow(c, st);
     }},
    {"g", false,
     [](core& c, sim_state& st, const args_t& a) {
       if (a.size() != 2) return fail(st, "expecting an address");
       uint32_t addr = 0;
       if (num(c, st, a[0], addr)) return;
       st.disp_addr = addr & MEM_ADDR_MSK;
       st.home_f = false;
     }},
    {"home", true,
     [](core& c, sim_state& st, const args_t&) {
       st.disp_addr = c.pc_0[st.thd];
       st.home_f = true;
     }},
    {"quit", true, cmd_quit},
    {"cfg", false, cmd_cfg},
    {"help", true, cmd_help},
    {"cy", false, cmd_cy},
    {"bp", false, cmd_bp},
    {"cla", true,
     [](core& c, sim_state& st, const args_t&) { change(c, st, stim_kind::cla, 0, 0); }},
    {"xsr", false,
     [](core& c, sim_state& st, const args_t& a) { cmd_mask(c, stim_kind::xsr, st, a); }},
    {"isr", false,
     [](core& c, sim_state& st, const args_t& a) { cmd_mask(c, stim_kind::isr, st, a); }},
    {"rs", false, cmd_rs},
    {"ws", false, cmd_ws},
    {"pop", false, cmd_pop},
    {"psh", false, cmd_psh},
    {"rb", false, [](core& c, sim_state& st, const args_t& a) { mem_read(c, st, a, 1); }},
    {"rh", false, [](core& c, sim_state& st, const args_t& a) { mem_read(c, st, a, 2); }},
    {"rm", false, [](core& c, sim_state& st, const args_t& a) { mem_read(c, st, a, 4); }},
    {"wb", false, [](core& c, sim_state& st, const args_t& a) { mem_write(c, st, a, 1); }},
    {"wh", false, [](core& c, sim_state& st, const args_t& a) { mem_write(c, st, a, 2); }},
    {"wm", false, [](core& c, sim_state& st, const args_t& a) { mem_write(c, st, a, 4); }},
    {"wio", false,
     [](core& c, sim_state& st, const args_t& a) {
       if (a.size() != 2) return fail(st, "too many parameters");
       uint32_t v = 0;
       if (!num(c, st, a[0], v)) change(c, st, stim_kind::reg_in, RBUS_IO, v);
     }},
    {"wu", false,
     [](core& c, sim_state& st, const args_t& a) {
       if (a.size() != 2) return fail(st, "too many parameters");
       uint32_t v = 0;
       if (!num(c, st, a[0], v)) change(c, st, stim_kind::fifo_psh, RBUS_UART_RX, v);
     }},
    {"stim", false, cmd_stim},
    {"ru", true,
     [](core& c, sim_state& st, const args_t&) { fifo_read(c, st, c.uart_tx_fifo, RBUS_UART_TX); }},
    {"rl", true,
     [](core& c, sim_state& st, const args_t&) { fifo_read(c, st, c.lcd_fifo, RBUS_LCD); }},
    {"sym", true, [](core&, sim_state& st, const args_t&) { st.sym_f = !st.sym_f; }},
    {"pcs", true, [](core&, sim_state& st, const args_t&) { st.pcs_f = !st.pcs_f; }},
    {"lbl", true, overlay_show},
    {"md", false, overlay_show},
    {"stk", true, overlay_show},
    {"thd", true, overlay_show},
    {"con", true, overlay_show},
    {"ovl", false, cmd_ovl},
    {"scr", false, cmd_scr},
    {"ba", false, cmd_ba},
    {"wa", false, cmd_wa},
    {"bd", false, cmd_bd},
    {"bon", false, cmd_bon},
    {"boff", false, cmd_boff},
    {"bl", true, overlay_show},
    {"bt", true, overlay_show},
    {"run", true, cmd_run},
    {"so", true, cmd_so},
    {"fin", true, cmd_fin},
    {"bk", false, cmd_bk},
    {"bcy", false, cmd_bcy},
    {"clk", false, cmd_clk},
    {"rc", false, cmd_rc},
    {"bst", true, cmd_bst},
    {"bfin", true, cmd_bfin},
    {"lw", false, cmd_lw},
    {"hist", false, cmd_hist},
    {"p", false, cmd_p},
    {"log", false, cmd_log},
    {"save", false, cmd_save},
    {"load", false, cmd_load},
    {"prof", false, cmd_prof},
    {"cov", false, cmd_cov},
};

}  // namespace

bool sim_is_command(const std::string& word_i) {
  for (const command_t& cmd : COMMANDS)
    if (word_i == cmd.word) return true;
  return false;
}

bool sim_command(core& core_io, sim_state& st_io) {
  const args_t& a = st_io.vtoken;
  if (a.empty()) return false;
  for (const command_t& cmd : COMMANDS) {
    if (a.back() != cmd.word) continue;
    if (cmd.alone && a.size() != 1) return false;
    st_io.err_f = false;
    st_io.cmd_msg.clear();
    cmd.run(core_io, st_io, a);
    return true;
  }
  return false;
}
