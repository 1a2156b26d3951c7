// The one-line command editor; the history ring is the template in cmd.h.
#include "cmd.h"

#include "console_linux.h"

namespace {
bool is_space_at(const std::string& s_i, uint32_t pos_i) {
  return pos_i < s_i.size() && s_i[pos_i] == ' ';
}

// A word starts where a space is followed by something that is not a space (the end counts as
// not a space).
bool word_start(const std::string& s_i, uint32_t pos_i) {
  return pos_i > 0 && is_space_at(s_i, pos_i - 1) && !is_space_at(s_i, pos_i);
}

uint32_t next_word(const std::string& s_i, uint32_t pos_i) {
  const uint32_t end = static_cast<uint32_t>(s_i.size());
  while (pos_i < end) {
    ++pos_i;
    if (word_start(s_i, pos_i)) break;
  }
  return pos_i;
}

uint32_t prev_word(const std::string& s_i, uint32_t pos_i) {
  for (;;) {
    if (pos_i < 2) return 0;
    --pos_i;
    if (word_start(s_i, pos_i)) return pos_i;
  }
}
}  // namespace

bool cmd_edit(std::string& cmd_str_io, uint32_t& cursor_pos_io, uint64_t key_i) {
  const uint32_t end = static_cast<uint32_t>(cmd_str_io.size());
  // A cursor past the end (never set by this editor) is taken as the end.
  uint32_t pos = cursor_pos_io < end ? cursor_pos_io : end;
  const auto key = static_cast<int64_t>(key_i);
  switch (key) {
    case KEY_ENTER:
      cmd_str_io.push_back(' ');
      pos = end + 1;
      break;
    case KEY_END:
      pos = end;
      break;
    case KEY_ESC:
      cmd_str_io.clear();
      pos = 0;
      break;
    case KEY_BACKSPACE:
      if (pos > 0) cmd_str_io.erase(--pos, 1);
      break;
    case KEY_RIGHT:
      if (pos < end) ++pos;
      break;
    case KEY_LEFT:
      if (pos > 0) --pos;
      break;
    case KEY_HOME:
      pos = 0;
      break;
    case KEY_DELETE:
      if (pos < end) cmd_str_io.erase(pos, 1);
      break;
    case KEY_C_RIGHT:
      pos = next_word(cmd_str_io, pos);
      break;
    case KEY_C_LEFT:
      pos = prev_word(cmd_str_io, pos);
      break;
    default:
      if (key_i < 32 || key_i > 126) return false;
      cmd_str_io.insert(cmd_str_io.begin() + pos, static_cast<char>(key_i));
      ++pos;
      break;
  }
  cursor_pos_io = pos;
  return true;
}
