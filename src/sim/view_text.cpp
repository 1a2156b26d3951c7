// Text helpers shared by the screen views.
#include "sim.h"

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

std::string hex_str(uint64_t value_i) {
  if (value_i == 0) return "0";
  std::string digits;
  for (; value_i != 0; value_i >>= 4)
    digits.insert(digits.begin(), hex_to_ch(static_cast<int32_t>(value_i & 15)));
  return "0x" + digits;
}
