// Label passes 2 and 3: dead-block removal, then the iterated layout that gives every line
// label its address. Both tokenise each line once and work on the token lists; the records
// are written back only when the pass is done, which gives the same text as rewriting them
// pass by pass.
#include <algorithm>
#include <string>
#include <unordered_map>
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

// Label pass 2 gives the same result as sweeping every line once per pass, but a pass only looks
// at the blocks that can have died since the pass before: a chain of blocks that each refer to
// the next dies one block per pass, and re-sweeping the whole program for each of them made a
// long chain quadratic. What a pass would collect as its set is kept as a count of references
// per label (label tokens at positions other than 0), lowered as tokens are removed.
class dead_blocks {
 public:
  explicit dead_blocks(std::vector<tokens_t>& vtok_io) : vtok_(vtok_io) {
    for (uint32_t k = 0; k < vtok_.size(); ++k) {
      const tokens_t& tokens = vtok_[k];
      for (size_t i = 1; i < tokens.size(); ++i)
        if (is_label(tokens[i])) ++refs_[tokens[i]];
      note_start(k);
    }
    for (const auto& [label, lines] : starts_)
      if (refs_.count(label) == 0) next_.insert(next_.end(), lines.begin(), lines.end());
  }

  // Runs the passes; counts them (the last one removes nothing) and the lines changed.
  void run(uint32_t& passes_o, uint32_t& dead_o) {
    passes_o = 1;
    while (!next_.empty())
      if (pass(dead_o)) ++passes_o;
  }

 private:
  // The line starts a block: a label as token 0 and "{" as token 1.
  bool is_start(uint32_t k) const {
    const tokens_t& t = vtok_[k];
    return t.size() > 1 && t[1] == "{" && is_label(t[0]);
  }
  void note_start(uint32_t k) {
    if (is_start(k)) starts_[vtok_[k][0]].push_back(k);
  }
  void unref(const std::string& label) {
    const auto it = refs_.find(label);
    if (it == refs_.end()) return;
    if (--it->second == 0) {
      refs_.erase(it);
      zeroed_.push_back(label);
    }
  }

  // One pass over the blocks whose label was unreferenced when the pass began, in line order,
  // each removed up to its matching "}" (or the end), as the sweep with its carried depth does.
  // Returns whether it removed a block.
  bool pass(uint32_t& dead_o) {
    std::vector<uint32_t> cand = std::move(next_);
    next_.clear();
    std::sort(cand.begin(), cand.end());
    cand.erase(std::unique(cand.begin(), cand.end()), cand.end());
    // Judged as the pass begins, like the sweep's set; the counts drop during the pass.
    std::erase_if(cand, [this](uint32_t k) { return !is_start(k) || refs_.count(vtok_[k][0]); });
    std::vector<uint32_t> changed;
    int64_t end_line = -1;  // last line reached by a block removed in this pass
    for (const uint32_t k0 : cand) {
      if (static_cast<int64_t>(k0) <= end_line) continue;  // inside a block removed just now
      uint32_t scope = 0;
      uint32_t k = k0;
      for (; k < vtok_.size(); ++k) {
        tokens_t& tokens = vtok_[k];
        size_t i = 0;
        if (k == k0) {
          scope = 1;  // the "{" goes with the label
          tokens[0].clear();
          tokens[1].clear();
          i = 2;
        }
        for (; i < tokens.size() && scope != 0; ++i) {
          if (tokens[i] == "{") ++scope;
          if (tokens[i] == "}") --scope;
          if (i != 0 && is_label(tokens[i])) unref(tokens[i]);
          tokens[i].clear();
        }
        if (!tokens.empty()) changed.push_back(k);
        if (scope == 0) break;
      }
      end_line = std::min<int64_t>(k, static_cast<int64_t>(vtok_.size()) - 1);
    }
    for (const uint32_t k : changed) {
      ++dead_o;
      tokens_t& tokens = vtok_[k];
      std::erase_if(tokens, [](const std::string& x) { return x.empty(); });
      // What is left of the line moved to the front: a label now first is no reference.
      if (!tokens.empty() && is_label(tokens[0])) unref(tokens[0]);
      note_start(k);
      if (is_start(k) && refs_.count(tokens[0]) == 0) next_.push_back(k);
    }
    for (const std::string& label : zeroed_) {
      const auto it = starts_.find(label);
      if (it != starts_.end()) next_.insert(next_.end(), it->second.begin(), it->second.end());
    }
    zeroed_.clear();
    return !cand.empty();
  }

  std::vector<tokens_t>& vtok_;
  std::unordered_map<std::string, uint32_t> refs_;                 // referenced labels only
  std::unordered_map<std::string, std::vector<uint32_t>> starts_;  // label -> lines it may start
  std::vector<std::string> zeroed_;  // labels that lost their last reference in this pass
  std::vector<uint32_t> next_;       // lines that may start a dead block in the next pass
};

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
  dead_blocks(vtok).run(passes_o, dead_o);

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

  // The symbol table learns the settled addresses; a label that got none stood in a dead block.
  for (size_t id = 0; id < lay.names.size(); ++id)
    if (lay.def_f[id]) symbols_pending.set_address(lay.names[id], lay.addr[id]);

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
