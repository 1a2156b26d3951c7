// Function keys from the terminal's description, read through ncurses' terminfo (tinfo alone:
// nothing is drawn with curses).
#include "term_keys.h"

#include <unistd.h>

#include <array>
#include <cstring>

#include "console_linux.h"

// Last: the terminfo header defines a macro for every capability name.
#include <term.h>

namespace {

constexpr std::array<int64_t, 8> F_KEYS = {KEY_F1, KEY_F2, KEY_F3, KEY_F4,
                                           KEY_F5, KEY_F6, KEY_F7, KEY_F8};
constexpr std::array<int64_t, 6> SHIFT_F_KEYS = {KEY_S_F1, KEY_S_F2, KEY_S_F3,
                                                 KEY_S_F4, KEY_S_F5, KEY_S_F6};

// Where Shift+F1 sits among the described keys: kf13 as in xterm's description (F1-F12, then
// the shifted ones), or kf11 in terminals that send the VT220's F11-F20 for Shift+F1-F10 (the
// Linux console, rxvt and its descendants), whose F11 and F12 are then Shift+F1 and Shift+F2.
struct shift_place {
  const char* term_prefix;
  uint32_t first;
};
constexpr shift_place SHIFT_PLACES[] = {{"linux", 11}, {"rxvt", 11}};

uint32_t shift_first(const char* term_i) {
  for (const shift_place& p : SHIFT_PLACES) {
    if (std::strncmp(term_i, p.term_prefix, std::strlen(p.term_prefix)) == 0) return p.first;
  }
  return 13;
}

// The string capability kfN of the loaded description, "" when it has none.
std::string key_string(uint32_t n_i) {
  std::string name = "kf" + std::to_string(n_i);
  const char* s = tigetstr(name.data());
  if (s == nullptr || s == reinterpret_cast<char*>(-1)) return "";
  return s;
}

}  // namespace

std::vector<term_key> term_keys(const char* term_i) {
  std::vector<term_key> keys;
  if (term_i == nullptr || *term_i == '\0') return keys;
  int err = 0;
  // Reads the description only; with err given, a missing one is no message and no exit.
  if (setupterm(term_i, STDOUT_FILENO, &err) != 0 || err != 1) return keys;
  for (uint32_t i = 0; i < F_KEYS.size(); ++i) {
    const std::string seq = key_string(i + 1);
    if (!seq.empty()) keys.push_back({seq, F_KEYS[i]});
  }
  const uint32_t first = shift_first(term_i);
  for (uint32_t i = 0; i < SHIFT_F_KEYS.size(); ++i) {
    const std::string seq = key_string(first + i);
    if (!seq.empty()) keys.push_back({seq, SHIFT_F_KEYS[i]});
  }
  del_curterm(set_curterm(nullptr));
  return keys;
}
