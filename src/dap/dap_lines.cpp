// The program's line table for a debugger client: which addresses each source line's
// instructions sit at, where a breakpoint on a line without one goes, and why a line of a block
// that the assembler removed has none.
#include "dap_lines.h"

#include <algorithm>
#include <filesystem>

std::string dap_lines::key_of(const std::string& file_i) const {
  namespace fs = std::filesystem;
  if (file_i.empty()) return file_i;
  fs::path p(file_i);
  if (p.is_relative()) p = fs::path(base_) / p;
  std::error_code ec;
  const fs::path c = fs::weakly_canonical(p, ec);
  return (ec ? p.lexically_normal() : c).string();
}

void dap_lines::build(const main_mem& m_i, const std::string& base_dir_i) {
  base_ = base_dir_i;
  files_.clear();
  by_file_.clear();
  removed_.clear();
  const symbol_table& syms = m_i.symbols;
  std::vector<std::string> keys;
  for (const std::string& f : syms.files) {
    keys.push_back(key_of(f));
    files_.push_back(keys.back());
  }
  for (size_t k = 0; k < syms.record_pos.size(); ++k) {
    const symbol_table::record_pos_t& r = syms.record_pos[k];
    if (r.file >= keys.size()) continue;
    const uint32_t scope = k < syms.line_scope.size() ? syms.line_scope[k] : 0;
    by_file_[keys[r.file]].records.emplace(r.line, scope);
  }
  // Instruction items: where the assembler placed an item that is not data.
  std::map<std::string, std::string> key_memo;
  for (uint32_t a = 0; a < MEM_DEPTH; ++a) {
    if (!m_i.use_f[a] || m_i.bytes[a] <= 0 || m_i.lit_f[a] || m_i.file[a].empty()) continue;
    auto it = key_memo.find(m_i.file[a]);
    if (it == key_memo.end()) it = key_memo.emplace(m_i.file[a], key_of(m_i.file[a])).first;
    line_t& l = by_file_[it->second].lines[m_i.line[a]];
    l.addrs.push_back(a);
    l.scopes.push_back(syms.addr_scope[a]);
    if (std::find(files_.begin(), files_.end(), it->second) == files_.end())
      files_.push_back(it->second);
  }
  parent_.clear();
  for (const scope_t& s : syms.scopes) parent_.push_back(s.parent);
  // Blocks removed with their unused labels.
  for (const scope_t& s : syms.scopes) {
    if (s.label < 0 || static_cast<size_t>(s.label) >= syms.syms.size()) continue;
    const symbol_t& l = syms.syms[static_cast<size_t>(s.label)];
    if (!l.removed) continue;
    removed_.push_back(
        {key_of(s.file), s.line, s.end_line == 0 ? UINT32_MAX : s.end_line, l.qname});
  }
}

bool dap_lines::within(uint32_t scope_i, uint32_t outer_i) const {
  // Scope numbers grow inwards, so the walk to the top level ends.
  for (uint32_t s = scope_i, n = 0; n <= parent_.size(); ++n) {
    if (s == outer_i) return true;
    if (s == 0 || s >= parent_.size()) return false;
    s = parent_[s];
  }
  return false;
}

dap_lines::place_t dap_lines::place(const std::string& file_i, uint32_t line_i) const {
  place_t p;
  const std::string key = key_of(file_i);
  const auto f = by_file_.find(key);
  if (f == by_file_.end()) {
    p.why = "not a source of the program";
    return p;
  }
  for (const removed_t& r : removed_) {
    if (r.file == key && line_i >= r.first && line_i <= r.last) {
      p.why = "in the block of " + r.label + ", which the assembler removed as unused";
      return p;
    }
  }
  const file_t& ft = f->second;
  const auto here = ft.lines.find(line_i);
  if (here != ft.lines.end()) {
    p.ok = true;
    p.line = line_i;
    p.addrs = here->second.addrs;
    return p;
  }
  const auto rec = ft.records.find(line_i);
  if (rec == ft.records.end()) {
    p.why = "no such line in the program";
    return p;
  }
  // The next line of the same block (or a block inside it) that holds an instruction.
  for (auto it = ft.lines.upper_bound(line_i); it != ft.lines.end(); ++it) {
    const line_t& l = it->second;
    const bool same = std::any_of(l.scopes.begin(), l.scopes.end(),
                                  [&](uint32_t s) { return within(s, rec->second); });
    if (!same) break;
    p.ok = true;
    p.line = it->first;
    p.addrs = l.addrs;
    return p;
  }
  p.why = "no instruction on this line or after it in its block";
  return p;
}
