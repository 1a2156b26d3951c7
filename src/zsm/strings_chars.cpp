// Pre-passes 1 and 2: include lines are emptied, strings become rows of character literals, and
// character literals become hexadecimal numbers.
#include "main_mem.h"

namespace {

// Pre-pass 1 on one code text. Returns true on error.
bool strings_to_literals(const std::string& code_rd_buf, std::string& code_wr_buf,
                         std::string& error_msg_o) {
  bool str_f = false;
  bool error_f = false;
  for (size_t i = 0; i < code_rd_buf.size(); ++i) {
    const char c = code_rd_buf[i];
    if (c == '"') {
      str_f = !str_f;
    } else if (!str_f) {
      code_wr_buf += c;
    } else {
      code_wr_buf += " '";
      code_wr_buf += c;
      if (c == '\\') {
        // Keep an escape whole inside its new literal.
        if (i + 1 >= code_rd_buf.size()) {
          error_msg_o += "String error";
          error_f = true;
          break;
        }
        code_wr_buf += code_rd_buf[++i];
      }
      code_wr_buf += "' ";
    }
  }
  if (str_f) {
    error_msg_o += "Missing string close char";
    error_f = true;
  }
  return error_f;
}

// The value of the escape formed by a backslash and `c`; false for an unsupported one.
bool escape_value(char c, uint32_t& value_o) {
  switch (c) {
    case 'b':
      value_o = 8;
      return true;
    case 'f':
      value_o = 12;
      return true;
    case 'n':
      value_o = 10;
      return true;
    case 'r':
      value_o = 13;
      return true;
    case 't':
      value_o = 9;
      return true;
    case '"':
      value_o = 34;
      return true;
    case '\'':
      value_o = 39;
      return true;
    case '\\':
      value_o = 92;
      return true;
    default:
      return false;
  }
}

// Characters that fit one literal: the word holds four.
constexpr uint32_t LITERAL_CHARS = 4;

// Pre-pass 2 on one code text. Returns true on error. Literals of more than four characters,
// whose first characters are lost, are added to long_o as written.
bool literals_to_numbers(const std::string& code_rd_buf, std::string& code_wr_buf,
                         std::string& error_msg_o, std::vector<std::string>& long_o) {
  bool ascii_f = false;
  bool error_f = false;
  uint32_t ascii_sum = 0;
  size_t start = 0;    // where the open literal's quote stands
  uint32_t chars = 0;  // characters in it so far, an escape counting as one
  for (size_t i = 0; i < code_rd_buf.size(); ++i) {
    const char c = code_rd_buf[i];
    if (c == '\'') {
      if (ascii_f) {
        code_wr_buf += int_to_str(static_cast<int32_t>(ascii_sum), "HEX", 32, true);
        ascii_sum = 0;
        if (chars > LITERAL_CHARS) long_o.push_back(code_rd_buf.substr(start, i + 1 - start));
      }
      ascii_f = !ascii_f;
      start = i;
      chars = 0;
    } else if (!ascii_f) {
      code_wr_buf += c;
    } else {
      // Up to four characters pack big-endian into the word; older ones fall off the top.
      ascii_sum <<= 8;
      ++chars;
      if (c != '\\') {
        ascii_sum += static_cast<unsigned char>(c);  // 0x80-0xFF count as 128-255
        continue;
      }
      if (i + 1 >= code_rd_buf.size()) {
        error_msg_o += "ASCII error";
        error_f = true;
        break;
      }
      const char e = code_rd_buf[++i];
      uint32_t value = 0;
      if (!escape_value(e, value)) {
        error_msg_o += "Unsupported ASCII escape char: ";
        error_msg_o += e;
        error_f = true;
        break;
      }
      ascii_sum += value;
    }
  }
  if (ascii_f) {
    error_msg_o += "Missing ASCII close char";
    error_f = true;
  }
  return error_f;
}

}  // namespace

bool main_mem::zsm_pre_1(std::vector<src_t>& vsrc_io, std::string& error_msg_o, uint32_t& idx_o) {
  error_msg_o.clear();
  idx_o = 0;
  bool error_f = false;
  std::vector<std::string> tokens;
  for (src_t& rec : vsrc_io) {
    // Recognised exactly as pre-pass 0 recognised it, so the joined form goes too.
    if (zsm_is_include(rec.code, tokens)) rec.code.clear();
    std::string code_wr_buf;
    error_f = strings_to_literals(rec.code, code_wr_buf, error_msg_o);
    rec.code = std::move(code_wr_buf);
    ++idx_o;
    if (error_f) break;
  }
  if (error_f) error_msg_o = "\nError PRE_1 : " + error_msg_o;
  return error_f;
}

bool main_mem::zsm_pre_2(std::vector<src_t>& vsrc_io, std::string& error_msg_o, uint32_t& idx_o) {
  error_msg_o.clear();
  idx_o = 0;
  bool error_f = false;
  std::vector<std::string> long_literals;
  for (src_t& rec : vsrc_io) {
    std::string code_wr_buf;
    long_literals.clear();
    error_f = literals_to_numbers(rec.code, code_wr_buf, error_msg_o, long_literals);
    for (const std::string& lit : long_literals)
      zsm_warn(rec, "PRE_2", lit,
               "Character literal longer than four characters (only the last four count): " + lit);
    rec.code = std::move(code_wr_buf);
    ++idx_o;
    if (error_f) break;
  }
  if (error_f) error_msg_o = "\nError PRE_2 : " + error_msg_o;
  return error_f;
}
