// Label passes 0 and 1: constant labels, then scopes and line labels. After them every line
// label is a program-wide unique alias ("@0", "@1", ...) and constants are plain numbers.
#include <string>
#include <unordered_map>
#include <vector>

#include "main_mem.h"

namespace {

bool is_label(const std::string& token_i) { return !token_i.empty() && token_i[0] == '@'; }

std::string alias_of(uint32_t lbl_num_i) {
  std::string alias = "@";
  alias += int_to_str(static_cast<int32_t>(lbl_num_i), "UNS", 32, false);
  return alias;
}

using scope_map_t = std::unordered_map<std::string, std::string>;

// The alias a reference resolves to: the innermost open scope that defines the label wins.
const std::string* find_alias(const std::vector<scope_map_t>& vmap_i,
                              const std::vector<uint32_t>& vmap_idx_i, const std::string& label_i) {
  for (auto it = vmap_idx_i.rbegin(); it != vmap_idx_i.rend(); ++it) {
    const scope_map_t& m = vmap_i[*it];
    const auto found = m.find(label_i);
    if (found != m.end()) return &found->second;
  }
  return nullptr;
}

}  // namespace

bool main_mem::zsm_lbl_0(std::vector<src_t>& vsrc_io, std::string& error_msg_o, uint32_t& idx_o) {
  error_msg_o.clear();
  idx_o = 0;
  bool error_f = false;
  std::unordered_map<std::string, uint32_t> map;
  // The symbol table starts here, with the constants; their uses are its references.
  symbols_pending.clear();
  std::unordered_map<std::string, uint32_t> sym_of;

  // Definitions: "@name := integer" alone on a line; the line goes.
  for (size_t k = 0; k < vsrc_io.size() && !error_f; ++k) {
    const std::vector<std::string> tokens = str_to_tokens(vsrc_io[k].code);
    if (tokens.size() == 3 && is_label(tokens[0]) && tokens[1] == ":=" &&
        str_is_int(tokens[2], "AUTO")) {
      if (map.count(tokens[0]) != 0) {
        error_msg_o += "Label already exists: " + tokens[0];
        error_f = true;
      } else {
        const auto value = static_cast<uint32_t>(str_to_int(tokens[2], "AUTO"));
        map[tokens[0]] = value;
        sym_of[tokens[0]] = static_cast<uint32_t>(symbols_pending.syms.size());
        symbols_pending.add_constant(tokens[0], value, vsrc_io[k].file, vsrc_io[k].line);
        vsrc_io[k].code.clear();
      }
    }
    idx_o = static_cast<uint32_t>(k + 1);
  }

  // Uses: a purely textual replacement at any position, so a constant may be used anywhere.
  if (!error_f) {
    idx_o = 0;
    for (size_t k = 0; k < vsrc_io.size(); ++k) {
      std::vector<std::string> tokens = str_to_tokens(vsrc_io[k].code);
      for (std::string& t : tokens) {
        const auto found = map.find(t);
        if (found == map.end()) continue;
        symbols_pending.add_ref(sym_of[t], vsrc_io[k].file, vsrc_io[k].line,
                                static_cast<uint32_t>(k));
        t = int_to_str(static_cast<int32_t>(found->second), "HEX", 32, true);
      }
      vsrc_io[k].code = tokens_to_str(tokens);
      idx_o = static_cast<uint32_t>(k + 1);
    }
  }

  if (error_f) error_msg_o = "\nError LBL_0 : " + error_msg_o;
  return error_f;
}

bool main_mem::zsm_lbl_1(std::vector<src_t>& vsrc_io, std::string& error_msg_o, uint32_t& idx_o,
                         uint32_t& labels_o, uint32_t& scopes_o) {
  error_msg_o.clear();
  idx_o = 0;
  bool error_f = false;
  std::vector<scope_map_t> vmap(1);
  std::vector<uint32_t> vmap_idx{0};
  uint32_t map_num = 0;
  uint32_t lbl_num = 0;
  // The symbol table learns every label with its scope and every scope with the label that
  // opens it; scope numbers are the indexes of vmap.
  symbol_table& sym = symbols_pending;
  sym.begin_labels(vsrc_io.size());

  // Definitions: the first token of a line, if a label, is defined in the innermost open scope.
  for (size_t k = 0; k < vsrc_io.size() && !error_f; ++k) {
    const src_t& src = vsrc_io[k];
    sym.set_record(k, src.file, src.line);
    std::vector<std::string> tokens = str_to_tokens(src.code);
    int32_t line_label = -1;  // the symbol of this line's label
    bool stmt_f = false;      // the line's statement has begun: its scope is known
    for (size_t i = 0; i < tokens.size() && !error_f; ++i) {
      std::string& t = tokens[i];
      if (i == 0 && is_label(t)) {
        scope_map_t& m = vmap[vmap_idx.back()];
        if (m.count(t) != 0) {
          error_msg_o += "Label already exists: " + t;
          error_f = true;
        } else {
          std::string alias = alias_of(lbl_num++);
          line_label =
              static_cast<int32_t>(sym.add_label(t, alias, vmap_idx.back(), src.file, src.line));
          m.emplace(t, alias);
          t = std::move(alias);
        }
      } else if (t == "{") {
        vmap.emplace_back();
        sym.open_scope(vmap_idx.back(), i == 1 ? line_label : -1, src.file, src.line);
        vmap_idx.push_back(++map_num);
      } else if (t == "}") {
        if (vmap_idx.size() == 1) {
          error_msg_o += "Excess }";
          error_f = true;
        } else {
          sym.close_scope(vmap_idx.back(), src.file, src.line);
          vmap_idx.pop_back();
        }
      } else if (!stmt_f) {
        stmt_f = true;
        sym.line_scope[k] = vmap_idx.back();
      }
    }
    if (!stmt_f) sym.line_scope[k] = vmap_idx.back();
    vsrc_io[k].code = tokens_to_str(tokens);
    idx_o = static_cast<uint32_t>(k + 1);
  }
  // Found after the last record, so the report points at the last one.
  if (!error_f && vmap_idx.size() > 1) {
    error_msg_o += "Excess {";
    error_f = true;
  }
  const uint32_t scopes = map_num;

  // References: the scopes are numbered again exactly as in the first sweep.
  if (!error_f) {
    idx_o = 0;
    map_num = 0;
    vmap_idx.assign(1, 0);
    for (size_t k = 0; k < vsrc_io.size() && !error_f; ++k) {
      std::vector<std::string> tokens = str_to_tokens(vsrc_io[k].code);
      for (size_t i = 0; i < tokens.size() && !error_f; ++i) {
        std::string& t = tokens[i];
        if (i != 0 && is_label(t)) {
          const std::string* alias = find_alias(vmap, vmap_idx, t);
          if (alias == nullptr) {
            error_msg_o += "No LH key match for RH label: " + t;
            error_f = true;
          } else {
            t = *alias;
            const int32_t target = sym.index_of_alias(t);
            if (target >= 0)
              sym.add_ref(static_cast<uint32_t>(target), vsrc_io[k].file, vsrc_io[k].line,
                          static_cast<uint32_t>(k));
          }
        } else if (t == "{") {
          vmap_idx.push_back(++map_num);
        } else if (t == "}") {
          vmap_idx.pop_back();
        }
      }
      vsrc_io[k].code = tokens_to_str(tokens);
      idx_o = static_cast<uint32_t>(k + 1);
    }
  }

  labels_o = lbl_num;
  scopes_o = scopes;
  if (error_f) error_msg_o = "\nError LBL_1 : " + error_msg_o;
  return error_f;
}
