// The interactive simulator: start-up, the loop state, one pass of the interactive loop with its
// key bindings, the typed commands and the full-screen redraw.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "cmd.h"
#include "core.h"
#include "stim_player.h"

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
  // The stimulus loaded by "stim", and the clock the core stands at as the player counts it
  // (clocks since the last reset); "cfg" drops it.
  std::optional<stim_player> stim;
  uint64_t stim_clock = 0;
  // The column where the last redraw left the terminal cursor on the command line. The "cy" and
  // "bp" runs write their notice from there and cut it at the screen edge, because text that
  // wrapped on the last row would scroll the whole screen.
  mutable int16_t cursor_x = 0;

  // Polled by the "cy" and "bp" runs about once a millisecond; true when a key was pressed (and
  // consumed). The terminal's kbd_hit by default; tests put their own here.
  bool (*key_poll)() = nullptr;
};

// The usage text written for two or more arguments.
std::string sim_usage();

// The whole program: command line, terminal, core, loop. Returns the exit status.
int sim_main(int argc, char** argv);

// The follow rule: with home_f set the memory view moves to the selected thread's PC.
void sim_follow(const core& core_i, sim_state& st_io);

// Runs the core clocks_i clocks, through the loaded stimulus when there is one.
void sim_clocks(core& core_io, sim_state& st_io, uint32_t clocks_i);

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

// Text helpers of the views: control characters become spaces, so nothing but printable text
// reaches the terminal from a source file; the text is cut to `width` columns.
std::string view_text(const std::string& text_i, size_t width_i);
std::string pad_left(const std::string& text_i, size_t width_i);   // right-aligned
std::string pad_right(const std::string& text_i, size_t width_i);  // left-aligned
std::string hex_str(uint64_t value_i);                             // "0x.." lower case, "0" for 0
