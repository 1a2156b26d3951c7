// Numbers and register names as the user writes them.
#include "number_text.h"

#include "pkg.h"

namespace {

// Digits of str_i from pos_i in base_i into val_o; true on a non-digit, no digit or overflow.
bool parse_digits(const std::string& str_i, size_t pos_i, uint32_t base_i, uint64_t& val_o) {
  if (pos_i >= str_i.size()) return true;
  uint64_t v = 0;
  for (size_t i = pos_i; i < str_i.size(); ++i) {
    const int32_t d = ch_is_hex(static_cast<unsigned char>(str_i[i]))
                          ? ch_to_hex(static_cast<unsigned char>(str_i[i]))
                          : 99;
    if (d < 0 || static_cast<uint32_t>(d) >= base_i) return true;
    if (v > (UINT64_MAX - static_cast<uint64_t>(d)) / base_i) return true;
    v = v * base_i + static_cast<uint64_t>(d);
  }
  val_o = v;
  return false;
}

// The radix prefix at pos_io ("0x", "0b" or none) as a base; moves pos_io past it.
uint32_t take_radix(const std::string& str_i, size_t& pos_io, bool binary_i) {
  if (str_i.size() > pos_io + 1 && str_i[pos_io] == '0') {
    const char p = static_cast<char>(ch_to_lower(static_cast<unsigned char>(str_i[pos_io + 1])));
    if (p == 'x' || (binary_i && p == 'b')) {
      pos_io += 2;
      return p == 'x' ? 16 : 2;
    }
  }
  return 10;
}

}  // namespace

bool parse_count(const std::string& str_i, uint64_t& val_o) {
  size_t pos = 0;
  const uint32_t base = take_radix(str_i, pos, false);
  return parse_digits(str_i, pos, base, val_o);
}

bool parse_word(const std::string& str_i, uint32_t& val_o) {
  size_t pos = 0;
  const bool neg = !str_i.empty() && str_i[0] == '-';
  if (!str_i.empty() && (str_i[0] == '-' || str_i[0] == '+')) pos = 1;
  const uint32_t base = take_radix(str_i, pos, true);
  uint64_t v = 0;
  if (parse_digits(str_i, pos, base, v)) return true;
  if (neg ? v > uint64_t{1} << 31 : v > UINT32_MAX) return true;
  val_o = static_cast<uint32_t>(neg ? (uint64_t{1} << 32) - v : v);  // two's complement
  return false;
}

int32_t reg_addr(std::string_view name_i) {
  const std::string want = str_to_lower(std::string(name_i));
  for (uint32_t a = 0; a < std::size(REG_NAMES); ++a) {
    const std::string n = str_trim(REG_NAMES[a]);
    if (!n.empty() && str_to_lower(n) == want) return static_cast<int32_t>(a);
  }
  return -1;
}

std::string reg_name(uint32_t addr_i) {
  return addr_i < std::size(REG_NAMES) ? str_trim(REG_NAMES[addr_i]) : std::string();
}
