// Pre-pass 3: blanks around every operator, so that each becomes a token of its own.
#include <array>
#include <string_view>

#include "main_mem.h"

namespace {

using std::string_view_literals::operator""sv;

// The operators by length, longest first; the longest match at a position wins.
constexpr std::array OPS_5 = {"+xus="sv, "+xsu="sv, "-xus="sv, "-xsu="sv, "*xus="sv, "*xsu="sv};
constexpr std::array OPS_4 = {"+us="sv, "+su="sv, "-us="sv, "-su="sv, "*us="sv, "*su="sv, "+xu="sv,
                              "+xs="sv, "-xu="sv, "-xs="sv, "*xu="sv, "*xs="sv, "+xus"sv, "+xsu"sv,
                              "-xus"sv, "-xsu"sv, "*xus"sv, "*xsu"sv, ":hu="sv, ":bu="sv, ":hs="sv,
                              ":bs="sv, "<<r="sv, ">>r="sv, "<<<="sv, ">>>="sv};
constexpr std::array OPS_3 = {
    "+u="sv, "+s="sv, "-u="sv, "-s="sv, "*u="sv, "*s="sv, "+xu"sv, "+xs"sv, "-xu"sv, "-xs"sv,
    "*xu"sv, "*xs"sv, "+us"sv, "+su"sv, "-us"sv, "-su"sv, "*us"sv, "*su"sv, ":i="sv, ":h="sv,
    ":b="sv, "<<="sv, ">>="sv, "<<<"sv, ">>>"sv, "<<r"sv, ">>r"sv, "!<s"sv, "!<u"sv};
constexpr std::array OPS_2 = {"+="sv, "-="sv, "*="sv, "&="sv, "|="sv, "^="sv, ":="sv, "=="sv,
                              "!="sv, "!<"sv, "--"sv, "++"sv, "<<"sv, ">>"sv, "+s"sv, "-s"sv,
                              "*s"sv, "<s"sv, "+u"sv, "-u"sv, "*u"sv, "<u"sv};
constexpr std::array OPS_1 = {":"sv, "="sv, "("sv, ")"sv, "["sv, "]"sv, "{"sv, "}"sv, "<"sv,
                              ">"sv, "!"sv, "*"sv, "&"sv, "|"sv, "^"sv, "?"sv, "~"sv, ","sv};

template <size_t N>
bool in_list(const std::array<std::string_view, N>& ops, std::string_view s) {
  for (const std::string_view op : ops)
    if (op == s) return true;
  return false;
}

// Length of the longest operator starting at `pos` of `code`, 0 when none does.
size_t operator_at(std::string_view code, size_t pos) {
  // Letters, digits and the like start no operator: skip the list search for them.
  if ("+-*:<>!=()[]{}&|^?~,"sv.find(code[pos]) == std::string_view::npos) return 0;
  const size_t avail = code.size() - pos;
  const auto match = [&](size_t n, const auto& ops) {
    return avail >= n && in_list(ops, code.substr(pos, n));
  };
  if (match(5, OPS_5)) return 5;
  if (match(4, OPS_4)) return 4;
  if (match(3, OPS_3)) return 3;
  if (match(2, OPS_2)) return 2;
  if (match(1, OPS_1)) return 1;
  return 0;
}

std::string space_operators(std::string_view code) {
  std::string out;
  out.reserve(code.size() * 2);
  size_t i = 0;
  while (i < code.size()) {
    const size_t n = operator_at(code, i);
    if (n > 0) {
      out += ' ';
      out += code.substr(i, n);
      out += ' ';
      i += n;
    } else if (code[i] == '+' || code[i] == '-') {
      // A sign stays attached to the number or word after it.
      out += ' ';
      out += code[i++];
    } else {
      out += code[i++];
    }
  }
  return out;
}

}  // namespace

bool main_mem::zsm_pre_3(std::vector<src_t>& vsrc_io, std::string& error_msg_o, uint32_t& idx_o) {
  error_msg_o.clear();
  idx_o = 0;
  for (src_t& rec : vsrc_io) {
    rec.code = space_operators(rec.code);
    ++idx_o;
  }
  return false;
}
