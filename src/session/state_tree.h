// The state of a core as one tree of plain values, in the structure that `zarn run --state`
// writes as JSON and the Python module's state() returns as dicts: both render this tree, so
// that the two can be compared member by member.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "core.h"
#include "frame_follow.h"
#include "slot_text.h"

// A stretch of memory: first address and length in bytes.
struct mem_range_t {
  uint32_t first;
  uint32_t length;
};

struct state_tree {
  struct stack_t {
    uint32_t stack = 0;
    uint32_t level = 0;
    bool pop_er = false;
    bool psh_er = false;
    std::vector<int32_t> entries;  // top first
  };
  struct thread_t {
    uint32_t thread = 0;
    uint32_t pc_0 = 0;
    std::string pc_label;               // "@label+offset"
    const std::string* text = nullptr;  // the instruction about to execute (slot_dis::thread_text)
    std::string text_labels;            // the same written with the program's labels
    bool armed = false;
    bool insvc = false;
    stack_t stacks[STACKS];
    std::vector<frame_view> frames;  // innermost first, where the chains are given
  };
  struct register_t {
    uint32_t address = 0;
    std::string name;  // the register view's name without its blanks
    int32_t rd = 0;    // the register view's read: no FIFO pop
    int32_t io = 0;    // what the register drives
  };
  uint64_t clocks = 0;
  uint32_t time_2 = 0;
  bool halted = false;
  uint32_t error_reg = 0;
  uint32_t armed = 0;  // 8-bit masks by thread
  uint32_t insvc = 0;
  uint32_t clt_pend = 0;
  uint32_t irq_pend = 0;
  thread_t threads[THREADS];
  register_t registers[15];
  uint32_t uart_tx = 0;  // FIFO levels
  uint32_t uart_rx = 0;
  uint32_t lcd = 0;
};

// The slot of a stack's i-th entry counted from the top, for a stack at level_i.
inline uint32_t state_entry_slot(uint32_t level_i, uint32_t i_i) {
  return (level_i - i_i) & STK_ADDR_MSK;
}

// The tree of the core as it stands, with the clock count and halt flag that the caller keeps;
// the texts of the threads' instructions come from dis_io (and live as long as it).
void state_tree_of(core& core_io, slot_dis& dis_io, uint64_t clocks_i, bool halted_i,
                   state_tree& tree_o);
// The threads' frames from their call chains into the tree.
void state_tree_frames(const core& core_i, const call_stacks& calls_i, state_tree& tree_io);
