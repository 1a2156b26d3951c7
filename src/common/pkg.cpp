/*
 * Character tests, text-to-number and number-to-text conversion, bit-field trimming, a 32-bit
 * checksum and a sleep, all free functions that keep no state between calls. Number reading goes
 * through scan_int, which settles sign, prefix and radix, after which str_is_int judges the digits
 * and str_to_int adds them up. str_to_int checks nothing itself, so text of unknown origin has to
 * pass str_is_int first. str_to_wide does both jobs in one pass and clamps where str_to_int wraps.
 */
#include "pkg.h"

#include <ctime>
#include <ostream>

bool ch_is_white(int32_t ch) { return (ch >= 9 && ch <= 13) || ch == 32; }
bool ch_is_nonwhite(int32_t ch) { return ch >= 33 && ch <= 126; }
bool ch_is_print(int32_t ch) { return ch_is_white(ch) || ch_is_nonwhite(ch); }
bool ch_is_upper(int32_t ch) { return ch >= 'A' && ch <= 'Z'; }
bool ch_is_lower(int32_t ch) { return ch >= 'a' && ch <= 'z'; }
bool ch_is_alpha(int32_t ch) { return ch_is_upper(ch) || ch_is_lower(ch) || ch == '_'; }
bool ch_is_digit(int32_t ch) { return ch >= '0' && ch <= '9'; }
bool ch_is_bin(int32_t ch) { return ch == '0' || ch == '1'; }
bool ch_is_oct(int32_t ch) { return ch >= '0' && ch <= '7'; }
bool ch_is_hex(int32_t ch) {
  return ch_is_digit(ch) || (ch >= 'a' && ch <= 'f') || (ch >= 'A' && ch <= 'F');
}

int32_t ch_to_upper(int32_t ch) { return ch_is_lower(ch) ? ch - 'a' + 'A' : ch; }
int32_t ch_to_lower(int32_t ch) { return ch_is_upper(ch) ? ch - 'A' + 'a' : ch; }

// Letters are not limited to a-f: 'z' gives 35, and a character that is neither digit nor letter
// gives 0, the same as '0'. Callers must test the digit beforehand.
int32_t ch_to_hex(int32_t ch) {
  if (ch_is_digit(ch)) return ch - '0';
  if (ch_is_lower(ch)) return ch - 'a' + 10;
  if (ch_is_upper(ch)) return ch - 'A' + 10;
  return 0;
}

char hex_to_ch(int32_t v) {
  if (v >= 0 && v <= 9) return static_cast<char>('0' + v);
  if (v >= 10 && v <= 15) return static_cast<char>('a' + v - 10);
  return ' ';
}

std::string str_to_lower(const std::string& s) {
  std::string r(s);
  for (auto& c : r) c = static_cast<char>(ch_to_lower(static_cast<unsigned char>(c)));
  return r;
}

// The second loop stops at b, so text made only of white space gives an empty string.
std::string str_trim(const std::string& s) {
  size_t b = 0;
  size_t e = s.size();
  while (b < e && ch_is_white(static_cast<unsigned char>(s[b]))) ++b;
  while (e > b && ch_is_white(static_cast<unsigned char>(s[e - 1]))) --e;
  return s.substr(b, e - b);
}

// Names match in upper case only. The 1 for an unknown name is no usable base; int_to_str relies
// on it to refuse.
int32_t radix_to_int(const std::string& radix) {
  if (radix == "BIN") return 2;
  if (radix == "OCT") return 8;
  if (radix == "UNS" || radix == "INT") return 10;
  if (radix == "HEX") return 16;
  return 1;
}

namespace {

// The sign and prefix scan shared by str_is_int and str_to_int.
struct int_scan_t {
  // Index of the first digit after sign and prefix; it equals the text's length when no digits
  // follow, as in "-" or "0x".
  size_t pos = 0;
  bool neg = false;
  std::string radix;
};

int_scan_t scan_int(const std::string& str, const std::string& radix) {
  int_scan_t s;
  s.radix = radix;
  if (!str.empty() && (str[0] == '+' || str[0] == '-')) {
    s.neg = str[0] == '-';
    s.pos = 1;
  }
  const bool two = str.size() - s.pos >= 2;
  const char c0 = two ? static_cast<char>(ch_to_lower(static_cast<unsigned char>(str[s.pos]))) : 0;
  const char c1 =
      two ? static_cast<char>(ch_to_lower(static_cast<unsigned char>(str[s.pos + 1]))) : 0;
  // A prefix counts only if the radix allows it: "0b1" is binary 1 under AUTO, but under HEX the b
  // is a digit and the value is 0xb1.
  if ((radix == "HEX" || radix == "AUTO") && two && c0 == '0' && c1 == 'x') {
    s.radix = "HEX";
    s.pos += 2;
  } else if ((radix == "BIN" || radix == "AUTO") && two && c0 == '0' && c1 == 'b') {
    s.radix = "BIN";
    s.pos += 2;
  } else if (radix == "AUTO") {
    s.radix = "INT";
  }
  return s;
}

bool is_radix_digit(int32_t ch, const std::string& radix) {
  if (radix == "BIN") return ch_is_bin(ch);
  if (radix == "OCT") return ch_is_oct(ch);
  if (radix == "UNS" || radix == "INT") return ch_is_digit(ch);
  if (radix == "HEX") return ch_is_hex(ch);
  return false;
}

}  // namespace

bool str_is_int(const std::string& str, const std::string& radix) {
  const int_scan_t s = scan_int(str, radix);
  if (s.pos >= str.size()) return false;
  if (s.neg && s.radix == "UNS") return false;
  for (size_t i = s.pos; i < str.size(); ++i)
    if (!is_radix_digit(static_cast<unsigned char>(str[i]), s.radix)) return false;
  return true;
}

// Accumulates in unsigned arithmetic, so large values wrap modulo 2^32 without undefined
// behaviour: "0xffffffff" and "-1" both give -1. Empty text gives 0.
int32_t str_to_int(const std::string& str, const std::string& radix) {
  const int_scan_t s = scan_int(str, radix);
  const uint32_t base = static_cast<uint32_t>(radix_to_int(s.radix));
  uint32_t r = 0;
  for (size_t i = s.pos; i < str.size(); ++i)
    r = r * base + static_cast<uint32_t>(ch_to_hex(static_cast<unsigned char>(str[i])));
  if (s.neg) r = 0u - r;
  return static_cast<int32_t>(r);
}

// Returns false, leaving value_o untouched, for a bad digit or when no digits follow the sign or
// prefix.
bool str_to_wide(const std::string& str, int64_t& value_o) {
  // The scan of str_is_int with "AUTO", in one pass and without radix names: the assembler asks
  // this of every number it reads.
  size_t i = (!str.empty() && (str[0] == '+' || str[0] == '-')) ? 1 : 0;
  const bool neg = i == 1 && str[0] == '-';
  uint32_t base = 10;
  if (str.size() >= i + 2 && str[i] == '0') {
    const int32_t p = ch_to_lower(static_cast<unsigned char>(str[i + 1]));
    if (p == 'x' || p == 'b') {
      base = p == 'x' ? 16 : 2;
      i += 2;
    }
  }
  if (i >= str.size()) return false;
  constexpr uint64_t LIMIT = uint64_t{1} << 63;  // the magnitude of the most negative value
  uint64_t r = 0;
  for (; i < str.size(); ++i) {
    const auto c = static_cast<unsigned char>(str[i]);
    if (!(base == 16 ? ch_is_hex(c) : base == 2 ? ch_is_bin(c) : ch_is_digit(c))) return false;
    const auto d = static_cast<uint64_t>(ch_to_hex(c));
    // Testing before multiplying keeps r at or below LIMIT. Once there it stays there, since LIMIT
    // exceeds the quotient for every base, while later characters are still checked.
    r = r > (LIMIT - d) / base ? LIMIT : r * base + d;
  }
  if (neg) {
    value_o = r == LIMIT ? INT64_MIN : -static_cast<int64_t>(r);
  } else {
    value_o = r == LIMIT ? INT64_MAX : static_cast<int64_t>(r);
  }
  return true;
}

bool str_int_within(const std::string& str, int64_t lo_i, int64_t hi_i) {
  int64_t v = 0;
  return str_to_wide(str, v) && v >= lo_i && v <= hi_i;
}

std::string int_to_str(int32_t value, const std::string& radix, int32_t bits, bool showbase) {
  const uint32_t base = static_cast<uint32_t>(radix_to_int(radix));
  if (base < 2) return "";  // outside the five display radices: refuse rather than loop forever
  const int32_t s = bmods(value, bits);
  uint32_t u = bmodu(static_cast<uint32_t>(value), bits);
  // INT prints the magnitude and adds the sign later; the other radices print the raw field. With
  // 8 bits, -1 becomes "-1" in INT and "ff" in HEX.
  if (radix == "INT") u = s < 0 ? 0u - static_cast<uint32_t>(s) : static_cast<uint32_t>(s);
  char digits[40];
  size_t n = sizeof digits;
  do {  // digits from the least significant up; zero gives "0"
    digits[--n] = hex_to_ch(static_cast<int32_t>(u % base));
    u /= base;
  } while (u != 0);
  const char* prefix = "";
  if (radix == "INT" && s < 0) prefix = "-";
  if (showbase && s != 0 && radix == "BIN") prefix = "0b";
  if (showbase && s != 0 && radix == "HEX") prefix = "0x";
  return std::string(prefix) + std::string(digits + n, sizeof digits - n);
}

// Keeps the low bits: 0x1ff with 8 bits shifts by 24 and gives 0xff. The mask keeps the shift
// below 32, so a width of 0 returns the whole word, just as 32 does.
uint32_t bmodu(uint32_t a, int32_t bits) {
  const uint32_t shift = static_cast<uint32_t>(32 - bits) & 31u;
  return (a << shift) >> shift;
}

// Like bmodu, but copies the field's top bit upwards: 0xff with 8 bits gives -1, 0x7f gives 127.
int32_t bmods(int32_t a, int32_t bits) {
  const uint32_t shift = static_cast<uint32_t>(32 - bits) & 31u;
  const uint32_t up = static_cast<uint32_t>(a) << shift;
  // Arithmetic right shift of a negative value is defined since C++20.
  return static_cast<int32_t>(up) >> shift;
}

uint32_t crc_32(uint32_t data) {
  constexpr uint32_t POLY = 0x6db88320;
  for (int i = 0; i < 32; ++i) {
    // The rotation brings the old lowest bit to the top, where it decides the XOR. POLY has its
    // top bit clear so that this bit survives; the step equals a right shift followed by an XOR
    // with 0xedb88320, the reflected CRC-32 polynomial. Zero input stays zero.
    data = (data >> 1) | (data << 31);
    if (data & 0x80000000u) data ^= POLY;
  }
  return data;
}

void us_sleep(uint32_t us) {
  timespec ts{};
  ts.tv_sec = static_cast<time_t>(us / 1000000u);
  ts.tv_nsec = static_cast<long>(us % 1000000u) * 1000L;
  // When a signal interrupts the sleep, nanosleep stores the remaining time in ts, so the loop
  // sleeps only for the rest.
  while (nanosleep(&ts, &ts) != 0) {
  }
}

std::ostream& operator<<(std::ostream& os, const alu_flags& f) { return os << f.to_string(); }
