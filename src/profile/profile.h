// Where the cycles go and which lines ran: a profile and a coverage count of a run, both built
// from the slots every thread executes (calls/call_stack.h reads them out of the core), and the
// files the field's tools read: the callgrind format and collapsed stacks for the profile, an lcov
// tracefile for the coverage (profile_files.cpp).
//
// How a slot counts. An ordinary slot executes its instruction: one instruction and one cycle at
// its address. A thread that executes hlt again at the same address is halted: the cycle goes to
// "(halted)" and no instruction is counted (the first hlt counts, so that the line shows it ran).
// A clear slot and an interrupt slot execute nothing: their cycle goes to the routine they enter
// (the clear or interrupt vector, through the unconditional jumps that stand there). The slots
// that a reset finds in the ring, before each thread's first clear, count as that clear. So each
// thread's cycles add up to the cycles of the run.
#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "call_stack.h"
#include "core.h"

struct prof_cost {
  uint64_t instr = 0;
  uint64_t cycles = 0;
};

// The slot rules above, per thread.
class slot_rules {
 public:
  enum class kind_t : uint8_t { instr, halted, clear, irq };
  // A look at a core just reset counts the slots before each thread's first clear as that clear
  // (at_reset_i, or found from the core's clock and pending clears).
  void start(const core& core_i);
  void start(const core& core_i, bool at_reset_i);
  // What a look of the feed found: a new start after a reset or a jump of the clock.
  void restart(const core& core_i, slot_feed::look_t look_i);
  kind_t classify(uint32_t t_i, const slot_t& slot_i);

 private:
  uint32_t hlt_pc_[8] = {};  // where the thread last executed hlt, if its last slot did
  bool hlt_[8] = {};
  bool reset_[8] = {};
};

// The address a clear or interrupt of a thread enters: its vector, and from there the targets of
// the unconditional jumps that stand there (at most a few, so that a loop of jumps ends).
uint32_t routine_entry(const main_mem& mem_i, uint32_t vector_i);
uint32_t clear_vector(uint32_t t_i);
uint32_t irq_vector(uint32_t t_i);

// Calls of one caller site to one routine: how many, and what they cost inclusively.
struct prof_edge {
  uint64_t calls = 0;
  prof_cost incl;
};

// One thread's profile.
struct thread_prof {
  std::vector<prof_cost> by_addr = std::vector<prof_cost>(MEM_DEPTH);
  std::vector<uint64_t> halted_by_addr = std::vector<uint64_t>(MEM_DEPTH);  // halted cycles
  prof_cost total;
  uint64_t halted = 0;   // halted cycles
  uint64_t service = 0;  // cycles inside an interrupt (its slot and the frames above it)
  // By (site << 32 | callee entry): the edges of the call graph; an interrupt's callee is the
  // routine it enters.
  std::map<uint64_t, prof_edge> edges;
  // The calling contexts for collapsed stacks: node 0 is the thread's top level, whose
  // instructions are kept by address (root_instr); every other node is one chain of frames.
  struct node_t {
    uint32_t parent = 0;
    uint32_t site = 0;
    uint32_t callee = 0;
    uint64_t instr = 0;
  };
  std::vector<node_t> nodes = std::vector<node_t>(1);
  std::vector<uint64_t> root_instr = std::vector<uint64_t>(MEM_DEPTH);
  std::unordered_map<uint64_t, uint32_t> node_index;  // (parent, site, callee) to node
  // Parallel to the thread's frames: the node and the totals at the frame's start.
  std::vector<uint32_t> node_stack;
  std::vector<prof_cost> open_at;
  uint32_t irq_depth = 0;  // interrupt frames on the chain
};

// The profile of a run: per thread costs by address, halted cycles and the call graph.
class profiler {
 public:
  std::array<thread_prof, 8> threads;
  call_stacks calls;

  // Starts at the core's present clock (a core just reset or configured, or one in mid-run).
  void start(const core& core_i);
  // Every slot since the last look (at most eight clocks ago: every cycle boundary will do).
  void observe(const core& core_i);
  // A slot of thread t_i, in order (what observe does for each).
  void slot(const core& core_i, uint32_t t_i, const slot_t& slot_i);
  // Closes the frames still open into their edges, as if they returned now (called by the
  // writers on a copy; the profile itself goes on).
  void close_open_frames();

  // The listener of the call chains (public for the template).
  void open(uint32_t t_i, const thread_calls& tc_i);
  void close(uint32_t t_i, const thread_calls& tc_i, size_t depth_i);

 private:
  slot_feed feed_;
  slot_rules rules_;
  const main_mem* mem_ = nullptr;
};

// The coverage of a run: how often each address ran an instruction, and for each conditional
// jump how often it jumped and how often it went on.
class coverage {
 public:
  std::vector<uint64_t> runs = std::vector<uint64_t>(MEM_DEPTH);
  std::vector<uint64_t> taken = std::vector<uint64_t>(MEM_DEPTH);
  std::vector<uint64_t> fell = std::vector<uint64_t>(MEM_DEPTH);

  void start(const core& core_i);
  void observe(const core& core_i);
  void slot(uint32_t t_i, const slot_t& slot_i);

  static bool is_branch(uint32_t oc_i);

 private:
  slot_feed feed_;
  slot_rules rules_;
  uint32_t branch_pc_[8] = {};    // the conditional jump of the thread's last slot,
  uint32_t branch_next_[8] = {};  // the address after it,
  bool branch_[8] = {};           // if it was one
};

// ---- Files (profile_files.cpp) ----------------------------------------------------------------

// Function names and source places of a program: the functions are the top-level code labels and
// the routines that calls and interrupts entered; each address belongs to the nearest function
// at or below it ("0x0000" names the code below the first one).
class prof_names {
 public:
  prof_names(const main_mem& mem_i, const profiler* prof_i);
  uint32_t fn_start(uint32_t addr_i) const;  // the function an address belongs to
  const std::string& fn_name(uint32_t start_i) const;
  std::string file(uint32_t addr_i) const;  // "???" where no source is known
  uint32_t line(uint32_t addr_i) const;

 private:
  const main_mem& mem_;
  std::map<uint32_t, std::string> fns_;  // by start address
};

// The instructions and cycles of every function, summed over the threads t_i selects (0-7 one,
// -1 all); the halted cycles under "(halted)".
std::map<std::string, prof_cost> cost_by_function(const profiler& prof_i, const main_mem& mem_i,
                                                  int t_i);

// The callgrind format of one thread (t_i 0-7) or of all of them summed (t_i -1); cmd_i names
// the program.
void write_callgrind(const profiler& prof_i, const main_mem& mem_i, int t_i,
                     const std::string& cmd_i, std::FILE* out_o);
// Collapsed stacks: one line per thread and call chain, "t4;@sleeper;@isr4 123", with the
// instructions executed in it.
void write_folded(const profiler& prof_i, const main_mem& mem_i, std::FILE* out_o);
// An lcov tracefile: per source file of the program its lines (DA), labels (FN, FNDA) and
// conditional jumps (BRDA); test_i names the test (TN), "" for none.
void write_lcov(const coverage& cov_i, const main_mem& mem_i, const std::string& test_i,
                std::FILE* out_o);

// The files of a profile: FILE and FILE.t0 .. FILE.t7 in the callgrind format, or FILE alone with
// collapsed stacks (folded_i). True on failure, with a message naming the file.
bool save_profile(const profiler& prof_i, const main_mem& mem_i, const std::string& path_i,
                  bool folded_i, const std::string& cmd_i, std::string& error_o);
bool save_coverage(const coverage& cov_i, const main_mem& mem_i, const std::string& path_i,
                   const std::string& test_i, std::string& error_o);

// What a front end keeps for a run that is profiled, covered or both: either part may be absent.
struct profiling {
  std::unique_ptr<profiler> prof;
  std::unique_ptr<coverage> cov;

  bool on() const { return prof != nullptr || cov != nullptr; }
  void start(const core& core_i) {
    if (prof != nullptr) prof->start(core_i);
    if (cov != nullptr) cov->start(core_i);
  }
  // New counts of the parts that are on, from the core's present clock.
  void afresh(const core& core_i) {
    if (prof != nullptr) prof = std::make_unique<profiler>();
    if (cov != nullptr) cov = std::make_unique<coverage>();
    start(core_i);
  }
  // At least every eight clocks while the core runs, and once at its end.
  void observe(const core& core_i) {
    if (prof != nullptr) prof->observe(core_i);
    if (cov != nullptr) cov->observe(core_i);
  }
};
