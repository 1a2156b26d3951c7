// The function keys of a terminal as its own description (terminfo) places them, for the key
// decoder: F1-F8 always, Shift+F1-F6 where the description or a small table knows them.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

struct term_key {
  std::string seq;  // the bytes the terminal sends
  int64_t key;      // the key code of the bindings (KEY_F1 ...)
};

// The function-key sequences of terminal term_i (a $TERM name); empty when the name is null or
// empty or no description of it is installed.
std::vector<term_key> term_keys(const char* term_i);
