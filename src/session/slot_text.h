// Texts of executed instructions, for the trace, the state and the Python module.
#pragma once

#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <unordered_map>

#include "core.h"

// Renders an executed instruction word in the memory view's notation. The word is placed in a
// scratch memory image of its own, so self-modified code and data executed as code show what
// really ran, not what the assembler left in the metadata. Texts are cached by their bytes.
class slot_dis {
 public:
  slot_dis();
  // The bytes of the instruction at stage 0 of a slot: the word oc_i and, for the 6-byte
  // literal, the bytes after it from memory; len_o receives the instruction length.
  static uint64_t slot_bytes(const core& core_i, uint32_t oc_i, uint32_t pc_i, uint32_t& len_o);
  const std::string& text(uint64_t bytes_i, uint32_t len_i);
  // The instruction that thread t_i is about to execute (its oc_0 at pc_0), or "clear" or
  // "interrupt" for such a slot.
  const std::string& thread_text(const core& core_i, uint32_t t_i);
  // The same written with the program's labels ("mem[@count] := P0").
  static std::string thread_text_labels(const core& core_i, uint32_t t_i);

 private:
  std::unique_ptr<main_mem> scratch_;
  std::unordered_map<uint64_t, std::string> cache_;
};

// Hex text of the first len_i bytes of bytes_i, least significant first, no separators.
std::string bytes_to_hex(uint64_t bytes_i, uint32_t len_i);

// A line per label at the address ("@tuner.loop:"), as the listing and the trace write them.
void write_label_lines(const symbol_table& syms_i, uint32_t addr_i, std::FILE* out_o);
