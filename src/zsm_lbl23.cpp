// Label passes 2 and 3: dead-block removal, then the iterated layout that gives every line
// label its address. Both tokenise each line once and work on the token lists; the records
// are written back only when the pass is done, which gives the same text as rewriting them
// pass by pass.
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

#include "main_mem.h"

namespace {

bool is_label(const std::string& token_i) { return !token_i.empty() && token_i[0] == '@'; }

using tokens_t = std::vector<std::string>;

std::vector<tokens_t> tokenise_all(const std::vector<main_mem::src_t>& vsrc_i) {
  std::vector<tokens_t> vtok;
  vtok.reserve(vsrc_i.size());
  for (const auto& src : vsrc_i) vtok.push_back(main_mem::str_to_tokens(src.code));
  return vtok;
}

// One removal sweep of label pass 2 over every line; returns whether a dead block started.
// Removed tokens are first blanked (a token from the splitter is never empty), then dropped.
bool remove_dead_blocks(std::vector<tokens_t>& vtok_io,
                        const std::unordered_set<std::string>& set_i, uint32_t& dead_io) {
  bool change_f = false;
  uint32_t scope = 0;  // depth inside the dead block being removed, carried from line to line
  for (tokens_t& tokens : vtok_io) {
    bool removed_f = false;
    for (size_t i = 0; i < tokens.size(); ++i) {
      std::string& t = tokens[i];
      if (scope != 0) {
        if (t == "{") ++scope;
        if (t == "}") --scope;
        t.clear();
        removed_f = true;
      } else if (i == 0 && tokens.size() > 1 && tokens[1] == "{" && is_label(t) &&
                 set_i.count(t) == 0) {
        scope = 1;  // the "{" goes with the label
        t.clear();
        tokens[++i].clear();
        change_f = true;
        removed_f = true;
      }
    }
    if (removed_f) {
      ++dead_io;
      std::erase_if(tokens, [](const std::string& x) { return x.empty(); });
    }
  }
  return change_f;
}

// A line as label pass 3 sees it in every layout pass; the token lists never change between
// passes, so they are split and classified once.
struct lay_line_t {
  bool asg_f = false;                                 // starts with an address assignment
  std::string asg_tok;                                // the assignment as written
  uint32_t asg = 0;                                   // its value
  tokens_t tokens;                                    // the rest of the line
  std::vector<std::pair<uint32_t, uint32_t>> labels;  // (token position, label number)
  // The last encoding: the same address and label values give the same length again, so a
  // line that neither moved nor saw a label move is not encoded again.
  bool memo_f = false;
  uint32_t memo_addr = 0;
  std::vector<uint32_t> memo_vals;
  uint32_t memo_len = 0;
};

struct layout_t {
  std::vector<lay_line_t> lines;
  std::vector<std::string> names;  // label number -> alias
  std::vector<bool> def_f;         // the label has an address
  std::vector<uint32_t> addr;      // its address
};

layout_t prepare_layout(const std::vector<main_mem::src_t>& vsrc_i) {
  layout_t lay;
  std::unordered_map<std::string, uint32_t> ids;
  lay.lines.resize(vsrc_i.size());
  for (size_t k = 0; k < vsrc_i.size(); ++k) {
    lay_line_t& ln = lay.lines[k];
    ln.tokens = main_mem::str_to_tokens(vsrc_i[k].code);
    if (!ln.tokens.empty() && str_is_int(ln.tokens[0], "AUTO")) {
      ln.asg_f = true;
      ln.asg_tok = ln.tokens[0];
      ln.asg = static_cast<uint32_t>(str_to_int(ln.asg_tok, "AUTO"));
      ln.tokens.erase(ln.tokens.begin());
    }
    for (size_t i = 0; i < ln.tokens.size(); ++i) {
      if (!is_label(ln.tokens[i])) continue;
      const auto [it, fresh_f] =
          ids.try_emplace(ln.tokens[i], static_cast<uint32_t>(lay.names.size()));
      if (fresh_f) lay.names.push_back(ln.tokens[i]);
      ln.labels.emplace_back(static_cast<uint32_t>(i), it->second);
    }
  }
  lay.def_f.assign(lay.names.size(), false);
  lay.addr.assign(lay.names.size(), 0);
  return lay;
}

std::string addr_str(uint32_t addr_i) {
  return int_to_str(static_cast<int32_t>(addr_i), "HEX", 32, true);
}

// The address one label token stands for in this pass, following the label table; a definition
// or a move sets change_f, a duplicate or an unknown reference appends its message.
uint32_t label_addr(layout_t& lay_io, uint32_t id_i, bool sol_f, bool it0_f, uint32_t wr_addr_i,
                    bool& change_f, bool& error_f, std::string& error_msg_o) {
  const bool def_f = lay_io.def_f[id_i];
  if (sol_f) {
    if (it0_f && def_f) {
      error_msg_o += "Duplicate LH label: " + lay_io.names[id_i];
      error_f = true;
    } else if (!def_f || lay_io.addr[id_i] != wr_addr_i) {
      lay_io.def_f[id_i] = true;
      lay_io.addr[id_i] = wr_addr_i;
      change_f = true;
    }
    return wr_addr_i;
  }
  if (def_f) return lay_io.addr[id_i];
  if (it0_f) {
    change_f = true;  // forward reference: its address is known only from the next pass on
  } else {
    error_msg_o += "Undefined RH label: " + lay_io.names[id_i];
    error_f = true;
  }
  return wr_addr_i;
}

// One layout pass from address 0 over every line; stops at the first failing line.
void layout_pass(layout_t& lay_io, bool it0_f, bool& change_f, bool& error_f,
                 std::string& error_msg_o, uint32_t& idx_o) {
  uint32_t wr_addr = 0;
  std::vector<uint8_t> oc;
  int32_t lits = 0;
  std::string oc_msg;
  std::vector<uint32_t> vals;  // the address each label token of the line stands for
  for (size_t k = 0; k < lay_io.lines.size() && !error_f; ++k) {
    lay_line_t& ln = lay_io.lines[k];
    if (ln.asg_f) {
      wr_addr = ln.asg;
      if (wr_addr > MEM_ADDR_MSK) {
        error_msg_o += "Out-of-bounds addr: " + ln.asg_tok;
        error_f = true;
      } else if (ln.tokens.empty()) {
        error_msg_o += "Naked address assignment";
        error_f = true;
      }
    }
    vals.clear();
    for (const auto& lbl : ln.labels)
      vals.push_back(label_addr(lay_io, lbl.second, lbl.first == 0, it0_f, wr_addr, change_f,
                                error_f, error_msg_o));
    if (!error_f) {
      if (!(ln.memo_f && ln.memo_addr == wr_addr && ln.memo_vals == vals)) {
        tokens_t work = ln.tokens;
        for (size_t j = 0; j < vals.size(); ++j) work[ln.labels[j].first] = addr_str(vals[j]);
        error_f = main_mem::zsm_to_oc(std::move(work), wr_addr, oc, lits, oc_msg);
        error_msg_o += oc_msg;
        ln.memo_f = !error_f;
        ln.memo_addr = wr_addr;
        ln.memo_vals = vals;
        ln.memo_len = static_cast<uint32_t>(oc.size());
      }
      wr_addr += ln.memo_len;
    }
    idx_o = static_cast<uint32_t>(k + 1);
  }
}

}  // namespace

bool main_mem::zsm_lbl_2(std::vector<src_t>& vsrc_io, std::string& error_msg_o, uint32_t& idx_o,
                         uint32_t& passes_o, uint32_t& dead_o) {
  error_msg_o.clear();
  idx_o = 0;
  passes_o = 0;
  dead_o = 0;
  std::vector<tokens_t> vtok = tokenise_all(vsrc_io);
  std::unordered_set<std::string> set;  // labels referred to anywhere, inside blocks too

  bool change_f = true;
  while (change_f) {
    set.clear();
    for (const tokens_t& tokens : vtok)
      for (size_t i = 1; i < tokens.size(); ++i)
        if (is_label(tokens[i])) set.insert(tokens[i]);
    change_f = remove_dead_blocks(vtok, set, dead_o);
    ++passes_o;
  }

  // The braces have done their work; the later passes know no scopes.
  for (size_t k = 0; k < vsrc_io.size(); ++k) {
    std::erase_if(vtok[k], [](const std::string& t) { return t == "{" || t == "}"; });
    vsrc_io[k].code = tokens_to_str(vtok[k]);
    idx_o = static_cast<uint32_t>(k + 1);
  }
  return false;
}

bool main_mem::zsm_lbl_3(std::vector<src_t>& vsrc_io, std::string& error_msg_o, uint32_t& idx_o,
                         uint32_t& passes_o) {
  error_msg_o.clear();
  idx_o = 0;
  passes_o = 0;
  bool error_f = false;
  bool change_f = true;
  layout_t lay = prepare_layout(vsrc_io);

  while (!error_f && change_f) {
    change_f = false;
    layout_pass(lay, passes_o == 0, change_f, error_f, error_msg_o, idx_o);
    ++passes_o;
    if (passes_o > static_cast<uint32_t>(LBL_PASS_MAX)) {
      error_msg_o += "Label passes exceeded limit: ";
      error_msg_o += int_to_str(static_cast<int32_t>(passes_o), "UNS", 32, false);
      error_f = true;
    }
  }

  if (error_f) {
    error_msg_o = "\nError LBL_3 : " + error_msg_o;
    return true;
  }

  // The settled addresses go into the code: a line's own label goes, references become numbers.
  for (size_t k = 0; k < vsrc_io.size(); ++k) {
    lay_line_t& ln = lay.lines[k];
    for (const auto& [pos, id] : ln.labels) ln.tokens[pos] = pos == 0 ? "" : addr_str(lay.addr[id]);
    tokens_t out;
    out.reserve(ln.tokens.size() + 1);
    if (ln.asg_f) out.push_back(ln.asg_tok);
    for (std::string& t : ln.tokens)
      if (!t.empty()) out.push_back(std::move(t));
    vsrc_io[k].code = tokens_to_str(out);
  }
  return false;
}
