// The interactive loop without a terminal: random key streams through the key bindings, the
// command-line editor and every command with whatever arguments the keys type, and the redraw,
// by turns in a terminal of the screen's size and in one of a size the keys choose.
// The commands that wait for the terminal ("cfg" waits for a key after its report, "help" pages
// a file, "quit" gives the terminal back) and those that would write a file the keys name ("scr",
// "ovl" and "log" with an argument) are taken off the line before it runs. The overlays get Esc
// as their first key. Every look at the keyboard during "cy" and "bp" finds a key, so runs of any
// count stop within a millisecond.
#include <fuzzer/FuzzedDataProvider.h>

#include <memory>
#include <string>
#include <vector>

#include "console_linux.h"
#include "sim.h"

namespace {

bool poll_key() { return true; }
int64_t esc_key() { return KEY_ESC; }

int16_t term_w = CON_W;
int16_t term_h = CON_H;
bool term_size(int16_t& w_o, int16_t& h_o) {
  w_o = term_w;
  h_o = term_h;
  return true;
}

bool waits_for_terminal(const sim_state& st) {
  if (st.cmd_str.empty() || !ch_is_white(static_cast<unsigned char>(st.cmd_str.back())))
    return false;
  const std::vector<std::string> tokens = main_mem::str_to_tokens(st.cmd_str);
  if (tokens.empty()) return false;
  const std::string& w = tokens.back();
  const bool writes_file = tokens.size() > 1 && (w == "scr" || w == "ovl" || w == "log");
  return w == "cfg" || w == "help" || w == "quit" || writes_file;
}

void check(const sim_state& st) {
  if (st.thd < 0 || st.thd > 7 || st.disp_addr > MEM_ADDR_MSK) __builtin_trap();
  if (st.cursor_pos > st.cmd_str.size()) __builtin_trap();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  auto c = std::make_unique<core>();
  c->rst();
  sim_state st;
  st.cmd_str.clear();
  st.first_f = false;
  st.key_poll = poll_key;
  st.term_size = term_size;
  term_w = CON_W;
  term_h = CON_H;
  st.key_get = esc_key;
  key_decoder dec;
  cout_capture cap;
  uint32_t keys = 0;
  auto apply = [&](int64_t key) {
    sim_key(*c, st, static_cast<uint64_t>(key));
    if (waits_for_terminal(st)) st.cmd_str.clear(), st.cursor_pos = 0;
    sim_exec(*c, st);
    check(st);
    if (++keys % 64 != 0) return;
    const bool small_f = keys % 128 == 0;
    term_w = small_f ? static_cast<int16_t>(key & 0xff) : CON_W;
    term_h = small_f ? static_cast<int16_t>((key >> 8) & 0x3f) : CON_H;
    sim_redraw(*c, st);
  };
  dec.put(data, size);
  dec.end_held();
  while (dec.ready()) apply(dec.take());
  sim_redraw(*c, st);
  return 0;
}
