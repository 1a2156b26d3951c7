// The symbol table: recording by the label passes, qualified names, and the look-ups by name, by
// address and from a program counter.
#include "symbols.h"

#include <algorithm>

#include "edit_distance.h"
#include "pkg.h"

namespace {

// Strips one leading "@" and returns any other text, the empty one included, unchanged.
std::string bare(const std::string& name_i) {
  return !name_i.empty() && name_i[0] == '@' ? name_i.substr(1) : name_i;
}

bool ends_with(const std::string& s_i, const std::string& tail_i) {
  return s_i.size() >= tail_i.size() &&
         s_i.compare(s_i.size() - tail_i.size(), tail_i.size(), tail_i) == 0;
}

// A fixed-width hexadecimal column: "0x0040" for an address, "0x000000c8" for a 32-bit value.
std::string hex_cols(uint32_t v_i, int digits_i) {
  // Digits are filled in from the right, four bits at a time, and bits beyond the width are
  // dropped. With 0x40 and four digits, the last place gets 0, the one before it 4, and the
  // leading zeros stay.
  std::string s(static_cast<size_t>(digits_i), '0');
  for (int i = digits_i - 1; i >= 0; --i, v_i >>= 4)
    s[static_cast<size_t>(i)] = hex_to_ch(v_i & 15);
  return "0x" + s;
}

// Text longer than the width is returned uncut, so an overlong name pushes its row's later columns
// right instead of losing characters.
std::string pad(const std::string& s_i, size_t w_i) {
  return s_i.size() >= w_i ? s_i : s_i + std::string(w_i - s_i.size(), ' ');
}

// The candidates of a message: at most six names, then "...".
std::string name_list(const std::vector<const symbol_t*>& syms_i) {
  constexpr size_t SHOWN = 6;
  std::string s;
  for (size_t i = 0; i < syms_i.size() && i < SHOWN; ++i) s += " " + syms_i[i]->qname;
  if (syms_i.size() > SHOWN) s += " ...";
  return s;
}

// Edit distance of two short names, for the suggestions of an unknown name.
size_t distance(const std::string& a_i, const std::string& b_i) {
  return edit_distance(a_i.size(), b_i.size(), false,
                       [&](size_t i, size_t j) { return a_i[i] == b_i[j]; });
}

// The last dot-separated part of a qualified name, without "@".
std::string last_part(const std::string& qname_i) {
  // "@outer.{4}.x" gives "x"; a name without a dot, such as "@x", only loses its "@".
  const size_t dot = qname_i.rfind('.');
  return dot == std::string::npos ? bare(qname_i) : qname_i.substr(dot + 1);
}

}  // namespace

void symbol_table::clear() { *this = symbol_table(); }

// ---- Recording --------------------------------------------------------------------------------

void symbol_table::add_constant(const std::string& name_i, uint32_t value_i,
                                const std::string& file_i, uint32_t line_i) {
  symbol_t s;
  s.kind = symbol_t::kind_t::constant;
  s.name = name_i;
  s.file = file_i;
  s.line = line_i;
  s.value = value_i;
  syms.push_back(std::move(s));
}

void symbol_table::begin_labels(size_t records_i) {
  // Symbols are referred to by index, so constants have to be recorded before labels: erasing the
  // labels then moves no constant. With three constants and five labels, indexes 0 to 2 stay
  // valid, and the next line drops the references to 3 to 7.
  std::erase_if(syms, [](const symbol_t& s) { return s.kind == symbol_t::kind_t::label; });
  std::erase_if(refs, [this](const symbol_ref_t& r) { return r.sym >= syms.size(); });
  // Scope 0 is the top level and has to exist before any label or scope is added.
  scopes.assign(1, scope_t{});
  by_alias_.clear();
  line_scope.assign(records_i, 0);
  record_pos.assign(records_i, record_pos_t{});
  files.clear();
}

void symbol_table::set_record(size_t k_i, const std::string& file_i, uint32_t line_i) {
  // begin_labels fixes the number of records; an index beyond it is ignored.
  if (k_i >= record_pos.size()) return;
  // Records come file by file, so the previous record's file is nearly always the one.
  uint32_t f = k_i > 0 ? record_pos[k_i - 1].file : 0;
  // The size test comes first because the list is empty at the first record. On a mismatch the
  // whole list is searched before a name is appended, so each file name is stored once and its
  // index can stand for it.
  if (f >= files.size() || files[f] != file_i) {
    f = 0;
    while (f < files.size() && files[f] != file_i) ++f;
    if (f == files.size()) files.push_back(file_i);
  }
  record_pos[k_i] = record_pos_t{f, line_i};
}

uint32_t symbol_table::add_label(const std::string& name_i, const std::string& alias_i,
                                 uint32_t scope_i, const std::string& file_i, uint32_t line_i) {
  symbol_t s;
  s.name = name_i;
  s.alias = alias_i;
  s.scope = scope_i;
  s.file = file_i;
  s.line = line_i;
  s.removed = true;  // until label pass 3 gives it an address
  const auto idx = static_cast<uint32_t>(syms.size());
  syms.push_back(std::move(s));
  // A repeated alias overwrites the earlier entry, so set_address and index_of_alias then reach
  // the newest label with that alias.
  by_alias_[alias_i] = idx;
  return idx;
}

// The result is the new scope's index. The parent has to be open already, since finish() computes
// depths in index order, and a negative label index marks a scope that no label opens.
uint32_t symbol_table::open_scope(uint32_t parent_i, int32_t label_i, const std::string& file_i,
                                  uint32_t line_i) {
  scope_t s;
  s.parent = parent_i;
  s.label = label_i;
  s.file = file_i;
  s.line = line_i;
  scopes.push_back(std::move(s));
  return static_cast<uint32_t>(scopes.size() - 1);
}

void symbol_table::close_scope(uint32_t scope_i, const std::string& file_i, uint32_t line_i) {
  if (scope_i >= scopes.size()) return;
  scopes[scope_i].end_file = file_i;
  scopes[scope_i].end_line = line_i;
}

void symbol_table::add_ref(uint32_t sym_i, const std::string& file_i, uint32_t line_i,
                           uint32_t record_i) {
  refs.push_back(symbol_ref_t{sym_i, file_i, line_i, record_i});
}

// Pairs are appended unsorted; index_addr_refs() has to run after the last one, because name_for()
// searches them by bisection.
void symbol_table::add_addr_ref(uint32_t addr_i, uint32_t sym_i) {
  addr_refs_.emplace_back(addr_i, sym_i);
}

// Sorting by address and then by symbol index means that, among an address's symbols with the same
// value, name_for() returns the one recorded first.
void symbol_table::index_addr_refs() { std::sort(addr_refs_.begin(), addr_refs_.end()); }

int32_t symbol_table::index_of_alias(const std::string& alias_i) const {
  const auto it = by_alias_.find(alias_i);
  return it == by_alias_.end() ? -1 : static_cast<int32_t>(it->second);
}

// Giving an address also marks the label as live. It has to happen before finish(), which puts
// only live labels into the address index. An unknown alias is ignored.
void symbol_table::set_address(const std::string& alias_i, uint32_t addr_i) {
  const int32_t i = index_of_alias(alias_i);
  if (i < 0) return;
  syms[static_cast<size_t>(i)].value = addr_i;
  syms[static_cast<size_t>(i)].removed = false;
}

// The prefix of the names defined in a scope: "@" on the top level, "@outer." in a scope that a
// label opens, "@outer.{4}." in one that no label opens.
std::string symbol_table::scope_path(uint32_t scope_i, std::vector<std::string>& memo_io) const {
  if (scope_i == 0) return "@";
  // An empty entry means "not computed yet", which is unambiguous because every path ends in a
  // dot. The reference survives the recursion below because the memo is never resized.
  std::string& m = memo_io[scope_i];
  if (!m.empty()) return m;
  const scope_t& s = scopes[scope_i];
  if (s.label >= 0) {
    // Relies on the opening label already having its qualified name, which the order of the walk
    // in finish() provides.
    m = syms[static_cast<size_t>(s.label)].qname + ".";
  } else {
    m = scope_path(s.parent, memo_io) + "{" + std::to_string(scope_i) + "}.";
  }
  return m;
}

// Builds the name and address indexes that the look-ups use. Both are cleared first, so a second
// call starts afresh.
void symbol_table::finish() {
  by_qname_.clear();
  by_addr_.clear();
  // A scope's parent was opened before it, so one walk in order gives every depth.
  for (size_t s = 1; s < scopes.size(); ++s) scopes[s].depth = scopes[scopes[s].parent].depth + 1;
  std::vector<std::string> memo(scopes.size());
  // Makes qualified names unique by numbering repeats: two labels "@a" on the top level become
  // "@a" and "@a#2", a third "@a#3".
  const auto claim = [this](uint32_t i, const std::string& q) {
    std::string u = q;
    for (int n = 2; by_qname_.count(u) != 0; ++n) u = q + "#" + std::to_string(n);
    syms[i].qname = u;
    by_qname_.emplace(u, i);
  };
  // Labels first, in source order: a scope's label precedes the labels inside it. Constants
  // then, so a label keeps its plain name should a constant spell the same.
  for (uint32_t i = 0; i < syms.size(); ++i) {
    symbol_t& s = syms[i];
    if (s.kind != symbol_t::kind_t::label) continue;
    // A scope index out of range falls back to the top level, so scope_path() and label_for() can
    // index the scopes without a check.
    if (s.scope >= scopes.size()) s.scope = 0;
    claim(i, scope_path(s.scope, memo) + bare(s.name));
    if (!s.removed) by_addr_.push_back(i);
  }
  for (uint32_t i = 0; i < syms.size(); ++i)
    if (syms[i].kind == symbol_t::kind_t::constant) claim(i, syms[i].name);
  // The stable sort keeps labels that share an address in source order.
  std::stable_sort(by_addr_.begin(), by_addr_.end(),
                   [this](uint32_t a, uint32_t b) { return syms[a].value < syms[b].value; });
}

// ---- Look-ups ---------------------------------------------------------------------------------

const symbol_t* symbol_table::find(const std::string& name_i, std::string& error_o) const {
  const symbol_t* found = nullptr;
  std::vector<const symbol_t*> live;
  std::vector<const symbol_t*> dead;
  const auto exact = by_qname_.find(name_i);
  if (exact != by_qname_.end()) {
    found = &syms[exact->second];
    (found->removed ? dead : live).push_back(found);
  } else {
    // The leading dot makes the tail match whole name parts: "@x" finds "@outer.x" but not
    // "@outer.ax".
    std::string tail = ".";
    tail += bare(name_i);
    for (const symbol_t& s : syms)
      if (ends_with(s.qname, tail)) (s.removed ? dead : live).push_back(&s);
  }
  if (live.size() == 1) return live[0];
  if (live.size() > 1) {
    error_o = "ambiguous label " + name_i + ":" + name_list(live);
    return nullptr;
  }
  // Reached only when no live symbol matched, so a removed label never hides a live one of the
  // same tail.
  if (!dead.empty()) {
    error_o = "label " + dead[0]->qname + " was removed with its dead block";
    return nullptr;
  }
  // Unknown: the names that contain it, else those within two edits of its last part.
  const std::string want = str_to_lower(bare(name_i));
  const std::string want_last = str_to_lower(last_part(name_i));
  std::vector<const symbol_t*> near;
  for (const symbol_t& s : syms)
    if (!s.removed && !want.empty() && str_to_lower(s.qname).find(want) != std::string::npos)
      near.push_back(&s);
  if (near.empty()) {
    for (const symbol_t& s : syms)
      if (!s.removed && distance(str_to_lower(last_part(s.qname)), want_last) <= 2)
        near.push_back(&s);
  }
  error_o = "unknown label " + name_i;
  if (!near.empty()) error_o += "; candidates:" + name_list(near);
  return nullptr;
}

// Returns true on error. Accepts a plain integer, or a name starting with "@" with an optional
// signed offset.
bool symbol_table::eval(const std::string& token_i, uint32_t& value_o, std::string& error_o) const {
  if (str_is_int(token_i, "AUTO")) {
    value_o = static_cast<uint32_t>(str_to_int(token_i, "AUTO"));
    return false;
  }
  if (token_i.empty() || token_i[0] != '@') {
    error_o = "not a number: " + token_i;
    return true;
  }
  // Label names cannot hold "+" or "-" (the assembler spaces them out as operators), so the last
  // of them starts the offset.
  std::string name = token_i;
  uint32_t offset = 0;
  bool minus = false;
  const size_t op = token_i.find_last_of("+-");
  if (op != std::string::npos) {
    const std::string num = token_i.substr(op + 1);
    // The token starts with "@", so the operator's position is at least 1 and the character before
    // it exists. For "@buf-4" the position is 4, the name "@buf" and the offset 4, to be
    // subtracted.
    const char before = token_i[op - 1];  // a second sign: "@name+-1"
    if (num.empty() || num[0] == '+' || num[0] == '-' || before == '+' || before == '-' ||
        !str_is_int(num, "AUTO")) {
      error_o = "not an offset: " + token_i;
      return true;
    }
    name = token_i.substr(0, op);
    offset = static_cast<uint32_t>(str_to_int(num, "AUTO"));
    minus = token_i[op] == '-';
  }
  const symbol_t* s = find(name, error_o);
  if (s == nullptr) return true;
  // Unsigned arithmetic wraps modulo 2^32 and is not masked to the address range: a value of 2
  // minus 4 gives 0xFFFFFFFE.
  value_o = minus ? s->value - offset : s->value + offset;
  return false;
}

std::vector<const symbol_t*> symbol_table::labels_at(uint32_t addr_i) const {
  const auto lo = std::lower_bound(by_addr_.begin(), by_addr_.end(), addr_i,
                                   [this](uint32_t i, uint32_t a) { return syms[i].value < a; });
  std::vector<const symbol_t*> out;
  for (auto it = lo; it != by_addr_.end() && syms[*it].value == addr_i; ++it)
    out.push_back(&syms[*it]);
  return out;
}

uint32_t symbol_table::scope_at(uint32_t addr_i) const { return addr_scope[addr_i & MEM_ADDR_MSK]; }

// Walks from the inner scope outward through the parents, so a scope sees itself and whatever
// encloses it, but not its siblings or children.
bool symbol_table::visible(uint32_t scope_i, uint32_t from_scope_i) const {
  for (uint32_t s = from_scope_i;; s = scopes[s].parent) {
    if (s == scope_i) return true;
    // The range test stands before the loop's step, which would otherwise index the scopes with a
    // bad number.
    if (s == 0 || s >= scopes.size()) return false;
  }
}

const symbol_t* symbol_table::label_for(uint32_t addr_i, uint32_t from_i) const {
  const std::vector<const symbol_t*> at = labels_at(addr_i);
  const uint32_t from = scope_at(from_i);
  const symbol_t* inner = nullptr;  // the deepest visible one
  const symbol_t* outer = nullptr;  // the shallowest
  for (const symbol_t* s : at) {
    const uint32_t d = scopes[s->scope].depth;
    // The strict comparisons here and below let the first label in source order win among equals.
    if (visible(s->scope, from) && (inner == nullptr || d > scopes[inner->scope].depth)) inner = s;
    if (outer == nullptr || d < scopes[outer->scope].depth) outer = s;
  }
  // Without a visible label the shallowest one still names the address; the result is null only
  // when no label stands there.
  return inner != nullptr ? inner : outer;
}

const symbol_t* symbol_table::name_for(uint32_t value_i, uint32_t from_i, bool address_i) const {
  const uint32_t from = from_i & MEM_ADDR_MSK;
  // Zero is the lowest symbol index, so the search lands on the first pair of this address.
  auto it = std::lower_bound(addr_refs_.begin(), addr_refs_.end(), std::make_pair(from, 0u));
  for (; it != addr_refs_.end() && it->first == from; ++it) {
    const symbol_t& s = syms[it->second];
    // A removed label has no address, so its value must not be matched.
    const bool has_value = s.kind == symbol_t::kind_t::constant || !s.removed;
    if (has_value && s.value == value_i) return &s;
  }
  // Symbols used by the source line come first; a label that merely has the same value is
  // considered only when the caller says the value is an address.
  return address_i && value_i <= MEM_ADDR_MSK ? label_for(value_i, from) : nullptr;
}

std::string symbol_table::addr_text(uint32_t addr_i) const {
  const auto hi = std::upper_bound(by_addr_.begin(), by_addr_.end(), addr_i,
                                   [this](uint32_t a, uint32_t i) { return a < syms[i].value; });
  if (hi == by_addr_.begin()) return "";
  // The entry before the upper bound is the nearest label at or below the address. With labels at
  // 0x40 and 0x80, address 0x48 gets the one at 0x40 and offset 8.
  const uint32_t base = syms[*(hi - 1)].value;
  // Several labels may share the base, so the choice depends on what is visible from the address
  // itself. It cannot be null, as the base was taken from a label.
  const symbol_t* s = label_for(base, addr_i);
  return addr_i == base ? s->qname : s->qname + "+" + hex_str(addr_i - base);
}

size_t symbol_table::name_width() const {
  size_t name_w = 4;
  for (const symbol_t& s : syms) name_w = std::max(name_w, s.qname.size());
  // The cap keeps one very long name from widening every row.
  return std::min<size_t>(name_w, 48);
}

std::string symbol_table::heading() const {
  // The widths 12 and 9 and the two blanks have to match those in rows(), or the heading no longer
  // lines up.
  return pad("ADDRESS", 12) + pad("KIND", 9) + pad("NAME", name_width()) + "  FILE:LINE";
}

// Rows come in three groups: live labels by address, constants by value, then removed labels in
// source order with "-" for the missing address.
std::vector<std::string> symbol_table::rows() const {
  std::vector<uint32_t> consts;
  std::vector<uint32_t> dead;
  for (uint32_t i = 0; i < syms.size(); ++i) {
    const symbol_t& s = syms[i];
    if (s.kind == symbol_t::kind_t::constant) consts.push_back(i);
    if (s.kind == symbol_t::kind_t::label && s.removed) dead.push_back(i);
  }
  std::stable_sort(consts.begin(), consts.end(),
                   [this](uint32_t a, uint32_t b) { return syms[a].value < syms[b].value; });
  const size_t name_w = name_width();
  std::vector<std::string> out;
  const auto row = [&](const std::string& value, const char* kind, const symbol_t& s) {
    std::string r = pad(value, 12) + pad(kind, 9) + pad(s.qname, name_w) + "  " + s.file + ":" +
                    std::to_string(s.line);
    out.push_back(r.erase(r.find_last_not_of(' ') + 1));
  };
  for (const uint32_t i : by_addr_) row(hex_cols(syms[i].value, 4), "label", syms[i]);
  for (const uint32_t i : consts) row(hex_cols(syms[i].value, 8), "const", syms[i]);
  for (const uint32_t i : dead) row("-", "removed", syms[i]);
  return out;
}
