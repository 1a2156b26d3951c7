// The state of a core as one tree of plain values, in the structure that `zarn run --state`
// writes as JSON and the Python module's state() returns as dicts: both render this tree, so
// that the two can be compared member by member.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core.h"
#include "frame_follow.h"
#include "slot_text.h"

// A stretch of memory: first address and length in bytes.
struct mem_range_t {
  uint32_t first;
  uint32_t length;
};

// How the tree shows a member of the core. Every member of the list (core_members.def) has a
// place in state_tree.cpp; one without stops the build.
enum class tree_view : uint8_t {
  clock,        // a number beside the session's clock count
  value,        // a number at the top
  thread_mask,  // a flag by thread, as an 8-bit mask at the top
  thread_flag,  // the same, and its flag in each thread
  thread_pc,    // the program counter by thread, in each thread: its low bits, then its label
  stacks,       // each thread's stacks
  fifo,         // its level, among the FIFOs
  registers,    // through the register view of addresses 0-14
  text,         // through the text of the instruction each thread is about to execute
  memory,       // the bytes, where they are asked for
  hidden,       // the rings' inner workings, which the state does not show
};
struct tree_place {
  std::string_view member;  // its name in the member list
  tree_view view;
  std::string_view other_key = {};  // its key in the tree where that is not its name
  std::string_view key() const { return other_key.empty() ? member : other_key; }
};
// Every member's place, in the order of the tree within each part of it.
std::span<const tree_place> state_tree_places();

// A number or flag of the tree: its place (an index into state_tree_places()) and value.
struct state_value {
  uint32_t place = 0;
  uint64_t value = 0;
  std::string_view key() const { return state_tree_places()[place].key(); }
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
    state_value pc;                     // the one thread_pc member (pc_0)
    std::string pc_label;               // its label, "@label+offset"
    const std::string* text = nullptr;  // the instruction about to execute (slot_dis::thread_text)
    std::string text_labels;            // the same written with the program's labels
    std::vector<state_value> flags;     // the thread_flag members (armed, insvc): 0 or 1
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
  std::vector<state_value> clock_values;  // the clock members (time_2)
  bool halted = false;
  // The value members (error_reg), then the masks by thread of the flag members (armed, insvc,
  // clt_pend, irq_pend).
  std::vector<state_value> values;
  thread_t threads[THREADS];
  register_t registers[15];
  std::vector<state_value> fifos;  // the FIFOs' levels (uart_tx, uart_rx, lcd)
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
