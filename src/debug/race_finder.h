// The race finder: lost updates on shared memory. A thread T reads bytes (c1), another thread U
// writes them (c2), and T writes them (c3) without having read them again since U's write: T's
// write is built on a value that U's write had made stale, and U's update is lost. Every such
// write of T is one, until T reads the bytes again; the write named as c2 is the latest one of
// another thread. The finder follows the data accesses of instructions to the bytes it is told
// to follow, keeping per byte its last writes and each thread's last read; writes made from
// outside (commands, a stimulus, a host buffer) are no accesses of a thread and make no race.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "access.h"
#include "core.h"

// One access as the finder keeps it: its clock, thread, the address of its instruction and the
// value the instruction read or wrote.
struct race_access {
  uint64_t clock = 0;
  int32_t thread = -1;  // -1: none
  uint32_t pc = 0;
  uint32_t value = 0;
};

// A lost update found at a write (c3): the bytes of the write that race, and for the first of
// them the earlier read by the writing thread (c1) and the other thread's write (c2).
struct race_found {
  uint32_t addr = 0;  // the first racing byte
  uint8_t len = 0;    // from it to the last racing byte of the write
  race_access read, other;
};

class race_finder {
 public:
  // Forgets every access (after an assembly or a machine loaded).
  void clear();
  bool empty() const { return bytes_.empty(); }
  // A read (c1 candidates) and a write, made in clock clock_i by the instruction at pc_i;
  // follow_i marks per byte the bytes to follow. A write reports a race of a followed byte
  // into found_o; true when there is one. In a clock, the read comes before the write: a read
  // at stage 4 sees memory as it was before the stage-3 write of the same clock.
  void read(const data_access& a_i, uint32_t pc_i, uint64_t clock_i, const uint8_t* follow_i);
  bool write(const data_access& a_i, uint32_t pc_i, uint64_t clock_i, const uint8_t* follow_i,
             race_found& found_o);

  // What the finder knows, as a copy that going back in time restores.
  struct tables;
  std::shared_ptr<const tables> save() const;
  void load(const std::shared_ptr<const tables>& tables_i);
  // The bytes a copy holds, for the history's budget.
  static uint64_t bytes(const tables& tables_i);

 private:
  // One byte's last write and every thread's last read of it. The order of accesses is that of
  // their clocks, a read before a write in the same clock: 2 * clock, plus 1 for a write.
  struct entry_t {
    uint64_t order = 0;  // 0: none
    uint32_t pc = 0;
    uint32_t value = 0;
    int32_t thread = -1;
  };
  // The last write, and the last write by a thread other than its writer: between them they
  // hold every thread's latest write by another thread.
  struct byte_t {
    entry_t wr, wr_other;
    entry_t rd[THREADS];
  };
  std::vector<uint16_t> slot_;  // per address: 0 for no access yet, else its index in bytes_ + 1
  std::vector<byte_t> bytes_;
  byte_t& at(uint32_t addr_i);
  static race_access access_of(const entry_t& e_i);
};

struct race_finder::tables {
  std::vector<uint16_t> slot;
  std::vector<byte_t> bytes;
};
