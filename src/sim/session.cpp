// Scripted sessions: the simulator's command language without a terminal, one command line per
// script line, each printed with its result as the previous-command line shows it. The screen is
// drawn only where "scr" asks for it, as plain text.
#include <chrono>
#include <iostream>
#include <sstream>

#include "console_linux.h"
#include "sim.h"

namespace {

// The rows of what a redraw wrote: cursor placement and text; colours and other sequences
// leave no mark.
std::vector<std::string> replay(const std::string& out_i) {
  std::vector<std::string> rows(CON_H, std::string(CON_W, ' '));
  int x = 0;
  int y = 0;
  for (size_t i = 0; i < out_i.size(); ++i) {
    const auto ch = static_cast<unsigned char>(out_i[i]);
    if (ch == 0x1b && i + 1 < out_i.size() && out_i[i + 1] == 'c') {
      rows.assign(CON_H, std::string(CON_W, ' '));
      x = y = 0;
      ++i;
    } else if (ch == 0x1b && i + 1 < out_i.size() && out_i[i + 1] == '[') {
      size_t j = i + 2;
      int par[2] = {0, 0};
      int n = 0;
      for (; j < out_i.size() && !ch_is_alpha(static_cast<unsigned char>(out_i[j])); ++j) {
        if (out_i[j] == ';') {
          n = n < 1 ? n + 1 : n;
        } else if (ch_is_digit(static_cast<unsigned char>(out_i[j])) && par[n] < 1000) {
          par[n] = par[n] * 10 + (out_i[j] - '0');
        }
      }
      if (j < out_i.size() && out_i[j] == 'H') {
        y = par[0] - 1;
        x = par[1] - 1;
      }
      i = j;
    } else if (ch == '\n') {
      ++y;
      x = 0;
    } else if (ch >= 32 && ch < 127) {
      if (x >= 0 && x < CON_W && y >= 0 && y < CON_H) rows[static_cast<size_t>(y)][x] = out_i[i];
      ++x;
    }
  }
  return rows;
}

// The assembler's report as the screen showed it, for standard error: without the sequences and
// the closing prompt.
std::string report_text(const std::string& out_i) {
  std::string s;
  for (size_t i = 0; i < out_i.size(); ++i) {
    if (out_i[i] != 0x1b) {
      s += out_i[i];
      continue;
    }
    if (i + 1 < out_i.size() && out_i[i + 1] == '[') {
      i += 2;
      while (i < out_i.size() && !ch_is_alpha(static_cast<unsigned char>(out_i[i]))) ++i;
    } else {
      ++i;
    }
  }
  const size_t prompt = s.rfind("\n\n press any key to continue...");
  return s.substr(0, prompt);
}

// A command runs until a deadline at most: the "cy" and "bp" runs see it as a key.
using steady = std::chrono::steady_clock;
steady::time_point deadline;
bool limited_f = false;
bool timed_out_f = false;

bool poll_deadline() {
  if (!limited_f || steady::now() < deadline) return false;
  timed_out_f = true;
  return true;
}

int64_t no_key() { return KEY_ESC; }  // every overlay is left at once; cfg's prompt passes

// Why a line names no command: a word that takes no arguments given some, a line that begins
// with a command word (written first, as elsewhere), or an unknown word.
std::string refusal_text(const std::vector<std::string>& tokens_i) {
  const std::string word = tokens_i.empty() ? "" : tokens_i.back();
  if (sim_is_command(word)) return word + " takes no arguments";
  if (tokens_i.size() > 1 && sim_is_command(tokens_i.front())) {
    const std::vector<std::string> args(tokens_i.begin() + 1, tokens_i.end());
    return "arguments come first: " + str_trim(main_mem::tokens_to_str(args)) + " " +
           tokens_i.front();
  }
  return "unknown command: " + word;
}

// One command line as Enter runs it; prints the line with its result; true when it succeeded.
// The time limit as the message names it.
std::string limit_text(uint32_t limit_ms) {
  return limit_ms % 1000 == 0 ? std::to_string(limit_ms / 1000) + " s"
                              : std::to_string(limit_ms) + " ms";
}

bool run_line(core& c, sim_state& st, const std::string& line, std::ostream& out, std::ostream& err,
              uint32_t limit_ms) {
  std::ostringstream printed;  // what "scr" and "ovl" print, after the result line
  std::ostringstream report;   // what "cfg" shows of its assembly
  st.out = &printed;
  st.report = &report;
  st.cmd_str = line + " ";
  st.cursor_pos = static_cast<uint32_t>(st.cmd_str.size());
  limited_f = limit_ms != 0;
  deadline = steady::now() + std::chrono::milliseconds(limit_ms);
  timed_out_f = false;
  {
    const cout_capture cap;  // the commands' screen output has no place here
    sim_exec(c, st);
  }
  sim_observe(c, st);
  st.out = nullptr;
  st.report = nullptr;
  if (st.quit_f) {  // "quit" leaves at once, before the previous-command line is written
    out << line << " <OK>\n";
    return true;
  }
  if (!st.cmd_f) {
    out << line << " <?> " << refusal_text(st.vtoken) << "\n";
    st.cmd_str.clear();
    st.cursor_pos = 0;
    return false;
  }
  if (timed_out_f) {
    st.err_f = true;
    st.cmd_prev = line + " <?> stopped after the time limit of " + limit_text(limit_ms) + ": " +
                  sim_where_text(c, st);
  }
  std::string shown = st.cmd_prev;
  shown.erase(shown.find_last_not_of(' ') + 1);  // as the row shows it: no trailing blanks
  out << shown << "\n" << printed.str();
  if (st.err_f && st.vtoken.back() == "cfg") err << report_text(report.str()) << "\n";
  return !st.err_f;
}

}  // namespace

void session_prepare(sim_state& st_io) {
  st_io.key_poll = poll_deadline;
  st_io.key_get = no_key;
  st_io.first_f = false;
}

bool session_line(core& core_io, sim_state& st_io, const std::string& line_i, std::ostream& out_o,
                  std::ostream& err_o, uint32_t limit_ms_i) {
  return run_line(core_io, st_io, line_i, out_o, err_o, limit_ms_i);
}

std::string screen_text(core& core_io, const sim_state& st_i) {
  std::string out;
  {
    cout_capture cap;
    sim_draw(core_io, st_i);
    out = cap.str();
  }
  std::string text;
  for (std::string& r : replay(out)) {
    r.erase(r.find_last_not_of(' ') + 1);
    text += r + "\n";
  }
  return text;
}

int session_run(core& core_io, sim_state& st_io, std::istream& script_i, std::ostream& out_o,
                std::ostream& err_o, uint32_t limit_ms_i) {
  session_prepare(st_io);
  bool ok = run_line(core_io, st_io, st_io.start_line, out_o, err_o, limit_ms_i);
  std::string line;
  while (!st_io.quit_f && std::getline(script_i, line)) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    const std::string trimmed = str_trim(line);
    if (trimmed.empty() || trimmed[0] == '#') continue;  // blank lines and comments
    ok = run_line(core_io, st_io, line, out_o, err_o, limit_ms_i) && ok;
  }
  return ok ? 0 : 1;
}
