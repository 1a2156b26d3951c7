// Texts of executed instructions: the slot disassembler, instruction bytes in hex and the label
// lines before a labelled address.
#include "slot_text.h"

#include <string>

// ---- Slot disassembler ------------------------------------------------------------------------

slot_dis::slot_dis() = default;

uint64_t slot_dis::slot_bytes(const core& core_i, uint32_t oc_i, uint32_t pc_i, uint32_t& len_o) {
  len_o = op_len(static_cast<uint8_t>(oc_i));
  uint64_t v = oc_i;
  // oc_i already holds bytes 0 to 3, so memory supplies only the rest, wrapped by the address
  // mask.
  for (uint32_t i = 4; i < len_o; ++i) {
    v |= uint64_t{core_i.main_mem.mem[(pc_i + i) & MEM_ADDR_MSK]} << (8 * i);
  }
  // Clears what oc_i holds past the instruction, so that equal instructions share one cache key: a
  // length of 2 keeps the low 0xFFFF. At 8 the shift would be by 64, which is undefined.
  if (len_o < 8) v &= (uint64_t{1} << (8 * len_o)) - 1;
  return v;
}

const std::string& slot_dis::text(uint64_t bytes_i, uint32_t len_i) {
  // The length takes the top byte, so bytes_i must leave it clear: at most 7 bytes of instruction.
  const uint64_t key = bytes_i | (uint64_t{len_i} << 56);
  auto it = cache_.find(key);
  if (it != cache_.end()) return it->second;
  if (scratch_ ==
      nullptr) {  // made with the first text, so that a session that shows none is quick to make
    scratch_ = std::make_unique<main_mem>();
    scratch_->use_f[0] = true;
  }
  for (uint32_t i = 0; i < len_i; ++i) scratch_->mem[i] = static_cast<uint8_t>(bytes_i >> (8 * i));
  scratch_->bytes[0] = static_cast<int32_t>(len_i);
  // Growing the map moves no entry, so the pointers state_tree_of keeps to these texts stay valid
  // while this object lives.
  return cache_.emplace(key, scratch_->addr_to_zsm(0, "HEX")).first->second;
}

const std::string& slot_dis::thread_text(const core& core_i, uint32_t t_i) {
  static const std::string CLEAR = "clear";
  static const std::string INTERRUPT = "interrupt";
  const uint32_t t = t_i & THD_MSK;
  // A slot with both flags set reads as a clear.
  if (core_i.clt_0[t]) return CLEAR;
  if (core_i.irq_0[t]) return INTERRUPT;
  uint32_t len = 0;
  const uint64_t bytes = slot_bytes(core_i, core_i.oc_0[t], core_i.pc_0[t] & PC_MSK, len);
  return text(bytes, len);
}

// Bypasses the cache, since labels make the text depend on pc and the symbols, not on the bytes
// alone.
std::string slot_dis::thread_text_labels(const core& core_i, uint32_t t_i) {
  const uint32_t t = t_i & THD_MSK;
  if (core_i.clt_0[t]) return "clear";
  if (core_i.irq_0[t]) return "interrupt";
  uint32_t len = 0;
  const uint32_t pc = core_i.pc_0[t] & PC_MSK;
  const uint64_t bytes = slot_bytes(core_i, core_i.oc_0[t], pc, len);
  return main_mem::slot_to_zsm_sym(core_i.main_mem.symbols, bytes, len, pc);
}

std::string bytes_to_hex(uint64_t bytes_i, uint32_t len_i) {
  static const char* DIGITS = "0123456789abcdef";
  std::string s;
  for (uint32_t i = 0; i < len_i; ++i) {
    // 0x1234 with a length of 2 gives "3412"; len_i may be at most 8.
    const uint32_t b = static_cast<uint32_t>(bytes_i >> (8 * i)) & 0xFF;
    s += DIGITS[b >> 4];
    s += DIGITS[b & 15];
  }
  return s;
}

void write_label_lines(const symbol_table& syms_i, uint32_t addr_i, std::FILE* out_o) {
  for (const symbol_t* s : syms_i.labels_at(addr_i)) std::fprintf(out_o, "%s:\n", s->qname.c_str());
}
