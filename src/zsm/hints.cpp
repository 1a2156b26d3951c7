// Hints beside an assembly error: notes that say what the statement's shape suggests was meant,
// for the messages a newcomer meets most. They never change the error, the report or the image;
// a message without a hint gets no note.
//
// The cases, by the error they stand beside:
//   "Error Parse : ..."          the statement: a stack beyond s7, a memory or register operand
//                                that is a bare word, a bare word where a label goes, memory or a
//                                register written with a number, "=" for ":=", a subtraction
//                                whose stacks do not match, a stray last token, an immediate
//                                out of its field's range, and else the
//                                statement forms nearest to it (from the encoder's families)
//   "No LH key match ..."        the label of that name in a scope the line is not in, or the
//                                label nearest in spelling (none when no name is near)
//   "Label already exists ..."   where it was defined first
//   "Excess {" / "Excess }"      the "{" never closed / the last scope that was closed
//   "Unable to open file ..."    the places the include search tried
//   "Out-of-bounds addr ..."     where memory ends; "Naked address assignment": its form
//   "Missing ... close char"     how a literal closes
#include <algorithm>
#include <filesystem>

#include "edit_distance.h"
#include "encoder.h"
#include "main_mem.h"

namespace {

using diag_t = main_mem::zsm_diag_t;
using tokens_t = std::vector<std::string>;

bool starts_with(const std::string& s_i, const std::string& prefix_i) {
  return s_i.compare(0, prefix_i.size(), prefix_i) == 0;
}

// The text after "prefix" when the message starts with it; false otherwise.
bool after(const std::string& message_i, const std::string& prefix_i, std::string& rest_o) {
  if (!starts_with(message_i, prefix_i)) return false;
  rest_o = message_i.substr(prefix_i.size());
  return true;
}

void add_note(diag_t& e_io, const std::string& file_i, uint32_t line_i, const std::string& token_i,
              const std::string& message_i) {
  e_io.notes.push_back({file_i, line_i, "", token_i, message_i, {}});
}

void add_note(diag_t& e_io, const std::string& token_i, const std::string& message_i) {
  add_note(e_io, e_io.file, e_io.line, token_i, message_i);
}

bool is_letter(char ch_i) {
  return (ch_i >= 'a' && ch_i <= 'z') || (ch_i >= 'A' && ch_i <= 'Z') || ch_i == '_';
}

// The words the statement syntax itself uses.
bool is_keyword(const std::string& t_i) {
  static const char* const WORDS[] = {"mem", "reg", "pc",  "odd", "nop", "hlt", "nsb",
                                      "sgn", "swp", "flp", "lzc", "lim", "sat"};
  for (const char* w : WORDS)
    if (t_i == w) return true;
  return false;
}

// A stack-like token that names no stack: "s9", "P8", "c12".
bool is_bad_stack(const std::string& t_i) {
  if (t_i.size() < 2 || std::string("sSpPcC").find(t_i[0]) == std::string::npos) return false;
  for (size_t i = 1; i < t_i.size(); ++i)
    if (t_i[i] < '0' || t_i[i] > '9') return false;
  return t_i.size() > 2 || t_i[1] > '7';
}

// A word that is neither a number, a label, a stack, an operator nor a keyword: "count".
bool is_bare_word(const std::string& t_i) {
  return !t_i.empty() && is_letter(t_i[0]) && !main_mem::str_is_sab(t_i) &&
         !main_mem::str_is_cls(t_i) && !is_bad_stack(t_i) && !is_keyword(t_i);
}

bool is_value(const std::string& t_i) {
  return zsm_enc::is_int(t_i) || (!t_i.empty() && t_i[0] == '@');
}

// The register-bus address of a register name (any letter case), -1 for none.
int reg_number(const std::string& t_i) {
  const std::string name = str_to_lower(t_i);
  for (size_t a = 0; a < std::size(REG_NAMES); ++a)
    if (str_to_lower(REG_NAMES[a]) == name) return static_cast<int>(a);
  return -1;
}

// "mem[@x]" for the tokens from `first` up to the closing bracket.
std::string bracket_text(const tokens_t& tk_i, size_t first_i) {
  std::string out;
  for (size_t i = first_i; i < tk_i.size(); ++i) {
    out += tk_i[i];
    if (tk_i[i] == "]") break;
  }
  return out;
}

// ---- The statement forms nearest to a statement ---------------------------------------------

bool slot_takes(const std::string& slot_i, const std::string& t_i) {
  if (slot_i == "sa" || slot_i == "sb") return main_mem::str_is_sab(t_i);
  if (slot_i == "addr" || slot_i == "im" || slot_i == "offs") return is_value(t_i);
  if (slot_i == "%1")
    return !t_i.empty() && !is_letter(t_i[0]) && !is_value(t_i) && t_i != "[" && t_i != "]" &&
           t_i != "(" && t_i != ")";
  return slot_i == t_i;
}

// The edit distance between a shape's slots and the tokens, one per slot or token.
size_t shape_distance(const tokens_t& slots_i, const tokens_t& tk_i) {
  return edit_distance(slots_i.size(), tk_i.size(), false,
                       [&](size_t i, size_t j) { return slot_takes(slots_i[i], tk_i[j]); });
}

// A family's form as its hint writes it ("sa %1 mem [ addr ]; %1: :=, ..."), else its shape.
std::string form_text(const zsm_enc::family_t& f_i) {
  static const std::string LEAD = ", pattern: ";
  if (f_i.hint != nullptr && starts_with(f_i.hint, LEAD))
    return std::string(f_i.hint + LEAD.size());
  return f_i.shape;
}

// Up to three forms at the least distance, in the order the encoder tries them.
std::vector<std::string> nearest_forms(const tokens_t& tk_i) {
  struct cand_t {
    size_t d;
    const zsm_enc::family_t* f;
  };
  std::vector<cand_t> cands;
  for (const zsm_enc::family_t& f : zsm_enc::families()) {
    if (*f.shape == '\0') continue;  // a list or a data statement: no shape to compare
    tokens_t slots = main_mem::str_to_tokens(f.shape);
    size_t d = shape_distance(slots, tk_i);
    if (f.tail) {
      slots.push_back("Pb");
      d = std::min(d, shape_distance(slots, tk_i) + (main_mem::str_is_pop(tk_i.back()) ? 0 : 1));
    }
    cands.push_back({d, &f});
  }
  std::stable_sort(cands.begin(), cands.end(),
                   [](const cand_t& a, const cand_t& b) { return a.d < b.d; });
  std::vector<std::string> out;
  for (const cand_t& c : cands) {
    if (out.size() == 3 || c.d > cands.front().d || c.d * 3 > tk_i.size()) break;
    out.push_back(form_text(*c.f));
  }
  return out;
}

// ---- Label names ------------------------------------------------------------------------------

// Edits between two names, letter case aside: a letter put in, left out or changed, or two
// neighbours swapped ("@cuont" for "@count").
size_t spelling_distance(const std::string& a_i, const std::string& b_i) {
  const auto low = [](char ch) { return ch_to_lower(static_cast<unsigned char>(ch)); };
  return edit_distance(a_i.size(), b_i.size(), true,
                       [&](size_t i, size_t j) { return low(a_i[i]) == low(b_i[j]); });
}

std::string where_text(const symbol_t& s_i) { return s_i.file + ":" + std::to_string(s_i.line); }

void unknown_label_hint(const symbol_table& syms_i, const std::string& name_i, diag_t& e_io) {
  for (const symbol_t& s : syms_i.syms) {
    if (s.name != name_i) continue;
    add_note(e_io, s.file, s.line, s.name,
             name_i + " is defined here, inside a scope that line " + std::to_string(e_io.line) +
                 " is not in: a label is seen in its own scope and the scopes inside it");
    return;
  }
  const symbol_t* best = nullptr;
  size_t best_d = 0;
  for (const symbol_t& s : syms_i.syms) {
    const size_t d = spelling_distance(s.name, name_i);
    if (best == nullptr || d < best_d) {
      best = &s;
      best_d = d;
    }
  }
  const size_t limit = std::max<size_t>(1, (name_i.size() - 1) / 3);
  if (best != nullptr && best_d <= limit) {
    add_note(e_io, best->file, best->line, best->name,
             "did you mean " + best->name + "? It is defined at " + where_text(*best));
  }
}

// ---- Braces ---------------------------------------------------------------------------------

// Every "{" with the record of its "}" (npos for none), and the last "}" that had nothing to
// close (npos for none), as label pass 1 pairs them.
struct braces_t {
  std::vector<std::pair<size_t, size_t>> pairs;  // (record of "{", record of "}")
  std::vector<size_t> open;                      // indexes into pairs, innermost last
  size_t excess = std::string::npos;
  size_t last_closed = std::string::npos;  // the pair closed last before the excess "}"
};

braces_t pair_braces(const std::vector<main_mem::src_t>& vsrc_i) {
  braces_t b;
  for (size_t k = 0; k < vsrc_i.size() && b.excess == std::string::npos; ++k) {
    for (const std::string& t : main_mem::str_to_tokens(vsrc_i[k].code)) {
      if (t == "{") {
        b.open.push_back(b.pairs.size());
        b.pairs.emplace_back(k, std::string::npos);
      } else if (t == "}" && b.open.empty()) {
        b.excess = k;
        break;
      } else if (t == "}") {
        b.last_closed = b.open.back();
        b.pairs[b.open.back()].second = k;
        b.open.pop_back();
      }
    }
  }
  return b;
}

void brace_hint(const std::vector<main_mem::src_t>& vsrc_i, bool excess_open_i, diag_t& e_io) {
  const braces_t b = pair_braces(vsrc_i);
  if (excess_open_i && !b.open.empty()) {
    const main_mem::src_t& r = vsrc_i[b.pairs[b.open.back()].first];
    std::string more;
    if (b.open.size() > 1) more = " (and " + std::to_string(b.open.size() - 1) + " around it)";
    add_note(e_io, r.file, r.line, "{", "this { is never closed" + more + ": a } is missing");
  } else if (!excess_open_i && b.last_closed != std::string::npos) {
    const main_mem::src_t& open = vsrc_i[b.pairs[b.last_closed].first];
    const main_mem::src_t& close = vsrc_i[b.pairs[b.last_closed].second];
    add_note(e_io, close.file, close.line, "}",
             "no scope is open here: the last one, opened at " + open.file + ":" +
                 std::to_string(open.line) + ", was closed here");
  }
}

// The statement of a record with its address assignment and its own label left out, and every
// label alias written by its name.
tokens_t statement_of(const symbol_table& syms_i, const std::string& code_i) {
  tokens_t tk = main_mem::str_to_tokens(code_i);
  if (!tk.empty() && zsm_enc::is_int(tk.front())) tk.erase(tk.begin());
  if (!tk.empty() && tk.front()[0] == '@') tk.erase(tk.begin());
  for (std::string& t : tk) {
    if (t.size() < 2 || t[0] != '@') continue;
    const int32_t s = syms_i.index_of_alias(t);
    if (s >= 0) t = syms_i.syms[static_cast<size_t>(s)].name;
  }
  return tk;
}

// ---- Statement cases, each true when it gave a note -------------------------------------------

bool stack_hint(const tokens_t& tk_i, diag_t& e_io) {
  for (const std::string& t : tk_i) {
    if (!is_bad_stack(t)) continue;
    add_note(e_io, t,
             "there is no stack " + t + ": the stacks are s0 to s7 (P0 to P7 pop one after use, " +
                 "C0 to C7 clear one)");
    return true;
  }
  return false;
}

bool operand_hint(const tokens_t& tk_i, diag_t& e_io) {
  for (size_t i = 0; i + 2 < tk_i.size(); ++i) {
    if ((tk_i[i] != "mem" && tk_i[i] != "reg") || tk_i[i + 1] != "[") continue;
    const std::string& w = tk_i[i + 2];
    if (!is_bare_word(w)) continue;
    if (tk_i[i] == "mem") {
      add_note(e_io, w,
               "a memory operand needs a label (@" + w + ") or a number, or a stack that holds " +
                   "the address (mem[s1])");
    } else if (const int a = reg_number(w); a >= 0) {
      add_note(e_io, w,
               "a register is given by its number: " + w + " is reg[" + std::to_string(a) +
                   "] (or define @" + w + " := " + std::to_string(a) + " and write reg[@" + w +
                   "])");
    } else {
      add_note(e_io, w, "a register operand needs a number (0 to 14) or a stack");
    }
    return true;
  }
  return false;
}

bool word_hint(const tokens_t& tk_i, diag_t& e_io) {
  for (const std::string& t : tk_i) {
    if (!is_bare_word(t)) continue;
    add_note(e_io, t, "a label is written with @: @" + t);
    return true;
  }
  return false;
}

// "mem[@x] := 5", "reg[3] := 1": the value must come from a stack.
bool write_hint(const tokens_t& tk_i, diag_t& e_io) {
  if (tk_i.size() < 5 || (tk_i[0] != "mem" && tk_i[0] != "reg") || tk_i[1] != "[") return false;
  const auto close = std::find(tk_i.begin(), tk_i.end(), "]");
  if (tk_i.end() - close < 3 || !zsm_enc::is_int(*(close + 2))) return false;
  const std::string& v = *(close + 2);
  const std::string target = bracket_text(tk_i, 0);
  if (tk_i[0] == "mem" && tk_i.end() - close > 3) {
    add_note(e_io, v,
             "a data statement lists its values in parentheses: " + target + " " + *(close + 1) +
                 " (" + v + ", ...)");
    return true;
  }
  // A stack the address does not use.
  const std::string s = target.find("s0") == std::string::npos ? "s0" : "s1";
  add_note(e_io, v,
           std::string(tk_i[0] == "mem" ? "memory" : "a register") +
               " is written from a stack: put the value on one first (" + s + " := " + v +
               "), then write " + target + " " + *(close + 1) + " " + s);
  return true;
}

bool assign_hint(const tokens_t& tk_i, diag_t& e_io) {
  const auto eq = std::find(tk_i.begin(), tk_i.end(), "=");
  if (eq == tk_i.end()) return false;
  // ">=" and "<=", split by the operator spacing.
  if (eq != tk_i.begin() && (*(eq - 1) == ">" || *(eq - 1) == "<")) {
    add_note(e_io, *(eq - 1), "the comparisons are ==, !=, <, !< (!< for >=)");
    return true;
  }
  add_note(e_io, "=", "an assignment is written := (s0 := 1), a comparison == ((s0 == 0) ? ...)");
  return true;
}

bool subtract_hint(const tokens_t& tk_i, const std::string& detail_i, diag_t& e_io) {
  if (detail_i.find("Stacks do not match") == std::string::npos || tk_i.size() < 5) return false;
  const std::string& a = tk_i[0];
  const std::string& b = tk_i[2];
  const std::string& c = tk_i[4];
  if (!tk_i[3].empty() && tk_i[3][0] == '-') {
    add_note(e_io, c,
             "a subtraction from another stack writes back to the stack it subtracts (" + a +
                 " := " + b + " - " + a + "); to subtract " + c + " from " + b + " write " + b +
                 " -= " + c + " (the result goes to " + b + ")");
  } else {
    add_note(e_io, tk_i[3],
             "two stacks combine in place: " + b + " " + tk_i[3] + "= " + c +
                 " leaves the result on " + b + " (only a subtraction has the form sa := sb - sa)");
  }
  return true;
}

bool pop_hint(const std::string& detail_i, diag_t& e_io) {
  std::string t;
  if (!after(detail_i, "Expecting stack pop: ", t)) return false;
  t = t.substr(0, t.find(','));
  std::string msg = "only a pop mark (P0 to P7) may follow this statement";
  if (main_mem::str_is_sab(t)) msg += ": P" + t.substr(1, 1) + " pops stack " + t.substr(1, 1);
  add_note(e_io, t, msg);
  return true;
}

// The range of the immediate field that a value missed, by the family's pattern.
bool range_hint(const std::string& detail_i, diag_t& e_io) {
  std::string rest;
  if (!after(detail_i, "Immediate value out of range: ", rest)) return false;
  const std::string v = rest.substr(0, rest.find(','));
  if (rest.find("reg [ im ]") != std::string::npos || rest.find("1 << im") != std::string::npos) {
    add_note(e_io, v, "this field holds 0 to 255");
  } else if (rest.find("%1 im") != std::string::npos || rest.find("im %1") != std::string::npos) {
    add_note(e_io, v,
             "an immediate operand holds -32768 to 32767: put a wider value on a stack first "
             "(sa := im takes any 32-bit value) and use the form with two stacks");
  } else {
    return false;
  }
  return true;
}

}  // namespace

void main_mem::zsm_hint_statement(const std::vector<std::string>& tokens_i, zsm_diag_t& error_io) {
  std::string detail;
  if (!after(error_io.message, "Error Parse : ", detail) || tokens_i.empty()) return;
  if (stack_hint(tokens_i, error_io)) return;
  // A family took the statement and refused it: its message names the pattern; the hints say
  // what the pattern does not.
  if (detail != "No pattern match") {
    if (!pop_hint(detail, error_io) && !range_hint(detail, error_io) &&
        !subtract_hint(tokens_i, detail, error_io))
      assign_hint(tokens_i, error_io);
    return;
  }
  if (assign_hint(tokens_i, error_io) || operand_hint(tokens_i, error_io) ||
      write_hint(tokens_i, error_io) || word_hint(tokens_i, error_io))
    return;
  const std::vector<std::string> forms = nearest_forms(tokens_i);
  if (forms.empty()) return;
  std::string text = forms.size() == 1 ? "the nearest statement form: " : "the nearest forms: ";
  for (size_t i = 0; i < forms.size(); ++i) text += (i ? " | " : "") + forms[i];
  add_note(error_io, "", text);
}

void main_mem::zsm_hint(const std::vector<src_t>& vsrc_i, uint32_t idx_i,
                        zsm_diag_t& error_io) const {
  const std::string& m = error_io.message;
  const bool at_record = idx_i < vsrc_i.size() && !error_io.file.empty();
  std::string rest;
  if (starts_with(m, "Error Parse : ") && at_record) {
    zsm_hint_statement(statement_of(symbols_pending, vsrc_i[idx_i].code), error_io);
  } else if (after(m, "No LH key match for RH label: ", rest)) {
    unknown_label_hint(symbols_pending, rest, error_io);
  } else if (after(m, "Label already exists: ", rest)) {
    // The latest earlier definition of the name; the refused one was never recorded.
    for (size_t i = symbols_pending.syms.size(); i-- > 0;) {
      const symbol_t& s = symbols_pending.syms[i];
      if (s.name != rest) continue;
      add_note(error_io, s.file, s.line, s.name, rest + " is defined here first");
      break;
    }
  } else if (m == "Excess {" || m == "Excess }") {
    brace_hint(vsrc_i, m == "Excess {", error_io);
  } else if (after(m, "Unable to open file: ", rest) && at_record) {
    namespace fs = std::filesystem;
    std::string tried = rest;
    const fs::path dir = fs::path(vsrc_i[idx_i].file).parent_path();
    if (!fs::path(rest).is_absolute()) {
      if (!dir.empty()) tried += ", " + (dir / rest).string();
      for (const std::string& d : include_dirs)
        if (!d.empty()) tried += ", " + (fs::path(d) / rest).string();
    }
    add_note(error_io, rest, "looked for it as " + tried + " (-I DIR adds a folder)");
  } else if (starts_with(m, "Out-of-bounds addr: ")) {
    add_note(error_io, m.substr(20),
             "memory ends at " + int_to_str(static_cast<int32_t>(MEM_ADDR_MSK), "HEX", 16, true) +
                 ": an address assignment lies below " +
                 int_to_str(static_cast<int32_t>(MEM_DEPTH), "HEX", 16, true));
  } else if (m == "Naked address assignment") {
    add_note(error_io, "", "an address assignment stands before a statement on its line: 0x40 nop");
  } else if (m == "Missing ASCII close char") {
    add_note(error_io, "", "a character literal closes with ' on its own line: 'a'");
  } else if (m == "Missing string close char") {
    add_note(error_io, "", "a string closes with \" on its own line: (\"text\")");
  }
}
