// Runs of a scripted core through the debugger engine: the stretches between the clocks of the
// scheduled events run as the engine's runs (whole cycles of the core where nothing is due or
// can hit), the UART output is collected at every cycle boundary of a run, as `zarn run` does,
// and every change from outside is applied through the engine, which records it when the
// history is on.
#include "core_session.h"

#include <algorithm>
#include <cstring>
#include <stdexcept>

#include "diagnostics.h"
#include "state_debugger.h"

namespace {

// Cycles between two asks of a run's own poll: about a million clocks, a tenth of a second.
constexpr uint32_t POLL_CYCLES = uint32_t{1} << 17;

uint64_t sat_add(uint64_t a, uint64_t b) { return b > UINT64_MAX - a ? UINT64_MAX : a + b; }

stim_event fifo_pop_event(uint32_t fifo_i, bool output_i) {
  stim_event e;
  e.kind = stim_kind::fifo_pop;
  e.target = fifo_i;
  e.value = output_i ? 1 : 0;
  return e;
}

}  // namespace

// Marks the session busy for the length of a run or a trip through the history.
class core_session::busy_guard {
 public:
  explicit busy_guard(core_session& s_i) : s_(s_i) { s_.busy_ = true; }
  ~busy_guard() { s_.busy_ = false; }
  busy_guard(const busy_guard&) = delete;
  busy_guard& operator=(const busy_guard&) = delete;

 private:
  core_session& s_;
};

void core_session::check_idle() const {
  if (busy_) throw std::runtime_error("the core is running: a signal handler cannot change it");
}

core_session::core_session() : core_(std::make_unique<core>()) {
  dbg_.set_history(*core_, 0);  // off unless asked for
  dbg_.cfg(*core_, "", true);   // quiet: reset, FIFOs and stacks cleared, memory left empty
  // A script reads the chains at any time (the state of `zarn run --state` has them), and
  // without a history they could not be made up later: followed from the start.
  frames_.chains = std::make_unique<frame_chains>();
  frames_.start(*core_);
}

void core_session::drop_outside() {
  uart_out_.clear();
  queue_.clear();
  open_step_ = dbg_run::step_t::none;  // the threads start again
}

bool core_session::load(const std::string& file_i, std::string& report_o) {
  check_idle();
  sync_memory();
  drop_outside();
  const bool failed =
      dbg_.cfg(*core_, [&](core& c) { return assemble_captured(c, file_i, report_o); });
  saw_memory();
  count_afresh();
  return failed;
}

void core_session::install(const main_mem& mem_i, bool ok_i) {
  check_idle();
  sync_memory();
  drop_outside();
  dbg_.cfg(*core_, [&](core& c) {
    c.cfg("", true);
    if (!ok_i) return true;
    // The core's own settings of the assembler stay; everything the assembly made is copied.
    const std::vector<std::string> dirs = c.main_mem.include_dirs;
    const std::string out_dir = c.main_mem.out_dir;
    const bool out_files = c.main_mem.out_files_f;
    c.main_mem = mem_i;
    c.main_mem.include_dirs = dirs;
    c.main_mem.out_dir = out_dir;
    c.main_mem.out_files_f = out_files;
    return false;
  });
  saw_memory();
  count_afresh();
}

bool core_session::saved(state_session& session_o, std::string& error_o) const {
  if (!queue_.empty()) {
    error_o = "a save state cannot hold the " + std::to_string(queue_.size()) +
              " scheduled event(s) still to come";
    return true;
  }
  session_o = state_session_of(dbg_);
  if (frames_.on()) {
    settle_chains();
    frames_.chains->observe(*core_);  // the chains are the session's view, not its state
    session_o.calls = frames_.chains->calls;
  }
  return false;
}

bool core_session::saved(saved_state& state_o, std::string& error_o) const {
  if (saved(state_o.session, error_o)) return true;
  state_o.machine->save(*core_);
  state_o.program = program_notes(core_->main_mem);
  return false;
}

void core_session::load_state(saved_state&& state_i) {
  check_idle();
  sync_memory();
  drop_outside();
  lazy_.drop();
  frames_.base = state_i.session.calls ? *state_i.session.calls : call_stacks{};
  dbg_.load(*core_, state_machine_of(std::move(state_i)));
  saw_memory();
  frames_.afresh(*core_);
  frames_since_ = known_since_ = session_clock();
}

void core_session::reset() {
  check_idle();
  sync_memory();
  drop_outside();
  settle_chains();  // the chains go on through a reset until the clears end them
  dbg_.rst(*core_);
  prof.start(*core_);
  frames_.base = call_stacks{};  // the clears end every chain
  frames_.start(*core_);
}

void core_session::count_afresh() {
  prof.afresh(*core_);
  prof_since_ = session_clock();
  lazy_.drop();
  frames_.base = call_stacks{};
  frames_.afresh(*core_);
  frames_since_ = known_since_ = session_clock();
}

// The stretch a long run left to be followed, followed now. Inside a run (a signal handler
// reading the chains) the stretch under way ends here and a new one starts.
void core_session::settle_chains() const {
  const bool open = lazy_.open();
  if (open) lazy_.end(*core_);
  lazy_.follow(frames_);
  if (open) lazy_.begin(*core_, frames_);
}

const call_stacks& core_session::call_chains() {
  settle_chains();
  frames_.observe(*core_);  // the clocks since the last cycle boundary
  return frames_.chains->calls;
}

// ---- Changes from outside ----------------------------------------------------------------------

void core_session::apply(stim_event event_i) {
  check_idle();
  dbg_.apply(*core_, event_i);
}

bool core_session::schedule(const stim_event& event_i) {
  check_idle();
  if (event_i.clock < clock()) return false;
  if (event_i.clock == clock()) {
    dbg_.apply(*core_, event_i);
  } else {
    // Kept by the session's clock, which going back and replaying a reset do not move. Decided
    // now, it replaces the recorded future from now on, as a stimulus file loaded now does.
    dbg_.drop_future(*core_);
    queue_.emplace(sat_add(session_clock(), event_i.clock - clock()), event_i);
  }
  return true;
}

void core_session::play(std::optional<stim_script> script_i) {
  check_idle();
  if (script_i) {
    dbg_.stim_load(*core_, std::move(*script_i));
  } else if (dbg_.stim() != nullptr) {
    dbg_.stim_drop(*core_);
  }
}

uint32_t core_session::fifo_pop(uint32_t fifo_i) {
  check_idle();
  const ::fifo& f = fifo_i == RBUS_UART_TX   ? core_->uart_tx_fifo
                    : fifo_i == RBUS_UART_RX ? core_->uart_rx_fifo
                                             : core_->lcd_fifo;
  const uint32_t word = f.top();
  dbg_.apply(*core_, fifo_pop_event(fifo_i, false));
  return word;
}

// Everything scheduled for the current clock, in the order given.
void core_session::catch_up() {
  while (!queue_.empty() && queue_.begin()->first <= session_clock()) {
    dbg_.apply(*core_, queue_.begin()->second);
    queue_.erase(queue_.begin());
  }
}

// ---- UART output --------------------------------------------------------------------------------

// The transmit FIFO's words into the output; with the history on each one taken is recorded.
void core_session::take_tx() {
  fifo& f = core_->uart_tx_fifo;
  if (f.empty()) return;
  lazy_.taken(*core_);
  while (!f.empty()) {
    uart_out_ += static_cast<char>(f.top() & 0xFF);
    if (recording()) {
      dbg_.apply(*core_, fifo_pop_event(RBUS_UART_TX, true));
    } else {
      f.pop();
    }
  }
  lazy_.emptied(*core_);
}

// The drain of a run; while the run replays the recorded future, the recorded drains do it.
void core_session::drain() {
  if (uart_drain && !dbg_.replaying()) take_tx();
}

std::string core_session::take_uart() {
  check_idle();
  if (!uart_drain || !dbg_.replaying()) take_tx();
  std::string out;
  out.swap(uart_out_);
  return out;
}

// A recorded change about to be applied again by a forward run: words the output took then are
// the output's again, and a new program or reset drops the output not yet read, as then. The
// events scheduled now stay: they were scheduled after that reset, at clocks beyond it.
void core_session::replayed(core& core_io, const stim_event& event_i, void* session_i) {
  core_session& s = *static_cast<core_session*>(session_i);
  if (event_i.kind == stim_kind::fifo_pop && event_i.target == RBUS_UART_TX && event_i.value == 1 &&
      !core_io.uart_tx_fifo.empty()) {
    s.uart_out_ += static_cast<char>(core_io.uart_tx_fifo.top() & 0xFF);
  }
  if (event_i.kind == stim_kind::cfg || event_i.kind == stim_kind::rst) s.uart_out_.clear();
}

// ---- Running ------------------------------------------------------------------------------------

// Asked by the engine every eight clocks of a run: the UART drain (which, to be recorded, has to
// wait until the run stands between clocks) and now and then the run's own poll.
bool core_session::poll(void* ctx_i) {
  poll_state& p = *static_cast<poll_state*>(ctx_i);
  core_session& s = *p.s;
  s.prof.observe(*s.core_);
  if (!p.lazy) s.frames_.observe(*s.core_);
  p.clock += 8;
  if (p.watch) run_request_look(*p.req, *s.core_, p.clock);
  if (s.uart_drain && !s.core_->uart_tx_fifo.empty() && !s.dbg_.replaying()) {
    if (s.recording()) {
      p.drain = true;
      return true;
    }
    s.take_tx();
  }
  if (++p.count == POLL_CYCLES) {
    p.count = 0;
    s.lazy_.tick(*s.core_);
    if (p.req->poll == nullptr) return false;
    // Memory as it stands before the poll: what the poll (a signal handler writing through the
    // buffer) changes in it is then recorded at this clock, once the run stands between clocks.
    s.saw_memory();
    // A stretch followed later ends before the poll and goes on after it only if the poll
    // changed nothing in the core.
    if (p.lazy) s.lazy_.end(*s.core_);
    p.signal = p.req->poll(p.req->poll_ctx);
    if (p.lazy) s.lazy_.begin(*s.core_, s.frames_);
    p.memory =
        s.recording() && std::memcmp(s.seen_.data(), s.core_->main_mem.mem, s.seen_.size()) != 0;
    return p.signal || p.memory;
  }
  return false;
}

// A run that nothing inside it can read the chains of, long enough to be worth following later:
// no point to stop on, no step, nothing from outside still to come on the way, no history (whose
// trips follow the chains by recounting).
bool core_session::follows_later(const run_req_t& req_i) const {
  const stim_player* player = dbg_.stim();
  const bool stim_done = player == nullptr || (player->remaining() == 0 && !player->has_samples() &&
                                               player->pending().empty());
  return req_i.clocks >= follow_later_from && frames_.on() && !recording() && queue_.empty() &&
         stim_done && dbg_.pending().empty() && req_i.step == dbg_run::step_t::none &&
         !(req_i.points && dbg_.any_enabled());
}

bool core_session::halt_test(const run_req_t& req_i) const {
  return req_i.until_halt && queue_.empty() && dbg_.halt_counts() && halt_watch::reached(*core_);
}

core_session::run_t core_session::run(const run_req_t& req_i) {
  check_idle();
  sync_memory();
  busy_guard busy(*this);
  const uint64_t start = session_clock();
  const uint64_t end = sat_add(start, req_i.clocks);
  poll_state p{this, &req_i};
  p.lazy = follows_later(req_i);
  p.watch = run_request_watches(req_i);
  if (p.lazy) {
    lazy_.begin(*core_, frames_);
  } else {
    settle_chains();
  }
  run_t r;
  bool resume = req_i.step != dbg_run::step_t::none && req_i.step == open_step_ &&
                req_i.step_thd == open_step_thd_;
  open_step_ = dbg_run::step_t::none;
  for (;;) {
    catch_up();
    const uint64_t at = session_clock();
    if (at >= end) break;
    // The run's cycle boundaries are counted from its start: a part that does not start on one
    // runs up to the next one first.
    const uint64_t phase = (at - start) & 7;
    uint64_t n = end - at;
    if (!queue_.empty()) n = std::min(n, queue_.begin()->first - at);
    if (phase != 0) n = std::min<uint64_t>(n, 8 - phase);
    dbg_run d = engine_run(req_i);
    d.clocks = n;
    d.until_halt = req_i.until_halt && queue_.empty();
    d.halt_waits = true;
    d.resume = resume;
    d.poll = &poll;
    d.poll_ctx = &p;
    d.replayed = &replayed;
    d.replayed_ctx = this;
    resume = true;
    p.clock = at;
    const dbg_stop stop = dbg_.run(*core_, d);
    prof.observe(*core_);
    if (!p.lazy) frames_.observe(*core_);
    // The halt test of a boundary the engine's run did not test: after the drain, before the
    // scheduled events of that clock.
    bool boundary = false;
    if (stop.end == dbg_end::poll && p.memory) {
      p.memory = false;
      sync_memory();  // recorded at this clock
    }
    if (stop.end == dbg_end::poll && p.drain) {
      p.drain = false;
      take_tx();  // recorded at this boundary; the run goes on
      boundary = true;
    } else if (stop.end == dbg_end::poll && !p.signal) {
      boundary = true;  // the memory recorded, the run goes on
    } else if (stop.end == dbg_end::clocks) {
      boundary = phase != 0 && ((session_clock() - start) & 7) == 0;
    } else {
      r.end = stop.end;
      r.stopped = stop.end == dbg_end::poll;
      r.hits = stop.hits;
      r.thread = stop.thread;
      break;
    }
    if (boundary && halt_test(req_i)) {
      r.end = dbg_end::halt;
      break;
    }
  }
  drain();
  lazy_.end(*core_);
  if (p.watch) run_request_look(req_i, *core_, session_clock());
  r.clocks = session_clock() - start;
  if (r.end == dbg_end::clocks || r.stopped) {
    open_step_ = req_i.step;
    open_step_thd_ = req_i.step_thd;
  }
  saw_memory();
  return r;
}

core_session::run_t core_session::run(uint64_t clocks_i, bool until_halt_i, bool (*poll_i)(void*),
                                      void* poll_ctx_i) {
  run_req_t q;
  q.clocks = clocks_i;
  q.until_halt = until_halt_i;
  q.poll = poll_i;
  q.poll_ctx = poll_ctx_i;
  return run(q);
}

// ---- History ------------------------------------------------------------------------------------

void core_session::set_history(uint64_t bytes_i) {
  check_idle();
  sync_memory();
  settle_chains();  // trips through the history recount them from what is known
  dbg_.set_history(*core_, bytes_i);
  if (recording()) {
    saw_memory();
  } else {
    seen_.clear();
  }
}

// A trip through the history: memory written from outside is recorded first, the session is busy
// on the way, and memory is seen as it then is.
template <class F>
bool core_session::through_history(F&& go_i) {
  check_idle();
  sync_memory();
  settle_chains();
  busy_guard busy(*this);
  const bool failed = go_i();
  recount(dbg_, *core_, prof, prof_since_);
  recount(dbg_, *core_, frames_, frames_since_);
  saw_memory();
  return failed;
}

bool core_session::go_to(uint64_t session_clock_i, std::string& error_o) {
  return through_history([&] { return dbg_.go_to(*core_, session_clock_i, error_o); });
}

bool core_session::reverse(dbg_hit& hit_o, std::string& error_o) {
  return through_history([&] { return dbg_.reverse(*core_, hit_o, error_o); });
}

bool core_session::reverse(uint32_t id_i, dbg_hit& hit_o, std::string& error_o) {
  return through_history([&] { return dbg_.reverse(*core_, id_i, hit_o, error_o); });
}

bool core_session::back_step(uint32_t thread_i, std::string& error_o) {
  return through_history([&] { return dbg_.back_step(*core_, thread_i, error_o); });
}

bool core_session::back_finish(uint32_t thread_i, std::string& error_o) {
  return through_history([&] { return dbg_.back_finish(*core_, thread_i, error_o); });
}

bool core_session::last_write(uint32_t addr_i, dbg_hit& hit_o, std::string& error_o) {
  return through_history([&] { return dbg_.last_write(*core_, addr_i, hit_o, error_o); });
}

// ---- Memory -------------------------------------------------------------------------------------

void core_session::write_memory(uint32_t addr_i, const std::string& bytes_i) {
  check_idle();
  stim_event e;
  e.kind = stim_kind::mem_wr;
  e.target = addr_i & MEM_ADDR_MSK;
  e.bytes = bytes_i;
  dbg_.apply(*core_, e);
  if (!recording() || seen_.size() != MEM_DEPTH) return;
  for (size_t i = 0; i < bytes_i.size() && i < MEM_DEPTH; ++i)  // recorded: seen as written
    seen_[(e.target + i) & MEM_ADDR_MSK] = core_->main_mem.mem[(e.target + i) & MEM_ADDR_MSK];
}

void core_session::saw_memory() {
  if (!recording()) return;
  seen_.assign(core_->main_mem.mem, core_->main_mem.mem + MEM_DEPTH);
}

void core_session::sync_memory() {
  if (!recording() || seen_.size() != MEM_DEPTH) return;
  const uint8_t* const mem = core_->main_mem.mem;
  if (std::memcmp(seen_.data(), mem, MEM_DEPTH) == 0) return;
  // Blocks of 64 bytes at a time to the first difference; then byte by byte to the end of a run
  // of differences, one memory write for each (bytes between them were not written: the last
  // write of such a byte must not be found here).
  constexpr size_t BLOCK = 64;
  size_t a = 0;
  while (a < MEM_DEPTH) {
    if (a % BLOCK == 0 && a + BLOCK <= MEM_DEPTH && std::memcmp(&seen_[a], mem + a, BLOCK) == 0) {
      a += BLOCK;
      continue;
    }
    if (seen_[a] == mem[a]) {
      ++a;
      continue;
    }
    size_t last = a;
    while (last + 1 < MEM_DEPTH && seen_[last + 1] != mem[last + 1]) ++last;
    stim_event e;
    e.kind = stim_kind::mem_wr;
    e.target = static_cast<uint32_t>(a);
    e.bytes.assign(reinterpret_cast<const char*>(mem) + a, last + 1 - a);
    dbg_.apply(*core_, e);  // the bytes are in memory already: recorded, changing nothing
    a = last + 1;
  }
  saw_memory();
}

const std::string& core_session::thread_text(uint32_t t_i) { return dis_.thread_text(*core_, t_i); }

void core_session::state(state_tree& tree_o) {
  state_tree_of(*core_, dis_, clock(), core_->halted(), tree_o);
  state_tree_frames(*core_, call_chains(), tree_o);
}
