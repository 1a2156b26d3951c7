// The interactive simulator: start-up, the loop state, one pass of the interactive loop with its
// key bindings, the typed commands and the full-screen redraw.
#pragma once

#include <cstdint>
#include <iosfwd>
#include <optional>
#include <string>
#include <vector>

#include "cmd.h"
#include "core.h"
#include "debugger.h"
#include "frame_follow.h"
#include "profile.h"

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
  // The debugger engine: every run, assembly, stimulus and change of the core goes through it
  // (its points, the stimulus loaded by "stim", the clock count and the session's history).
  debugger dbg;
  // The column where the last redraw left the terminal cursor on the command line. The "cy" and
  // "bp" runs write their notice from there and cut it at the screen edge, because text that
  // wrapped on the last row would scroll the whole screen.
  mutable int16_t cursor_x = 0;

  // Polled by the "cy" and "bp" runs about once a millisecond; true when a key was pressed (and
  // consumed). The terminal's kbd_hit by default; tests put their own here.
  bool (*key_poll)() = nullptr;
  // Waits for a key where a command does (an overlay, the help viewer, the key after the
  // assembler's report): the terminal's kbd_getkey when null; tests and scripted sessions put
  // their own here.
  int64_t (*key_get)() = nullptr;

  // Folders where "help" looks for help_fname when the working directory has none: beside the
  // program, then the installed data folder.
  std::vector<std::string> help_dirs;
  // A line the next failed assembly adds to its report (then dropped): where the installed demo
  // is, for a start without a file in a folder without one.
  std::string cfg_note;
  // The first command line of a scripted session: the assembly, or a save state's load.
  std::string start_line = "cfg";

  // The terminal's size, asked before every redraw (con_size; tests put their own here). While
  // it is smaller than the screen a notice takes the screen's place; none: always large enough.
  bool (*term_size)(int16_t& w_o, int16_t& h_o) = nullptr;
  bool small_f = false;       // the last redraw was the notice: the next full one clears first
  bool stim_rows_f = false;   // the last redraw drew the stimulus rows
  bool label_rows_f = false;  // ... and the PC label rows

  bool sym_f = false;                // "sym": the memory view writes labels
  bool pcs_f = false;                // "pcs": the memory view marks every thread's PC
  std::vector<std::string> overlay;  // the command line of the overlay shown last, for "ovl"
  std::ostream* out = nullptr;       // a scripted session's output, for "scr" and "ovl"
  // Where "cfg" writes the assembler's report with its warnings; none: the screen (std::cout).
  std::ostream* report = nullptr;
  // The files the last assembly read (the source and its includes), which "scr" and "ovl" do
  // not write over.
  std::vector<std::string> sources;
  // Every byte the program has written to the UART transmit FIFO, for the console overlay: the
  // byte of FIFO write number uart_base + i is uart_log[i]; uart_seen is the next write number
  // to read. Kept by sim_observe, not by the core, so that it costs nothing while no byte comes.
  std::string uart_log;
  uint32_t uart_base = 0;
  uint32_t uart_seen = 0;
  // The profile and the coverage, counted from the first "prof" or "cov" on (prof_since: the
  // debugger's clock then), off before (prof_commands.cpp).
  profiling prof;
  uint64_t prof_since = 0;
  // The threads' call chains, followed from the first "bt" on (frames_since: the debugger's
  // clock they are followed from), off before (frame_commands.cpp).
  frame_follow frames;
  uint64_t frames_since = 0;
  uint64_t frames_known = 0;  // the clock of the last assembly or load: chains known there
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
// The folders "help" searches after the working directory (for help_dirs): beside the program,
// then the installed data folder.
std::vector<std::string> sim_help_dirs();

// The follow rule: with home_f set the memory view moves to the selected thread's PC.
void sim_follow(const core& core_i, sim_state& st_io);

// Runs the core clocks_i clocks (F5, F6), through the debugger, which stops at a hit; a hit is
// then shown on the previous-command line after the key's name, and its thread selected.
void sim_clocks(core& core_io, sim_state& st_io, uint32_t clocks_i, const char* key_i);
// What a run's stop says on the previous-command line ("" for a stop that says nothing: the
// clock limit); a hit, a finished step or a halt also selects the thread it names; a stop at the
// breakpoint of "bp" or by a key says where the selected thread stands.
std::string sim_stop_text(const core& core_i, sim_state& st_io, const dbg_stop& stop_i);

// Where a run left the selected thread: "thread 0 at 0x3e @tuner.loop, clock 123".
std::string sim_where_text(const core& core_i, const sim_state& st_i);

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

// The memory view with labels ("sym"): a row with its label before every labelled line, and the
// texts written with labels (main_mem::addr_to_zsm_sym); the same columns and colours as
// main_mem::draw otherwise.
void draw_memory_sym(const main_mem& m_i, int16_t x_i, int16_t y_i, uint32_t addr_i, uint32_t pc_i,
                     const std::string& radix_i);

// "pcs": beside each row of the memory view (plain, or with labels: sym_i) where threads' PCs
// stand, their digits in the length column's blanks (columns 9 to 11 of the view), in the row's
// colour; more than three threads show two and "+".
void draw_pc_marks(const core& core_i, int16_t x_i, int16_t y_i, uint32_t addr_i, uint32_t pc_i,
                   bool sym_i);

// One whole pass of the loop (key, command, redraw).
void sim_pass(core& core_io, sim_state& st_io);

// In a terminal smaller than the screen: the notice of the size needed in place of the screen
// (viewer_i: of an overlay or the help file, left with Esc), and true.
bool sim_size_notice(const sim_state& st_i, bool viewer_i);

// The redraw of a pass: the whole screen, or while the terminal is smaller than the screen a
// notice of the size it needs and has, with the command line (so "quit" can be typed).
void sim_redraw(core& core_io, sim_state& st_io);

// Takes the bytes written to the UART transmit FIFO since the last look into the console log.
// A write pointer that went back (the FIFO was reset, or the core set back) drops the log's
// bytes from that write on.
void sim_observe(const core& core_i, sim_state& st_io);

// Whether a word names a command of the table.
bool sim_is_command(const std::string& word_i);

// ---- Profile and coverage (prof_commands.cpp) -----------------------------------------------

// After an assembly: the counts start afresh, if counting is on.
void sim_count_afresh(const core& core_i, sim_state& st_io);
// After going back: the counts of the time line up to the present clock again (or afresh from
// here where the history no longer reaches back to the start of counting).
void sim_recount(core& core_io, sim_state& st_io);
// The "prof" overlay: per thread its cycles, instructions, running, halted and in-service
// shares and top routines; the routines of all threads by instructions.
bool prof_text(core& core_io, sim_state& st_io, const std::vector<std::string>& args_i,
               std::vector<std::string>& lines_o);

// ---- Call chains (frame_commands.cpp) --------------------------------------------------------

// The chains at the present clock; the first call starts following them, from the last
// assembly, load or reset where the history reaches back there, else from now.
const call_stacks& sim_frames(core& core_io, sim_state& st_io);
// The "bt" overlay: every thread's frames, innermost first, each as "@label+offset" with
// FILE:LINE.
bool bt_text(core& core_io, sim_state& st_io, const std::vector<std::string>& args_i,
             std::vector<std::string>& lines_o);

// ---- Overlays (overlays.cpp) -------------------------------------------------------------------

// The text of the overlay that the command line args_i (command word last) names, one string per
// row, none wider than the screen; true when the line names none or its arguments are bad (the
// message is then in cmd_msg).
bool overlay_text(core& core_io, sim_state& st_io, const std::vector<std::string>& args_i,
                  std::vector<std::string>& lines_o);
// Shows the overlay of args_i full-screen until Esc (its keys as the help viewer's; the console
// also takes typed bytes); remembers the line for "ovl".
void overlay_show(core& core_io, sim_state& st_io, const std::vector<std::string>& args_i);

// ---- Scripted sessions (session.cpp) ---------------------------------------------------------

// The screen as the last redraw would leave it, as 52 rows of text without escape sequences,
// each without trailing blanks, every row ending in a line feed.
std::string screen_text(core& core_io, const sim_state& st_i);
// Runs the command language without a terminal: assembles st_io.rd_file as the program's first
// command does, then each line of script_i as one command line. Prints every line with its
// result as the previous-command line shows it to out_o ("0x100 rm <OK> 0x1234"), and what "scr"
// and "ovl" print; the report of a failed assembly to err_o. A command that runs longer than
// limit_ms_i milliseconds (0: no limit) is stopped and fails. Returns 0 when every command
// succeeded, 1 otherwise.
int session_run(core& core_io, sim_state& st_io, std::istream& script_i, std::ostream& out_o,
                std::ostream& err_o, uint32_t limit_ms_i);

// A scripted session's set-up of the loop state (no keyboard, every overlay left at once), and
// one command line run as session_run runs each, printed with its result to out_o; true when it
// succeeded. For front ends that take command lines one at a time.
void session_prepare(sim_state& st_io);
bool session_line(core& core_io, sim_state& st_io, const std::string& line_i, std::ostream& out_o,
                  std::ostream& err_o, uint32_t limit_ms_i);

// Text helpers of the views: control characters become spaces, so nothing but printable text
// reaches the terminal from a source file; the text is cut to `width` columns.
std::string view_text(const std::string& text_i, size_t width_i);
std::string pad_left(const std::string& text_i, size_t width_i);   // right-aligned
std::string pad_right(const std::string& text_i, size_t width_i);  // left-aligned
