// The golden statement table shared by the encoder and disassembler tests.
#pragma once

#include <cstdint>
#include <fstream>
#include <string>
#include <vector>

struct golden_row {
  std::string stmt;
  uint32_t addr;
  std::string bytes;  // two hex digits per byte, single spaces
  std::string text;   // disassembly in "INT"
};

// Lines "statement @ address => bytes => text"; "#" starts a comment line.
inline std::vector<golden_row> load_golden() {
  std::vector<golden_row> rows;
  std::ifstream in(std::string(ZARN_TEST_DATA) + "/zsm_golden.txt");
  std::string line;
  while (std::getline(in, line)) {
    if (line.empty() || line[0] == '#') continue;
    const size_t at = line.find(" @ ");
    const size_t b = line.find(" => ");
    const size_t t = line.find(" => ", b + 4);
    if (at == std::string::npos || b == std::string::npos || t == std::string::npos) continue;
    rows.push_back({line.substr(0, at),
                    static_cast<uint32_t>(std::stoul(line.substr(at + 3, b - at - 3), nullptr, 0)),
                    line.substr(b + 4, t - b - 4), line.substr(t + 4)});
  }
  return rows;
}
