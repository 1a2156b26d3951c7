// Reading an expression: the token reader and the precedence-climbing parser that builds the
// tree. Labels and register names are resolved here, once, so that an evaluation only reads.
#include <cstddef>
#include <iterator>

#include "expr.h"
#include "pkg.h"
#include "symbols.h"

namespace {

using op_t = expr::op_t;

// Nesting of parentheses, brackets and unary operators, and the depth of the tree, at most: the
// parser and the evaluator recurse that deep.
constexpr uint32_t MAX_NEST = 100;
constexpr uint16_t MAX_DEPTH = 250;

enum class tok_t : uint8_t { end, num, name, label, op, bad };

struct token_t {
  tok_t kind = tok_t::end;
  uint32_t pos = 0;
  uint32_t len = 0;
};

bool is_op_char(char ch) {
  for (const char* p = "+-*/%&|^~!<>=()[],"; *p != '\0'; ++p)
    if (*p == ch) return true;
  return false;
}

bool is_word_char(char ch) {
  return ch_is_alpha(static_cast<unsigned char>(ch)) || ch_is_digit(static_cast<unsigned char>(ch));
}

// A byte of a label name: anything printable that is no operator (dots, braces of "{4}", "#",
// the bytes of UTF-8 names).
bool is_label_char(char ch) {
  const auto u = static_cast<unsigned char>(ch);
  return (u > 32 && u != 127 && !is_op_char(ch));
}

// The operators of two characters, tried before those of one.
constexpr const char* OPS2[] = {"<<", ">>", "<=", ">=", "==", "!=", "&&", "||"};

std::vector<token_t> read_tokens(const std::string& s) {
  std::vector<token_t> out;
  size_t i = 0;
  while (i < s.size()) {
    const char ch = s[i];
    if (ch_is_white(static_cast<unsigned char>(ch))) {
      ++i;
      continue;
    }
    token_t t;
    t.pos = static_cast<uint32_t>(i);
    size_t j = i + 1;
    if (ch_is_digit(static_cast<unsigned char>(ch)) ||
        ch_is_alpha(static_cast<unsigned char>(ch))) {
      t.kind = ch_is_digit(static_cast<unsigned char>(ch)) ? tok_t::num : tok_t::name;
      while (j < s.size() && is_word_char(s[j])) ++j;
    } else if (ch == '@') {
      t.kind = tok_t::label;
      while (j < s.size() && is_label_char(s[j])) ++j;
    } else if (is_op_char(ch)) {
      t.kind = tok_t::op;
      for (const char* op : OPS2)
        if (s.compare(i, 2, op) == 0) j = i + 2;
    } else {
      t.kind = tok_t::bad;  // one character: a UTF-8 sequence is shown whole
      while (j < s.size() && (static_cast<unsigned char>(s[j]) & 0xc0) == 0x80) ++j;
    }
    t.len = static_cast<uint32_t>(j - i);
    out.push_back(t);
    i = j;
  }
  token_t end;
  end.pos = static_cast<uint32_t>(s.size());
  out.push_back(end);
  return out;
}

// The binary operators by their text, with C's precedence (higher binds tighter).
struct binary_t {
  const char* text;
  op_t op;
  int prec;
};
constexpr binary_t BINARY[] = {
    {"||", op_t::lor, 1}, {"&&", op_t::land, 2}, {"|", op_t::bor, 3}, {"^", op_t::bxor, 4},
    {"&", op_t::band, 5}, {"==", op_t::eq, 6},   {"!=", op_t::ne, 6}, {"<", op_t::lt, 7},
    {"<=", op_t::le, 7},  {">", op_t::gt, 7},    {">=", op_t::ge, 7}, {"<<", op_t::shl, 8},
    {">>", op_t::shr, 8}, {"+", op_t::add, 9},   {"-", op_t::sub, 9}, {"*", op_t::mul, 10},
    {"/", op_t::div, 10}, {"%", op_t::mod, 10},
};

// The names without an operand, by their text in lower case.
struct name_t {
  const char* text;
  op_t op;
};
constexpr name_t NAMES[] = {
    {"t", op_t::thread},  {"pc", op_t::pc},     {"clock", op_t::clock},
    {"old", op_t::old_v}, {"new", op_t::new_v}, {"addr", op_t::addr},
};

// The memory reads by their name, with their width in bytes.
struct mem_name_t {
  const char* text;
  uint8_t bytes;
};
constexpr mem_name_t MEM_NAMES[] = {{"mem8", 1}, {"mem16", 2}, {"mem32", 4}};

// "s3", "lvl7": the stack number after the prefix, or -1.
int32_t stack_suffix(const std::string& lower, const char* prefix) {
  const std::string p(prefix);
  if (lower.size() != p.size() + 1 || lower.compare(0, p.size(), p) != 0) return -1;
  const char d = lower.back();
  return d >= '0' && d < '0' + STACKS ? d - '0' : -1;
}

// A register-bus address by the register view's name, letter case ignored; -1 for none.
int32_t register_named(const std::string& lower) {
  for (size_t a = 0; a < std::size(REG_NAMES); ++a) {
    const std::string n = str_trim(REG_NAMES[a]);
    if (!n.empty() && str_to_lower(n) == lower) return static_cast<int32_t>(a);
  }
  return -1;
}

}  // namespace

// The parser of one text: its tokens, the position reached, and the first error.
class expr_parser {
 public:
  expr_parser(expr& out_io, const expr_scope& scope_i)
      : out_(out_io), scope_(scope_i), toks_(read_tokens(out_io.text_)) {}

  bool run(std::string& error_o) {
    if (toks_.front().kind == tok_t::end) {
      error_o = "empty expression";
      return true;
    }
    binary(0);
    if (!failed() && peek().kind != tok_t::end) unexpected(peek());
    if (failed()) {
      error_o = error_;
      return true;
    }
    // Every node is made after its operands, so the root is the last one, where the evaluator
    // starts.
    return false;
  }

 private:
  expr& out_;
  const expr_scope& scope_;
  std::vector<token_t> toks_;
  size_t at_ = 0;
  uint32_t nest_ = 0;
  std::string error_;

  bool failed() const { return !error_.empty(); }
  const token_t& peek() const { return toks_[at_]; }
  const token_t& take() { return toks_[at_ < toks_.size() - 1 ? at_++ : at_]; }
  std::string text(const token_t& t) const { return out_.text_.substr(t.pos, t.len); }
  bool is(const token_t& t, const char* op) const { return t.kind == tok_t::op && text(t) == op; }
  const expr::node_t& node(int32_t n) const { return out_.nodes_[static_cast<size_t>(n)]; }

  uint32_t column(const token_t& t) const {
    return expr_column(out_.text_, t.pos) + out_.column_ - 1;
  }

  // The token as a message shows it: control and other unprintable bytes as \xNN.
  std::string shown(const token_t& t) const {
    std::string s;
    for (const char ch : text(t)) {
      const auto u = static_cast<unsigned char>(ch);
      if (u >= 32 && u != 127) {
        s += ch;
      } else {
        s += "\\x";
        s += hex_to_ch(u >> 4);
        s += hex_to_ch(u & 15);
      }
    }
    return s;
  }

  int32_t fail(const std::string& what, const token_t& t) {
    if (!failed()) {
      error_ = what;
      if (t.kind != tok_t::end) error_ += " `" + shown(t) + "`";
      error_ += " at column " + std::to_string(column(t));
    }
    return -1;
  }

  int32_t unexpected(const token_t& t) {
    if (t.kind == tok_t::bad) return fail("unknown character", t);
    return fail(t.kind == tok_t::end ? "unexpected end" : "unexpected", t);
  }

  // A new node over operands a and b (or none), for the token t.
  int32_t make(op_t op, const token_t& t, int32_t a = -1, int32_t b = -1) {
    expr::node_t n;
    n.op = op;
    n.a = a;
    n.b = b;
    n.pos = t.pos;
    n.len = t.len;
    uint16_t below = 0;
    if (a >= 0) below = node(a).depth;
    if (b >= 0 && node(b).depth > below) below = node(b).depth;
    if (below >= MAX_DEPTH) return fail("too deeply nested", t);
    n.depth = static_cast<uint16_t>(below + 1);
    out_.nodes_.push_back(n);
    return static_cast<int32_t>(out_.nodes_.size() - 1);
  }

  // Precedence climbing: operators of at least min_prec, left-associative.
  int32_t binary(int min_prec) {
    int32_t lhs = unary();
    while (!failed()) {
      const token_t& t = peek();
      const binary_t* found = nullptr;
      if (t.kind == tok_t::op) {
        for (const binary_t& b : BINARY)
          if (text(t) == b.text) found = &b;
      }
      if (found == nullptr || found->prec < min_prec) break;
      const token_t op = take();
      const int32_t rhs = binary(found->prec + 1);
      if (failed()) break;
      lhs = make(found->op, op, lhs, rhs);
    }
    return failed() ? -1 : lhs;
  }

  int32_t unary() {
    if (++nest_ > MAX_NEST) return fail("too deeply nested", peek());
    const int32_t n = unary_body();
    --nest_;
    return n;
  }

  int32_t unary_body() {
    const token_t t = peek();
    if (is(t, "+")) {
      take();
      return unary();
    }
    op_t op = op_t::num;
    if (is(t, "-")) op = op_t::neg;
    if (is(t, "!")) op = op_t::lnot;
    if (is(t, "~")) op = op_t::bnot;
    if (op == op_t::num) return primary();
    take();
    const int32_t a = unary();
    return failed() ? -1 : make(op, t, a);
  }

  // "(" expression ")" and the like: the expression between an opening token already taken and
  // its closing one.
  int32_t enclosed(const char* close) {
    const int32_t e = binary(0);
    if (failed()) return -1;
    if (!is(peek(), close)) {
      const std::string want = std::string("expected `") + close + "`";
      return fail(peek().kind == tok_t::end ? want : want + ", found", peek());
    }
    take();
    return e;
  }

  // A name that takes its operand in brackets or parentheses: "mem8[A]", "sx(V)".
  int32_t applied(op_t op, const token_t& name, const char* open, const char* close,
                  uint8_t arg = 0) {
    if (!is(peek(), open)) return fail(std::string("expected `") + open + "` after", name);
    take();
    const int32_t a = enclosed(close);
    if (failed()) return -1;
    const int32_t n = make(op, name, a);
    if (n >= 0) out_.nodes_[static_cast<size_t>(n)].arg = arg;
    return n;
  }

  int32_t primary() {
    const token_t t = take();
    switch (t.kind) {
      case tok_t::num:
        return number(t);
      case tok_t::label:
        return label(t);
      case tok_t::name:
        return name(t);
      case tok_t::op:
        if (is(t, "(")) return enclosed(")");
        return unexpected(t);
      default:
        return unexpected(t);
    }
  }

  // 12, 0x1f, 0b101: at most 64 bits, read as a two's complement value.
  int32_t number(const token_t& t) {
    const std::string s = text(t);
    uint64_t base = 10;
    size_t i = 0;
    const char prefix = s.size() > 1 && s[0] == '0' ? s[1] : '\0';
    if (prefix == 'x' || prefix == 'X') base = 16;
    if (prefix == 'b' || prefix == 'B') base = 2;
    if (base != 10) i = 2;
    if (i == s.size()) return fail("bad number", t);
    uint64_t v = 0;
    for (; i < s.size(); ++i) {
      const auto ch = static_cast<unsigned char>(s[i]);
      const bool ok = base == 16 ? ch_is_hex(ch) : base == 2 ? ch_is_bin(ch) : ch_is_digit(ch);
      if (!ok) return fail("bad number", t);
      const auto d = static_cast<uint64_t>(ch_to_hex(ch));
      if (v > (UINT64_MAX - d) / base) return fail("number too large", t);
      v = v * base + d;
    }
    const int32_t n = make(op_t::num, t);
    if (n >= 0) out_.nodes_[static_cast<size_t>(n)].value = static_cast<int64_t>(v);
    return n;
  }

  // "@name": its value now, through the symbol table (the offset of "@name+4" is an addition).
  int32_t label(const token_t& t) {
    const std::string name = text(t);
    std::string msg = "unknown label " + name;
    const symbol_t* s = nullptr;
    if (name.size() > 1 && scope_.syms != nullptr) s = scope_.syms->find(name, msg);
    if (s == nullptr) {
      // The table's message with the token and its column put in place of the name.
      const std::string at = " at column " + std::to_string(column(t));
      const size_t p = msg.find(name);
      error_.clear();
      if (p == std::string::npos) {
        error_ = msg + at;
      } else {
        error_ = msg.substr(0, p) + "`" + shown(t) + "`" + at + msg.substr(p + name.size());
      }
      return -1;
    }
    const int32_t n = make(op_t::num, t);
    if (n >= 0) out_.nodes_[static_cast<size_t>(n)].value = int64_t{s->value};
    return n;
  }

  int32_t name(const token_t& t) {
    const std::string lower = str_to_lower(text(t));
    for (const name_t& n : NAMES) {
      if (lower != n.text) continue;
      const bool write = n.op == op_t::old_v || n.op == op_t::new_v || n.op == op_t::addr;
      if (write && !scope_.write_f) return fail("known only in a write's condition:", t);
      out_.uses_write_ = out_.uses_write_ || write;
      return make(n.op, t);
    }
    for (const mem_name_t& m : MEM_NAMES)
      if (lower == m.text) return applied(op_t::mem, t, "[", "]", m.bytes);
    if (lower == "sx") return applied(op_t::sx, t, "(", ")");
    if (const int32_t k = stack_suffix(lower, "s"); k >= 0) {
      if (is(peek(), "[")) return applied(op_t::entry, t, "[", "]", static_cast<uint8_t>(k));
      const int32_t n = make(op_t::top, t);
      if (n >= 0) out_.nodes_[static_cast<size_t>(n)].arg = static_cast<uint8_t>(k);
      return n;
    }
    if (const int32_t k = stack_suffix(lower, "lvl"); k >= 0) {
      const int32_t n = make(op_t::level, t);
      if (n >= 0) out_.nodes_[static_cast<size_t>(n)].arg = static_cast<uint8_t>(k);
      return n;
    }
    if (const int32_t a = register_named(lower); a >= 0) {
      const int32_t n = make(op_t::reg, t);
      if (n >= 0) out_.nodes_[static_cast<size_t>(n)].arg = static_cast<uint8_t>(a);
      return n;
    }
    return fail("unknown name", t);
  }
};

bool expr::parse(const std::string& text_i, const expr_scope& scope_i, std::string& error_o) {
  text_ = text_i;
  nodes_.clear();
  uses_write_ = false;
  column_ = scope_i.column;
  expr_parser p(*this, scope_i);
  if (!p.run(error_o)) return false;
  nodes_.clear();
  uses_write_ = false;
  return true;
}

uint32_t expr_column(const std::string& text_i, size_t pos_i) {
  uint32_t col = 1;
  for (size_t i = 0; i < pos_i && i < text_i.size(); ++i)
    if ((static_cast<unsigned char>(text_i[i]) & 0xc0) != 0x80) ++col;
  return col;
}
