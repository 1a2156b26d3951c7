// The clock-by-clock test of the points. What a clock will access is decoded from the committed
// state with the rings' own decoders, so that the test sees exactly what the clock does.
#include "point_check.h"

#include <algorithm>

#include "data_ring.h"

namespace {

using namespace core_decode;

// Tests byte by byte because an access may wrap: two bytes from the last address of memory also
// touch byte 0, which a plain comparison of the ends would miss. A length of 0 is never in range.
bool in_range(uint32_t addr, uint8_t len, uint32_t first, uint32_t last) {
  for (uint32_t i = 0; i < len; ++i) {
    const uint32_t b = (addr + i) & MEM_ADDR_MSK;
    if (b >= first && b <= last) return true;
  }
  return false;
}

// A memory hit narrowed to the bytes of the access that the point watches (the access's bytes
// in order, wrapping at the top of memory, meet the range in one run of them), the access kept
// beside them when they are fewer.
void watched_bytes(const dbg_point& p, dbg_hit& h) {
  uint32_t lo = h.len;
  uint32_t hi = 0;
  for (uint32_t i = 0; i < h.len; ++i) {
    const uint32_t b = (h.addr + i) & MEM_ADDR_MSK;
    if (b < p.first || b > p.last) continue;
    lo = std::min(lo, i);
    hi = i;
  }
  if (lo == 0 && hi + 1 == h.len) return;
  const auto n = static_cast<uint8_t>(hi - lo + 1);
  if (h.access_len == 0) {  // a race's hit has its access already
    h.access_addr = h.addr;
    h.access_len = h.len;
  }
  h.addr = (h.addr + lo) & MEM_ADDR_MSK;
  h.len = n;
  h.old_value = (h.old_value >> (8 * lo)) & width_mask(n);
  h.new_value = (h.new_value >> (8 * lo)) & width_mask(n);
}

// Bit k of the result stands for stack k, the same layout as the pop and push masks it is combined
// with. Level 0 finds the empty stacks, STK_DEPTH the full ones.
uint8_t stacks_at(const ::stacks& s, uint32_t level) {
  uint8_t m = 0;
  for (int k = 0; k < STACKS; ++k)
    if (s.level[k] == level) m |= static_cast<uint8_t>(1u << k);
  return m;
}

}  // namespace

void point_check::arm(const std::vector<dbg_point>& points_i) {
  pts_.clear();
  faults_.clear();
  faulted_ = false;
  mem_map_.assign(MEM_DEPTH, 0);
  brk_map_.assign(PC_DEPTH, 0);
  std::fill(std::begin(reg_map_), std::end(reg_map_), 0);
  std::fill(std::begin(threads_), std::end(threads_), 0);
  mem_f_ = reg_f_ = stack_f_ = error_f_ = entry_f_ = halt_f_ = brk_f_ = false;
  watch_f_ = race_f_ = false;
  follow_.clear();
  mem_acc_ = reg_acc_ = 0;
  std::fill(std::begin(mem_blocks_), std::end(mem_blocks_), 0);
  for (const dbg_point& p : points_i) {
    if (!p.enabled) continue;
    pts_.push_back(p);
    faults_.push_back(0);
    const uint8_t who = p.thread < 0 ? 0xff : static_cast<uint8_t>(1u << (p.thread & THD_MSK));
    threads_[static_cast<int>(p.kind)] |= who;
    switch (p.kind) {
      case point_kind::brk:
        brk_map_[p.first & PC_MSK] |= who;
        brk_f_ = true;
        entry_f_ = true;
        break;
      case point_kind::mem:
        for (uint32_t a = p.first; a <= p.last && a < MEM_DEPTH; ++a) {
          mem_map_[a] |= p.access;
          mem_blocks_[a >> BLOCK_BITS] |= p.access;
        }
        mem_acc_ |= p.access;
        mem_f_ = watch_f_ = true;
        break;
      case point_kind::race:
        // Every read and write of the range matters to the finder: to the test of a cycle
        // ahead the range is watched for both.
        if (follow_.empty()) follow_.assign(MEM_DEPTH, 0);
        for (uint32_t a = p.first; a <= p.last && a < MEM_DEPTH; ++a) {
          follow_[a] = 1;
          mem_map_[a] |= ACC_W | ACC_R;
          mem_blocks_[a >> BLOCK_BITS] |= ACC_W | ACC_R;
        }
        mem_acc_ |= ACC_W | ACC_R;
        mem_f_ = race_f_ = true;
        break;
      case point_kind::reg:
        reg_map_[p.first & RBUS_MSK] |= p.access;
        reg_acc_ |= p.access;
        reg_f_ = true;
        break;
      case point_kind::stack_err:
        stack_f_ = true;
        break;
      case point_kind::error_reg:
        error_f_ = true;
        break;
      case point_kind::halt:
        halt_f_ = true;
        entry_f_ = true;
        break;
      default:
        entry_f_ = true;
        break;
    }
  }
  const uint8_t err_who = threads(point_kind::error_reg);
  error_pushes_tested_ = stack_f_ && (threads(point_kind::stack_err) & err_who) == err_who;
  // The next words the test of a cycle ahead reads (those of the slots at stages 6 and 7 are
  // fetched already): the memory accesses of the next words at stages 3 and 4, the stage-1 work
  // (pops, register writes, errors) of those from stage 2 on, the register reads of those from 3
  // on, and the words with which every slot enters stage 0.
  next_words_ = 0;
  if (mem_f_) next_words_ |= 0x30;
  if (stack_f_ || error_f_ || (reg_acc_ & ACC_W) != 0) next_words_ |= 0x3c;
  if ((reg_acc_ & ACC_R) != 0) next_words_ |= 0x38;
  if ((threads(point_kind::irq_return) | threads(point_kind::halt)) != 0) next_words_ |= 0x3f;
}

void point_check::before(core& c) {
  next_accesses(c, mem_f_, reg_f_, acc_);
  if (stack_f_) {
    pop_thread_ = c.id[1] & THD_MSK;
    psh_thread_ = c.id[5] & THD_MSK;
    pop_fail_ =
        static_cast<uint8_t>(data_ring_stages::pop_of(c.clt[1], c.irq[1], c.oc[1]).to_ulong() &
                             stacks_at(c.stacks[pop_thread_], 0));
    psh_fail_ =
        static_cast<uint8_t>(data_ring_stages::psh_of(c.clt[5], c.irq[5], c.oc[5]).to_ulong() &
                             stacks_at(c.stacks[psh_thread_], STK_DEPTH));
  }
  if (error_f_) {
    error_before_ = c.error_reg;
    error_thread_ = c.id[1] & THD_MSK;
  }
  if (halt_f_) {
    // The thread entering stage 0 in this clock, as its last slot left it.
    const uint32_t t = c.id[7] & THD_MSK;
    was_halted_ = ordinary_slot(c, t) && op_of(c.oc_0[t]) == OP_HLT;
  }
}

bool point_check::passes(const core& c, size_t i_i, const dbg_hit& h) {
  const expr_context ctx = hit_context(c, h);
  const expr_result r = pts_[i_i].cond->eval(ctx);
  if (r.fault == expr_fault::none) return r.value != 0;
  ++faults_[i_i];
  faulted_ = true;
  return false;
}

void point_check::take_faults(std::vector<dbg_point>& points_io) {
  for (size_t i = 0; i < pts_.size(); ++i) {
    if (faults_[i] == 0) continue;
    for (dbg_point& p : points_io)
      if (p.id == pts_[i].id) p.faults += faults_[i];
    faults_[i] = 0;
  }
  faulted_ = false;
}

void point_check::match(const core& c, const dbg_hit& h, uint32_t last, bool value_f,
                        std::vector<dbg_hit>& hits_o) {
  for (size_t i = 0; i < pts_.size(); ++i) {
    const dbg_point& p = pts_[i];
    if (p.kind != h.kind || (p.thread >= 0 && p.thread != h.thread)) continue;
    switch (p.kind) {
      case point_kind::brk:
        if (p.first != h.addr) continue;
        break;
      case point_kind::mem:
        if ((p.access & h.access) == 0 || !in_range(h.addr, h.len, p.first, p.last)) continue;
        break;
      case point_kind::race:
        if (!in_range(h.addr, h.len, p.first, p.last)) continue;
        break;
      case point_kind::reg:
        if ((p.access & h.access) == 0 || p.first != h.addr) continue;
        break;
      default:
        break;
    }
    if (value_f && p.value_f && ((last ^ p.value) & width_mask(h.len)) != 0) continue;
    if (p.cond && !passes(c, i, h)) continue;
    dbg_hit r = h;
    r.id = p.id;
    if (p.kind == point_kind::mem || p.kind == point_kind::race) watched_bytes(p, r);
    hits_o.push_back(r);
  }
}

// The clock's read goes to the finder before its write, which may lose an update.
void point_check::find_races(const core& c, uint64_t clock, std::vector<dbg_hit>& hits_o) {
  const data_access& rd = acc_.mem_rd;
  if (rd.on) races_.read(rd, c.pc_0[rd.thread & THD_MSK], clock, follow_.data());
  const data_access& wr = acc_.mem_wr;
  race_found f;
  if (!wr.on || !races_.write(wr, c.pc_0[wr.thread & THD_MSK], clock, follow_.data(), f)) return;
  dbg_hit h;
  h.kind = point_kind::race;
  h.clock = clock;
  h.thread = wr.thread;
  h.pc = c.pc_0[wr.thread & THD_MSK];
  h.access = ACC_W;
  h.addr = f.addr;
  h.len = f.len;
  const uint32_t lo = (f.addr - wr.addr) & MEM_ADDR_MSK;
  h.old_value = (wr.old >> (8 * lo)) & width_mask(f.len);
  h.new_value = (wr.data >> (8 * lo)) & width_mask(f.len);
  if (f.len != wr.len) {
    h.access_addr = wr.addr;
    h.access_len = wr.len;
  }
  h.race_read = f.read;
  h.race_other = f.other;
  match(c, h, 0, false, hits_o);
}

// The slot with which a thread entered stage 0 in this clock.
void point_check::entry(const core& c, uint64_t clock, std::vector<dbg_hit>& hits_o) {
  const uint32_t t = c.id[0] & THD_MSK;
  dbg_hit h;
  h.clock = clock;
  h.thread = static_cast<int32_t>(t);
  h.pc = c.pc_0[t];
  const bool ordinary = ordinary_slot(c, t);
  const uint8_t op = op_of(c.oc_0[t]);
  const bool halt = ordinary && op == OP_HLT;
  const auto hit = [&](point_kind k) {
    h.kind = k;
    match(c, h, 0, false, hits_o);
  };
  if (ordinary && brk_map_[h.pc & PC_MSK] != 0) {
    h.addr = h.pc;
    hit(point_kind::brk);
  }
  if (c.clt_0[t]) hit(point_kind::clear);
  if (c.irq_0[t] && !c.clt_0[t]) hit(point_kind::irq_enter);
  if (ordinary && op == OP_IRT) hit(point_kind::irq_return);
  if (halt_f_ && halt && !was_halted_) hit(point_kind::halt);
}

void point_check::after(core& c, uint64_t clock_i, std::vector<dbg_hit>& hits_o) {
  const auto access = [&](const data_access& a, point_kind k, uint8_t acc, uint32_t now) {
    dbg_hit h;
    h.kind = k;
    h.clock = clock_i;
    h.thread = a.thread;
    h.pc = c.pc_0[a.thread & THD_MSK];
    h.addr = a.addr;
    h.access = acc;
    h.len = a.len;
    h.old_value = a.old;
    h.new_value = now;
    match(c, h, a.data, true, hits_o);
  };
  if (race_f_) find_races(c, clock_i, hits_o);
  if (acc_.mem_wr.on && watch_f_) {
    bool watched = false;
    for (uint32_t i = 0; i < acc_.mem_wr.len; ++i)
      watched |= (mem_map_[(acc_.mem_wr.addr + i) & MEM_ADDR_MSK] & ACC_W) != 0;
    if (watched)
      access(acc_.mem_wr, point_kind::mem, ACC_W, mem_value(c, acc_.mem_wr.addr, acc_.mem_wr.len));
  }
  if (acc_.mem_rd.on && watch_f_) {
    bool watched = false;
    for (uint32_t i = 0; i < acc_.mem_rd.len; ++i)
      watched |= (mem_map_[(acc_.mem_rd.addr + i) & MEM_ADDR_MSK] & ACC_R) != 0;
    if (watched) access(acc_.mem_rd, point_kind::mem, ACC_R, acc_.mem_rd.data);
  }
  if (acc_.reg_wr.on && (reg_map_[acc_.reg_wr.addr] & ACC_W) != 0)
    access(acc_.reg_wr, point_kind::reg, ACC_W, reg_value(c, acc_.reg_wr.addr));
  if (acc_.reg_rd.on && (reg_map_[acc_.reg_rd.addr] & ACC_R) != 0)
    access(acc_.reg_rd, point_kind::reg, ACC_R, acc_.reg_rd.data);
  if (stack_f_ && (pop_fail_ | psh_fail_) != 0) {
    const auto fail = [&](int32_t thread, uint8_t stacks, uint8_t acc) {
      if (stacks == 0) return;
      dbg_hit h;
      h.kind = point_kind::stack_err;
      h.clock = clock_i;
      h.thread = thread;
      h.pc = c.pc_0[thread];
      h.addr = static_cast<uint32_t>(std::countr_zero(static_cast<uint32_t>(stacks)));
      h.access = acc;
      match(c, h, 0, false, hits_o);
    };
    fail(pop_thread_, pop_fail_, ACC_R);
    fail(psh_thread_, psh_fail_, ACC_W);
  }
  if (error_f_ && error_before_ == 0 && c.error_reg != 0) {
    dbg_hit h;
    h.kind = point_kind::error_reg;
    h.clock = clock_i;
    h.thread = error_thread_;
    h.pc = c.pc_0[error_thread_];
    h.new_value = c.error_reg;
    match(c, h, 0, false, hits_o);
  }
  if (entry_f_) entry(c, clock_i, hits_o);
}
