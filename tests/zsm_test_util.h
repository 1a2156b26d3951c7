// Helpers shared by the assembler pass tests: source records as the earlier passes leave them,
// their code texts, and a file's content.
#pragma once

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "main_mem.h"

namespace zsm_test {

// One record per code text, file "t.zsm", lines numbered from 1.
inline std::vector<main_mem::src_t> records(const std::vector<std::string>& codes_i) {
  std::vector<main_mem::src_t> v;
  uint32_t n = 0;
  for (const auto& c : codes_i) {
    main_mem::src_t s;
    s.file = "t.zsm";
    s.line = ++n;
    s.code = c;
    v.push_back(s);
  }
  return v;
}

inline std::vector<std::string> codes(const std::vector<main_mem::src_t>& vsrc_i) {
  std::vector<std::string> v;
  for (const auto& s : vsrc_i) v.push_back(s.code);
  return v;
}

inline std::string read_file(const std::string& name_i) {
  std::ifstream f(name_i, std::ios::binary);
  std::ostringstream s;
  s << f.rdbuf();
  return s.str();
}

}  // namespace zsm_test
