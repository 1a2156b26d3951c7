// The memory-image pass: every line, now holding only statements with final numbers, is
// encoded into memory at its address together with the source metadata of each byte.
#include <string>
#include <vector>

#include "encoder.h"
#include "main_mem.h"

namespace {

std::string collision_msg(uint32_t addr_i) {
  std::string msg = "Opcode collision addr: ";
  msg += int_to_str(static_cast<int32_t>(addr_i), "HEX", 14, true);
  return msg;
}

}  // namespace

bool main_mem::zsm_to_mem(const std::vector<src_t>& vsrc_i, std::string& error_msg_o,
                          uint32_t& idx_o) {
  error_msg_o.clear();
  idx_o = 0;
  uint32_t wr_addr = 0;
  bool error_f = false;
  z();
  // The symbol table of the label passes goes with the image it describes.
  symbols = std::move(symbols_pending);
  symbols_pending.clear();
  symbols.finish();
  const bool scopes_f = symbols.scopes.size() > 1;
  if (scopes_f) symbols.addr_scope.fill(0);
  // The symbols each line uses, so that a value in the image can be named as the source named it.
  std::vector<std::vector<uint32_t>> uses(vsrc_i.size());
  for (const symbol_ref_t& r : symbols.refs)
    if (r.record < uses.size()) uses[r.record].push_back(r.sym);

  std::vector<uint8_t> oc;
  int32_t lits = 0;
  std::string oc_msg;
  std::vector<zsm_enc::note_t> notes;
  for (size_t k = 0; k < vsrc_i.size() && !error_f; ++k) {
    const src_t& src = vsrc_i[k];
    std::vector<std::string> tokens = str_to_tokens(src.code);
    if (!tokens.empty() && str_is_int(tokens[0], "AUTO")) {
      wr_addr = static_cast<uint32_t>(str_to_int(tokens[0], "AUTO")) & MEM_ADDR_MSK;
      tokens.erase(tokens.begin());
    }
    // The one encoding of each line that looks for warnings: the layout passes encode every
    // line again and again.
    notes.clear();
    error_f = zsm_enc::encode(tokens, wr_addr, oc, lits, oc_msg, &notes);
    error_msg_o += oc_msg;
    if (!error_f)
      for (const zsm_enc::note_t& n : notes) zsm_warn(src, "MEM", n.token, n.message);

    // Each literal of a data line is its own unit; an instruction is one unit.
    const size_t unit = lits > 0 ? oc.size() / static_cast<size_t>(lits) : oc.size();
    for (size_t i = 0; i < oc.size() && !error_f; ++i) {
      if (use_f[wr_addr]) {
        error_msg_o += collision_msg(wr_addr);
        error_f = true;
        break;
      }
      wr(wr_addr, 1, oc[i]);
      use_f[wr_addr] = true;
      if (i == 0) eolc[wr_addr] = src.eolc;
      if (lits > 0) lit_f[wr_addr] = true;
      if (unit != 0 && i % unit == 0) {
        bytes[wr_addr] = static_cast<int32_t>(unit);
        file[wr_addr] = src.file;
        line[wr_addr] = src.line;
        if (scopes_f && k < symbols.line_scope.size())
          symbols.addr_scope[wr_addr] = symbols.line_scope[k];
        for (const uint32_t sym : uses[k]) symbols.add_addr_ref(wr_addr, sym);
      }
      wr_addr = (wr_addr + 1) & MEM_ADDR_MSK;
    }
    idx_o = static_cast<uint32_t>(k + 1);
  }

  symbols.index_addr_refs();
  if (error_f) error_msg_o = "\nError MEM : " + error_msg_o;
  return error_f;
}
