// Start-up, the interactive loop with its key bindings, and the full-screen redraw.
#include <cstdio>
#include <iostream>
#include <memory>
#include <vector>

#include "commands.h"
#include "console_linux.h"
#include "sim.h"

namespace {

void select_thread(const core& c, sim_state& st, int32_t thd) {
  st.thd = thd & THD_MSK;
  sim_follow(c, st);
}

void scroll_view(const core& c, sim_state& st, int32_t lines) {
  st.disp_addr = c.main_mem.calc_addr(st.disp_addr, lines);
  st.home_f = false;
}

void history(sim_state& st, bool deeper_f) {
  if (st.cmd_hist.rd(st.cmd_str, deeper_f))
    st.cursor_pos = static_cast<uint32_t>(st.cmd_str.size());
}

// The status block: fields of fixed width on fixed columns, headings over values. Every width
// holds the widest value its field can take with a blank in front of it, so that no value runs
// into its neighbour or moves the fields after it: PC 0x3fff, CY up to 536870911 (the 32-bit clock
// counter in whole cycles), a radix name, a thread, and BP and the "cy" count any 32-bit value.
// Only the file name can be longer than its field; it is cut from the front.
struct status_field {
  const char* heading;
  size_t width;
  std::string (*value)(const core& c, const sim_state& st);
};

// PC, cycles run, radix and thread.
const status_field STATUS_TOP[] = {
    {"PC", 8, [](const core& c, const sim_state& st) { return hex_str(c.pc_0[st.thd]); }},
    {"CY", 10, [](const core& c, const sim_state&) { return std::to_string(c.time_2 >> 3); }},
    {"RDX", 6, [](const core&, const sim_state& st) { return st.radix; }},
    {"THD", 16, [](const core&, const sim_state& st) { return std::to_string(st.thd); }},
};

// Breakpoint, "cy" count and the source file of the item at the view's address.
const status_field STATUS_BOTTOM[] = {
    {"BP", 11, [](const core&, const sim_state& st) { return hex_str(st.f8_bp); }},
    {"CY", 11, [](const core&, const sim_state& st) { return std::to_string(st.f7_cy); }},
    {"File", 22,
     [](const core& c, const sim_state& st) {
       return c.main_mem.file[st.disp_addr & MEM_ADDR_MSK];
     }},
};

// The status rows are written out to the stack view's first column, so nothing of an earlier
// redraw stays in the gap.
constexpr size_t STATUS_W = 44;

// A value right-aligned in its field with at least one blank before it; a longer one keeps its
// end (the file name rather than its folders) behind "...".
std::string fit_field(const std::string& value_i, size_t width_i) {
  std::string v = view_text(value_i, value_i.size());
  if (v.size() >= width_i) v = "..." + v.substr(v.size() - (width_i - 4));
  return pad_left(v, width_i);
}

template <size_t N>
void draw_status_fields(const core& c, const sim_state& st, const status_field (&fields)[N],
                        int16_t y) {
  std::string headings;
  std::string values;
  for (const status_field& f : fields) {
    headings += pad_left(f.heading, f.width);
    values += fit_field(f.value(c, st), f.width);
  }
  con_xy(0, y);
  con_font('i');
  std::cout << headings;
  con_xy(0, static_cast<int16_t>(y + 1));
  con_font('n');
  std::cout << pad_right(values, STATUS_W);
}

// While a stimulus is loaded, below the PC label rows: the events applied, the clock of the next
// one and the file.
constexpr int16_t STIM_Y = 46;

void draw_stim(const stim_player& p) {
  con_xy(0, STIM_Y);
  con_font('i');
  std::cout << pad_left("EVENTS", 8) << pad_left("NEXT", 16) << pad_left("Stimulus", 20);
  con_xy(0, STIM_Y + 1);
  con_font('n');
  const uint64_t next = p.next_event();
  const std::string fields = pad_left(std::to_string(p.applied()), 8) +
                             pad_left(next == UINT64_MAX ? "." : std::to_string(next), 16) +
                             fit_field(p.file(), 20);
  std::cout << view_text(pad_right(fields, STATUS_W), CON_W);
}

// The status block, and under it the name of the last SPI image: the CRC and ".spi".
void draw_status(const core& c, const sim_state& st) {
  draw_status_fields(c, st, STATUS_TOP, 35);
  draw_status_fields(c, st, STATUS_BOTTOM, 39);
  con_xy(0, 41);
  std::cout << pad_left(int_to_str(static_cast<int32_t>(c.main_mem.crc), "HEX", 32, false) + ".spi",
                        40);
  if (const stim_player* p = st.dbg.stim()) draw_stim(*p);
}

// Rows of the selected thread's PC as "@label+offset", below the status block; drawn only for
// a program with labels, so that the screen of one without stays as it is.
constexpr int16_t PC_LABEL_Y = 43;

void draw_pc_label(const core& c, const sim_state& st) {
  const symbol_table& syms = c.main_mem.symbols;
  if (syms.label_count() == 0) return;
  con_xy(0, PC_LABEL_Y);
  con_font('i');
  std::cout << pad_left("PC LABEL", 40);
  con_xy(0, PC_LABEL_Y + 1);
  con_font('n');
  // A long name keeps its end, where the offset stands.
  std::string text = syms.addr_text(c.pc_0[st.thd]);
  if (text.size() > 40) text = text.substr(text.size() - 40);
  std::cout << pad_right(pad_left(view_text(text, 40), 40), STATUS_W);
}

// The previous-command line (red after a failed command) and the command line. The command line
// scrolls sideways when it is longer than the screen, so that the cursor always stays visible and
// nothing is written past the last column.
void draw_cmd_rows(const sim_state& st) {
  if (st.err_f) con_font('e');
  const std::string blank(CMD_W, ' ');
  con_xy(0, PREV_Y);
  std::cout << blank;
  con_xy(0, PREV_Y);
  std::cout << view_text(st.cmd_prev, CMD_W);
  con_font('n');
  con_xy(0, CMD_Y);
  std::cout << blank;
  con_xy(0, CMD_Y);
  const uint32_t last_col = CMD_W - 1;
  const uint32_t offs = st.cursor_pos > last_col ? st.cursor_pos - last_col : 0;
  std::cout << view_text(offs < st.cmd_str.size() ? st.cmd_str.substr(offs) : "", CMD_W);
  st.cursor_x = static_cast<int16_t>(st.cursor_pos - offs);
  con_xy(st.cursor_x, CMD_Y);
}

// In a terminal smaller than the screen the screen would wrap into garbage: a notice of what is
// needed instead, every line cut short of the terminal's edge, and (on the main screen) the command
// line under it so that what is typed shows. A run's notice is not written here (the cursor column
// is past the screen's edge).
void draw_size_notice(const sim_state& st, int16_t w, int16_t h, bool viewer) {
  std::vector<std::string> lines = {
      "zarn_sim needs a terminal of " + std::to_string(CON_W) + " x " + std::to_string(CON_H) +
          "; this one is " + std::to_string(w) + " x " + std::to_string(h) + ".",
      "Make it larger to go on, or type quit and Enter to leave.",
      "",
      "> " + st.cmd_str,
  };
  if (viewer) lines = {lines[0], "Make it larger to go on, or press Esc to go back."};
  const size_t room = w > 1 ? static_cast<size_t>(w - 1) : 0;
  con_cls();
  con_font('n');
  int16_t y = 0;
  for (const std::string& line : lines) {
    if (y >= h) break;
    con_xy(0, y++);
    std::cout << view_text(line, room);
  }
  st.cursor_x = CON_W;
}

}  // namespace

void sim_follow(const core& core_i, sim_state& st_io) {
  if (st_io.home_f) st_io.disp_addr = core_i.pc_0[st_io.thd & THD_MSK];
}

void sim_clocks(core& core_io, sim_state& st_io, uint32_t clocks_i, const char* key_i) {
  run_request run = sim_cmd::counted_request(st_io);
  run.clocks = clocks_i;
  const dbg_stop stop = run_request_on(st_io.dbg, core_io, run);
  if (stop.end != dbg_end::hit) return;
  st_io.err_f = false;
  st_io.cmd_prev = std::string(key_i) + " <OK> " + sim_stop_text(core_io, st_io, stop);
}

void sim_key(core& core_io, sim_state& st_io, uint64_t key_i) {
  if (cmd_edit(st_io.cmd_str, st_io.cursor_pos, key_i)) return;
  core& c = core_io;
  sim_state& st = st_io;
  switch (static_cast<int64_t>(key_i)) {
    case KEY_UP:
      history(st, true);
      break;
    case KEY_DOWN:
      history(st, false);
      break;
    case KEY_F1:
      select_thread(c, st, 1);
      break;
    case KEY_F2:
      select_thread(c, st, 2);
      break;
    case KEY_F3:
      select_thread(c, st, 3);
      break;
    case KEY_F4:
      select_thread(c, st, 4);
      break;
    case KEY_S_F1:
      select_thread(c, st, 5);
      break;
    case KEY_S_F2:
      select_thread(c, st, 6);
      break;
    case KEY_S_F3:
      select_thread(c, st, 7);
      break;
    case KEY_S_F4:
      select_thread(c, st, 0);
      break;
    case KEY_A_LEFT:
      select_thread(c, st, st.thd - 1);
      break;
    case KEY_A_RIGHT:
      select_thread(c, st, st.thd + 1);
      break;
    case KEY_F5:
      sim_clocks(c, st, 1, "F5");
      sim_follow(c, st);
      break;
    case KEY_F6:
      sim_clocks(c, st, 8, "F6");
      sim_follow(c, st);
      break;
    case KEY_S_F5:
      st.cmd_str += " bk ";  // back one clock (a number typed before it: that many)
      break;
    case KEY_S_F6:
      st.cmd_str += " bcy ";  // back one cycle
      break;
    case KEY_F7:
      st.cmd_str += " cy ";
      break;
    case KEY_F8:
      st.cmd_str += " bp ";
      break;
    case KEY_A_UP:
      scroll_view(c, st, -1);
      break;
    case KEY_A_DOWN:
      scroll_view(c, st, 1);
      break;
    case KEY_A_PGUP:
      scroll_view(c, st, -32);
      break;
    case KEY_A_PGDN:
      scroll_view(c, st, 32);
      break;
    case KEY_A_HOME:
      st.disp_addr = c.pc_0[st.thd];
      st.home_f = true;
      break;
    case KEY_REDRAW:
      con_cls();  // back from a stop: cleared first, so the gaps between the fields are repainted
      break;
    default:
      break;  // a key without a binding does nothing
  }
}

void sim_exec(core& core_io, sim_state& st_io) {
  sim_state& st = st_io;
  if (st.cmd_str.empty() || !ch_is_white(static_cast<unsigned char>(st.cmd_str.back()))) return;
  st.vtoken = main_mem::str_to_tokens(st.cmd_str);
  st.cmd_f = false;
  if (st.vtoken.empty()) return;
  st.cmd_f = sim_command(core_io, st);
  if (st.quit_f || !st.cmd_f) return;
  // A recognised command: the line as typed goes to the previous-command line with its outcome,
  // the trimmed line into the history, and the command line is emptied.
  st.cmd_prev = st.cmd_str;
  st.cmd_hist.wr(st.cmd_str);
  st.cursor_pos = static_cast<uint32_t>(st.cmd_str.size());
  st.cmd_prev += (st.err_f ? "<?> " : "<OK> ") + st.cmd_msg;
  st.cmd_msg.clear();
}

void sim_draw(core& core_io, const sim_state& st_i) {
  if (st_i.sym_f) {
    draw_memory_sym(core_io.main_mem, 0, 0, st_i.disp_addr, core_io.pc_0[st_i.thd], st_i.radix);
  } else {
    core_io.main_mem.draw(0, 0, st_i.disp_addr, core_io.pc_0[st_i.thd], st_i.radix);
  }
  if (st_i.pcs_f) draw_pc_marks(core_io, 0, 0, st_i.disp_addr, core_io.pc_0[st_i.thd], st_i.sym_f);
  core_io.draw_stack_info(44, 35, static_cast<uint8_t>(st_i.thd), st_i.radix);
  core_io.rbus_regs_draw(85, REGS_Y, st_i.radix);
  draw_status(core_io, st_i);
  draw_pc_label(core_io, st_i);
  draw_cmd_rows(st_i);
}

void sim_pass(core& core_io, sim_state& st_io) {
  if (!st_io.first_f) sim_key(core_io, st_io, static_cast<uint64_t>(kbd_getkey()));
  sim_exec(core_io, st_io);
  sim_observe(core_io, st_io);
  if (st_io.quit_f) return;
  sim_redraw(core_io, st_io);
  st_io.first_f = false;
}

bool sim_size_notice(const sim_state& st_i, bool viewer_i) {
  int16_t w = CON_W;
  int16_t h = CON_H;
  if (st_i.term_size == nullptr || !st_i.term_size(w, h) || (w >= CON_W && h >= CON_H))
    return false;
  draw_size_notice(st_i, w, h, viewer_i);
  return true;
}

void sim_redraw(core& core_io, sim_state& st_io) {
  if (sim_size_notice(st_io, false)) {
    st_io.small_f = true;
    return;
  }
  if (st_io.small_f) con_cls();  // large enough again: nothing of the notice stays
  st_io.small_f = false;
  // The stimulus and PC label rows are drawn only while there is a stimulus or a label; where
  // the history took one away (going back before a "stim", forward through a replayed "cfg"),
  // the screen is cleared first so that nothing of them stays.
  const bool stim_rows = st_io.dbg.stim() != nullptr;
  const bool label_rows = core_io.main_mem.symbols.label_count() != 0;
  if ((st_io.stim_rows_f && !stim_rows) || (st_io.label_rows_f && !label_rows)) con_cls();
  st_io.stim_rows_f = stim_rows;
  st_io.label_rows_f = label_rows;
  sim_draw(core_io, st_io);
}
