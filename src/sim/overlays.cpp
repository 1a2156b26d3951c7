// The overlays: full-screen text views over the screen, each shown by a command, paged with the
// help viewer's keys and left with Esc. An overlay is one entry of OVERLAYS: its command word,
// the function that writes its rows from the state, and optionally the keys it takes itself.
#include <deque>
#include <iostream>

#include "console_linux.h"
#include "sim.h"
#include "view_file.h"

namespace {

using args_t = std::vector<std::string>;
using lines_t = std::vector<std::string>;

// Returns true so that a row writer can leave with "return fail(...)": in the functions here that
// fill rows, true means failure and false means that the rows stand.
bool fail(sim_state& st, const std::string& msg) {
  st.err_f = true;
  st.cmd_msg = msg;
  return true;
}

// A label with its offset, too long for its column: its end, where the offset stands, behind
// "...", so that what is shown still names the address.
std::string label_field(const std::string& text, size_t width) {
  // Passing the text's own length means nothing is cut here; only control characters are replaced.
  // The cut follows below, from the front, where view_text would drop the end.
  std::string v = view_text(text, text.size());
  // For a width of 26, a text of 30 characters keeps its last 23 behind "...", 26 in all. The
  // width must be at least 3, or the unsigned subtraction wraps.
  if (v.size() > width) v = "..." + v.substr(v.size() - (width - 3));
  return pad_right(v, width);
}

// ---- Symbol table -----------------------------------------------------------------------------

bool symbols_text(core& c, sim_state&, const args_t&, lines_t& out) {
  const symbol_table& t = c.main_mem.symbols;
  size_t labels = 0, consts = 0, removed = 0;
  for (const symbol_t& s : t.syms) {
    // Constants are counted whatever their removed flag says; only the other symbols are split
    // into live and removed labels.
    if (s.kind == symbol_t::kind_t::constant) {
      ++consts;
    } else {
      ++(s.removed ? removed : labels);
    }
  }
  out.push_back(std::string("SYMBOLS: ") + std::to_string(labels) + " labels, " +
                std::to_string(consts) + " constants, " + std::to_string(removed) +
                " removed with dead blocks");
  out.emplace_back();
  out.push_back(t.heading());
  for (const std::string& r : t.rows()) out.push_back(r);
  if (t.syms.empty()) out.push_back("(no labels or constants)");
  return false;
}

// ---- Memory dump ------------------------------------------------------------------------------

constexpr uint32_t DUMP_W = 16;  // bytes per row

// The command word is the last token, so two tokens mean one argument, the start address. Without
// it the dump starts at the address in disp_addr, which is read but not changed.
bool dump_text(core& c, sim_state& st, const args_t& a, lines_t& out) {
  if (a.size() > 2) return fail(st, "too many parameters");
  uint32_t from = st.disp_addr;
  std::string msg;
  // eval returns true on failure and leaves the reason in msg; on success it has replaced the
  // default start address.
  if (a.size() == 2 && c.main_mem.symbols.eval(a[0], from, msg)) return fail(st, msg);
  from &= MEM_ADDR_MSK;
  out.push_back(std::string("MEMORY from ") + hex_str(from) +
                ": what memory holds, assembled or not (hex, then ASCII; '.' for the rest)");
  out.emplace_back();
  // The row count covers the whole memory wherever the dump starts: the rows after the highest
  // address go on from address 0 until they are back at the start.
  for (uint32_t row = 0; row < MEM_DEPTH / DUMP_W; ++row) {
    const uint32_t base = (from + row * DUMP_W) & MEM_ADDR_MSK;
    std::string hex = pad_left(hex_str(base), 6) + " ";
    std::string ascii;
    for (uint32_t i = 0; i < DUMP_W; ++i) {
      // The start need not be a multiple of 16, so a single row can run over the end of memory;
      // each byte's address is therefore masked, not just the row's.
      const uint8_t b = c.main_mem.mem[(base + i) & MEM_ADDR_MSK];
      hex += ' ';
      // High digit first: the byte 0x41 gives "41" here and "A" in the ASCII column.
      hex += hex_to_ch(b >> 4);
      hex += hex_to_ch(b & 15);
      if (i == 7) hex += ' ';
      ascii += b >= 32 && b < 127 ? static_cast<char>(b) : '.';
    }
    out.push_back(hex + "  |" + ascii + "|");
  }
  return false;
}

// ---- Stacks of the selected thread ------------------------------------------------------------

constexpr size_t STK_COL_W = 15;

bool stacks_text(core& c, sim_state& st, const args_t&, lines_t& out) {
  const ::stacks& s = c.stacks[st.thd & THD_MSK];
  out.push_back(std::string("STACKS of thread ") + std::to_string(st.thd) +
                ": every entry, the top first, in the display radix; '.' below the level");
  out.emplace_back();
  std::string head = "     ", lvl = "LVL  ", err = "ERR  ";
  for (int k = 0; k < STACKS; ++k) {
    head += pad_left(std::string("s") + std::to_string(k), STK_COL_W);
    lvl += pad_left(std::to_string(s.level[k]), STK_COL_W);
    // The two error flags are kept apart per stack, so both can be set at once; that case is
    // tested first, or it would show as a pop error alone.
    const bool p = s.pop_er[static_cast<size_t>(k)], q = s.psh_er[static_cast<size_t>(k)];
    err += pad_left(p && q ? "!BTH!" : p ? "!POP!" : q ? "!PSH!" : ".", STK_COL_W);
  }
  out.push_back(head);
  out.push_back(lvl);
  out.push_back(err);
  for (uint32_t d = 0; d < STK_DEPTH; ++d) {
    std::string row = pad_left(std::to_string(d), 3) + "  ";
    for (int k = 0; k < STACKS; ++k) {
      // The top sits in the slot the level names; the entry d below it, d slots lower.
      const uint32_t level = s.level[k];
      // With level 3, row 0 shows slot 3, row 1 slot 2, row 2 slot 1, and row 3 onwards a dot. The
      // test of d against level comes first because level - d is unsigned and would wrap below the
      // level.
      const std::string v =
          d < level ? int_to_str(s.mem[k][(level - d) & STK_ADDR_MSK].val, st.radix, 32, true)
                    : ".";
      row += pad_left(v, STK_COL_W);
    }
    out.push_back(row);
  }
  return false;
}

// ---- Every thread's state ---------------------------------------------------------------------

const char* mark(bool on) { return on ? "yes" : "."; }

bool threads_text(core& c, sim_state& st, const args_t&, lines_t& out) {
  // Eight clocks make one cycle, hence the shift by 3: clock 83 lies in cycle 10.
  out.push_back(std::string("THREADS at cycle ") + std::to_string(c.time_2 >> 3) +
                ": program counter, what the next slot does, interrupt state");
  out.emplace_back();
  out.push_back("THD      PC  LABEL                       STATE ARMED INSVC CLEAR   IRQ  NEXT");
  for (int t = 0; t < THREADS; ++t) {
    const uint32_t pc = c.pc_0[t];
    // The order is the precedence: a clear hides an interrupt, and either hides a halt, since the
    // opcode is only looked at when the slot is neither.
    const char* state = c.clt_0[t]                     ? "clear"
                        : c.irq_0[t]                   ? "irq"
                        : (c.oc_0[t] & 0xff) == OP_HLT ? "hlt"
                                                       : "run";
    // The widths of the fields below add up to the columns of the fixed heading above; a change to
    // one needs the same change in the other.
    std::string row = pad_left(std::to_string(t), 3) + pad_left(hex_str(pc), 8) + "  ";
    row += label_field(c.main_mem.symbols.addr_text(pc), 26) + "  ";
    row += pad_right(state, 5) + pad_left(mark(c.armed[static_cast<size_t>(t)]), 6) +
           pad_left(mark(c.insvc[static_cast<size_t>(t)]), 6) +
           pad_left(mark(c.clt_pend[static_cast<size_t>(t)]), 6) +
           pad_left(mark(c.irq_pend[static_cast<size_t>(t)]), 6) + "  ";
    row +=
        st.sym_f ? c.main_mem.addr_to_zsm_sym(pc, st.radix) : c.main_mem.addr_to_zsm(pc, st.radix);
    out.push_back(row);
  }
  out.emplace_back();
  out.push_back(
      "STATE: run, hlt (halted until a clear or an interrupt), clear or irq (the next slot");
  out.push_back("is one); CLEAR and IRQ: a clear or an interrupt is pending.");
  return false;
}

// ---- Breakpoints and watchpoints -------------------------------------------------------------

bool points_text(core&, sim_state& st, const args_t&, lines_t& out) {
  const std::vector<dbg_point>& pts = st.dbg.points();
  uint64_t oldest = 0;
  // oldest fills in the clock only when it returns true; otherwise the heading says that the
  // history is off.
  const bool kept = st.dbg.oldest(oldest);
  out.push_back("BREAKPOINTS AND WATCHPOINTS at clock " + std::to_string(st.dbg.clock()) +
                "; history " +
                (kept ? "back to clock " + std::to_string(oldest) : std::string("off")));
  out.emplace_back();
  out.push_back("  ID  STATE      HITS  WHAT");
  for (const dbg_point& p : pts) {
    const std::string text = point_text(p);  // "N: break ..." with " off" at its end
    // The ID has a column of its own, so the text is taken from behind the first ": ".
    std::string what = text.substr(text.find(": ") + 2);
    // Cuts the four characters of " off", which the STATE column already shows: "3: break X off"
    // ends up as "break X". Both cuts depend on the format of point_text.
    if (!p.enabled) what.erase(what.size() - 4);
    if (p.faults != 0) what += " [" + std::to_string(p.faults) + " failed, taken as false]";
    out.push_back(pad_left(std::to_string(p.id), 4) + "  " +
                  pad_right(p.enabled ? "on" : "off", 5) + pad_left(std::to_string(p.hits), 10) +
                  "  " + what);
  }
  if (pts.empty()) out.push_back("(none)");
  out.emplace_back();
  out.push_back(
      "WHERE [t=THREAD] [skip=N] [once] [off] ba: a breakpoint; N bd, N bon, N boff (or all).");
  out.push_back(
      "WHAT [w|r|rw] [v=VALUE] ... wa: a watchpoint of an address, FIRST..LAST, reg=NAME,");
  out.push_back("serr (stack error), err (ERROR set), irq, irt, clr or hlt.");
  return false;
}

// ---- UART console -----------------------------------------------------------------------------

// One byte as the console shows it: printable text as it is, the rest as an escape.
std::string byte_text(uint8_t b) {
  // Must come before the printable test, which a backslash would pass too. Doubling it keeps a
  // sent backslash apart from the start of an escape.
  if (b == '\\') return "\\\\";
  if (b >= 32 && b < 127) return std::string(1, static_cast<char>(b));
  if (b == '\t') return "\\t";
  if (b == '\r') return "\\r";
  // Any other byte takes four columns, always with two digits: 7 becomes \x07.
  std::string s = "\\x";
  s += hex_to_ch(b >> 4);
  s += hex_to_ch(b & 15);
  return s;
}

// The session's log: every line a log point wrote, the newest last.
bool log_text(core&, sim_state& st, const args_t&, lines_t& out) {
  const std::deque<dbg_log_line>& log = st.dbg.log();
  std::string head = "LOG: " + std::to_string(log.size()) + " lines";
  if (st.dbg.log_dropped() != 0)
    head += " (the first " + std::to_string(st.dbg.log_dropped()) + " dropped)";
  out.push_back(head + " at clock " + std::to_string(st.dbg.clock()));
  out.emplace_back();
  for (const dbg_log_line& l : log) out.push_back(view_text(log_line_text(l), CON_W));
  if (log.empty()) out.push_back("(none: add log to a point, as in @loop log ba)");
  return false;
}

bool console_text(core& c, sim_state& st, const args_t&, lines_t& out) {
  // Brings the log up to date first, so that a redraw after a key also shows the bytes which that
  // key's run has sent.
  sim_observe(c, st);
  out.push_back(std::string("UART CONSOLE: ") + std::to_string(st.uart_log.size()) +
                " bytes sent. Typing sends bytes to the receive FIFO (" +
                std::to_string(c.uart_rx_fifo.level()) +
                " words); F5 clock, F6 cycle, F7 cy count");
  out.emplace_back();
  std::string line;
  for (const char ch : st.uart_log) {
    // A line feed ends the row and is not shown itself; a carriage return goes through byte_text
    // and appears as \r.
    if (ch == '\n') {
      out.push_back(line);
      line.clear();
      continue;
    }
    const std::string t = byte_text(static_cast<uint8_t>(ch));
    // Tested before the text is added, so an escape is never split over two rows: with two columns
    // left, \x07 moves to the next row as a whole. Without the wrap, overlay_text would cut the
    // rest of a long line off.
    if (line.size() + t.size() > static_cast<size_t>(CON_W)) {
      out.push_back(line);
      line.clear();
    }
    line += t;
  }
  // The unfinished last line is a row too, even when empty, so a prompt without a line feed shows
  // at once.
  out.push_back(line);
  return false;
}

// Typed bytes go to the receive FIFO; F5, F6 and F7 run the core so that the answer shows.
bool console_key(core& c, sim_state& st, int64_t key) {
  if (key > 0 && key < 128) {
    // The byte goes in as a stimulus event through the debugger and not straight into the FIFO,
    // because the debugger has to see every change of the core.
    stim_event e;
    e.kind = stim_kind::fifo_psh;
    e.target = RBUS_UART_RX;
    e.value = static_cast<uint32_t>(key);
    st.dbg.apply(c, e);
  } else if (key == KEY_F5) {
    sim_clocks(c, st, 1, "F5");
  } else if (key == KEY_F6) {
    sim_clocks(c, st, 8, "F6");
  } else if (key == KEY_F7) {
    // sim_command takes its command from vtoken, so the tokens of the line being run are put aside
    // and restored afterwards.
    const args_t saved = st.vtoken;
    st.vtoken = {"cy"};
    sim_command(c, st);
    st.vtoken = saved;
  } else {
    // Not a key of the console: false tells the caller that nothing changed and no new rows are
    // needed.
    return false;
  }
  sim_follow(c, st);
  return true;
}

// The two functions use their result in opposite ways: true from text is a failure, true from key
// means that the key was taken and the rows must be written again.
struct overlay_t {
  const char* word;  // the command that shows it
  bool (*text)(core&, sim_state&, const args_t&, lines_t&);
  bool (*key)(core&, sim_state&, int64_t);  // its own keys (true: the rows changed), or null
  bool end_f;                               // shown from its end
};

const overlay_t OVERLAYS[] = {
    {"lbl", symbols_text, nullptr, false},    {"md", dump_text, nullptr, false},
    {"stk", stacks_text, nullptr, false},     {"thd", threads_text, nullptr, false},
    {"con", console_text, console_key, true}, {"bl", points_text, nullptr, false},
    {"log", log_text, nullptr, true},         {"prof", prof_text, nullptr, false},
    {"bt", bt_text, nullptr, false},
};

// Compares the last token only, as arguments come before the command word; null for an empty line
// or an unknown word.
const overlay_t* find_overlay(const args_t& a) {
  if (a.empty()) return nullptr;
  for (const overlay_t& o : OVERLAYS)
    if (a.back() == o.word) return &o;
  return nullptr;
}

}  // namespace

void sim_observe(const core& core_i, sim_state& st_io) {
  const ::fifo& f = core_i.uart_tx_fifo;
  // The difference is unsigned, so a write pointer that went back gives a huge value: 4 after 10
  // wraps far past FIFO_DEPTH. In normal running at most FIFO_DEPTH bytes are waiting to be read.
  if (f.wr_ptr - st_io.uart_seen > FIFO_DEPTH) {
    // Back from a reset or a step back: the log keeps what was written before that point.
    const uint32_t keep = f.wr_ptr - st_io.uart_base;
    // With base 0, ten bytes logged and the pointer back at 4, the first 4 bytes stay.
    if (keep <= st_io.uart_log.size()) {
      st_io.uart_log.resize(keep);
    } else {
      // The pointer lies outside the stretch the log covers, so the log restarts at the oldest
      // byte still in the FIFO.
      st_io.uart_log.clear();
      st_io.uart_base = f.rd_ptr;
    }
    // Restores the rule that uart_seen is uart_base plus the log's length. After a cut this equals
    // the write pointer and the loop below adds nothing; after a restart the loop reads what the
    // FIFO holds.
    st_io.uart_seen = st_io.uart_base + static_cast<uint32_t>(st_io.uart_log.size());
  }
  // Compares with != and not <, so that the loop still ends correctly when the write number wraps
  // past its largest value.
  for (; st_io.uart_seen != f.wr_ptr; ++st_io.uart_seen)
    st_io.uart_log.push_back(static_cast<char>(f.rd(st_io.uart_seen) & 0xff));
}

bool overlay_text(core& core_io, sim_state& st_io, const std::vector<std::string>& args_i,
                  std::vector<std::string>& lines_o) {
  lines_o.clear();
  const overlay_t* o = find_overlay(args_i);
  if (o == nullptr) return fail(st_io, "no such overlay");
  if (o->text(core_io, st_io, args_i, lines_o)) return true;
  for (std::string& l : lines_o) {
    // Applied to the rows of every overlay, so a writer need not watch the screen width itself
    // unless it wants to wrap.
    l = view_text(l, CON_W);
    l.erase(l.find_last_not_of(' ') + 1);  // so that a golden file holds no trailing blanks
  }
  return false;
}

void overlay_show(core& core_io, sim_state& st_io, const std::vector<std::string>& args_i) {
  const args_t args = args_i;  // the console's F7 runs a command, which changes vtoken
  lines_t lines;
  if (overlay_text(core_io, st_io, args, lines)) return;
  // Remembered only after the text was written without an error, so a mistyped line does not
  // replace the overlay that "ovl" shows again.
  st_io.overlay = args;
  // Cannot be null here: overlay_text has just found the same line in the table.
  const overlay_t* o = find_overlay(args);
  view_key_t other;
  // For an overlay without keys of its own, other stays empty and the viewer has only its own
  // keys.
  if (o->key != nullptr) {
    other = [&](int64_t key, lines_t& sv) {
      if (!o->key(core_io, st_io, key)) return false;
      // Writes all rows anew from the changed state into the viewer's own list, with the arguments
      // the overlay was opened with.
      overlay_text(core_io, st_io, args, sv);
      return true;
    };
  }
  // A scripted session or a test puts its own key source in key_get; otherwise the terminal's
  // keyboard is read.
  view_lines(lines, CON_H, st_io.key_get != nullptr ? st_io.key_get : kbd_getkey, other, o->end_f,
             [&st_io] { return sim_size_notice(st_io, true); });
  con_cls();
}
