// Numbers and register names as the user writes them.
#include "number_text.h"

#include "pkg.h"

namespace {

// Digits of str_i from pos_i in base_i into val_o; true on a non-digit or no digit, and on
// digits whose value passes 2^64 - 1 (overflow_o then set).
bool parse_digits(const std::string& str_i, size_t pos_i, uint32_t base_i, uint64_t& val_o,
                  bool& overflow_o) {
  overflow_o = false;
  if (pos_i >= str_i.size()) return true;
  uint64_t v = 0;
  for (size_t i = pos_i; i < str_i.size(); ++i) {
    const auto ch = static_cast<unsigned char>(str_i[i]);
    const int32_t d = ch_is_hex(ch) ? ch_to_hex(ch) : 99;
    if (d < 0 || static_cast<uint32_t>(d) >= base_i) {
      overflow_o = false;
      return true;
    }
    if (v > (UINT64_MAX - static_cast<uint64_t>(d)) / base_i) overflow_o = true;
    if (!overflow_o) v = v * base_i + static_cast<uint64_t>(d);
  }
  if (overflow_o) return true;
  val_o = v;
  return false;
}

// The radix prefix at pos_io ("0x", "0b" or none) as a base; moves pos_io past it.
uint32_t take_radix(const std::string& str_i, size_t& pos_io) {
  if (str_i.size() > pos_io + 1 && str_i[pos_io] == '0') {
    const char p = static_cast<char>(ch_to_lower(static_cast<unsigned char>(str_i[pos_io + 1])));
    if (p == 'x' || p == 'b') {
      pos_io += 2;
      return p == 'x' ? 16 : 2;
    }
  }
  return 10;
}

}  // namespace

bool parse_in(const std::string& str_i, int64_t lo_i, uint64_t hi_i, uint64_t& val_o,
              bool* out_of_range_o) {
  bool outside = false;
  size_t pos = 0;
  const bool neg = !str_i.empty() && str_i[0] == '-';
  if (lo_i < 0 && !str_i.empty() && (str_i[0] == '-' || str_i[0] == '+')) pos = 1;
  const uint32_t base = take_radix(str_i, pos);
  uint64_t mag = 0;
  bool failed = parse_digits(str_i, pos, base, mag, outside);
  if (!failed) {
    // The magnitude of the lowest value, without overflow at -2^63.
    const uint64_t lo_mag = lo_i < 0 ? uint64_t{0} - static_cast<uint64_t>(lo_i) : 0;
    const uint64_t lo_pos = lo_i > 0 ? static_cast<uint64_t>(lo_i) : 0;
    outside = neg ? mag > lo_mag : mag > hi_i || mag < lo_pos;
    failed = outside;
  }
  if (out_of_range_o != nullptr) *out_of_range_o = outside;
  if (failed) return true;
  val_o = neg ? uint64_t{0} - mag : mag;  // two's complement
  return false;
}

std::string range_text(const char* what_i, const std::string& str_i, int64_t lo_i, uint64_t hi_i) {
  return std::string(what_i) + " " + str_i + " is out of range " + std::to_string(lo_i) + " .. " +
         std::to_string(hi_i);
}

bool parse_count(const std::string& str_i, uint64_t& val_o) {
  return parse_in(str_i, 0, UINT64_MAX, val_o);
}

bool parse_word(const std::string& str_i, uint32_t& val_o) {
  uint64_t v = 0;
  if (parse_in(str_i, INT32_MIN, UINT32_MAX, v)) return true;
  val_o = static_cast<uint32_t>(v);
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
