// Start-up, the interactive loop with its key bindings, and the full-screen redraw.
#include <cstdio>
#include <iostream>
#include <memory>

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

// A value wider than its field pushes the rest of its row to the right; the status rows are
// written out to the stack view's first column, so that a row that was pushed by a long value
// (a cycle count of ten digits) leaves no stale characters behind when the value shrinks again.
constexpr size_t STATUS_W = 44;

// While a stimulus is loaded, below the status block: the events applied, the clock of the next
// one and the file.
void draw_stim(const stim_player& p) {
  con_xy(0, 43);
  con_font('i');
  std::cout << pad_left("EVENTS", 8) << pad_left("NEXT", 16) << pad_left("Stimulus", 16);
  con_xy(0, 44);
  con_font('n');
  const uint64_t next = p.next_event();
  const std::string fields = pad_left(std::to_string(p.applied()), 8) +
                             pad_left(next == UINT64_MAX ? "." : std::to_string(next), 16) +
                             pad_left(p.file(), 16);
  std::cout << view_text(pad_right(fields, STATUS_W), CON_W);
}

// The status block: PC, cycle count, radix and thread; breakpoint, "cy" count and the source file
// of the item at the view's address; the CRC of the last SPI image.
void draw_status(const core& c, const sim_state& st) {
  con_xy(0, 35);
  con_font('i');
  std::cout << pad_left("PC", 8) << pad_left("CY", 8) << pad_left("RDX", 8) << pad_left("THD", 16);
  con_xy(0, 36);
  con_font('n');
  std::cout << pad_right(pad_left(hex_str(c.pc_0[st.thd]), 8) +
                             pad_left(std::to_string(c.time_2 >> 3), 8) + pad_left(st.radix, 8) +
                             pad_left(std::to_string(st.thd), 16),
                         STATUS_W);
  con_xy(0, 39);
  con_font('i');
  std::cout << pad_left("BP", 8) << pad_left("CY", 8) << pad_left("File", 24);
  con_xy(0, 40);
  con_font('n');
  // The file name is cut at the screen edge so that the row cannot wrap.
  const std::string fields = pad_left(hex_str(st.f8_bp), 8) +
                             pad_left(std::to_string(st.f7_cy), 8) +
                             pad_left(c.main_mem.file[st.disp_addr & MEM_ADDR_MSK], 24);
  std::cout << view_text(pad_right(fields, STATUS_W), CON_W);
  con_xy(0, 41);
  std::cout << pad_left(int_to_str(static_cast<int32_t>(c.main_mem.crc), "HEX", 32, false) + ".ttl",
                        40);
  if (st.stim) draw_stim(*st.stim);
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

}  // namespace

std::string sim_usage() {
  return "\n- ZARN simulator -"
         "\nCommand line syntax is:"
         "\nzarn_sim"
         "\nzarn_sim <filename> - load *.zsm file";
}

void sim_follow(const core& core_i, sim_state& st_io) {
  if (st_io.home_f) st_io.disp_addr = core_i.pc_0[st_io.thd & THD_MSK];
}

void sim_clocks(core& core_io, sim_state& st_io, uint32_t clocks_i) {
  if (st_io.stim) {
    st_io.stim_clock = stim_run(core_io, *st_io.stim, st_io.stim_clock, clocks_i);
    return;
  }
  if (clocks_i == 8) {
    core_io.cycle();
    return;
  }
  for (uint32_t n = 0; n < clocks_i; ++n) core_io.clk();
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
      sim_clocks(c, st, 1);
      sim_follow(c, st);
      break;
    case KEY_F6:
      sim_clocks(c, st, 8);
      sim_follow(c, st);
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
  core_io.main_mem.draw(0, 0, st_i.disp_addr, core_io.pc_0[st_i.thd], st_i.radix);
  core_io.draw_stack_info(44, 35, static_cast<uint8_t>(st_i.thd), st_i.radix);
  core_io.rbus_regs_draw(85, REGS_Y, st_i.radix);
  draw_status(core_io, st_i);
  draw_cmd_rows(st_i);
}

void sim_pass(core& core_io, sim_state& st_io) {
  if (!st_io.first_f) sim_key(core_io, st_io, static_cast<uint64_t>(kbd_getkey()));
  sim_exec(core_io, st_io);
  if (st_io.quit_f) return;
  sim_draw(core_io, st_io);
  st_io.first_f = false;
}

int sim_main(int argc, char** argv) {
  if (argc > 2) {
    std::cout << sim_usage() << std::flush;
    return -1;
  }
  // The whole screen collects in one large buffer and reaches the terminal in one write when the
  // loop next waits for a key.
  static char out_buf[1 << 16];
  std::setvbuf(stdout, out_buf, _IOFBF, sizeof out_buf);

  sim_state st;
  if (argc == 2) st.rd_file = argv[1];
  st.key_poll = kbd_hit;

  kbd_mode(true, false);
  con_font('n');
  auto c = std::make_unique<core>();  // large (over a megabyte): on the heap, one for the run
  while (!st.quit_f) sim_pass(*c, st);
  return 0;
}
