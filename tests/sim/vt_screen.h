// A 128 x 52 character grid that replays what the views write: cursor placement, colours and
// "\033c". Each cell keeps its character and the colour letter it was written in; a character
// written past the last column, or a control character, is recorded as a fault instead.
#pragma once

#include <array>
#include <string>

#include "pkg.h"

struct vt_screen {
  std::array<std::string, CON_H> text;
  std::array<std::string, CON_H> font;
  int x = 0;
  int y = 0;
  char cur_font = '?';
  int overflow = 0;  // characters that would have gone past the last column
  int controls = 0;  // control characters written as text
  bool cleared = false;

  vt_screen() { clear(); }

  void clear() {
    for (auto& r : text) r.assign(CON_W, ' ');
    for (auto& r : font) r.assign(CON_W, ' ');
  }

  static char letter(const std::string& sgr) {
    static const struct {
      const char* seq;
      char letter;
    } map[] = {{"1;30;49", 'b'}, {"1;31;49", 'e'}, {"0;34;47", 'h'},
               {"1;37;44", 'i'}, {"0;34;49", 'n'}, {"1;30;47", 'o'},
               {"1;37;40", 's'}, {"0;30;49", 'x'}, {"0", '0'}};
    for (const auto& m : map)
      if (sgr == m.seq) return m.letter;
    return '?';
  }

  void feed(const std::string& out) {
    for (size_t i = 0; i < out.size(); ++i) {
      const char c = out[i];
      if (c == '\033' && i + 1 < out.size() && out[i + 1] == 'c') {
        clear();
        cleared = true;
        x = y = 0;
        ++i;
      } else if (c == '\033' && i + 1 < out.size() && out[i + 1] == '[') {
        size_t j = i + 2;
        while (j < out.size() && !((out[j] >= 'A' && out[j] <= 'Z') || out[j] == 'm')) ++j;
        const std::string par = out.substr(i + 2, j - i - 2);
        if (j < out.size() && out[j] == 'H') {
          const size_t semi = par.find(';');
          y = std::stoi(par.substr(0, semi)) - 1;
          x = std::stoi(par.substr(semi + 1)) - 1;
        } else if (j < out.size() && out[j] == 'm') {
          cur_font = letter(par);
        }
        i = j;
      } else if (c == '\n') {
        ++y;
        x = 0;
      } else if (static_cast<unsigned char>(c) < 32 || static_cast<unsigned char>(c) > 126) {
        ++controls;
      } else if (x >= CON_W || y < 0 || y >= CON_H) {
        ++overflow;
      } else {
        text[y][x] = c;
        font[y][x] = cur_font;
        ++x;
      }
    }
  }

  // The row's text from column x0, trailing blanks removed.
  std::string row(int r, int x0 = 0, int w = CON_W) const {
    std::string s = text[r].substr(x0, w);
    return s.erase(s.find_last_not_of(' ') + 1);
  }
};
