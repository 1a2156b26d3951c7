// Counting the slots of a run into a profile and a coverage.
#include "profile.h"

// ---- Slot rules -------------------------------------------------------------------------------

void slot_rules::start(const core& core_i) {
  // Right after a reset every thread still has its clear to come and the clock stands where the
  // reset put it.
  start(core_i, core_i.time_2 == ID_RST[2] && core_i.clt_pend.all());
}

// A look of on leaves the state alone, so the hlt memory carries over from one look to the next.
// Anything else starts afresh, and only a reset sets reset_; after a lost clock the threads are
// taken as in mid-run.
void slot_rules::restart(const core& core_i, slot_feed::look_t look_i) {
  if (look_i != slot_feed::look_t::on) start(core_i, look_i == slot_feed::look_t::reset);
}

void slot_rules::start(const core& core_i, bool at_reset) {
  for (uint32_t t = 0; t < 8; ++t) {
    reset_[t] = at_reset;
    // A thread that stands on hlt already is halted from its next slot on.
    hlt_[t] =
        !at_reset && !core_i.clt_0[t] && !core_i.irq_0[t] && (core_i.oc_0[t] & 0xFF) == OP_HLT;
    // Set for a thread that is not on hlt too, which does no harm because classify reads hlt_pc_
    // only when hlt_ is set.
    hlt_pc_[t] = core_i.pc_0[t] & PC_MSK;
  }
}

// Changes the state it reads, so it must see each slot of a thread exactly once and in order. The
// tests go from clear to the pending reset to interrupt to opcode, because a clear or interrupt
// slot executes nothing whatever its oc holds.
slot_rules::kind_t slot_rules::classify(uint32_t t_i, const slot_t& slot_i) {
  const uint32_t t = t_i & THD_MSK;
  if (slot_i.clt) {
    reset_[t] = false;
    hlt_[t] = false;
    return kind_t::clear;
  }
  // Holds until the thread's first clear slot takes reset_ away above; an interrupt or instruction
  // seen before that still counts as the clear.
  if (reset_[t]) return kind_t::clear;
  if (slot_i.irq) {
    hlt_[t] = false;
    return kind_t::irq;
  }
  if ((slot_i.oc & 0xFF) != OP_HLT) {
    hlt_[t] = false;
    return kind_t::instr;
  }
  // For hlt at 0x0100 in three slots running the answers are instr, halted, halted. An interrupt,
  // a clear or another instruction in between drops hlt_, so the next hlt counts as an instruction
  // again, as does a hlt at a different address.
  const bool again = hlt_[t] && hlt_pc_[t] == slot_i.pc;
  hlt_[t] = true;
  hlt_pc_[t] = slot_i.pc;
  return again ? kind_t::halted : kind_t::instr;
}

uint32_t clear_vector(uint32_t t_i) { return (CLT_BASE + ((t_i & THD_MSK) << CLT_SPAN)) & PC_MSK; }
uint32_t irq_vector(uint32_t t_i) { return (IRQ_BASE | ((t_i & THD_MSK) << IRQ_SPAN)) & PC_MSK; }

// Follows at most four jumps and returns the address reached, which is the vector itself when no
// unconditional jump stands there. A jump to itself therefore ends after four hops at the same
// address.
uint32_t routine_entry(const main_mem& mem_i, uint32_t vector_i) {
  uint32_t a = vector_i & PC_MSK;
  for (int hop = 0; hop < 4; ++hop) {
    const uint32_t w = static_cast<uint32_t>(mem_i.rd(a, 4));
    const uint8_t op = w & 0xFF;
    const imm_t k = OP_TABLE[op].imm;
    if (OP_TABLE[op].form != op_form_t::pc) break;
    if (k != imm_t::d8 && k != imm_t::d16 && k != imm_t::d24) break;
    // The displacement counts from the address after the whole instruction.
    const int32_t bits = static_cast<int32_t>(8 * imm_bytes(k));
    // The shift drops the opcode byte and leaves the displacement in the low bits. A negative one
    // wraps in unsigned arithmetic, and the mask below brings the sum back into the address range.
    const uint32_t d = static_cast<uint32_t>(bmods(static_cast<int32_t>(w >> 8), bits));
    a = (a + op_len(op) + d) & PC_MSK;
  }
  return a;
}

// ---- Profile ----------------------------------------------------------------------------------

void profiler::start(const core& core_i) {
  feed_.start(core_i);
  rules_.start(core_i);
}

void profiler::observe(const core& core_i) {
  uint32_t n = 0;
  const slot_feed::look_t look = feed_.look(core_i, n);
  // The rules must restart before take runs, since take hands the slots to slot(), which
  // classifies them with this state.
  rules_.restart(core_i, look);
  if (look == slot_feed::look_t::lost) {
    // The clock jumped (after a reset the clear slots end the chains, as they do in a run).
    calls.clear();
    // node_stack and open_at run parallel to the frames just cleared, so they have to be emptied
    // with them. The calls open at this point add nothing to the edges, while the costs by address
    // stay.
    for (thread_prof& tp : threads) {
      tp.node_stack.clear();
      tp.open_at.clear();
      tp.irq_depth = 0;
    }
  }
  auto f = [&](uint32_t t, const slot_t& s) { slot(core_i, t, s); };
  feed_.take(core_i, n, f);
}

void profiler::slot(const core& core_i, uint32_t t_i, const slot_t& slot_i) {
  const uint32_t t = t_i & THD_MSK;
  thread_prof& tp = threads[t];
  mem_ = &core_i.main_mem;
  // Comes before the counting, and after mem_ is set because open reads it. The totals that open
  // saves and close subtracts from therefore leave out the present slot, and a frame opened here
  // gets this slot's cost.
  calls.step(t, slot_i, *this);
  ++tp.total.cycles;
  if (tp.irq_depth != 0) ++tp.service;
  switch (rules_.classify(t, slot_i)) {
    case slot_rules::kind_t::instr: {
      prof_cost& c = tp.by_addr[slot_i.pc];
      ++c.instr;
      ++c.cycles;
      ++tp.total.instr;
      // Each instruction goes to exactly one context, so root_instr and the instr of the nodes add
      // up to total.instr.
      if (tp.node_stack.empty()) {
        ++tp.root_instr[slot_i.pc];
      } else {
        ++tp.nodes[tp.node_stack.back()].instr;
      }
      break;
    }
    case slot_rules::kind_t::halted:
      // Kept out of by_addr, so a thread's total.cycles is the sum of by_addr cycles plus halted.
      ++tp.halted_by_addr[slot_i.pc];
      ++tp.halted;
      break;
    case slot_rules::kind_t::clear:
      ++tp.by_addr[routine_entry(core_i.main_mem, clear_vector(t))].cycles;
      break;
    case slot_rules::kind_t::irq:
      ++tp.by_addr[routine_entry(core_i.main_mem, irq_vector(t))].cycles;
      break;
  }
}

void profiler::open(uint32_t t_i, const thread_calls& tc_i) {
  thread_prof& tp = threads[t_i];
  const call_frame& f = tc_i.frames.back();
  uint32_t callee = f.entry;
  if (f.kind == call_frame::kind_t::irq) {
    ++tp.irq_depth;
    if (mem_ != nullptr) callee = routine_entry(*mem_, f.entry);
  }
  const uint32_t parent = tp.node_stack.empty() ? 0 : tp.node_stack.back();
  // Callee in bits 0 to 13, site in bits 14 to 27, parent above, which keeps keys distinct only
  // for addresses below 0x4000. Parent 2, site 0x0100 and callee 0x0200 give 0x20400200. A
  // recursive call gets a node of its own at each depth, because its parent differs.
  const uint64_t key = (uint64_t{parent} << 28) | (uint64_t{f.site} << 14) | callee;
  auto it = tp.node_index.find(key);
  uint32_t node = 0;
  if (it != tp.node_index.end()) {
    node = it->second;
  } else {
    node = static_cast<uint32_t>(tp.nodes.size());
    tp.nodes.push_back({parent, f.site, callee, 0});
    tp.node_index.emplace(key, node);
  }
  tp.node_stack.push_back(node);
  tp.open_at.push_back(tp.total);
}

// Needs the frame still in tc_i.frames, so the caller removes it only afterwards. The depth need
// not be the innermost, which is why the entries are erased by position below.
void profiler::close(uint32_t t_i, const thread_calls& tc_i, size_t depth_i) {
  thread_prof& tp = threads[t_i];
  if (depth_i >= tp.node_stack.size()) return;
  const call_frame& f = tc_i.frames[depth_i];
  const thread_prof::node_t& n = tp.nodes[tp.node_stack[depth_i]];
  prof_edge& e = tp.edges[(uint64_t{n.site} << 32) | n.callee];
  ++e.calls;
  // Inclusive cost is the growth of the thread's totals since open: opened at 100 instructions and
  // closed at 130, the edge gains 30, callees included.
  e.incl.instr += tp.total.instr - tp.open_at[depth_i].instr;
  e.incl.cycles += tp.total.cycles - tp.open_at[depth_i].cycles;
  if (f.kind == call_frame::kind_t::irq && tp.irq_depth != 0) --tp.irq_depth;
  tp.node_stack.erase(tp.node_stack.begin() + static_cast<std::ptrdiff_t>(depth_i));
  tp.open_at.erase(tp.open_at.begin() + static_cast<std::ptrdiff_t>(depth_i));
}

void profiler::close_open_frames() {
  for (uint32_t t = 0; t < 8; ++t) {
    thread_calls& tc = calls.threads[t];
    // From the innermost frame outwards, with close before pop_back because close reads the frame.
    while (!tc.frames.empty()) {
      close(t, tc, tc.frames.size() - 1);
      tc.frames.pop_back();
    }
    tc.pending = thread_calls::pending_t::none;
  }
}

// ---- Coverage ---------------------------------------------------------------------------------

bool coverage::is_branch(uint32_t oc_i) {
  const op_form_t f = OP_TABLE[oc_i & 0xFF].form;
  return f == op_form_t::jz || f == op_form_t::jodd || f == op_form_t::jcmp;
}

void coverage::start(const core& core_i) {
  feed_.start(core_i);
  rules_.start(core_i);
  for (bool& b : branch_) b = false;
}

void coverage::observe(const core& core_i) {
  auto f = [&](uint32_t t, const slot_t& s) { slot(t, s); };
  uint32_t n = 0;
  const slot_feed::look_t look = feed_.look(core_i, n);
  if (look != slot_feed::look_t::on) {
    rules_.restart(core_i, look);
    for (bool& b : branch_) b = false;  // no jump waits for its next slot across the jump
  }
  feed_.take(core_i, n, f);
}

void coverage::slot(uint32_t t_i, const slot_t& slot_i) {
  const uint32_t t = t_i & THD_MSK;
  // The thread's next slot settles the jump, and this stands before the early return below so that
  // a slot of any kind does it. For a two-byte jump at 0x0020, a next pc of 0x0022 counts in
  // fell[0x0020] and any other in taken[0x0020].
  if (branch_[t]) {
    // Where the thread went on from its conditional jump.
    ++(slot_i.pc == branch_next_[t] ? fell : taken)[branch_pc_[t]];
    branch_[t] = false;
  }
  if (rules_.classify(t, slot_i) != slot_rules::kind_t::instr) return;
  ++runs[slot_i.pc];
  if (is_branch(slot_i.oc)) {
    branch_[t] = true;
    branch_pc_[t] = slot_i.pc;
    branch_next_[t] = (slot_i.pc + op_len(static_cast<uint8_t>(slot_i.oc))) & PC_MSK;
  }
}
