// The editor's questions about a place, answered from a unit's last assembly: the symbol table
// (definitions, uses, scopes, the records of every line) and the memory image with its per-byte
// source metadata and the disassembler.
#include <algorithm>
#include <cstdio>
#include <filesystem>

#include "analysis.h"

namespace {

std::string addr4(uint32_t a_i) {
  char b[16];
  std::snprintf(b, sizeof b, "0x%04x", a_i & MEM_ADDR_MSK);
  return b;
}

bool is_label_kind(const symbol_t& s_i) { return s_i.kind == symbol_t::kind_t::label; }

// The token that the column touches, a label rather than an operator beside it.
const lsp_token* token_at(const std::vector<lsp_token>& tokens_i, size_t col_i) {
  const lsp_token* found = nullptr;
  for (const lsp_token& t : tokens_i) {
    if (col_i < t.first || col_i > t.last) continue;
    if (found == nullptr || (t.text[0] == '@' && found->text[0] != '@')) found = &t;
  }
  return found;
}

// Sets a flag for as long as it lives.
class flag_while {
 public:
  flag_while(bool& flag_io, bool value_i) : flag_(flag_io), keep_(flag_io) { flag_ = value_i; }
  ~flag_while() { flag_ = keep_; }
  flag_while(const flag_while&) = delete;
  flag_while& operator=(const flag_while&) = delete;

 private:
  bool& flag_;
  bool keep_;
};

}  // namespace

uint32_t lsp_unit::sym_line(lsp_documents& docs_io, const std::string& key_i, uint32_t line_i) {
  return syms_old_ ? map_of(docs_io, key_i).to_old(line_i) : line_i;
}

lsp_loc lsp_unit::placed(lsp_documents& docs_io, const lsp_loc& loc_i) {
  return syms_old_ ? old_to_now(docs_io, loc_i) : loc_i;
}

void lsp_unit::build_index() {
  if (index_.built_f) return;
  index_.built_f = true;
  const symbol_table& st = *syms_;
  for (uint32_t i = 0; i < st.syms.size(); ++i)
    index_.defs[{key_of(st.syms[i].file), st.syms[i].line}].push_back(i);
  for (uint32_t i = 0; i < st.refs.size(); ++i)
    index_.refs[{key_of(st.refs[i].file), st.refs[i].line}].push_back(i);
  for (uint32_t k = static_cast<uint32_t>(st.record_pos.size()); k-- > 0;) {
    const symbol_table::record_pos_t& r = st.record_pos[k];
    if (r.file < st.files.size()) index_.records[{key_of(st.files[r.file]), r.line}] = k;
  }
  if (!good_) return;
  const main_mem& img = *good_;
  for (uint32_t a = 0; a < MEM_DEPTH; ++a)
    if (img.use_f[a] && img.bytes[a] > 0)
      index_.items[{key_of(img.file[a]), img.line[a]}].push_back(a);
}

int32_t lsp_unit::symbol_at(lsp_documents& docs_io, const std::string& key_i, uint32_t line_i,
                            size_t col_i, lsp_loc* at_o) {
  const std::vector<lsp_token> tokens = line_tokens(line_text(docs_io, key_i, line_i));
  const lsp_token* t = token_at(tokens, col_i);
  if (t == nullptr || t->text[0] != '@') return -1;
  if (at_o != nullptr) *at_o = lsp_loc{key_i, line_i, t->first, t->last};
  build_index();
  const symbol_table& st = *syms_;
  // Defined on this line, else used on it: a use is resolved through the scopes already.
  const auto defs = index_.defs.find({key_i, line_i});
  if (defs != index_.defs.end())
    for (const uint32_t s : defs->second)
      if (st.syms[s].name == t->text) return static_cast<int32_t>(s);
  const auto refs = index_.refs.find({key_i, line_i});
  if (refs != index_.refs.end())
    for (const uint32_t r : refs->second)
      if (st.syms[st.refs[r].sym].name == t->text) return static_cast<int32_t>(st.refs[r].sym);
  return -1;
}

lsp_loc lsp_unit::definition_of(lsp_documents& docs_io, uint32_t sym_i) {
  const symbol_t& s = syms_->syms[sym_i];
  return find_in_line(docs_io, key_of(s.file), s.line, s.name);
}

std::vector<lsp_loc> lsp_unit::definition(lsp_documents& docs_io, const std::string& key_i,
                                          uint32_t line_i, size_t col_i) {
  if (const uint32_t l = sym_line(docs_io, key_i, line_i)) {
    const flag_while old(old_lines_, syms_old_);
    const int32_t s = symbol_at(docs_io, key_i, l, col_i, nullptr);
    if (s >= 0) {
      const lsp_loc d = placed(docs_io, definition_of(docs_io, static_cast<uint32_t>(s)));
      return d.line == 0 ? std::vector<lsp_loc>{} : std::vector<lsp_loc>{d};
    }
  }
  // An include's file name: the file the include search finds for it.
  const std::string text(docs_io.line(key_i, line_i));
  std::string code, eolc, msg;
  bool blkc_f = false;
  main_mem::zsm_split_line(text, code, eolc, blkc_f, msg);
  std::vector<std::string> tokens;
  if (!main_mem::zsm_is_include(code, tokens) || tokens.size() != 4) return {};
  const size_t open = text.find('"');
  const size_t name = open == std::string::npos ? open : text.find(tokens[2], open);
  if (name == std::string::npos || col_i + 1 < name || col_i > name + tokens[2].size() + 1)
    return {};
  // Open documents count as the include search sees them.
  mm_->zsm_source = [&](const std::string& path_i) -> const std::string* {
    const lsp_document* d = docs_io.find(paths_->key_of_path(path_i));
    return d == nullptr ? nullptr : &d->text.str();
  };
  const std::string found = mm_->zsm_find_include(tokens[2], key_i);
  mm_->zsm_source = nullptr;
  const std::string key = paths_->key_of_path(found);
  std::error_code ec;
  if (docs_io.find(key) == nullptr && !std::filesystem::is_regular_file(key, ec)) return {};
  return {lsp_loc{key, 1, 0, 0}};
}

std::vector<lsp_loc> lsp_unit::references(lsp_documents& docs_io, const std::string& key_i,
                                          uint32_t line_i, size_t col_i, bool declaration_i) {
  const uint32_t l = sym_line(docs_io, key_i, line_i);
  if (l == 0) return {};
  const flag_while old(old_lines_, syms_old_);
  const int32_t s = symbol_at(docs_io, key_i, l, col_i, nullptr);
  if (s < 0) return {};
  const symbol_table& st = *syms_;
  const std::string& name = st.syms[static_cast<size_t>(s)].name;
  // Uses per line and record: a file included twice has its lines twice, and a line may use
  // the name more than once.
  std::map<std::pair<std::string, uint32_t>, std::map<uint32_t, size_t>> uses;
  for (const symbol_ref_t& r : st.refs)
    if (r.sym == static_cast<uint32_t>(s)) ++uses[{key_of(r.file), r.line}][r.record];
  std::vector<lsp_loc> out;
  if (declaration_i) out.push_back(definition_of(docs_io, static_cast<uint32_t>(s)));
  for (const auto& [where, per_record] : uses) {
    size_t count = 0;
    for (const auto& rec : per_record) count = std::max(count, rec.second);
    size_t n = 0;
    for (const lsp_token& t : line_tokens(line_text(docs_io, where.first, where.second))) {
      if (t.text != name || n == count) continue;
      out.push_back(lsp_loc{where.first, where.second, t.first, t.last});
      ++n;
    }
    if (n == 0) out.push_back(lsp_loc{where.first, where.second});  // through a macro
  }
  for (lsp_loc& l : out) l = placed(docs_io, l);
  std::erase_if(out, [](const lsp_loc& l) { return l.line == 0; });  // on a line changed since
  return out;
}

// "@tuner.loop: label at 0x0040, defined at demo/theremin.zsm:12".
std::string lsp_unit::symbol_text(lsp_documents& docs_io, uint32_t sym_i) {
  const symbol_t& s = syms_->syms[sym_i];
  // The line of the definition now, where it still stands as it did.
  const uint32_t moved = syms_old_ ? map_of(docs_io, key_of(s.file)).to_now(s.line) : s.line;
  std::string text = "**" + s.qname + "**";
  if (!is_label_kind(s)) {
    text += " constant " + hex_str(s.value) + " (" + std::to_string(static_cast<int32_t>(s.value)) +
            ")";
  } else if (addr_f_ && s.removed) {
    text += " label, removed with its dead block";
  } else if (addr_f_) {
    text += " label at " + addr4(s.value);
  } else {
    text += " label (no address: the assembly stopped before the layout)";
  }
  text += ", defined at " + s.file + ":" + std::to_string(moved != 0 ? moved : s.line);
  // The text no longer assembles as far as the labels: this is what the last one that did had.
  if (!syms_current_) text += " (as an earlier text had it)";
  return text;
}

// The items memory holds for a line: address, bytes and the disassembler's text.
std::string lsp_unit::items_text(const std::string& key_i, uint32_t line_i) {
  build_index();
  const auto it = index_.items.find({key_i, line_i});
  if (it == index_.items.end()) return "";
  const main_mem& img = *good_;
  constexpr size_t SHOWN = 16;
  std::string rows;
  size_t n = 0;
  for (const uint32_t a : it->second) {
    if (n++ == SHOWN) {
      rows += "... (" + std::to_string(it->second.size() - SHOWN) + " more)\n";
      break;
    }
    const uint32_t len = static_cast<uint32_t>(img.bytes[a]);
    std::string bytes;
    for (uint32_t i = 0; i < len; ++i) {
      char b[4];
      std::snprintf(b, sizeof b, i ? " %02x" : "%02x", img.mem[(a + i) & MEM_ADDR_MSK]);
      bytes += b;
    }
    std::string text = img.addr_to_zsm(a, "HEX");
    if (!img.lit_f[a]) text += main_mem::target_note(img.symbols, img.rd(a, img.bytes[a]), a);
    bytes.resize(std::max<size_t>(bytes.size(), 17), ' ');
    rows += addr4(a) + "  " + bytes + "  " + str_trim(text) + "\n";
  }
  // Memory as the last text that assembled laid it out.
  return "```zsm\n" + rows + "```" + (good_current_ ? "" : "\n(as an earlier text had it)");
}

std::string lsp_unit::hover(lsp_documents& docs_io, const std::string& key_i, uint32_t line_i,
                            size_t col_i, lsp_loc& range_o) {
  range_o = lsp_loc{key_i, line_i};
  std::string text;
  if (const uint32_t l = sym_line(docs_io, key_i, line_i)) {
    const flag_while old(old_lines_, syms_old_);
    lsp_loc at;
    const int32_t s = symbol_at(docs_io, key_i, l, col_i, &at);
    if (s >= 0) {
      text = symbol_text(docs_io, static_cast<uint32_t>(s));
      range_o = at;
      range_o.line = line_i;
    }
  }
  const uint32_t item_line = good_ ? map_of(docs_io, key_i).to_old(line_i) : 0;
  const std::string items = item_line != 0 ? items_text(key_i, item_line) : "";
  if (!items.empty()) text += (text.empty() ? "" : "\n\n") + items;
  return text;
}

uint32_t lsp_unit::scope_at(const std::string& key_i, uint32_t line_i) {
  build_index();
  const symbol_table& st = *syms_;
  // The line's first record; for a line the last assembly did not have, the nearest above.
  auto it = index_.records.upper_bound({key_i, line_i});
  if (it == index_.records.begin()) return 0;
  --it;
  if (it->first.first != key_i || it->second >= st.line_scope.size()) return 0;
  return st.line_scope[it->second];
}

std::vector<lsp_completion> lsp_unit::completions(lsp_documents& docs_io, const std::string& key_i,
                                                  uint32_t line_i, size_t col_i, lsp_loc& word_o) {
  word_o = lsp_loc{key_i, line_i, col_i, col_i};
  for (const lsp_token& t : line_tokens(docs_io.line(key_i, line_i)))
    if (t.text[0] == '@' && t.first < col_i && col_i <= t.last) word_o.first = t.first;

  const symbol_table& st = *syms_;
  // A line being written has changed since the last text that assembled: the scope of the
  // nearest line above that has not.
  const uint32_t l = syms_old_ ? map_of(docs_io, key_i).to_old_above(line_i) : line_i;
  std::vector<uint32_t> chain;  // the scope at the line and every scope around it, inner first
  for (uint32_t sc = scope_at(key_i, l);; sc = st.scopes[sc].parent) {
    chain.push_back(sc);
    if (sc == 0 || sc >= st.scopes.size()) break;
  }
  std::vector<lsp_completion> out;
  std::set<std::string> seen;  // an inner label hides an outer one of the same name
  for (const uint32_t sc : chain) {
    for (const symbol_t& s : st.syms) {
      if (!is_label_kind(s) || s.scope != sc || !seen.insert(s.name).second) continue;
      const std::string where = addr_f_ && !s.removed ? " " + addr4(s.value) : "";
      out.push_back({s.name, s.qname + where, false});
    }
  }
  for (const symbol_t& s : st.syms)
    if (!is_label_kind(s) && seen.insert(s.name).second)
      out.push_back({s.name, s.qname + " = " + hex_str(s.value), true});
  return out;
}

namespace {

// The entries of an outline of earlier texts moved to the lines now; an entry whose line changed
// goes, and the entries inside it take its place.
void move_outline(std::vector<lsp_outline>& list_io, const lsp_line_map& map_i) {
  std::vector<lsp_outline> kept;
  for (lsp_outline& e : list_io) {
    move_outline(e.children, map_i);
    const uint32_t first = map_i.to_now(e.line_first);
    if (first == 0) {
      for (lsp_outline& c : e.children) kept.push_back(std::move(c));
      continue;
    }
    e.line_last = std::max(first, map_i.to_now_above(e.line_last, e.line_first));
    e.line_first = e.name_at.line = first;
    kept.push_back(std::move(e));
  }
  list_io = std::move(kept);
}

}  // namespace

std::vector<lsp_outline> lsp_unit::outline(lsp_documents& docs_io, const std::string& key_i) {
  std::vector<lsp_outline> out;
  {
    const flag_while old(old_lines_, syms_old_);
    out = outline_of(docs_io, key_i);
  }
  if (syms_old_) move_outline(out, map_of(docs_io, key_i));
  return out;
}

std::vector<lsp_outline> lsp_unit::outline_of(lsp_documents& docs_io, const std::string& key_i) {
  const symbol_table& st = *syms_;
  const size_t nscopes = st.scopes.size();
  // The last line of this file on which each scope (or one inside it) holds a record.
  std::vector<uint32_t> last(nscopes, 0);
  for (size_t k = 0; k < st.record_pos.size() && k < st.line_scope.size(); ++k) {
    const symbol_table::record_pos_t& r = st.record_pos[k];
    if (r.file >= st.files.size() || key_of(st.files[r.file]) != key_i) continue;
    for (uint32_t sc = st.line_scope[k]; sc != 0 && sc < nscopes; sc = st.scopes[sc].parent)
      last[sc] = std::max(last[sc], r.line);
  }

  // The line of a scope's "}" when it stands in this file, else 0.
  const auto end_in = [&](const scope_t& sc_i, const std::string& k_i) {
    return sc_i.end_line != 0 && key_of(sc_i.end_file) == k_i ? sc_i.end_line : 0u;
  };

  // The entries of this file: every symbol defined here, and every scope opened here that no
  // label opens; each with the scope it stands in and the scope it opens.
  struct entry_t {
    lsp_outline e;
    uint32_t in = 0;
    int64_t opens = -1;
  };
  std::vector<entry_t> entries;
  std::vector<int64_t> owner(nscopes, -1);  // the entry that opens a scope, in this file
  std::vector<lsp_outline> top;
  for (uint32_t i = 0; i < st.syms.size(); ++i) {
    const symbol_t& s = st.syms[i];
    if (key_of(s.file) != key_i) continue;
    entry_t en;
    en.e.name = s.name;
    en.e.line_first = en.e.line_last = s.line;
    en.e.name_at = find_in_line(docs_io, key_i, s.line, s.name);
    if (!is_label_kind(s)) {
      en.e.kind = lsp_outline::kind_t::constant;
      en.e.detail = hex_str(s.value);
      top.push_back(std::move(en.e));
      continue;
    }
    en.e.detail = s.qname + (!addr_f_ ? "" : s.removed ? " (removed)" : " " + addr4(s.value));
    en.in = s.scope < nscopes ? s.scope : 0;
    entries.push_back(std::move(en));
  }
  std::map<uint32_t, size_t> entry_of_sym;
  for (size_t n = 0, i = 0; i < st.syms.size(); ++i)
    if (is_label_kind(st.syms[i]) && key_of(st.syms[i].file) == key_i) entry_of_sym[i] = n++;
  for (uint32_t sc = 1; sc < nscopes; ++sc) {
    const scope_t& scope = st.scopes[sc];
    if (scope.label >= 0) {
      const auto it = entry_of_sym.find(static_cast<uint32_t>(scope.label));
      if (it == entry_of_sym.end()) continue;
      entry_t& en = entries[it->second];
      en.opens = sc;
      en.e.kind = lsp_outline::kind_t::block;
      en.e.line_last = std::max({en.e.line_first, last[sc], end_in(scope, key_i)});
      owner[sc] = static_cast<int64_t>(it->second);
    } else if (key_of(scope.file) == key_i) {
      entry_t en;
      en.e.kind = lsp_outline::kind_t::scope;
      en.e.name = "{" + std::to_string(sc) + "}";
      en.e.detail = "scope";
      en.e.line_first = scope.line;
      en.e.line_last = std::max({scope.line, last[sc], end_in(scope, key_i)});
      en.e.name_at = find_in_line(docs_io, key_i, scope.line, "{");
      en.in = scope.parent;
      en.opens = sc;
      owner[sc] = static_cast<int64_t>(entries.size());
      entries.push_back(std::move(en));
    }
  }

  // Where an entry goes: the nearest scope around it whose entry is in this file, nested no
  // deeper than an outline can show (a scope's parent always has a lower number).
  constexpr uint32_t NEST_MAX = 32;
  std::vector<uint32_t> level(nscopes, 0);
  std::vector<uint32_t> home(nscopes, 0);
  for (uint32_t sc = 1; sc < nscopes; ++sc) {
    const uint32_t up = home[st.scopes[sc].parent];
    level[sc] = level[up] + 1;
    home[sc] = owner[sc] >= 0 && level[sc] <= NEST_MAX ? sc : up;
    if (home[sc] != sc) level[sc] = level[up];
  }
  // Inner entries first, so that each is whole before it moves into the entry around it.
  std::vector<size_t> order(entries.size());
  for (size_t i = 0; i < order.size(); ++i) order[i] = i;
  std::stable_sort(order.begin(), order.end(), [&](size_t a, size_t b) {
    return st.scopes[entries[a].in].depth > st.scopes[entries[b].in].depth;
  });
  std::vector<std::vector<lsp_outline>> kids(nscopes);
  const auto by_line = [](const lsp_outline& a, const lsp_outline& b) {
    return a.line_first < b.line_first;
  };
  for (const size_t i : order) {
    entry_t& en = entries[i];
    if (en.opens >= 0) {
      std::vector<lsp_outline>& mine = kids[static_cast<size_t>(en.opens)];
      std::stable_sort(mine.begin(), mine.end(), by_line);
      en.e.children = std::move(mine);
    }
    kids[home[en.in]].push_back(std::move(en.e));
  }
  for (lsp_outline& e : kids[0]) top.push_back(std::move(e));
  std::stable_sort(top.begin(), top.end(), by_line);
  return top;
}
