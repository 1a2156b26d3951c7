// Reading points from their words, and the texts of the list and of a hit.
#include "points.h"

#include <algorithm>

#include "core.h"
#include "number_text.h"
#include "pkg.h"

namespace {

// The words of the thread events, in the order of point_kind from stack_err on.
struct event_word_t {
  // The word as it is typed for a watchpoint and as point_spec prints it again: both directions
  // use this one table.
  const char* word;
  point_kind kind;
};
constexpr event_word_t EVENT_WORDS[] = {
    {"serr", point_kind::stack_err}, {"err", point_kind::error_reg}, {"irq", point_kind::irq_enter},
    {"irt", point_kind::irq_return}, {"clr", point_kind::clear},     {"hlt", point_kind::halt},
    {"race", point_kind::race},
};

// Gives an empty text for a kind without a word of its own, such as brk, mem or reg.
const char* event_word(point_kind k) {
  for (const event_word_t& e : EVENT_WORDS)
    if (e.kind == k) return e.word;
  return "";
}

// Returns true because true means failure in the readers here, so a caller can write "return
// fail(...)" and set the message in one step.
bool fail(std::string& error_o, const std::string& msg) {
  error_o = msg;
  return true;
}

// Leaves rest_o alone when the prefix does not match, so one string can serve a whole chain of
// tests, as in option.
bool starts(const std::string& s, const char* prefix, std::string& rest_o) {
  const std::string p(prefix);
  if (s.compare(0, p.size(), p) != 0) return false;
  rest_o = s.substr(p.size());
  return true;
}

// The exact value of a number as its sign and magnitude; true when it is no number.
bool exact_number(const std::string& t, bool& neg_o, uint64_t& mag_o, bool& over_o) {
  uint64_t v = 0;
  bool outside = false;
  const bool neg = !t.empty() && t[0] == '-';
  // Read as a count after the sign, so that only too many digits fail beyond the syntax.
  const std::string digits = !t.empty() && (t[0] == '-' || t[0] == '+') ? t.substr(1) : t;
  // parse_in fails both for bad syntax and for a value out of range; only the first means "no
  // number". The second goes on as a number, marked in over_o, so that eval_in can answer with its
  // range message.
  if (parse_in(digits, 0, UINT64_MAX, v, &outside) && !outside) return true;
  // "-0" is plain 0, so that eval_in tests it against a positive lower limit like any other zero.
  neg_o = neg && v != 0;
  mag_o = v;
  over_o = outside;  // past 2^64 - 1: out of every range
  return false;
}

// The exact value of "@name", "@name+N" or "@name-N"; true on error.
bool exact_label(const symbol_table& syms, const std::string& t, bool& neg_o, uint64_t& mag_o,
                 bool& over_o, std::string& error_o) {
  if (t.empty() || t[0] != '@') return fail(error_o, "not a number: " + t);
  std::string name = t;
  uint64_t offset = 0;
  bool minus = false;
  // The last sign splits off the offset, so "@a-b+4" is the name "@a-b" and the offset 4. As t
  // starts with '@', op is at least 1 and the look at t[op - 1] stays inside the text.
  const size_t op = t.find_last_of("+-");
  if (op != std::string::npos) {
    const std::string num = t.substr(op + 1);
    const char before = t[op - 1];
    bool outside = false;
    // Refuses "@a+" and a doubled sign such as "@a+-4". An offset that merely has too many digits
    // passes here and is reported as out of range.
    if (num.empty() || before == '+' || before == '-' ||
        (parse_in(num, 0, UINT64_MAX, offset, &outside) && !outside))
      return fail(error_o, "not an offset: " + t);
    over_o = outside;
    name = t.substr(0, op);
    minus = t[op] == '-';
  }
  const symbol_t* s = syms.find(name, error_o);
  if (s == nullptr) return true;
  const uint64_t base = s->value;
  // The subtraction is turned round so that the unsigned numbers cannot wrap: with the label at 4,
  // "@name-6" gives the sign and the magnitude 2.
  if (minus && offset > base) {
    neg_o = true;
    mag_o = offset - base;
  } else {
    neg_o = false;
    // A sum past 2^64 - 1 would wrap to a small number that looks valid, so it is marked before it
    // is formed.
    over_o = over_o || (!minus && offset > UINT64_MAX - base);
    mag_o = minus ? base - offset : base + offset;
  }
  return false;
}

// A register by the register view's name (letter case ignored) or by its number 0-15.
bool reg_arg(const symbol_table& syms, const std::string& text, uint32_t& reg_o,
             std::string& error_o) {
  if (const int32_t a = reg_addr(text); a >= 0) {
    reg_o = static_cast<uint32_t>(a);
    return false;
  }
  std::string msg;
  uint64_t v = 0;
  // This first reading only sorts the messages: text that is neither a number nor a known label is
  // "no such register", while a number above 15 gets the range message of eval_in below. The value
  // it leaves in reg_o is replaced on success.
  if (syms.eval(text, reg_o, msg)) return fail(error_o, "no such register: " + text);
  if (eval_in(syms, text, 0, RBUS_MSK, "register", v, error_o)) return true;
  reg_o = static_cast<uint32_t>(v);
  return false;
}

// The first word of a watchpoint: a thread event, a register, an address or a range.
bool watch_target(const symbol_table& syms, const std::string& w, dbg_point& p,
                  std::string& error_o) {
  // Event words come before addresses. Such a point keeps an empty where, by which point_resolve,
  // point_spec and point_text know that no range was typed.
  for (const event_word_t& e : EVENT_WORDS) {
    if (w == e.word) {
      p.kind = e.kind;
      if (p.kind == point_kind::race) p.last = MEM_ADDR_MSK;  // all of memory
      return false;
    }
  }
  std::string rest;
  if (starts(w, "reg=", rest)) {
    p.kind = point_kind::reg;
    // Kept without its "reg=", which point_spec and point_resolve put back.
    p.where = rest;
    return reg_arg(syms, rest, p.first, error_o);
  }
  p.kind = point_kind::mem;
  p.where = w;
  const size_t dots = w.find("..");
  uint64_t first = 0;
  uint64_t last = 0;
  // Read with the full 64-bit limits, so that an address too high gets the message about the top
  // of memory below; only a negative one fails here. Without ".." dots is npos and substr takes
  // the whole word.
  if (eval_in(syms, w.substr(0, dots), 0, UINT64_MAX, "address", first, error_o)) return true;
  // A single address is a range of one byte, since both ends are inclusive: "0x10..0x1f" watches
  // 16 bytes.
  last = first;
  if (dots != std::string::npos &&
      eval_in(syms, w.substr(dots + 2), 0, UINT64_MAX, "address", last, error_o))
    return true;
  if (first > MEM_ADDR_MSK || last > MEM_ADDR_MSK)
    return fail(error_o,
                "past the top of memory (0 .. " + std::to_string(MEM_ADDR_MSK) + "): " + w);
  p.first = static_cast<uint32_t>(first);
  p.last = static_cast<uint32_t>(last);
  if (p.last < p.first) return fail(error_o, "range ends before it starts: " + w);
  return false;
}

// A word of point_spec: in quotes where it would not read back as one word.
std::string quoted(const std::string& w) {
  // These are the characters that point_words would split at or treat specially. An empty text
  // needs quotes too, or it would vanish between the spaces.
  if (w.find_first_of(" \t\n\r\v\f,\"\\") == std::string::npos && !w.empty()) return w;
  std::string q = "\"";
  for (const char ch : w) {
    // Undone by the escape handling of point_words: a "b becomes "a \"b" and reads back unchanged.
    if (ch == '"' || ch == '\\') q += '\\';
    q += ch;
  }
  return q + "\"";
}

// One option word after the target.
bool option(const symbol_table& syms, const std::string& w, dbg_point& p, bool watch,
            std::string& error_o) {
  // Words are applied from left to right to the point as it stands, so of two that set the same
  // field the later one wins, and what a word may be depends on the kind set so far.
  std::string rest;
  const bool access = p.kind == point_kind::mem || p.kind == point_kind::reg;
  if (w == "once") {
    p.once = true;
  } else if (w == "race" && watch && p.kind == point_kind::mem) {
    // Lost updates on the range's bytes: the finder looks at every read and write there.
    if (p.access != ACC_W || p.value_f)
      return fail(error_o, "race looks at reads and writes of any value: no r, rw or v= with it");
    // From here on the point is no longer of an access kind for this function, so a later r, w, rw
    // or v= falls through to "unknown option".
    p.kind = point_kind::race;
  } else if (w == "off") {
    p.enabled = false;
  } else if (access && (w == "w" || w == "r" || w == "rw")) {
    p.access = w == "w" ? ACC_W : w == "r" ? ACC_R : ACC_W | ACC_R;
  } else if (starts(w, "t=", rest)) {
    uint64_t t = 0;
    // Read without a real upper limit so that a number too high gets the thread message below.
    if (eval_in(syms, rest, 0, UINT64_MAX, "thread", t, error_o)) return true;
    if (t >= THREADS) return fail(error_o, "no such thread: " + rest + " (0 .. 7)");
    p.thread = static_cast<int32_t>(t);
  } else if (starts(w, "skip=", rest)) {
    uint64_t n = 0;
    if (eval_in(syms, rest, 0, UINT32_MAX, "skip", n, error_o)) return true;
    // skip keeps the number asked for and ignore what is left of it; ignore_left works the second
    // out from the first again after a hit or a rewind.
    p.skip = p.ignore = static_cast<uint32_t>(n);
  } else if (watch && access && starts(w, "v=", rest)) {
    uint64_t v = 0;
    // Accepts the signed and the unsigned way to write a 32-bit value: -1 comes back as 2^64 - 1,
    // and the cast below cuts it to 0xffffffff, the same as typing that.
    if (eval_in(syms, rest, INT32_MIN, UINT32_MAX, "value", v, error_o)) return true;
    p.value = static_cast<uint32_t>(v);
    p.value_f = true;
  } else if (starts(w, "if=", rest)) {
    return point_set_condition(syms, rest, p, error_o);
  } else if (w == "log") {
    // No text at all, as against an empty one: point_log_text then writes the standard description
    // of the hit.
    return point_set_log(syms, nullptr, p, error_o);
  } else if (starts(w, "log=", rest)) {
    return point_set_log(syms, &rest, p, error_o);
  } else {
    return fail(error_o, "unknown option: " + w);
  }
  return false;
}

}  // namespace

namespace {

// Hits still to pass over once hits_i are counted.
uint32_t ignore_left(const dbg_point& p, uint64_t hits_i) {
  // With skip=3 and one hit counted, 2 are left; from the third hit on it is 0.
  return hits_i < p.skip ? static_cast<uint32_t>(p.skip - hits_i) : 0;
}

}  // namespace

// The condition and the log text read again through another program's symbols (their labels);
// true when one of them no longer reads, with the message.
bool resolve_texts(const symbol_table& syms_i, dbg_point& p, std::string& error_o) {
  if (p.cond && point_set_condition(syms_i, std::string(p.cond->text()), p, error_o)) return true;
  if (!p.log_text) return false;
  // A copy, because point_set_log lets go of the old log_text before it parses the new one.
  const std::string text = p.log_text->text();
  return point_set_log(syms_i, &text, p, error_o);
}

// Works on a copy and writes back only at the end, so that p is unchanged when a label is missing
// or a text no longer reads. Hit counts, options and the kind are not touched.
bool point_resolve(const symbol_table& syms_i, dbg_point& p, std::string& error_o) {
  dbg_point q = p;
  // Without a label the addresses stay, but the condition and the log text may still name labels
  // and are read again below.
  if (p.where.find('@') == std::string::npos) {
    // numbers mean what they meant
  } else if (p.kind == point_kind::brk) {
    uint64_t addr = 0;
    if (eval_in(syms_i, p.where, 0, PC_MSK, "address", addr, error_o)) return true;
    q.first = static_cast<uint32_t>(addr);
  } else if (p.kind == point_kind::mem || p.kind == point_kind::reg || p.kind == point_kind::race) {
    const std::string target = p.kind == point_kind::reg ? "reg=" + p.where : p.where;
    if (watch_target(syms_i, target, q, error_o)) return true;
    // watch_target takes the range of a race point for a plain memory target; the kind is put back
    // before the texts are read.
    q.kind = p.kind;
  }
  if (resolve_texts(syms_i, q, error_o)) return true;
  p.first = q.first;
  p.last = q.last;
  p.cond = q.cond;
  p.log_text = q.log_text;
  return false;
}

// True when this hit is to stop. The test comes before the hit is counted: with skip=2 the first
// two hits find ignore at 2 and 1 and pass, the third finds 0. Clocks must come in ascending
// order, as point_rewind searches them by halves.
bool point_count_hit(dbg_point& p, uint64_t clock_i) {
  const bool stops = p.ignore == 0;
  p.hit_clocks.push_back(clock_i);
  p.hits = p.hit_clocks.size();
  p.ignore = ignore_left(p, p.hits);
  return stops;
}

// Takes back the hits after clock_i and keeps those in it: hits at 10, 20 and 30 rewound to 20
// leave two, and with skip=3 one more is passed over again.
void point_rewind(dbg_point& p, uint64_t clock_i) {
  const auto later = std::upper_bound(p.hit_clocks.begin(), p.hit_clocks.end(), clock_i);
  p.hit_clocks.erase(later, p.hit_clocks.end());
  p.hits = p.hit_clocks.size();
  p.ignore = ignore_left(p, p.hits);
}

// Reads a number first and a label expression second, then tests sign and magnitude apart, so that
// limits from negative int64_t up to UINT64_MAX fit one function. A negative result is returned in
// two's complement, and value_o is written only on success.
bool eval_in(const symbol_table& syms_i, const std::string& token_i, int64_t lo_i, uint64_t hi_i,
             const char* what_i, uint64_t& value_o, std::string& error_o) {
  bool neg = false;
  bool over = false;
  uint64_t mag = 0;
  if (exact_number(token_i, neg, mag, over) &&
      exact_label(syms_i, token_i, neg, mag, over, error_o))
    return true;
  // Negated as unsigned, which is defined even for the lowest int64_t; INT32_MIN gives 2147483648.
  const uint64_t lo_mag = lo_i < 0 ? uint64_t{0} - static_cast<uint64_t>(lo_i) : 0;
  const uint64_t lo_pos = lo_i > 0 ? static_cast<uint64_t>(lo_i) : 0;
  // A negative number is in range up to the magnitude of the lower limit: with 0 as the limit, -5
  // fails because 5 > 0.
  if (over || (neg ? mag > lo_mag : mag > hi_i || mag < lo_pos))
    return fail(error_o, range_text(what_i, token_i, lo_i, hi_i));
  value_o = neg ? uint64_t{0} - mag : mag;
  return false;
}

namespace {

std::string thread_text(int32_t t) { return t < 0 ? "a command" : "thread " + std::to_string(t); }

// A register by the register view's name, by its number where the view has none.
std::string reg_text(uint32_t addr) {
  // The index is tested before the table is read, and a blank entry counts as no name.
  const std::string name = addr < std::size(REG_NAMES) ? str_trim(REG_NAMES[addr]) : "";
  return name.empty() ? std::to_string(addr) : name;
}

}  // namespace

// Names the label only when it stands exactly at the address; where_text also shows a label with
// an offset.
std::string data_text(uint32_t addr, const symbol_table& syms) {
  const std::string label = syms.addr_text(addr);
  return label.empty() || label.find('+') != std::string::npos ? hex_str(addr)
                                                               : hex_str(addr) + " " + label;
}

// Both parsed once, here, with the names of an access where the point watches accesses.
bool point_set_condition(const symbol_table& syms_i, const std::string& text_i, dbg_point& point_io,
                         std::string& error_o) {
  const bool access = point_io.kind == point_kind::mem || point_io.kind == point_kind::reg ||
                      point_io.kind == point_kind::race;
  // Parsed into a new object, so the old condition survives a text that does not parse. Copies of
  // a point share the parsed one.
  auto e = std::make_shared<expr>();
  std::string msg;
  if (e->parse(text_i, {&syms_i, access}, msg)) return fail(error_o, "condition: " + msg);
  point_io.cond = std::move(e);
  return false;
}

bool point_set_log(const symbol_table& syms_i, const std::string* text_i, dbg_point& point_io,
                   std::string& error_o) {
  // Set before the text is parsed, so a failure leaves the point changed; the callers here pass a
  // working copy and drop it on error.
  point_io.log = true;
  point_io.log_text = nullptr;
  if (text_i == nullptr) return false;
  const bool access = point_io.kind == point_kind::mem || point_io.kind == point_kind::reg ||
                      point_io.kind == point_kind::race;
  auto t = std::make_shared<expr_text>();
  std::string msg;
  if (t->parse(*text_i, {&syms_i, access}, msg)) return fail(error_o, "log text: " + msg);
  point_io.log_text = std::move(t);
  return false;
}

// The target must come first, since the options depend on its kind. point_o is replaced as a
// whole, and only when every word was read.
bool point_parse(const symbol_table& syms_i, bool watch_i, const std::vector<std::string>& words_i,
                 dbg_point& point_o, std::string& error_o) {
  dbg_point p;
  if (words_i.empty())
    return fail(error_o, watch_i ? "expecting what to watch" : "expecting an address");
  if (watch_i) {
    if (watch_target(syms_i, words_i[0], p, error_o)) return true;
  } else {
    p.where = words_i[0];
    uint64_t addr = 0;
    if (eval_in(syms_i, words_i[0], 0, PC_MSK, "address", addr, error_o)) return true;
    p.first = static_cast<uint32_t>(addr);
  }
  for (size_t i = 1; i < words_i.size(); ++i)
    if (option(syms_i, words_i[i], p, watch_i, error_o)) return true;
  point_o = p;
  return false;
}

// Writes the point as words that point_words and point_parse read back. It uses where as typed, so
// labels stay labels; the off state is left to point_text.
std::string point_spec(const dbg_point& p) {
  std::string s;
  switch (p.kind) {
    case point_kind::brk:
      s = p.where;
      break;
    case point_kind::mem:
      s = p.where;
      break;
    case point_kind::reg:
      s = "reg=" + p.where;
      break;
    case point_kind::race:
      s = p.where.empty() ? "race" : p.where + " race";
      break;
    default:
      s = event_word(p.kind);
      break;
  }
  if (p.kind == point_kind::mem || p.kind == point_kind::reg)
    s += p.access == ACC_W ? " w" : p.access == ACC_R ? " r" : " rw";
  if (p.value_f) s += " v=" + hex_str(p.value);
  if (p.thread >= 0) s += " t=" + std::to_string(p.thread);
  // Prints what is still to be passed over, not the original number: skip=5 after two hits gives
  // skip=3.
  if (p.ignore != 0) s += " skip=" + std::to_string(p.ignore);
  if (p.once) s += " once";
  if (p.cond) s += " if=" + quoted(p.cond->text());
  if (p.log) s += p.log_text ? " log=" + quoted(p.log_text->text()) : " log";
  return s;
}

bool point_words(const std::string& text_i, bool commas_i, std::vector<std::string>& words_o,
                 std::string& error_o) {
  words_o.clear();
  std::string w;
  bool in_word = false;
  for (size_t i = 0; i < text_i.size(); ++i) {
    const char ch = text_i[i];
    if (ch == '"') {
      // Set by the quote itself, so that "" yields an empty word. Quotes do not end a word: if="a
      // b" is the one word if=a b.
      in_word = true;
      for (++i; i < text_i.size() && text_i[i] != '"'; ++i) {
        // A backslash escapes only inside quotes; outside it is an ordinary character. One at the
        // very end of the text has nothing to escape, and the quote then counts as unclosed.
        if (text_i[i] == '\\' && i + 1 < text_i.size()) ++i;
        w += text_i[i];
      }
      if (i == text_i.size()) return fail(error_o, "unclosed quote in: " + text_i);
      continue;
    }
    if (ch_is_white(static_cast<unsigned char>(ch)) || (commas_i && ch == ',')) {
      // Asks in_word, not whether w is empty: a run of separators gives no words, while an empty
      // quoted word is kept.
      if (in_word) words_o.push_back(w);
      w.clear();
      in_word = false;
      continue;
    }
    w += ch;
    in_word = true;
  }
  if (in_word) words_o.push_back(w);
  return false;
}

std::string point_text(const dbg_point& p) {
  std::string s = std::to_string(p.id) + ": " + (p.kind == point_kind::brk ? "break " : "watch ");
  s += point_spec(p);
  // A race point without a where covers all memory, so no addresses are shown for it.
  const bool range = p.kind == point_kind::mem || (p.kind == point_kind::race && !p.where.empty());
  if (p.kind == point_kind::brk || range) {
    s += " (" + hex_str(p.first);
    if (range && p.last != p.first) s += ".." + hex_str(p.last);
    s += ")";
  } else if (p.kind == point_kind::reg) {
    s += " (" + std::to_string(p.first) + ")";
  }
  if (p.gone) s += " (name gone)";
  if (!p.enabled) s += " off";
  return s;
}

std::string where_text(uint32_t addr_i, const symbol_table& syms_i) {
  const std::string label = syms_i.addr_text(addr_i);
  return label.empty() ? hex_str(addr_i) : hex_str(addr_i) + " " + label;
}

namespace {

// One access of a race: "thread 1 at 0x22 @inc (0x5) at clock 40".
std::string race_access_text(const race_access& a, const symbol_table& syms) {
  return thread_text(a.thread) + " at " + where_text(a.pc, syms) + " (" + hex_str(a.value) +
         ") at clock " + std::to_string(a.clock);
}

}  // namespace

std::string race_text(const dbg_hit& h, const symbol_table& syms_i) {
  std::string s = "race on ";
  if (h.len > 1) s += std::to_string(h.len) + " bytes at ";
  s += data_text(h.addr, syms_i) + ": " + thread_text(h.thread) + " writes at " +
       where_text(h.pc, syms_i) + " (" + hex_str(h.old_value) + " -> " + hex_str(h.new_value) +
       ") over the write of " + race_access_text(h.race_other, syms_i) + ", from its read at " +
       where_text(h.race_read.pc, syms_i) + " (" + hex_str(h.race_read.value) + ") at clock " +
       std::to_string(h.race_read.clock);
  // access_len is nonzero only where the hit was narrowed to part of its access; the whole access
  // is then added.
  if (h.access_len != 0)
    s += " [" + std::to_string(h.access_len) + " bytes at " + hex_str(h.access_addr) + "]";
  return s;
}

std::string hit_text(const dbg_hit& h, const symbol_table& syms_i) {
  std::string s = std::to_string(h.id) + ": ";
  const std::string who = thread_text(h.thread);
  // A hit by a command has no thread, so its pc is not shown.
  const std::string at = h.thread < 0 ? "" : " at " + where_text(h.pc, syms_i);
  const std::string rw = h.access == ACC_W ? "write " : "read ";
  switch (h.kind) {
    case point_kind::brk:
      s += "break, " + who + at;
      break;
    case point_kind::mem:
      s += rw + data_text(h.addr, syms_i) + " by " + who + at;
      break;
    case point_kind::reg:
      s += rw + reg_text(h.addr) + " by " + who + at;
      break;
    case point_kind::stack_err:
      s += std::string(h.access == ACC_W ? "push" : "pop") + " error on s" +
           std::to_string(h.addr) + " of " + who + at;
      break;
    case point_kind::error_reg:
      s += "ERROR set by " + who + at;
      break;
    case point_kind::irq_enter:
      s += who + " enters its interrupt" + at;
      break;
    case point_kind::irq_return:
      s += who + " returns from its interrupt" + at;
      break;
    case point_kind::clear:
      s += who + " cleared" + at;
      break;
    case point_kind::halt:
      s += who + " halts" + at;
      break;
    case point_kind::race:
      s += race_text(h, syms_i);
      break;
  }
  // Values are shown for hits by a thread only; a race has its own inside race_text.
  const bool values = h.thread >= 0 && (h.kind == point_kind::mem || h.kind == point_kind::reg ||
                                        h.kind == point_kind::error_reg);
  if (h.kind == point_kind::race) return s + ", clock " + std::to_string(h.clock);
  if (values) {
    // A read that found one and the same value shows it once; a write shows both even when they
    // are equal, as "old -> new".
    s += h.old_value == h.new_value && h.access == ACC_R
             ? " (" + hex_str(h.new_value) + ")"
             : " (" + hex_str(h.old_value) + " -> " + hex_str(h.new_value) + ")";
  }
  if (h.kind == point_kind::mem && h.access_len != 0)
    s += " [" + std::to_string(h.access_len) + " bytes at " + hex_str(h.access_addr) + "]";
  // point_log_text cuts the text at the first ": " and the last ", clock ", so the head and the
  // tail made here must keep that form.
  return s + ", clock " + std::to_string(h.clock);
}

std::string log_line_text(const dbg_log_line& line_i) {
  return "clock " + std::to_string(line_i.hit.clock) + ", " + std::to_string(line_i.hit.id) + ": " +
         line_i.text;
}

expr_context hit_context(const core& core_i, const dbg_hit& hit_i) {
  expr_context ctx;
  // Only a pointer is kept: the context must not outlive the core, and it is evaluated on the
  // state the core has at that time.
  ctx.c = &core_i;
  // The mask also turns the negative thread of a command into a valid index; -1 becomes THD_MSK.
  ctx.thread = static_cast<uint32_t>(hit_i.thread) & THD_MSK;
  ctx.clock = hit_i.clock;
  ctx.old_v = int64_t{hit_i.old_value};
  ctx.new_v = int64_t{hit_i.new_value};
  ctx.addr = int64_t{hit_i.addr};
  return ctx;
}

std::string point_log_text(const core& core_i, const dbg_point& point_i, const dbg_hit& hit_i,
                           uint64_t& faults_io) {
  // The point's own text is written against the core as it now stands; faults_io is handed on to
  // that writing alone.
  if (point_i.log_text) return point_i.log_text->write(hit_context(core_i, hit_i), faults_io);
  std::string text = hit_text(hit_i, core_i.main_mem.symbols);
  // "3: break, thread 1 at 0x22, clock 40" becomes "break, thread 1 at 0x22" in these two steps.
  text.erase(0, text.find(": ") + 2);  // the log line has them of its own
  return text.erase(text.rfind(", clock "));
}
