// The interactive simulator: start-up, the loop state, one pass of the interactive loop with its
// key bindings, the typed commands and the full-screen redraw.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "cmd.h"
#include "core.h"

// Screen rows of the two command lines and the width to which both are blanked. The register
// view's heading sits on row 34 and its fifteen addresses on rows 35 to 49, so that the two
// command rows below it blank none of them.
inline constexpr int16_t REGS_Y = 34;
inline constexpr int16_t PREV_Y = 50;
inline constexpr int16_t CMD_Y = 51;
inline constexpr int16_t CMD_W = 128;

// State of the interactive loop; it lives as long as the loop.
struct sim_state {
  std::string rd_file = "theremin.zsm";
  std::string help_fname = "zarn_sim_help.txt";
  bool cmd_f = false;
  bool err_f = false;
  std::string cmd_str = "cfg ";
  std::string cmd_prev;
  std::string cmd_msg;
  cmd_mem<CMD_DEPTH> cmd_hist;
  uint32_t cursor_pos = 0;
  int32_t thd = 0;
  std::string radix = "HEX";
  std::vector<std::string> vtoken;
  uint32_t disp_addr = 0;
  bool first_f = true;
  uint32_t f7_cy = 1;
  uint32_t f8_bp = 0;
  bool home_f = true;
  bool quit_f = false;  // "quit" ran: the loop ends
  // The column where the last redraw left the terminal cursor on the command line. The "cy" and
  // "bp" runs write their notice from there and cut it at the screen edge, because text that
  // wrapped on the last row would scroll the whole screen.
  mutable int16_t cursor_x = 0;

  // Polled by the "cy" and "bp" runs about once a millisecond; true when a key was pressed (and
  // consumed). The terminal's kbd_hit by default; tests put their own here.
  bool (*key_poll)() = nullptr;
  // "cfg" waits for a key after the report: the terminal's kbd_wait when none is set here.
  void (*key_wait)() = nullptr;

  // Folders where "help" looks for help_fname when the working directory has none: beside the
  // program, then the installed data folder.
  std::vector<std::string> help_dirs;

  // The terminal's size, asked before every redraw (con_size; tests put their own here). While
  // it is smaller than the screen a notice takes the screen's place; none: always large enough.
  bool (*term_size)(int16_t& w_o, int16_t& h_o) = nullptr;
  bool small_f = false;  // the last redraw was the notice: the next full one clears first
};

// The usage text written for two or more arguments.
std::string sim_usage();
// The text of "--help".
std::string sim_help_text();

// The whole program: command line, terminal, core, loop. Returns the exit status.
int sim_main(int argc, char** argv);

// The help file "help" shows: help_fname in the working directory, else in the first of
// help_dirs that holds it; help_fname itself when none does.
std::string sim_help_path(const sim_state& st_i);

// The follow rule: with home_f set the memory view moves to the selected thread's PC.
void sim_follow(const core& core_i, sim_state& st_io);

// Step 1 of a pass for one key: the command-line editor, else the key bindings.
void sim_key(core& core_io, sim_state& st_io, uint64_t key_i);

// Steps 2 to 4 of a pass: when the command line is complete, split it, run the command named by
// its last token and record the outcome on the previous-command line and in the history.
void sim_exec(core& core_io, sim_state& st_io);

// Runs the command in st_io.vtoken; false when the line names no command (or one with a token
// count its entry does not take). Sets err_f and cmd_msg.
bool sim_command(core& core_io, sim_state& st_io);

// Step 5: the whole screen from the state, into std::cout.
void sim_draw(core& core_io, const sim_state& st_i);

// One whole pass of the loop (key, command, redraw).
void sim_pass(core& core_io, sim_state& st_io);

// The redraw of a pass: the whole screen, or while the terminal is smaller than the screen a
// notice of the size it needs and has, with the command line (so "quit" can be typed).
void sim_redraw(core& core_io, sim_state& st_io);

// Text helpers of the views: control characters become spaces, so nothing but printable text
// reaches the terminal from a source file; the text is cut to `width` columns.
std::string view_text(const std::string& text_i, size_t width_i);
std::string pad_left(const std::string& text_i, size_t width_i);   // right-aligned
std::string pad_right(const std::string& text_i, size_t width_i);  // left-aligned
std::string hex_str(uint64_t value_i);                             // "0x.." lower case, "0" for 0
