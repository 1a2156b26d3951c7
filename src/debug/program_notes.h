// The assembler's notes about every byte of memory and the program's symbols, kept apart from a
// core: the history keeps one for each program assembled in a session, and a save state carries
// one. Loading them into a core's memory leaves its bytes as they are.
#pragma once

#include <string>
#include <vector>

#include "main_mem.h"

struct program_notes {
  // The per-byte notes are shared with the memory they came from and with every memory they
  // are loaded into, until one of them is assembled into (shared_array.h).
  shared_array<bool, MEM_DEPTH> use_f, lit_f;
  shared_array<int32_t, MEM_DEPTH> bytes;
  shared_array<std::string, MEM_DEPTH> file, eolc;
  shared_array<uint32_t, MEM_DEPTH> line;
  uint32_t crc = 0;
  symbol_table symbols;
  main_mem::zsm_diag_t zsm_error;
  std::vector<main_mem::zsm_diag_t> zsm_warnings;

  program_notes() = default;
  explicit program_notes(const main_mem& m)
      : use_f(m.use_f),
        lit_f(m.lit_f),
        bytes(m.bytes),
        file(m.file),
        eolc(m.eolc),
        line(m.line),
        crc(m.crc),
        symbols(m.symbols),
        zsm_error(m.zsm_error),
        zsm_warnings(m.zsm_warnings) {}

  void load(main_mem& m) const {
    m.use_f = use_f;
    m.lit_f = lit_f;
    m.bytes = bytes;
    m.file = file;
    m.eolc = eolc;
    m.line = line;
    m.crc = crc;
    m.symbols = symbols;
    m.zsm_error = zsm_error;
    m.zsm_warnings = zsm_warnings;
  }
};
