// The debugger engine: points and the runs that stop on them.
#include "debugger.h"

#include <algorithm>

#include "core_decode.h"
#include "data_ring.h"

using namespace core_decode;

// What a step over or a finish waits for, on one thread.
struct debugger::step_state {
  dbg_run::step_t mode = dbg_run::step_t::none;
  uint32_t thd = 0;
  bool call = false;             // over: the next instruction is a call
  uint32_t target = 0;           // over: the address after the call
  int link = 0;                  // over: the stack the call pushes its return address onto
  uint32_t depth = 0;            // over: that stack's level before the call
  uint32_t levels[STACKS] = {};  // finish: the stacks' levels at the start
  bool returning = false;        // finish: the thread's slot in flight returns from the frame
  bool cleared = false;          // a clear took the thread: the step ends at its next instruction

  void start(const core& c, const dbg_run& r) {
    mode = r.step;
    thd = static_cast<uint32_t>(r.step_thd) & THD_MSK;
    const uint32_t w = c.oc_0[thd];
    const op_dec_t& d = DEC[op_of(w)];
    call = ordinary_slot(c, thd) && d.alu == alu_op_t::pcr && d.jmp != jmp_t::none;
    target = (c.pc_0[thd] + OP_TABLE[op_of(w)].len) & PC_MSK;
    link = oc_sa(static_cast<uint16_t>(w));
    levels_before(c);
    depth = levels[link];
    // The slot the thread stands in counts too, with the levels its pops met.
    returning = returns(c, levels[oc_sb(static_cast<uint16_t>(w))]);
  }

  // The stacks' levels before the slot the thread stands in: a slot past stage 1 has popped,
  // one past stage 5 has pushed (a call its return address), and the frame is the one the
  // instruction on screen belongs to.
  void levels_before(const core& c) {
    std::copy(std::begin(c.stacks[thd].level), std::end(c.stacks[thd].level), levels);
    int s = 0;
    while (s < 8 && (c.id[s] & THD_MSK) != thd) ++s;
    if (s == 8) return;
    const uint32_t w = c.oc_0[thd];
    const uint32_t popped =
        s >= 2 ? static_cast<uint32_t>(data_ring_stages::pop_of(c.clt[s], c.irq[s], w).to_ulong())
               : 0;
    const uint32_t pushed =
        s >= 6 ? static_cast<uint32_t>(data_ring_stages::psh_of(c.clt[s], c.irq[s], w).to_ulong())
               : 0;
    for (int k = 0; k < STACKS; ++k) {
      if ((pushed >> k & 1) != 0 && levels[k] != 0) --levels[k];
      if ((popped >> k & 1) != 0 && levels[k] < STK_DEPTH) ++levels[k];
    }
  }

  // A jump to a popped B operand that takes an entry which was there at the start: the
  // return from the current frame (pc := P7, irt), its pop meeting level_i entries.
  bool returns(const core& c) const {
    return returns(c, c.stacks[thd].level[oc_sb(static_cast<uint16_t>(c.oc_0[thd]))]);
  }
  bool returns(const core& c, uint32_t level_i) const {
    const uint32_t w = c.oc_0[thd];
    const uint8_t op = op_of(w);
    return ordinary_slot(c, thd) && (op == OP_GTO || op == OP_IRT) &&
           oc_pb(static_cast<uint16_t>(w)) && level_i != 0 &&
           level_i <= levels[oc_sb(static_cast<uint16_t>(w))];
  }

  // After a clock: true when the step is done. A step ends only where the thread enters stage
  // 0 with an ordinary slot, at an instruction boundary: a clear ends it (the frame is gone) at
  // the first instruction after it.
  bool done(const core& c) {
    if (mode == dbg_run::step_t::none || (c.id[0] & THD_MSK) != thd) return false;
    const bool ordinary = ordinary_slot(c, thd);
    if (c.clt_0[thd]) cleared = true;
    if (cleared) return ordinary;
    const ::stacks& s = c.stacks[thd];
    if (mode == dbg_run::step_t::over) {
      if (!call) return ordinary;
      return ordinary && c.pc_0[thd] == target && s.level[link] == depth;
    }
    if (returning) return true;
    returning = returns(c);
    return false;
  }
};

const char* finish_refusal(const core& core_i, uint32_t thd_i) {
  const uint32_t t = thd_i & THD_MSK;
  const bool coming = core_i.clt_pend.test(t) || core_i.irq_pend.test(t);
  if (!coming && ordinary_slot(core_i, t) && op_of(core_i.oc_0[t]) == OP_HLT &&
      core_i.main_mem.mem[core_i.pc_0[t] & MEM_ADDR_MSK] == OP_HLT)
    return "thread halted";
  const ::stacks& st = core_i.stacks[t];
  if (std::all_of(std::begin(st.level), std::end(st.level), [](uint32_t l) { return l == 0; }))
    return "not in a subroutine";
  return nullptr;
}

debugger::debugger() : step_(std::make_unique<step_state>()) {}
debugger::~debugger() = default;

void debugger::clear_step() { *step_ = {}; }

// ---- Points ---------------------------------------------------------------------------------

uint32_t debugger::add(dbg_point point_i) {
  point_i.id = next_id_++;
  points_.push_back(std::move(point_i));
  armed_dirty_ = true;
  return points_.back().id;
}

bool debugger::remove(uint32_t id_i) {
  const auto it = std::find_if(points_.begin(), points_.end(),
                               [&](const dbg_point& p) { return p.id == id_i; });
  if (it == points_.end()) return false;
  points_.erase(it);
  armed_dirty_ = true;
  return true;
}

void debugger::remove_all() {
  points_.clear();
  armed_dirty_ = true;
}

bool debugger::enable(uint32_t id_i, bool on_i) {
  for (dbg_point& p : points_) {
    if (p.id != id_i) continue;
    p.enabled = on_i;
    armed_dirty_ = true;
    return true;
  }
  return false;
}

void debugger::enable_all(bool on_i) {
  for (dbg_point& p : points_) p.enabled = on_i;
  armed_dirty_ = true;
}

const dbg_point* debugger::point(uint32_t id_i) const {
  for (const dbg_point& p : points_)
    if (p.id == id_i) return &p;
  return nullptr;
}

bool debugger::any_enabled() const {
  return std::any_of(points_.begin(), points_.end(), [](const dbg_point& p) { return p.enabled; });
}

debugger::counts_t debugger::counts() const {
  counts_t k;
  for (const dbg_point& p : points_) k.hit_clocks.emplace_back(p.id, p.hit_clocks);
  k.races = races_;
  return k;
}

void debugger::set_counts(const counts_t& k) {
  for (const auto& [id, clocks] : k.hit_clocks) {
    for (dbg_point& p : points_) {
      if (p.id != id) continue;
      p.hit_clocks = clocks;
      point_rewind(p, UINT64_MAX);  // the count and the hits still to pass over
    }
  }
  races_ = k.races;
}

void debugger::arm() {
  check_.arm(points_);
  armed_dirty_ = false;
}

// ---- Runs -----------------------------------------------------------------------------------

void debugger::clear_log() {
  hit_log_.clear();
  log_dropped_ = 0;
}

// A hit of a log point, in the clock of the hit, into the log.
void debugger::log_hit(const core& c, dbg_point& p, const dbg_hit& h) {
  dbg_log_line line;
  line.hit = h;
  line.text = point_log_text(c, p, h, p.faults);
  if (log_sink != nullptr) log_sink(line, log_sink_ctx);
  hit_log_.push_back(std::move(line));
  if (hit_log_.size() > LOG_KEEP) {
    hit_log_.pop_front();
    ++log_dropped_;
  }
}

// A hit counts for its point; it stops the run unless the point still has hits to pass over or
// logs its hits instead.
bool debugger::count_hits(const core& c, dbg_stop& stop) {
  std::vector<dbg_hit> kept;
  std::vector<uint32_t> spent;
  for (const dbg_hit& h : stop.hits) {
    auto it = std::find_if(points_.begin(), points_.end(),
                           [&](const dbg_point& p) { return p.id == h.id; });
    if (it == points_.end() || !point_count_hit(*it, h.clock)) continue;
    if (h.kind == point_kind::race) races_.add(h);
    if (it->log) log_hit(c, *it, h);                     // in every forward run
    if (run_ != nullptr && run_->pass_points) continue;  // counted, passed over
    if (it->once) spent.push_back(it->id);
    const bool own = !it->log && !it->pass;  // what the point does
    const bool stops = hit_hook != nullptr ? hit_hook(c, h, own, hit_hook_ctx) : own;
    if (stops) kept.push_back(h);
  }
  stop.hits = std::move(kept);
  for (uint32_t id : spent) remove(id);
  if (stop.hits.empty()) return false;
  stop.end = dbg_end::hit;
  stop.thread = stop.hits.front().thread;
  return true;
}

// n clocks, stopping where something is due between clocks; with CHECK every clock is tested
// for the points and the step. True when the run is to end (a hit or the step done).
template <bool CHECK>
bool debugger::clocks(core& c, uint64_t n, dbg_stop& stop, std::vector<dbg_hit>* scan) {
  while (n != 0) {
    uint64_t k = std::min(n, next_stop_ - clock_);
    n -= k;
    stop.clocks += k;
    if constexpr (CHECK) {
      const bool points = scan != nullptr || points_live_ || follow_live_;
      const bool until_halt = scan == nullptr && run_ != nullptr && run_->until_halt;
      for (; k != 0; --k) {
        if (points) check_.before(c);
        c.clk();
        ++clock_;
        const size_t had = stop.hits.size();
        if (points) check_.after(c, clock_, scan != nullptr ? *scan : stop.hits);
        if (!points_live_ && scan == nullptr) stop.hits.resize(had);  // followed races only
        if (scan == nullptr && check_.faulted()) check_.take_faults(points_);
        const bool hit = scan == nullptr && stop.hits.size() != had && count_hits(c, stop);
        const bool step = step_->done(c);
        // The halt is tested before the work due at this clock, which is still to come at it.
        const bool halt = !hit && !step && until_halt && halt_now(*run_, c);
        if (!hit && !step && !halt) continue;
        stop.clocks -= k - 1;
        if (clock_ == next_stop_) between_clocks(c);
        if (halt) {
          stop.end = dbg_end::halt;
        } else if (!hit) {
          stop.end = dbg_end::step;
          stop.thread = static_cast<int32_t>(step_->thd);
        }
        return true;
      }
    } else {
      clock_ += k;
      run_stop_t s;
      s.clocks = k;
      c.run(s);
    }
    if (clock_ == next_stop_) between_clocks(c);
  }
  return false;
}

namespace {

// A batch's hook: the run's own poll, and with points the test of the next cycle.
struct hook_ctx {
  const dbg_run* run;
  const point_check* check;  // null: no points to look for
  const halt_watch* halt;    // null: no halt to look for
  bool polled = false;       // the poll stopped the batch
};

bool batch_hook(core& c, void* ctx_i) {
  hook_ctx& h = *static_cast<hook_ctx*>(ctx_i);
  const dbg_run& r = *h.run;
  if (r.poll != nullptr && r.poll(r.poll_ctx)) {
    h.polled = true;
    return true;
  }
  // The next cycle may hit, or may hold the halt (or the halt has come: the run's own test of
  // this boundary tells).
  return (h.check != nullptr && !h.check->quiet_cycle(c)) ||
         (h.halt != nullptr && (halt_watch::reached(c) || !h.halt->quiet_cycle(c)));
}

}  // namespace

// The halt test of a run at a cycle boundary.
bool debugger::halt_now(const dbg_run& r, const core& c) const {
  return r.until_halt && (!r.halt_waits || halt_counts()) && halt_watch::reached(c);
}

// The next eight clocks are tested clock by clock: a thread may reach its hlt in them, or every
// thread is halted with the outside work of this clock just done (the halt then comes at the
// next clock).
bool debugger::halt_live(const dbg_run& r, const core& c) const {
  if (!r.until_halt) return false;
  if (halt_watch::reached(c)) return !r.halt_waits || outside_done();
  return !halt_.quiet_cycle(c);
}

// Whole cycles up to the next work between clocks as one batch of the core, with the run's
// tests at its cycle boundaries; with points it goes on while the next cycle cannot hit. True
// when one of the run's tests ended the run.
bool debugger::batch(core& c, const dbg_run& r, uint64_t clocks_i, bool points_i, dbg_stop& stop) {
  hook_ctx h{&r, points_i ? &check_ : nullptr, r.until_halt ? &halt_ : nullptr};
  run_stop_t s;
  s.clocks = clocks_i;
  s.bp_thd = r.bp_thd;
  s.bp_addr = r.bp_addr;
  if (r.poll != nullptr || points_i || r.until_halt) {
    s.hook = batch_hook;
    s.hook_ctx = &h;
  }
  const run_done_t done = c.run(s);
  clock_ += done.clocks;
  stop.clocks += done.clocks;
  if (clock_ == next_stop_) between_clocks(c);
  switch (done.end) {
    case run_end_t::bp:
      stop.end = dbg_end::bp;
      return true;
    case run_end_t::halt:
      stop.end = dbg_end::halt;
      return true;
    case run_end_t::hook:
      if (h.polled) {
        stop.end = dbg_end::poll;
        return true;
      }
      // The next cycle may hit: the halt test of this boundary, which the batch left out.
      if (halt_now(r, c)) {
        stop.end = dbg_end::halt;
        return true;
      }
      return false;
    default:
      return false;
  }
}

dbg_stop debugger::run(core& core_io, const dbg_run& run_i) {
  core& c = core_io;
  dbg_stop stop;
  if (armed_dirty_) arm();
  if (recording() && snaps_.empty()) take_snapshot(c);  // where the history starts
  const bool check = (run_i.points || run_i.pass_points) && check_.armed();
  points_live_ = check;
  // The race finder follows every run that changes the machine, one without points too.
  follow_live_ = !check && check_.following();
  run_ = &run_i;  // the run under way, for the changes it replays
  struct forward_t {
    const dbg_run*& at;
    ~forward_t() { at = nullptr; }
  } forward{run_};
  if (!run_i.resume || step_->mode != run_i.step) {
    clear_step();
    if (run_i.step != dbg_run::step_t::none) step_->start(c, run_i);
  }
  const bool per_clock = check || follow_live_ || run_i.step != dbg_run::step_t::none;
  // A cycle in which no point can hit runs in a batch too.
  const bool gate = cycle_test_ && (check || follow_live_) && run_i.step == dbg_run::step_t::none;
  // Every thread halted already: the run has nothing to do.
  if (halt_now(run_i, c)) {
    stop.end = dbg_end::halt;
    return stop;
  }
  uint64_t left = run_i.clocks;
  while (left != 0) {
    // Nothing to test at each clock: whole cycles as batches between the work between clocks.
    const uint64_t whole = std::min(left, next_stop_ - clock_) & ~uint64_t{7};
    const bool halt_clocks = halt_live(run_i, c);
    if ((!per_clock || (gate && check_.quiet_cycle(c))) && !halt_clocks && whole != 0) {
      const uint64_t before = stop.clocks;
      if (batch(c, run_i, whole, per_clock, stop)) return stop;
      left -= stop.clocks - before;
      continue;
    }
    const uint64_t n = std::min<uint64_t>(8, left);
    const bool ended = per_clock || halt_clocks ? clocks<true>(c, n, stop, nullptr)
                                                : clocks<false>(c, n, stop, nullptr);
    if (ended) return stop;
    left -= n;
    if (n != 8) break;
    // Every eight clocks from the start, as a batch of whole cycles tests them.
    if (run_i.bp_thd >= 0 && c.pc_0[run_i.bp_thd & THD_MSK] == run_i.bp_addr) {
      stop.end = dbg_end::bp;
      return stop;
    }
    if (run_i.poll != nullptr && run_i.poll(run_i.poll_ctx)) {
      stop.end = dbg_end::poll;
      return stop;
    }
    if (halt_now(run_i, c)) {
      stop.end = dbg_end::halt;
      return stop;
    }
  }
  stop.end = dbg_end::clocks;
  return stop;
}

// Both kinds of stretch are also run through the history (history.cpp).
template bool debugger::clocks<true>(core&, uint64_t, dbg_stop&, std::vector<dbg_hit>*);
template bool debugger::clocks<false>(core&, uint64_t, dbg_stop&, std::vector<dbg_hit>*);
