// The points of the debugger's speed measurements, shared by the benchmark and the instruction
// counts of bench/core/instructions.sh.
#pragma once

#include <cstdio>

#include "bench_programs.h"
#include "debugger.h"

namespace bench_programs {

// Breakpoints at addresses no thread reaches and watchpoints of memory the programs never touch
// (events_i: of registers and thread events instead, which are tested at every clock).
inline void set_points(debugger& d, bool events_i) {
  for (uint32_t k = 0; k < 8; ++k) {
    dbg_point p;
    p.first = CODE + 0x1000 + 4 * k;
    d.add(p);
  }
  const char* const memory[][3] = {
      {"0x3800..0x38ff", "w", ""},    {"0x3900", "rw", ""},
      {"0x3a00..0x3a03", "w", "v=5"}, {"0x3b00..0x3bff", "r", ""},
      {"0x3c00", "w", "t=3"},         {"0x3d00..0x3dff", "rw", ""},
      {"0x3e00", "r", "t=1"},         {"0x3f00..0x3f0f", "w", "skip=3"}};
  const char* const events[][3] = {
      {"0x3800..0x38ff", "w", ""}, {"0x3900", "rw", ""}, {"0x3a00..0x3a03", "w", "v=5"},
      {"0x3b00..0x3bff", "r", ""}, {"reg=SPI", "w", ""}, {"reg=ENC", "r", ""},
      {"clr", "t=2", ""},          {"hlt", "", ""}};
  const symbol_table none;
  for (const auto& w : events_i ? events : memory) {
    std::vector<std::string> v;
    for (const char* s : w)
      if (*s != 0) v.push_back(s);
    dbg_point p;
    std::string error;
    if (point_parse(none, true, v, p, error)) std::fprintf(stderr, "%s\n", error.c_str());
    d.add(p);
  }
}

}  // namespace bench_programs
