// Text helpers shared by the screen views.
#include "sim.h"

// Fits text to a column width: one helper cuts and turns bytes outside 32 to 126 into spaces, the
// other two fill with spaces but never cut, so "abc" padded to 2 stays "abc".
std::string view_text(const std::string& text_i, size_t width_i) {
  std::string s = text_i.size() > width_i ? text_i.substr(0, width_i) : text_i;
  for (auto& c : s) {
    const auto u = static_cast<unsigned char>(c);
    if (u < 32 || u > 126) c = ' ';
  }
  return s;
}

std::string pad_left(const std::string& text_i, size_t width_i) {
  return text_i.size() >= width_i ? text_i : std::string(width_i - text_i.size(), ' ') + text_i;
}

std::string pad_right(const std::string& text_i, size_t width_i) {
  return text_i.size() >= width_i ? text_i : text_i + std::string(width_i - text_i.size(), ' ');
}
