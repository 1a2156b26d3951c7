// The one-line command editor and the ring of past command lines.
#pragma once

#include <cstdint>
#include <string>

#include "pkg.h"

inline constexpr uint32_t CMD_DEPTH = 32;

// Applies one key to the command line; true when the key was an editing key.
bool cmd_edit(std::string& cmd_str_io, uint32_t& cursor_pos_io, uint64_t key_i);

template <uint32_t N>
class cmd_mem {
  static_assert(N >= 2 && (N & (N - 1)) == 0, "the depth is a power of two");

 public:
  std::string mem[N];
  uint32_t wr_ptr = 0;  // count of writes; slot wr_ptr mod N is the current, empty line
  uint32_t rd_ptr = 0;  // the reader's position
  uint32_t writes = 0;  // lines that may be read back, at most N - 1

  uint32_t level() const { return wr_ptr - rd_ptr; }
  uint32_t rd_idx() const { return rd_ptr % N; }
  uint32_t wr_idx() const { return wr_ptr % N; }

  void wr(std::string& cmd_str_io) {
    cmd_str_io = str_trim(cmd_str_io);
    mem[wr_idx()] = cmd_str_io;
    ++wr_ptr;
    rd_ptr = wr_ptr;
    if (writes <= N - 2) ++writes;
    mem[wr_idx()].clear();
    cmd_str_io = mem[rd_idx()];
  }

  bool rd(std::string& cmd_str_io, bool deeper_f) {
    bool read = false;
    if (deeper_f && level() < writes) {
      --rd_ptr;
      read = true;
    } else if (!deeper_f && level() != 0) {
      ++rd_ptr;
      read = true;
    }
    if (read) cmd_str_io = mem[rd_idx()];
    return read;
  }
};
