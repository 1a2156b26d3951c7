// Reading and writing texts with expressions in braces.
#include "expr_text.h"

#include "pkg.h"

namespace {

std::string at_column(const std::string& what, const std::string& text, size_t pos,
                      uint32_t first_column) {
  // Both columns count from 1, hence the - 1: column 3 of a text that starts at column 10 is
  // column 12.
  return what + " at column " + std::to_string(expr_column(text, pos) + first_column - 1);
}

// The end of the expression that starts at pos (after its "{"): the "}" that closes it, braces
// inside pairing up; npos when none does.
size_t closing(const std::string& s, size_t pos) {
  uint32_t depth = 0;
  // From just after the first brace of "{mem8[@{4}.x]}", the inner "{" raises depth to 1, the "}"
  // after 4 lowers it to 0, and the last "}" is returned.
  for (size_t i = pos; i < s.size(); ++i) {
    if (s[i] == '{') ++depth;
    if (s[i] != '}') continue;
    if (depth == 0) return i;
    --depth;
  }
  return std::string::npos;
}

}  // namespace

bool expr_text::parse(const std::string& text_i, const expr_scope& scope_i, std::string& error_o) {
  text_ = text_i;
  pieces_.clear();
  piece_t cur;
  const std::string& s = text_i;
  for (size_t i = 0; i < s.size(); ++i) {
    // Pairs are tested before single braces, so "{{{t}" gives a literal "{" and then the
    // expression t.
    const bool twice = i + 1 < s.size() && s[i + 1] == s[i];
    if ((s[i] == '{' || s[i] == '}') && twice) {
      cur.before += s[i++];
      continue;
    }
    if (s[i] == '}') {
      error_o = at_column("unmatched `}`", s, i, scope_i.column);
      pieces_.clear();
      return true;
    }
    if (s[i] != '{') {
      cur.before += s[i];
      continue;
    }
    const size_t end = closing(s, i + 1);
    if (end == std::string::npos) {
      error_o = at_column("unclosed `{`", s, i, scope_i.column);
      pieces_.clear();
      return true;
    }
    std::string inner = s.substr(i + 1, end - i - 1);
    const size_t colon = inner.rfind(':');
    // Any other text after the last colon stays in the expression for its parser to judge.
    if (colon != std::string::npos && str_trim(inner.substr(colon + 1)) == "x") {
      cur.hex = true;
      inner.erase(colon);
    }
    expr_scope scope = scope_i;
    scope.column = expr_column(s, i + 1) + scope_i.column - 1;
    // Tested once the suffix is off, so "{:x}" counts as empty too.
    if (str_trim(inner).empty()) {
      error_o = at_column("empty `{}`", s, i, scope_i.column);
      pieces_.clear();
      return true;
    }
    // A failed parse leaves no pieces, so a later write gives an empty text.
    if (cur.e.parse(inner, scope, error_o)) {
      pieces_.clear();
      return true;
    }
    pieces_.push_back(std::move(cur));
    // A fresh piece keeps hex and the literal text from carrying over to the next one.
    cur = piece_t();
    i = end;
  }
  // Text after the last "}" becomes a piece without an expression, as does an empty text.
  if (!cur.before.empty() || pieces_.empty()) pieces_.push_back(std::move(cur));
  return false;
}

std::string expr_text::write(const expr_context& ctx_i, uint64_t& faults_io) const {
  std::string out;
  for (const piece_t& p : pieces_) {
    out += p.before;
    if (p.e.empty()) continue;
    const expr_result r = p.e.eval(ctx_i);
    if (r.fault != expr_fault::none) {
      // The count is added to, never reset, and the rest of the text is still written.
      ++faults_io;
      out += "?";
      continue;
    }
    out += expr_value_text(r.value, p.hex ? "HEX" : "INT");
  }
  return out;
}

bool expr_text::uses_write() const {
  for (const piece_t& p : pieces_)
    if (p.e.uses_write()) return true;
  return false;
}
