// Helpers shared by the assembler pass tests: source records as the earlier passes leave them,
// and a scratch working directory so that output files never land in the source tree.
#pragma once

#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <filesystem>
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

// Writes `text_i` byte for byte; no line feed is added.
inline void write_file(const std::string& name_i, const std::string& text_i) {
  std::ofstream(name_i, std::ios::binary) << text_i;
}

// Makes a fresh directory the working directory for the lifetime of the object.
class scratch_dir {
 public:
  scratch_dir() {
    char tmpl[] = "/tmp/zsm_test_XXXXXX";
    const char* d = mkdtemp(tmpl);
    EXPECT_NE(d, nullptr);
    dir_ = d == nullptr ? "" : d;
    old_ = std::filesystem::current_path();
    std::filesystem::current_path(dir_);
  }
  ~scratch_dir() {
    std::filesystem::current_path(old_);
    std::error_code ec;
    std::filesystem::remove_all(dir_, ec);
  }
  scratch_dir(const scratch_dir&) = delete;
  scratch_dir& operator=(const scratch_dir&) = delete;

 private:
  std::filesystem::path dir_;
  std::filesystem::path old_;
};

}  // namespace zsm_test
