// The assembler's notes about every byte of memory and the program's symbols, kept apart from a
// core: the history keeps one for each program assembled in a session, and a save state carries
// one. Loading them into a core's memory leaves its bytes as they are.
#pragma once

#include <algorithm>
#include <string>
#include <vector>

#include "main_mem.h"

struct program_notes {
  std::vector<bool> use_f, lit_f;
  std::vector<int32_t> bytes;
  std::vector<std::string> file, eolc;
  std::vector<uint32_t> line;
  uint32_t crc = 0;
  symbol_table symbols;
  main_mem::zsm_diag_t zsm_error;
  std::vector<main_mem::zsm_diag_t> zsm_warnings;

  program_notes() = default;
  explicit program_notes(const main_mem& m)
      : use_f(m.use_f, m.use_f + MEM_DEPTH),
        lit_f(m.lit_f, m.lit_f + MEM_DEPTH),
        bytes(m.bytes, m.bytes + MEM_DEPTH),
        file(m.file, m.file + MEM_DEPTH),
        eolc(m.eolc, m.eolc + MEM_DEPTH),
        line(m.line, m.line + MEM_DEPTH),
        crc(m.crc),
        symbols(m.symbols),
        zsm_error(m.zsm_error),
        zsm_warnings(m.zsm_warnings) {}

  void load(main_mem& m) const {
    std::copy(use_f.begin(), use_f.end(), m.use_f);
    std::copy(lit_f.begin(), lit_f.end(), m.lit_f);
    std::copy(bytes.begin(), bytes.end(), m.bytes);
    std::copy(file.begin(), file.end(), m.file);
    std::copy(eolc.begin(), eolc.end(), m.eolc);
    std::copy(line.begin(), line.end(), m.line);
    m.crc = crc;
    m.symbols = symbols;
    m.zsm_error = zsm_error;
    m.zsm_warnings = zsm_warnings;
  }
};
