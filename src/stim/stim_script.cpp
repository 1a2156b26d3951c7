// The reader of stimulus files: one line at a time into tokens, then time, target, values and
// the repeat clauses.
#include "stim_script.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <span>
#include <sstream>

#include "number_text.h"

namespace {

// A quoted token never counts as a keyword, a number or a target name; only take_bytes accepts
// one, as raw bytes for U_RX.
struct token_t {
  std::string text;  // a quoted string holds its bytes with the escapes resolved
  bool quoted = false;
};

// A failure of one line, with the message that follows "error: ".
struct line_error {
  std::string message;
};

std::string quote(const std::string& s) { return "'" + s + "'"; }

// Returns -1 for anything else, so the caller can use one sign test for both a wrong character and
// a missing one.
int hex_digit(char ch) {
  if (ch >= '0' && ch <= '9') return ch - '0';
  if (ch >= 'a' && ch <= 'f') return ch - 'a' + 10;
  if (ch >= 'A' && ch <= 'F') return ch - 'A' + 10;
  return -1;
}

// The escape after a backslash at text[i]; moves i to its last character.
char take_escape(const std::string& text, size_t& i) {
  // A backslash that ends the line has nothing to escape, and a string cannot go on in the next
  // line.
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
      // A digit beyond the end of the text counts as -1, so a cut-off escape fails like a wrong
      // one. For "\x41", hi is 4 and lo is 1, which gives 65. The index ends on the last digit
      // because the loop in tokenize steps past it.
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

// A carriage return is blank because stim_parse cuts lines at the newline only, so text with CR LF
// line ends leaves one at the end of each line.
bool is_blank(char ch) { return ch == ' ' || ch == '\t' || ch == '\r'; }

// Reads text[i] unchecked, so i must be below the size. A single slash is an ordinary character.
bool comment_at(const std::string& text, size_t i) {
  return text[i] == '#' || (text[i] == '/' && i + 1 < text.size() && text[i + 1] == '/');
}

// The tokens of one line into tokens_o: runs of non-blank characters and quoted strings, up to a
// comment.
void tokenize(const std::string& text, std::vector<token_t>& tokens_o) {
  tokens_o.clear();
  size_t i = 0;
  while (i < text.size()) {
    if (is_blank(text[i])) {
      ++i;
    } else if (comment_at(text, i)) {
      break;
    } else if (text[i] == '"') {
      token_t t{"", true};
      // Blanks and comment marks inside the quotes belong to the string. The loop has no end
      // condition of its own: it leaves at the closing quote or throws.
      for (++i;; ++i) {
        if (i >= text.size()) throw line_error{"unterminated string"};
        if (text[i] == '"') break;
        t.text += text[i] == '\\' ? take_escape(text, i) : text[i];
      }
      // Past the closing quote. No blank is needed after it, so "ok"13 gives two tokens.
      ++i;
      tokens_o.push_back(std::move(t));
    } else {
      // The branches above have ruled out a blank, a comment and a quote here, so the token has at
      // least one character and the outer loop always moves on. A comment mark also ends a word:
      // 5#x gives the token 5.
      const size_t begin = i;
      while (i < text.size() && !is_blank(text[i]) && text[i] != '"' && !comment_at(text, i)) ++i;
      tokens_o.push_back({text.substr(begin, i - begin), false});
    }
  }
}

std::string lower(std::string s) {
  for (char& ch : s) ch = static_cast<char>(ch_to_lower(static_cast<unsigned char>(ch)));
  return s;
}

// Letter case ignored; word_i is lower case already.
bool same_word(const std::string& text_i, const char* word_i) {
  size_t i = 0;
  for (; i < text_i.size() && word_i[i] != '\0'; ++i) {
    const char ch = text_i[i];
    if ((ch >= 'A' && ch <= 'Z' ? static_cast<char>(ch - 'A' + 'a') : ch) != word_i[i])
      return false;
  }
  // Both must end together, otherwise a mere prefix of a word would match.
  return i == text_i.size() && word_i[i] == '\0';
}

// The register view's names of the input registers and of U_RX, in lower case, made once.
struct reg_word_t {
  std::string word;
  uint32_t addr;
};
// Built on the first call and kept, so that each line is compared with ready words. They are
// lowered here because same_word folds the case of its first argument only.
const std::vector<reg_word_t>& input_words() {
  static const std::vector<reg_word_t> words = [] {
    std::vector<reg_word_t> w;
    for (const stim_input_t& in : STIM_INPUTS) {
      w.push_back({lower(str_trim(REG_NAMES[in.addr])), in.addr});
    }
    return w;
  }();
  return words;
}
const std::string& uart_word() {
  static const std::string word = lower(str_trim(REG_NAMES[RBUS_UART_RX]));
  return word;
}

// These words end the list of values in parse_line. In quotes they stay data, so U_RX can be sent
// the text "every".
bool is_keyword(const token_t& t) {
  return !t.quoted &&
         (same_word(t.text, "every") || same_word(t.text, "times") || same_word(t.text, "step"));
}

// A time or a period: clocks, or cycles with the "cy" mark.
uint64_t take_clocks(const token_t& t, const char* what) {
  std::string s = t.text;
  uint64_t scale = 1;
  // At least one character must precede the mark, so "cy" alone is left whole and fails as a
  // number. "40cy" becomes 40 with scale 8, which is 320 clocks.
  if (s.size() > 2 && same_word(s.substr(s.size() - 2), "cy")) {
    s.resize(s.size() - 2);
    scale = 8;
  }
  uint64_t v = 0;
  if (t.quoted || stim_count(s, v))
    throw line_error{std::string("bad ") + what + " " + quote(t.text)};
  // Dividing the limit keeps the test itself from overflowing. With scale 8 the largest number
  // accepted is 2305843009213693951.
  if (v > UINT64_MAX / scale)
    throw line_error{std::string(what) + " out of range " + quote(t.text)};
  return v * scale;
}

uint32_t take_word(const token_t& t) {
  uint32_t v = 0;
  if (t.quoted || stim_word(t.text, v)) throw line_error{"bad number " + quote(t.text)};
  return v;
}

// Bit n of the result stands for thread n: "0,2,5" gives 1 + 4 + 32 = 37. Several tokens join into
// one set, so "0 2" means the same as "0,2", and a thread named twice changes nothing.
uint8_t take_threads(std::span<const token_t> values) {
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
    // std::getline yields no empty part after a final comma, so "0," would otherwise pass as "0".
    // An empty token leaves `any` false, and testing that first keeps back() off an empty string.
    if (!any || t.text.back() == ',') throw line_error{"bad thread set " + quote(t.text)};
  }
  return set;
}

std::string take_bytes(std::span<const token_t> values) {
  if (values.empty()) throw line_error{"missing bytes for U_RX"};
  std::string bytes;
  for (const token_t& t : values) {
    if (t.quoted) {
      bytes += t.text;
      continue;
    }
    uint32_t v = 0;
    if (stim_word(t.text, v)) throw line_error{"bad number " + quote(t.text)};
    // stim_word accepts negative numbers in two's complement, so -1 arrives as 0xffffffff and is
    // refused here.
    if (v > 0xff) throw line_error{"UART byte out of range " + quote(t.text) + " (0 to 255)"};
    bytes += static_cast<char>(v);
  }
  return bytes;
}

// The target and its values into the event.
void take_target(const token_t& name, std::span<const token_t> values, stim_event& e) {
  const std::string& w = name.text;
  if (!name.quoted) {
    for (const reg_word_t& in : input_words()) {
      if (same_word(w, in.word.c_str())) {
        if (values.size() != 1) throw line_error{quote(name.text) + " takes one value"};
        e.kind = stim_kind::reg_in;
        e.target = in.addr;
        e.value = take_word(values[0]);
        return;
      }
    }
    if (same_word(w, uart_word().c_str())) {
      e.kind = stim_kind::uart_rx;
      e.bytes = take_bytes(values);
      return;
    }
    if (same_word(w, "cla")) {
      if (!values.empty()) throw line_error{"'cla' takes no value"};
      e.kind = stim_kind::cla;
      return;
    }
    const struct {
      const char* word;
      stim_kind kind;
    } SETS[] = {{"xsr", stim_kind::xsr}, {"isr", stim_kind::isr}, {"clr", stim_kind::clr}};
    for (const auto& s : SETS) {
      if (same_word(w, s.word)) {
        e.kind = s.kind;
        e.threads = take_threads(values);
        return;
      }
    }
  }
  // Quoted names end up here too, even when the text inside the quotes is a known target.
  throw line_error{"unknown target " + quote(name.text)};
}

// The repeat clauses from tokens[i] on.
void take_repeat(const std::vector<token_t>& tokens, size_t i, stim_line& l) {
  bool every = false, times = false, step = false;
  for (; i < tokens.size(); i += 2) {
    const std::string w = lower(tokens[i].text);
    // Catches a surplus value after a clause: in "every 8 9" the 9 stands where a keyword must be.
    // Past this test w is one of the three words, so the choice below can take "step" as what
    // remains.
    if (!is_keyword(tokens[i])) throw line_error{"unexpected " + quote(tokens[i].text)};
    bool& seen = w == "every" ? every : w == "times" ? times : step;
    if (seen) throw line_error{"'" + w + "' given twice"};
    seen = true;
    // A keyword in the place of the value means the value was left out, as in "every times 3".
    if (i + 1 >= tokens.size() || is_keyword(tokens[i + 1])) {
      throw line_error{"'" + w + "' needs a value"};
    }
    const token_t& v = tokens[i + 1];
    if (w == "every") {
      l.every = take_clocks(v, "period");
      // In stim_line a period of 0 marks a single event, so a written 0 must not get through.
      if (l.every == 0) throw line_error{"'every' needs a period of at least one clock"};
    } else if (w == "times") {
      if (v.quoted || stim_count(v.text, l.times) || l.times == 0) {
        throw line_error{"bad count " + quote(v.text) + " (1 or more)"};
      }
    } else {
      l.step = take_word(v);
    }
  }
  // Tested after the loop because the clauses may come in any order: "step 1 every 8" is valid.
  if ((times || step) && !every) throw line_error{"'times' and 'step' need 'every'"};
  if (step && l.first.kind != stim_kind::reg_in) {
    throw line_error{"'step' needs an input register"};
  }
  if (!every) return;
  // Without the clause l.times still holds its default of 1, which would make the series a single
  // event.
  if (!times) l.times = STIM_FOREVER;
  // The last event falls at first.clock + (times - 1) * every; the division tests this without
  // overflow, and `every` is not 0 here. From clock 100, every 50, times 3 ends at 200. So nth
  // cannot wrap the clock of a series with an end.
  if (l.times != STIM_FOREVER && (l.times - 1) > (UINT64_MAX - l.first.clock) / l.every) {
    throw line_error{"the series ends past the last clock"};
  }
}

// One line into l, with tokens as scratch space; false for a line with no event.
bool parse_line(const std::string& text, std::vector<token_t>& tokens, stim_line& l) {
  tokenize(text, tokens);
  if (tokens.empty()) return false;
  l.first.clock = take_clocks(tokens[0], "time");
  if (tokens.size() < 2) throw line_error{"missing target"};
  size_t end = 2;
  while (end < tokens.size() && !is_keyword(tokens[end])) ++end;
  // Must come before take_repeat, which needs the event's kind to judge "step" and its clock to
  // check the end of the series.
  take_target(tokens[1], std::span<const token_t>(tokens).subspan(2, end - 2), l.first);
  take_repeat(tokens, end, l);
  return true;
}

}  // namespace

// Computed directly from the first event, so any k can be asked for in any order. With clock 100,
// value 10, every 50 and step 3, k = 2 gives clock 200 and value 16.
stim_event stim_line::nth(uint64_t k_i) const {
  stim_event e = first;
  e.clock = first.clock + k_i * every;
  // Cutting k to 32 bits loses nothing, as the sum is modulo 2^32 anyway. A step of -1 is
  // 0xffffffff and counts down: from 10, k = 2 gives 8.
  e.value = first.value + static_cast<uint32_t>(k_i) * step;  // wraps modulo 2^32
  return e;
}

bool stim_count(const std::string& str_i, uint64_t& val_o) { return parse_count(str_i, val_o); }

bool stim_word(const std::string& str_i, uint32_t& val_o) { return parse_word(str_i, val_o); }

// Lines collect in a local script that is moved out only after the last one, which keeps script_o
// untouched on an error. The first bad line ends the reading.
bool stim_parse(const std::string& text_i, const std::string& file_i, stim_script& script_o,
                std::string& error_o) {
  stim_script s;
  s.file = file_i;
  s.lines.reserve(static_cast<size_t>(std::count(text_i.begin(), text_i.end(), '\n')) + 1);
  std::vector<token_t> tokens;
  std::string text;
  size_t at = 0;
  for (uint32_t n = 1; at < text_i.size(); ++n) {
    // Without a further newline, find gives npos and the minimum is the text's size, so a last
    // line needs no newline. `at` then lies past the end and stops the loop.
    const size_t end = std::min(text_i.find('\n', at), text_i.size());
    text.assign(text_i, at, end - at);
    at = end + 1;
    stim_line l;
    l.line = n;
    try {
      // Lines without an event are not stored but still count in n, so messages and
      // stim_line::line match the file.
      if (parse_line(text, tokens, l)) s.lines.push_back(std::move(l));
    } catch (const line_error& e) {
      error_o = file_i + ":" + std::to_string(n) + ": error: " + e.message;
      return true;
    }
  }
  script_o = std::move(s);
  return false;
}

bool stim_load(const std::string& path_i, stim_script& script_o, std::string& error_o) {
  // Only a regular file: a directory reads as nothing, a device or a pipe may never end.
  std::error_code ec;
  const auto type = std::filesystem::status(path_i, ec).type();
  if (type == std::filesystem::file_type::directory) {
    error_o = path_i + ": error: is a directory";
    return true;
  }
  // If the query itself failed, this test is passed over and the open below decides, with the
  // reason taken from errno.
  if (!ec && type != std::filesystem::file_type::regular) {
    error_o = path_i + ": error: not a regular file";
    return true;
  }
  std::ifstream f(path_i, std::ios::binary);
  if (!f.is_open()) {
    error_o = path_i + ": error: cannot read: " + std::strerror(errno);
    return true;
  }
  std::ostringstream text;
  // An empty file inserts nothing and sets only the failure flag of `text`; the string is then
  // empty and parses to a script without lines.
  text << f.rdbuf();
  return stim_parse(text.str(), path_i, script_o, error_o);
}
