// Texts with expressions in braces, as a log point writes them: "count={mem32[@count]} by t{t}".
// Each {EXPR} shows the value in decimal, {EXPR:x} in hexadecimal ("0x2a"); "{{" and "}}" stand
// for the braces themselves. Braces inside an expression pair up ("{mem8[@{4}.x]}"). Parsed once,
// written as often as needed.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "expr.h"

class expr_text {
 public:
  // Reads text_i; true on error with a message that names the token and its column in text_i.
  bool parse(const std::string& text_i, const expr_scope& scope_i, std::string& error_o);
  // The text with the values of its expressions over ctx_i. An expression that fails (a
  // division by zero) shows as "?" and adds one to faults_io.
  std::string write(const expr_context& ctx_i, uint64_t& faults_io) const;

  const std::string& text() const { return text_; }
  bool uses_write() const;

 private:
  struct piece_t {
    std::string before;  // the literal text before the expression
    expr e;              // empty: none (the text's end)
    bool hex = false;
  };
  std::string text_;
  std::vector<piece_t> pieces_;
};
