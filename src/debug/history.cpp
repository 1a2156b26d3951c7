// The debugger's record of a session: the changes made from outside with their clocks, the
// snapshots taken in forward runs, and going back by restoring a snapshot and running forward.
#include <algorithm>

#include "debugger.h"

namespace {

// What a snapshot holds besides its state.
constexpr uint64_t SNAPSHOT_BYTES = 256;
// A whole copy of the state at least every this many snapshots, so that putting one together
// applies at most as many changes.
constexpr uint32_t WHOLE_EVERY = 64;
// What a loaded machine's notes hold besides the state: the per-byte notes of the memory.
constexpr uint64_t NOTES_BYTES = MEM_DEPTH * (2 * sizeof(std::string) + 2 * sizeof(uint32_t) + 1);

// The clock of the session at which a stimulus-clock time falls, or UINT64_MAX for none.
uint64_t session_clock(uint64_t clock_i, uint64_t stim_clock_i, uint64_t at_i) {
  if (at_i == UINT64_MAX) return UINT64_MAX;
  const uint64_t ahead = at_i > stim_clock_i ? at_i - stim_clock_i : 0;
  return ahead <= UINT64_MAX - clock_i ? clock_i + ahead : UINT64_MAX;
}

}  // namespace

// ---- What is due between clocks -------------------------------------------------------------

void debugger::find_next_stop() {
  uint64_t next = UINT64_MAX;
  if (recording() && !scanning_) next = (clock_ / period_ + 1) * period_;
  if (log_next_ < log_end()) next = std::min(next, log_[log_next_ - log_base_].clock);
  if (player_) {
    const uint64_t s = player_->next_stop(stim_clock() + 1);
    if (s != UINT64_MAX && s - stim_clock() <= UINT64_MAX - clock_)
      next = std::min(next, clock_ + (s - stim_clock()));
  }
  if (!pending_.empty())
    next =
        std::min(next, session_clock(clock_, stim_clock(), pending_.next_clock(stim_clock() + 1)));
  next_stop_ = next;
}

// At a clock reached by a run: the snapshot due there, what outside changes left waiting, the
// stimulus events of that clock, then the recorded changes made at that clock, in the order they
// were made.
void debugger::between_clocks(core& c) {
  if (recording() && !scanning_ && clock_ % period_ == 0 &&
      (snaps_.empty() || snaps_.back().clock < clock_))
    take_snapshot(c);
  work_at_clock(c);
}

void debugger::work_at_clock(core& c) {
  bool outside = !pending_.empty() || (player_ && player_->next_stop(stim_clock()) == stim_clock());
  if (!pending_.empty()) pending_.settle(c, stim_clock());
  if (player_) player_->catch_up(c, stim_clock());
  while (log_next_ < log_end() && log_[log_next_ - log_base_].clock == clock_) {
    const entry_t& e = log_[log_next_ - log_base_];
    outside = outside || !takes_output(e);
    apply_entry(c, e);
    ++log_next_;
  }
  if (outside) outside_clock_ = clock_;
  find_next_stop();
}

// ---- Snapshots ------------------------------------------------------------------------------

void debugger::take_snapshot(const core& c) {
  snapshot_t s;
  s.clock = clock_;
  s.log_index = log_next_;
  s.reset_clock = reset_clock_;
  s.program = program_;
  s.time_2 = c.time_2;
  scratch_->save(c);
  if (!snaps_.empty() && !newest_valid_) compose(snaps_.size() - 1, *newest_);
  if (!snaps_.empty() && snaps_.back().chain + 1 < WHOLE_EVERY) {
    s.state.diff(*newest_, *scratch_);
    s.chain = snaps_.back().chain + 1;
  }
  // The first, one every WHOLE_EVERY and one that changed in most of its blocks are whole.
  if (s.chain == 0 || s.state.bytes() > sizeof(core_state) / 2) {
    s.state.keep(*scratch_);
    s.chain = 0;
  }
  std::swap(newest_, scratch_);
  newest_valid_ = true;
  s.player = player_;
  if (!pending_.empty()) s.pending = pending_;
  if (check_.following()) s.races = check_.races().save();
  snap_bytes_ += snapshot_bytes(s);
  snaps_.push_back(std::move(s));
  trim();
}

uint64_t debugger::snapshot_bytes(const snapshot_t& s) {
  return SNAPSHOT_BYTES + s.state.bytes() + (s.pending ? s.pending->uart.size() : 0) +
         (s.races ? race_finder::bytes(*s.races) : 0);
}

void debugger::drop_snapshot(bool newest_i) {
  snap_bytes_ -= snapshot_bytes(newest_i ? snaps_.back() : snaps_.front());
  if (newest_i) {
    snaps_.pop_back();
    newest_valid_ = false;
    return;
  }
  // The next one becomes the oldest: whole, the change it held applied to the oldest's copy.
  if (snaps_.size() > 1 && !snaps_[1].state.whole) {
    snapshot_t& next = snaps_[1];
    snap_bytes_ -= snapshot_bytes(next);
    next.state.apply(*snaps_.front().state.whole);
    next.state.whole = std::move(snaps_.front().state.whole);
    next.state.blocks = {};
    next.state.data = {};
    next.chain = 0;
    snap_bytes_ += snapshot_bytes(next);
  }
  snaps_.pop_front();
}

// The state of snapshot i_i whole: the last whole copy at or before it, and the changes after.
void debugger::compose(size_t i_i, core_state& state_o) const {
  size_t j = i_i;
  while (!snaps_[j].state.whole) --j;
  copy_state(state_o, *snaps_[j].state.whole);
  for (size_t k = j + 1; k <= i_i; ++k) snaps_[k].state.apply(state_o);
}

uint64_t debugger::history_used() const { return snap_bytes_ + log_bytes_; }

// Drops the oldest snapshots (and the changes only they needed) while over the budget; the
// latest snapshot stays, so that a run always has one to go back to. After going back, that is
// the latest one at or before the current clock: those ahead of it go first (runs from here
// replay the recorded changes without them).
void debugger::trim() {
  while (snaps_.size() > 1 && history_used() > budget_) drop_snapshot(snaps_[1].clock > clock_);
  if (snaps_.empty()) return;
  while (!log_.empty() && log_base_ < snaps_.front().log_index) {
    log_bytes_ -= entry_bytes(log_.front());
    log_.pop_front();
    ++log_base_;
  }
  // The notes of programs assembled before the oldest snapshot's are needed no more.
  for (uint32_t k = 0; k < snaps_.front().program && k < programs_.size(); ++k)
    programs_[k].reset();
}

void debugger::set_history(core& core_i, uint64_t bytes_i) {
  budget_ = bytes_i;
  if (budget_ == 0) {
    snaps_.clear();
    newest_valid_ = false;
    snap_bytes_ = 0;
    log_.clear();
    log_base_ = log_next_;  // the recorded future goes too
    scan_from_ = log_next_;
    log_bytes_ = 0;
  } else if (snaps_.empty()) {
    if (program_ < programs_.size() && !programs_[program_])
      programs_[program_] = std::make_shared<const program_t>(core_i.main_mem);
    take_snapshot(core_i);
  } else {
    trim();
  }
  find_next_stop();
}

void debugger::set_period(uint64_t clocks_i) {
  period_ = std::max<uint64_t>(clocks_i, 1);
  find_next_stop();
}

bool debugger::oldest(uint64_t& clock_o) const {
  if (snaps_.empty()) return false;
  clock_o = snaps_.front().clock;
  return true;
}

size_t debugger::snapshot_before(uint64_t clock_i) const {
  const auto it = std::upper_bound(snaps_.begin(), snaps_.end(), clock_i,
                                   [](uint64_t t, const snapshot_t& s) { return t < s.clock; });
  if (it == snaps_.begin()) return SIZE_MAX;
  return static_cast<size_t>(it - snaps_.begin()) - 1;
}

// ---- Recording changes ------------------------------------------------------------------------

// Before a change at the current clock: the recorded future (after going back) gives way to it,
// and a session without a snapshot yet takes one, of the state before the change.
void debugger::prepare_change(const core& c) {
  if (log_next_ < log_end()) {
    while (log_end() > log_next_) {
      log_bytes_ -= entry_bytes(log_.back());
      log_.pop_back();
    }
    scan_from_ = log_next_;
  }
  while (!snaps_.empty() && snaps_.back().clock > clock_) drop_snapshot(true);
  if (recording() && snaps_.empty()) take_snapshot(c);
}

void debugger::push_entry(entry_t e) {
  if (recording()) {
    log_bytes_ += entry_bytes(e);
    log_.push_back(std::move(e));
    log_next_ = log_end();
    trim();
  }
  find_next_stop();
}

void debugger::drop_future(const core& core_i) {
  if (!replaying()) return;
  prepare_change(core_i);
  find_next_stop();
}

void debugger::apply(core& core_io, const stim_event& event_i) {
  prepare_change(core_io);
  entry_t e;
  e.clock = clock_;
  e.event = event_i;
  e.event.clock = stim_clock();
  stim_apply(core_io, e.event, pending_);
  // A change from outside at this clock, which a halt test at it counts as still to come (the
  // output a test bench takes cannot wake a thread).
  if (!takes_output(e)) outside_clock_ = clock_;
  push_entry(std::move(e));
}

// A new start of the stimulus clock: what the stimulus and the outside changes left for later
// belongs to the run before.
void debugger::drop_outside() {
  player_.reset();
  pending_ = stim_pending{};
  reset_clock_ = clock_;
  check_.races().clear();  // no access before a restart races with one after it
}

bool debugger::cfg(core& core_io, const std::string& file_i, bool quiet_i) {
  return cfg(core_io, [&](core& c) { return c.cfg(file_i, quiet_i); });
}

bool debugger::cfg(core& core_io, const std::function<bool(core&)>& configure_i) {
  prepare_change(core_io);
  const bool failed = configure_i(core_io);
  rebind_points(core_io.main_mem.symbols);
  if (!recording())
    for (auto& p : programs_) p.reset();  // nothing can go back to them
  // Without a history no snapshot needs the notes (until one is kept: set_history).
  programs_.push_back(recording() ? std::make_shared<const program_t>(core_io.main_mem) : nullptr);
  program_ = static_cast<uint32_t>(programs_.size() - 1);
  drop_outside();
  entry_t e;
  e.clock = clock_;
  e.event.kind = stim_kind::cfg;
  if (recording())
    e.event.bytes.assign(reinterpret_cast<const char*>(core_io.main_mem.mem), MEM_DEPTH);
  e.event.value = program_;
  push_entry(std::move(e));
  return failed;
}

std::vector<uint32_t> debugger::rebind_points(const symbol_table& syms_i) {
  cfg_notes_.clear();
  std::vector<uint32_t> off;
  for (dbg_point& p : points_) {
    std::string error;
    const bool gone = point_resolve(syms_i, p, error);
    if (gone && p.enabled) {
      cfg_notes_.push_back("point " + std::to_string(p.id) + " " + point_spec(p) +
                           " disabled: " + error);
      p.enabled = false;
      off.push_back(p.id);
    } else if (!gone && p.gone) {
      p.enabled = true;  // the name is back
    }
    p.gone = gone;
  }
  armed_dirty_ = true;
  return off;
}

void debugger::rst(core& core_io) {
  prepare_change(core_io);
  entry_t e;
  e.clock = clock_;
  e.event.kind = stim_kind::rst;
  stim_apply(core_io, e.event, pending_);
  drop_outside();
  push_entry(std::move(e));
}

uint64_t debugger::entry_bytes(const entry_t& e) {
  const uint64_t event = sizeof(stim_event) + 64 + e.event.bytes.size();
  return e.machine ? event + sizeof(dbg_machine) + NOTES_BYTES : event;
}

void debugger::load(core& core_io, std::shared_ptr<const dbg_machine> machine_i) {
  if (clock_ == 0) {
    clock_ = machine_i->session_clock;
    find_next_stop();
  }
  prepare_change(core_io);
  if (!recording())
    for (auto& p : programs_) p.reset();  // nothing can go back to them
  // Without a history no snapshot needs the notes, as after cfg.
  programs_.push_back(recording() ? std::shared_ptr<const program_t>(machine_i, &machine_i->program)
                                  : nullptr);
  entry_t e;
  e.clock = clock_;
  e.what = entry_t::what_t::machine;
  e.program = static_cast<uint32_t>(programs_.size() - 1);
  e.machine = std::move(machine_i);
  put_machine(core_io, e);
  push_entry(std::move(e));
}

// A loaded machine into the core, with its notes, its stimulus clock, stimulus and waiting
// changes.
void debugger::put_machine(core& c, const entry_t& e) {
  e.machine->state.load(c);
  e.machine->program.load(c.main_mem);
  program_ = e.program;
  drop_outside();
  reset_clock_ = clock_ - e.machine->stim_clock;  // only differences of the two count
  player_ = e.machine->player;
  pending_ = e.machine->pending;
  if (player_) player_->catch_up(c, stim_clock());
}

bool debugger::takes_output(const entry_t& e) {
  return e.what == entry_t::what_t::core && e.event.kind == stim_kind::fifo_pop &&
         e.event.value == 1;
}

bool debugger::outside_done() const {
  // The entries ahead up to scan_from_ are known to take output; look on from there.
  uint64_t k = std::max(scan_from_, log_next_);
  while (k < log_end() && takes_output(log_[k - log_base_])) ++k;
  scan_from_ = k;
  // Bytes that wait for room in a full receive FIFO do not count: a halted core never reads them.
  return k == log_end() && pending_.clr == 0 &&
         (!player_ || (player_->remaining() == 0 && player_->pending().clr == 0));
}

void debugger::stim_load(core& core_io, stim_script script_i) {
  prepare_change(core_io);
  player_.emplace(std::move(script_i), stim_clock());
  entry_t e;
  e.clock = clock_;
  e.what = entry_t::what_t::stim_load;
  e.player = std::make_shared<const stim_player>(*player_);
  player_->catch_up(core_io, stim_clock());
  push_entry(std::move(e));
}

void debugger::stim_drop(core& core_io) {
  prepare_change(core_io);
  player_.reset();
  entry_t e;
  e.clock = clock_;
  e.what = entry_t::what_t::stim_drop;
  push_entry(std::move(e));
}

void debugger::use_program(core& c, uint32_t program_i) {
  if (program_i == program_ || program_i >= programs_.size() || !programs_[program_i]) return;
  programs_[program_i]->load(c.main_mem);
  program_ = program_i;
  // The points set by a name stand where that program has it (armed so by the next run).
  rebind_points(c.main_mem.symbols);
}

void debugger::apply_entry(core& c, const entry_t& e) {
  switch (e.what) {
    case entry_t::what_t::core:
      if (run_ != nullptr && run_->replayed != nullptr)
        run_->replayed(c, e.event, run_->replayed_ctx);
      stim_apply(c, e.event, pending_);
      if (e.event.kind == stim_kind::cfg) use_program(c, e.event.value);
      if (e.event.kind == stim_kind::cfg || e.event.kind == stim_kind::rst) drop_outside();
      break;
    case entry_t::what_t::stim_load:
      player_.emplace(*e.player);
      player_->catch_up(c, stim_clock());
      break;
    case entry_t::what_t::stim_drop:
      player_.reset();
      break;
    case entry_t::what_t::machine:
      put_machine(c, e);
      break;
  }
}

// ---- Going back -------------------------------------------------------------------------------

void debugger::restore(core& c, const snapshot_t& s) {
  const size_t i = snapshot_before(s.clock);
  if (i + 1 == snaps_.size() && newest_valid_) {
    newest_->load(c);
  } else {
    compose(i, *scratch_);
    scratch_->load(c);
  }
  use_program(c, s.program);
  player_ = s.player;
  pending_ = s.pending ? *s.pending : stim_pending{};
  reset_clock_ = s.reset_clock;
  check_.races().load(s.races);
  clock_ = s.clock;
  log_next_ = s.log_index;
  scan_from_ = log_next_;
  outside_clock_ = UINT64_MAX;
  work_at_clock(c);
}

bool debugger::back_message(std::string& error_o) const {
  uint64_t t = 0;
  error_o =
      oldest(t) ? "the history reaches back to clock " + std::to_string(t) : "no history kept";
  return true;
}

namespace {

// A batch of a search stops before a cycle in which an armed point may hit.
bool loud_cycle(core& c, void* check_i) {
  return !static_cast<const point_check*>(check_i)->quiet_cycle(c);
}

}  // namespace

void debugger::scan_to(core& c, uint64_t clock_i, std::vector<dbg_hit>* hits_o) {
  scanning_ = true;
  clear_step();
  find_next_stop();
  dbg_stop stop;
  std::vector<dbg_hit> unused;  // the race finder follows the way there
  if (hits_o == nullptr && check_.following()) hits_o = &unused;
  if (hits_o != nullptr) {
    // As a forward run with points: whole cycles in which no point can hit as batches of the
    // core, the others clock by clock with the test of each clock.
    while (clock_ < clock_i) {
      const uint64_t whole = (std::min(clock_i, next_stop_) - clock_) & ~uint64_t{7};
      if (cycle_test_ && whole != 0 && check_.quiet_cycle(c)) {
        run_stop_t s;
        s.clocks = whole;
        s.hook = loud_cycle;
        s.hook_ctx = &check_;
        clock_ += c.run(s).clocks;
        if (clock_ == next_stop_) between_clocks(c);
        continue;
      }
      clocks<true>(c, std::min<uint64_t>(8, clock_i - clock_), stop, hits_o);
    }
  } else {
    clocks<false>(c, clock_i - clock_, stop, nullptr);
  }
  scanning_ = false;
  find_next_stop();
}

bool debugger::go_to(core& core_io, uint64_t clock_i, std::string& error_o) {
  if (armed_dirty_) arm();  // the race points to follow on the way
  if (clock_i >= clock_) {
    dbg_run r;
    r.points = false;
    r.clocks = clock_i - clock_;
    run(core_io, r);
    return false;
  }
  const size_t i = snapshot_before(clock_i);
  if (i == SIZE_MAX) return back_message(error_o);
  restore(core_io, snaps_[i]);
  scan_to(core_io, clock_i, nullptr);
  for (dbg_point& p : points_) point_rewind(p, clock_i);
  races_.rewind(clock_i);
  return false;
}

bool debugger::search_back(core& c, const std::vector<dbg_point>& points_i, bool writes_i,
                           uint32_t addr_i, dbg_hit& hit_o, std::string& error_o) {
  const uint64_t from = clock_;
  const uint64_t from_index = log_next_;
  if (from == 0 || snapshot_before(from - 1) == SIZE_MAX) return back_message(error_o);
  bool found = false;
  dbg_hit best;
  for (size_t i = snapshot_before(from - 1);; --i) {
    const uint64_t end =
        i + 1 < snaps_.size() && snaps_[i + 1].clock < from ? snaps_[i + 1].clock : from;
    restore(c, snaps_[i]);
    check_.arm(points_i);
    std::vector<dbg_hit> hits;
    scan_to(c, end, &hits);
    for (const dbg_hit& h : hits) {
      if (h.clock < from && (!found || h.clock >= best.clock)) {
        best = h;
        found = true;
      }
    }
    // Writes made by commands between the clocks, later than any write by a thread at or
    // before their clock.
    if (writes_i) {
      for (uint64_t k = std::max(snaps_[i].log_index, log_base_); k < from_index; ++k) {
        const entry_t& e = log_[k - log_base_];
        const bool loaded = e.what == entry_t::what_t::machine;  // writes all of memory
        if (e.clock > end || e.clock >= from || (e.what != entry_t::what_t::core && !loaded))
          continue;
        const stim_event& ev = e.event;
        const bool covers = loaded || ev.kind == stim_kind::cfg ||
                            (ev.kind == stim_kind::mem_wr &&
                             ((addr_i - ev.target) & MEM_ADDR_MSK) < ev.bytes.size());
        if (!covers || (found && e.clock < best.clock)) continue;
        best = {};
        best.clock = e.clock;
        best.thread = -1;
        best.kind = point_kind::mem;
        best.access = ACC_W;
        best.addr = addr_i;
        best.len = 1;
        found = true;
      }
    }
    if (found || i == 0) break;
  }
  armed_dirty_ = true;
  std::string unused;
  if (!found) {
    go_to(c, from, unused);
    uint64_t t = 0;
    oldest(t);
    error_o = "no hit back to clock " + std::to_string(t);
    return true;
  }
  go_to(c, best.clock, unused);
  hit_o = best;
  return false;
}

bool debugger::reverse(core& core_io, dbg_hit& hit_o, std::string& error_o) {
  std::vector<dbg_point> pts;
  for (const dbg_point& p : points_)
    if (p.enabled) pts.push_back(p);
  if (pts.empty()) {
    error_o = "no breakpoint or watchpoint enabled";
    return true;
  }
  return search_back(core_io, pts, false, 0, hit_o, error_o);
}

bool debugger::last_write(core& core_io, uint32_t addr_i, dbg_hit& hit_o, std::string& error_o) {
  dbg_point p;
  p.kind = point_kind::mem;
  p.first = p.last = addr_i & MEM_ADDR_MSK;
  p.access = ACC_W;
  const bool failed = search_back(core_io, {p}, true, p.first, hit_o, error_o);
  if (failed && error_o.rfind("no hit", 0) == 0) {
    uint64_t t = 0;
    oldest(t);
    error_o = "not written back to clock " + std::to_string(t);
  }
  return failed;
}
