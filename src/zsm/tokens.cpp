// The token convention shared by every assembler pass and the command line.
#include "main_mem.h"

// Splits a line at runs of white space, and the second function joins tokens again with single
// spaces; the spacing may change, but splitting the result gives the same tokens.
std::vector<std::string> main_mem::str_to_tokens(const std::string& str_i) {
  std::vector<std::string> tokens;
  size_t i = 0;
  const size_t n = str_i.size();
  while (i < n) {
    while (i < n && ch_is_white(static_cast<unsigned char>(str_i[i]))) ++i;
    const size_t start = i;
    while (i < n && !ch_is_white(static_cast<unsigned char>(str_i[i]))) ++i;
    if (i > start) tokens.emplace_back(str_i, start, i - start);
  }
  return tokens;
}

// The last token gets its space too.
std::string main_mem::tokens_to_str(const std::vector<std::string>& vtoken_i) {
  std::string s;
  for (const auto& t : vtoken_i) {
    s += t;
    s += ' ';
  }
  return s;
}
