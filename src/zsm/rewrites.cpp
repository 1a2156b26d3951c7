// Pre-pass 5: rewrites convenience forms into the token sequences the statement encoder reads:
// commas go, the function form's sign becomes a token, increments and decrements become add and
// subtract, right shifts by an immediate become left shifts by its negation, and "pc -= n"
// becomes "pc += -n".
#include <algorithm>
#include <array>
#include <utility>

#include "main_mem.h"

namespace {

using tokens_t = std::vector<std::string>;

bool is_int(const std::string& token) { return str_is_int(token, "AUTO"); }

// The negated integer token in signed decimal, in 32-bit two's complement (-2^31 stays).
std::string negate(const std::string& token) {
  const uint32_t v = static_cast<uint32_t>(str_to_int(token, "AUTO"));
  return int_to_str(static_cast<int32_t>(0u - v), "INT", 32, true);
}

// Integer tokens are 32-bit values: an integer token outside -2^31 .. 2^32 - 1 is cut to its low
// 32 bits. The negations below cut it too, so it is looked at before they run.
bool too_wide(const std::string& token) {
  const size_t i = (!token.empty() && (token[0] == '+' || token[0] == '-')) ? 1 : 0;
  if (i >= token.size() || !ch_is_digit(static_cast<unsigned char>(token[i]))) return false;
  int64_t v = 0;
  return str_to_wide(token, v) && (v < INT32_MIN || v > int64_t{UINT32_MAX});
}

// Commas only separate list items; every one of them goes, also several in a row.
void drop_commas(tokens_t& tokens) { std::erase(tokens, ","); }

// stack ":=" stack integer: the explicit sign becomes a token of its own. True on error.
bool split_function_sign(tokens_t& tokens, std::string& error_msg_o) {
  for (size_t i = 3; i < tokens.size(); ++i) {
    if (!main_mem::str_is_sab(tokens[i - 3]) || tokens[i - 2] != ":=" ||
        !main_mem::str_is_sab(tokens[i - 1]) || !is_int(tokens[i]))
      continue;
    const char sign = tokens[i][0];
    if (sign != '-' && sign != '+') {
      error_msg_o += "Immediate missing explicit sign (function)";
      return true;
    }
    tokens[i].erase(0, 1);
    tokens.insert(tokens.begin() + static_cast<std::ptrdiff_t>(i), std::string(1, sign));
    ++i;  // past the number
  }
  return false;
}

// "++" becomes "+= 1", "--" becomes "-= 1".
void rewrite_step(tokens_t& tokens, const std::string& op, const std::string& assign) {
  for (size_t i = 0; i < tokens.size(); ++i) {
    if (tokens[i] != op) continue;
    tokens[i] = assign;
    tokens.insert(tokens.begin() + static_cast<std::ptrdiff_t>(i) + 1, "1");
    ++i;  // past the inserted "1"
  }
}

// A right shift by an integer becomes the left shift by its negation.
void rewrite_right_shifts(tokens_t& tokens) {
  static const std::array<std::pair<std::string, std::string>, 6> SHIFTS = {{
      {">>>", "<<<"},
      {">>", "<<"},
      {">>r", "<<r"},
      {">>>=", "<<<="},
      {">>=", "<<="},
      {">>r=", "<<r="},
  }};
  for (const auto& [right, left] : SHIFTS) {
    for (size_t i = 1; i < tokens.size(); ++i) {
      if (tokens[i - 1] != right || !is_int(tokens[i])) continue;
      tokens[i - 1] = left;
      tokens[i] = negate(tokens[i]);
    }
  }
}

// "pc -= n" becomes "pc += -n" for an integer n.
void rewrite_pc_decrement(tokens_t& tokens) {
  for (size_t i = 2; i < tokens.size(); ++i) {
    if (tokens[i - 2] != "pc" || tokens[i - 1] != "-=" || !is_int(tokens[i])) continue;
    tokens[i - 1] = "+=";
    tokens[i] = negate(tokens[i]);
  }
}

}  // namespace

bool main_mem::zsm_pre_5(std::vector<src_t>& vsrc_io, std::string& error_msg_o, uint32_t& idx_o) {
  error_msg_o.clear();
  idx_o = 0;
  bool error_f = false;
  for (src_t& rec : vsrc_io) {
    tokens_t tokens = str_to_tokens(rec.code);
    for (const std::string& t : tokens)
      if (too_wide(t)) zsm_warn(rec, "PRE_5", t, "Value does not fit in 32 bits: " + t);
    drop_commas(tokens);
    error_f = split_function_sign(tokens, error_msg_o);
    if (!error_f) {
      rewrite_step(tokens, "++", "+=");
      rewrite_step(tokens, "--", "-=");
      rewrite_right_shifts(tokens);
      rewrite_pc_decrement(tokens);
    }
    rec.code = tokens_to_str(tokens);
    ++idx_o;
    if (error_f) break;
  }
  if (error_f) error_msg_o = "\nError PRE_5 : " + error_msg_o;
  return error_f;
}
