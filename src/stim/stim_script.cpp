// The reader of stimulus files: one line at a time into tokens, then time, target, values and
// the repeat clauses.
#include "stim_script.h"

#include <cerrno>
#include <charconv>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>

namespace {

struct token_t {
  std::string text;  // a quoted string holds its bytes with the escapes resolved
  bool quoted = false;
};

// A failure of one line, with the message that follows "error: ".
struct line_error {
  std::string message;
};

std::string quote(const std::string& s) { return "'" + s + "'"; }

int hex_digit(char ch) {
  if (ch >= '0' && ch <= '9') return ch - '0';
  if (ch >= 'a' && ch <= 'f') return ch - 'a' + 10;
  if (ch >= 'A' && ch <= 'F') return ch - 'A' + 10;
  return -1;
}

// The escape after a backslash at text[i]; moves i to its last character.
char take_escape(const std::string& text, size_t& i) {
  if (i + 1 >= text.size()) throw line_error{"unterminated string"};
  const char e = text[++i];
  switch (e) {
    case 'n':
      return '\n';
    case 'r':
      return '\r';
    case 't':
      return '\t';
    case '0':
      return '\0';
    case '\\':
    case '"':
      return e;
    case 'x': {
      const int hi = i + 1 < text.size() ? hex_digit(text[i + 1]) : -1;
      const int lo = i + 2 < text.size() ? hex_digit(text[i + 2]) : -1;
      if (hi < 0 || lo < 0) throw line_error{"bad escape in string: '\\x' needs two hex digits"};
      i += 2;
      return static_cast<char>(hi * 16 + lo);
    }
    default:
      throw line_error{std::string("bad escape in string: '\\") + e + "'"};
  }
}

// The tokens of one line: runs of non-blank characters and quoted strings, up to a comment.
std::vector<token_t> tokenize(const std::string& text) {
  std::vector<token_t> tokens;
  size_t i = 0;
  while (i < text.size()) {
    const char ch = text[i];
    if (ch == ' ' || ch == '\t' || ch == '\r') {
      ++i;
    } else if (ch == '#' || text.compare(i, 2, "//") == 0) {
      break;
    } else if (ch == '"') {
      token_t t{"", true};
      for (++i;; ++i) {
        if (i >= text.size()) throw line_error{"unterminated string"};
        if (text[i] == '"') break;
        t.text += text[i] == '\\' ? take_escape(text, i) : text[i];
      }
      ++i;
      tokens.push_back(std::move(t));
    } else {
      token_t t;
      while (i < text.size() && text[i] != ' ' && text[i] != '\t' && text[i] != '\r' &&
             text[i] != '"' && text[i] != '#' && text.compare(i, 2, "//") != 0) {
        t.text += text[i++];
      }
      tokens.push_back(std::move(t));
    }
  }
  return tokens;
}

std::string lower(std::string s) {
  for (char& ch : s) ch = static_cast<char>(ch_to_lower(static_cast<unsigned char>(ch)));
  return s;
}

// Digits of str_i from pos_i in the base its prefix names; true on error.
bool parse_unsigned(const std::string& str_i, size_t pos_i, bool binary_i, uint64_t& val_o) {
  int base = 10;
  if (str_i.size() > pos_i + 1 && str_i[pos_i] == '0') {
    const char p = static_cast<char>(ch_to_lower(static_cast<unsigned char>(str_i[pos_i + 1])));
    if (p == 'x' || (binary_i && p == 'b')) {
      base = p == 'x' ? 16 : 2;
      pos_i += 2;
    }
  }
  if (pos_i >= str_i.size()) return true;
  const char* end = str_i.data() + str_i.size();
  const auto r = std::from_chars(str_i.data() + pos_i, end, val_o, base);
  return r.ec != std::errc() || r.ptr != end;
}

bool is_keyword(const token_t& t) {
  if (t.quoted) return false;
  const std::string w = lower(t.text);
  return w == "every" || w == "times" || w == "step";
}

// A time or a period: clocks, or cycles with the "cy" mark.
uint64_t take_clocks(const token_t& t, const char* what) {
  std::string s = t.text;
  uint64_t scale = 1;
  if (s.size() > 2 && lower(s.substr(s.size() - 2)) == "cy") {
    s.resize(s.size() - 2);
    scale = 8;
  }
  uint64_t v = 0;
  if (t.quoted || stim_count(s, v))
    throw line_error{std::string("bad ") + what + " " + quote(t.text)};
  if (v > UINT64_MAX / scale)
    throw line_error{std::string(what) + " out of range " + quote(t.text)};
  return v * scale;
}

uint32_t take_word(const token_t& t) {
  uint32_t v = 0;
  if (t.quoted || stim_word(t.text, v)) throw line_error{"bad number " + quote(t.text)};
  return v;
}

uint8_t take_threads(const std::vector<token_t>& values) {
  if (values.empty()) throw line_error{"missing thread set"};
  uint8_t set = 0;
  for (const token_t& t : values) {
    std::stringstream parts(t.text);
    std::string part;
    bool any = false;
    while (std::getline(parts, part, ',')) {
      any = true;
      uint64_t n = 0;
      if (!t.quoted && lower(part) == "all") {
        set = 0xff;
      } else if (t.quoted || stim_count(part, n) || n > 7) {
        throw line_error{"bad thread " + quote(part) + " (0 to 7, or all)"};
      } else {
        set = static_cast<uint8_t>(set | (1u << n));
      }
    }
    if (!any || t.text.back() == ',') throw line_error{"bad thread set " + quote(t.text)};
  }
  return set;
}

std::string take_bytes(const std::vector<token_t>& values) {
  if (values.empty()) throw line_error{"missing bytes for U_RX"};
  std::string bytes;
  for (const token_t& t : values) {
    if (t.quoted) {
      bytes += t.text;
      continue;
    }
    uint32_t v = 0;
    if (stim_word(t.text, v)) throw line_error{"bad number " + quote(t.text)};
    if (v > 0xff) throw line_error{"UART byte out of range " + quote(t.text) + " (0 to 255)"};
    bytes += static_cast<char>(v);
  }
  return bytes;
}

// The target and its values into the event.
void take_target(const token_t& name, const std::vector<token_t>& values, stim_event& e) {
  const std::string w = lower(name.text);
  if (!name.quoted) {
    for (const stim_input_t& in : STIM_INPUTS) {
      if (w == lower(str_trim(REG_NAMES[in.addr]))) {
        if (values.size() != 1) throw line_error{quote(name.text) + " takes one value"};
        e.kind = stim_kind::reg_in;
        e.target = in.addr;
        e.value = take_word(values[0]);
        return;
      }
    }
    if (w == lower(str_trim(REG_NAMES[RBUS_UART_RX]))) {
      e.kind = stim_kind::uart_rx;
      e.bytes = take_bytes(values);
      return;
    }
    if (w == "cla") {
      if (!values.empty()) throw line_error{"'cla' takes no value"};
      e.kind = stim_kind::cla;
      return;
    }
    const struct {
      const char* word;
      stim_kind kind;
    } SETS[] = {{"xsr", stim_kind::xsr}, {"isr", stim_kind::isr}, {"clr", stim_kind::clr}};
    for (const auto& s : SETS) {
      if (w == s.word) {
        e.kind = s.kind;
        e.threads = take_threads(values);
        return;
      }
    }
  }
  throw line_error{"unknown target " + quote(name.text)};
}

// The repeat clauses from tokens[i] on.
void take_repeat(const std::vector<token_t>& tokens, size_t i, stim_line& l) {
  bool every = false, times = false, step = false;
  for (; i < tokens.size(); i += 2) {
    const std::string w = lower(tokens[i].text);
    if (!is_keyword(tokens[i])) throw line_error{"unexpected " + quote(tokens[i].text)};
    bool& seen = w == "every" ? every : w == "times" ? times : step;
    if (seen) throw line_error{"'" + w + "' given twice"};
    seen = true;
    if (i + 1 >= tokens.size() || is_keyword(tokens[i + 1])) {
      throw line_error{"'" + w + "' needs a value"};
    }
    const token_t& v = tokens[i + 1];
    if (w == "every") {
      l.every = take_clocks(v, "period");
      if (l.every == 0) throw line_error{"'every' needs a period of at least one clock"};
    } else if (w == "times") {
      if (v.quoted || stim_count(v.text, l.times) || l.times == 0) {
        throw line_error{"bad count " + quote(v.text) + " (1 or more)"};
      }
    } else {
      l.step = take_word(v);
    }
  }
  if ((times || step) && !every) throw line_error{"'times' and 'step' need 'every'"};
  if (step && l.first.kind != stim_kind::reg_in) {
    throw line_error{"'step' needs an input register"};
  }
  if (!every) return;
  if (!times) l.times = STIM_FOREVER;
  if (l.times != STIM_FOREVER && (l.times - 1) > (UINT64_MAX - l.first.clock) / l.every) {
    throw line_error{"the series ends past the last clock"};
  }
}

// One line into l; false for a line with no event (blank or comment).
bool parse_line(const std::string& text, stim_line& l) {
  const std::vector<token_t> tokens = tokenize(text);
  if (tokens.empty()) return false;
  l.first.clock = take_clocks(tokens[0], "time");
  if (tokens.size() < 2) throw line_error{"missing target"};
  size_t end = 2;
  while (end < tokens.size() && !is_keyword(tokens[end])) ++end;
  const std::vector<token_t> values(tokens.begin() + 2, tokens.begin() + end);
  take_target(tokens[1], values, l.first);
  take_repeat(tokens, end, l);
  return true;
}

}  // namespace

stim_event stim_line::nth(uint64_t k_i) const {
  stim_event e = first;
  e.clock = first.clock + k_i * every;
  e.value = first.value + static_cast<uint32_t>(k_i) * step;  // wraps modulo 2^32
  return e;
}

bool stim_count(const std::string& str_i, uint64_t& val_o) {
  uint64_t v = 0;
  if (parse_unsigned(str_i, 0, false, v)) return true;
  val_o = v;
  return false;
}

bool stim_word(const std::string& str_i, uint32_t& val_o) {
  const bool neg = !str_i.empty() && str_i[0] == '-';
  const size_t pos = !str_i.empty() && (str_i[0] == '-' || str_i[0] == '+') ? 1 : 0;
  uint64_t v = 0;
  if (parse_unsigned(str_i, pos, true, v)) return true;
  if (neg ? v > uint64_t{1} << 31 : v > UINT32_MAX) return true;
  val_o = static_cast<uint32_t>(neg ? (uint64_t{1} << 32) - v : v);
  return false;
}

bool stim_parse(const std::string& text_i, const std::string& file_i, stim_script& script_o,
                std::string& error_o) {
  stim_script s;
  s.file = file_i;
  std::istringstream in(text_i);
  std::string text;
  for (uint32_t n = 1; std::getline(in, text); ++n) {
    stim_line l;
    l.line = n;
    try {
      if (parse_line(text, l)) s.lines.push_back(std::move(l));
    } catch (const line_error& e) {
      error_o = file_i + ":" + std::to_string(n) + ": error: " + e.message;
      return true;
    }
  }
  script_o = std::move(s);
  return false;
}

bool stim_load(const std::string& path_i, stim_script& script_o, std::string& error_o) {
  std::error_code ec;
  if (std::filesystem::is_directory(path_i, ec)) {
    error_o = path_i + ": error: is a directory";
    return true;
  }
  std::ifstream f(path_i, std::ios::binary);
  if (!f.is_open()) {
    error_o = path_i + ": error: cannot read: " + std::strerror(errno);
    return true;
  }
  std::ostringstream text;
  text << f.rdbuf();
  return stim_parse(text.str(), path_i, script_o, error_o);
}
