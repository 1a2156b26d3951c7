// The points of the debugger's speed measurements, shared by the benchmark and the instruction
// counts of bench/core/instructions.sh.
#pragma once

#include <cstdio>

#include "bench_programs.h"
#include "debugger.h"

namespace bench_programs {

// The watchpoints beside the breakpoints: of memory only; four of them of registers and of
// clears and halts instead; or those two of registers and four of the other thread events.
enum class watch_set { memory, events, more_events };

// Breakpoints at addresses no thread reaches and watchpoints of memory, registers and events the
// programs never touch or raise.
inline void set_points(debugger& d, watch_set set_i) {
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
  // The register-bus program interrupts threads 1 to 7 only.
  const char* const more_events[][3] = {
      {"0x3800..0x38ff", "w", ""}, {"0x3900", "rw", ""}, {"reg=SPI", "w", ""},
      {"reg=ENC", "r", ""},        {"serr", "", ""},     {"err", "", ""},
      {"irq", "t=0", ""},          {"irt", "t=0", ""}};
  const symbol_table none;
  const auto& set = set_i == watch_set::memory   ? memory
                    : set_i == watch_set::events ? events
                                                 : more_events;
  for (const auto& w : set) {
    std::vector<std::string> v;
    for (const char* s : w)
      if (*s != 0) v.push_back(s);
    dbg_point p;
    std::string error;
    if (point_parse(none, true, v, p, error)) std::fprintf(stderr, "%s\n", error.c_str());
    d.add(p);
  }
}

// One point over all of memory that looks at every access without hitting: an rw watchpoint
// waiting for a value no program writes or reads, or with race_i a race point.
inline void set_wide_point(debugger& d, bool race_i) {
  const std::vector<std::string> words =
      race_i ? std::vector<std::string>{"race"}
             : std::vector<std::string>{"0..0x3fff", "rw", "v=0x5a5a5a5a"};
  dbg_point p;
  std::string error;
  if (point_parse(symbol_table(), true, words, p, error))
    std::fprintf(stderr, "%s\n", error.c_str());
  d.add(p);
}

}  // namespace bench_programs
