// Runs and time travel: continue, the three steps, pause, stepping back, reverse continue and
// goToClock, each ending in one stopped event that names the thread and why. Every run goes
// through the debugger engine as the simulator's own runs do (batches between the points, the
// profile and call chains counted where they are followed); a poll every few cycles looks for a
// pause and takes the program's output.
#include <chrono>

#include "commands.h"
#include "dap_server.h"

namespace {

// Polls between two looks at the pause flag and the output FIFOs: every POLL_LOOK polls (a poll
// comes every cycle or batch), and output is sent at most every OUTPUT_PERIOD.
constexpr uint32_t POLL_LOOK = 16;
constexpr auto OUTPUT_PERIOD = std::chrono::milliseconds(50);

}  // namespace

dap_server* dap_server::running_ = nullptr;

uint32_t dap_server::thread_arg(const json& a, bool required_i) {
  if (!a.contains("threadId")) {
    if (required_i) throw dap_error{"missing argument 'threadId'"};
    return static_cast<uint32_t>(st_->thd);
  }
  const json& id = a["threadId"];
  if (!id.is_number_integer() || id.get<int64_t>() < 1 || id.get<int64_t>() > THREADS)
    throw dap_error{"no thread " + id.dump() + ": threads are 1 to 8"};
  st_->thd = static_cast<int32_t>(id.get<int64_t>() - 1);
  return static_cast<uint32_t>(st_->thd);
}

bool dap_server::key_poll() { return running_ != nullptr && running_->pause_wanted(); }

bool dap_server::pause_wanted() const {
  return pauses_asked_->load(std::memory_order_relaxed) != pauses_served_;
}

bool dap_server::poll(void* self_i) {
  dap_server& s = *static_cast<dap_server*>(self_i);
  if (++s.poll_count_ < POLL_LOOK) return false;
  s.poll_count_ = 0;
  s.take_output();
  if (!s.out_buf_.empty()) {
    const auto now = std::chrono::steady_clock::now();
    if (now >= s.out_next_) {
      s.out_next_ = now + OUTPUT_PERIOD;
      s.flush_output();
    }
  }
  return s.pause_wanted();
}

void dap_server::take_output() {
  uart_tap_.look(core_->uart_tx_fifo);
  lcd_tap_.look(core_->lcd_fifo);
}

void dap_server::flush_output() {
  output("stdout", out_buf_);
  out_buf_.clear();
}

void dap_server::log_sink(const dbg_log_line& line_i, void* self_i) {
  dap_server& s = *static_cast<dap_server*>(self_i);
  s.take_output();
  s.flush_output();
  s.output("console", line_i.text + "\n");
}

dbg_stop dap_server::run(run_request r) {
  core& c = *core_;
  const uint64_t now = st_->dbg.clock();
  dbg_stop stop;
  if (now >= clock_limit_) return stop;  // nothing more to run: a stop of its clock limit
  r.clocks = std::min(r.clocks, clock_limit_ - now);
  r.poll = poll;
  r.poll_ctx = this;
  r.observers = sim_cmd::counted_request(*st_).observers;
  running_ = this;
  poll_count_ = 0;
  out_next_ = std::chrono::steady_clock::now() + OUTPUT_PERIOD;
  stop = run_request_on(st_->dbg, c, r);
  running_ = nullptr;
  sim_observe(c, *st_);
  take_output();
  flush_output();
  return stop;
}

void dap_server::stopped(const std::string& reason_i, int32_t thread_i, const std::string& text_i,
                         const std::vector<int64_t>& hit_ids_i) {
  const uint32_t t = static_cast<uint32_t>(thread_i < 0 ? st_->thd : thread_i) & THD_MSK;
  st_->thd = static_cast<int32_t>(t);
  json body{{"reason", reason_i},
            {"threadId", t + 1},
            {"allThreadsStopped", true},
            {"preserveFocusHint", false}};
  if (!text_i.empty()) body["description"] = text_i;
  if (!text_i.empty()) body["text"] = text_i;
  if (!hit_ids_i.empty()) body["hitBreakpointIds"] = hit_ids_i;
  event("stopped", std::move(body));
}

void dap_server::stopped_by(const dbg_stop& stop_i, const char* step_reason_i) {
  const symbol_table& syms = core_->main_mem.symbols;
  const std::string clock = "clock " + std::to_string(st_->dbg.clock());
  switch (stop_i.end) {
    case dbg_end::hit: {
      const dbg_hit& h = stop_i.hits.front();
      std::vector<int64_t> ids;
      for (const dbg_hit& x : stop_i.hits)
        if (const client_bp_t* b = bp_of_point(x.id))
          if (std::find(ids.begin(), ids.end(), b->id) == ids.end()) ids.push_back(b->id);
      const char* reason = h.kind == point_kind::brk ? "breakpoint"
                           : h.kind == point_kind::mem || h.kind == point_kind::reg
                               ? "data breakpoint"
                               : "exception";
      return stopped(reason, h.thread, hit_text(h, syms), ids);
    }
    case dbg_end::step:
      return stopped("step", stop_i.thread, clock);
    case dbg_end::halt:
      return stopped("pause", -1, "every thread halted, " + clock);
    case dbg_end::poll:
      return stopped("pause", -1, clock);
    default:
      if (st_->dbg.clock() >= clock_limit_)
        return stopped("pause", -1, "the clock limit of the launch, " + clock);
      return stopped(step_reason_i, -1, clock);
  }
}

void dap_server::on_continue(const json& a, json& body) {
  thread_arg(a);
  body = {{"allThreadsContinued", true}};
  pending_stop_ = [this] {
    run_request r;
    r.until_halt = true;
    r.halt_waits = true;
    stopped_by(run(r), "pause");
  };
}

namespace {

void refuse_halted(const core& c, uint32_t t) {
  if (dap_thread_halted(c, t)) throw dap_error{"thread " + std::to_string(t) + " is halted"};
}

}  // namespace

void dap_server::on_next(const json& a, json&) {
  const uint32_t t = thread_arg(a, true);
  refuse_halted(*core_, t);
  pending_stop_ = [this, t] {
    run_request r;
    r.step = dbg_run::step_t::over;
    r.step_thd = static_cast<int32_t>(t);
    stopped_by(run(r), "step");
  };
}

void dap_server::on_step_in(const json& a, json&) {
  const uint32_t t = thread_arg(a, true);
  refuse_halted(*core_, t);
  pending_stop_ = [this, t] {
    // One cycle: the thread's next slot, which executes its next instruction.
    run_request r;
    r.clocks = THREADS;
    dbg_stop s = run(r);
    if (s.end == dbg_end::clocks && st_->dbg.clock() < clock_limit_) {
      s.end = dbg_end::step;
      s.thread = static_cast<int32_t>(t);
    }
    stopped_by(s, "step");
  };
}

void dap_server::on_step_out(const json& a, json&) {
  const uint32_t t = thread_arg(a, true);
  if (const char* refused = finish_refusal(*core_, t)) throw dap_error{refused};
  // Without a frame on its call chain the thread is at its top level, whatever its stacks hold.
  if (sim_frames(*core_, *st_).threads[t].frames.empty()) throw dap_error{"not in a subroutine"};
  pending_stop_ = [this, t] {
    run_request r;
    r.step = dbg_run::step_t::finish;
    r.step_thd = static_cast<int32_t>(t);
    stopped_by(run(r), "step");
  };
}

void dap_server::on_pause(const json&, json&) {
  // The run this pause was for has ended (it stopped at the poll), or none was under way: the
  // stop was told by the run's own stopped event.
}

void dap_server::arrived(const std::string& reason_i, int32_t thread_i, const std::string& text_i) {
  sim_recount(*core_, *st_);
  sim_observe(*core_, *st_);
  // What the program sends from here on is new output; what it sent before was shown.
  uart_tap_.start(core_->uart_tx_fifo);
  lcd_tap_.start(core_->lcd_fifo);
  pending_stop_ = [this, reason_i, thread_i, text_i] { stopped(reason_i, thread_i, text_i); };
}

void dap_server::on_step_back(const json& a, json&) {
  const uint32_t t = thread_arg(a, true);
  const uint64_t now = st_->dbg.clock();
  uint64_t oldest = 0;
  if (!st_->dbg.oldest(oldest)) throw dap_error{"no history kept"};
  // One cycle back: the thread's previous slot.
  if (now < oldest + THREADS)
    throw dap_error{"the history reaches back to clock " + std::to_string(oldest)};
  std::string error;
  if (st_->dbg.go_to(*core_, now - THREADS, error)) throw dap_error{error};
  arrived("step", static_cast<int32_t>(t), "clock " + std::to_string(st_->dbg.clock()));
}

void dap_server::on_reverse_continue(const json& a, json&) {
  thread_arg(a);
  dbg_hit h;
  std::string error;
  if (st_->dbg.reverse(*core_, h, error)) throw dap_error{error};
  const client_bp_t* b = bp_of_point(h.id);
  const char* reason = h.kind == point_kind::brk                                ? "breakpoint"
                       : h.kind == point_kind::mem || h.kind == point_kind::reg ? "data breakpoint"
                                                                                : "exception";
  arrived(reason, h.thread, hit_text(h, core_->main_mem.symbols));
  if (b != nullptr) {
    const int64_t id = b->id;
    pending_stop_ = [this, reason, h, id] {
      stopped(reason, h.thread, hit_text(h, core_->main_mem.symbols), {id});
    };
  }
}

void dap_server::on_go_to_clock(const json& a, json&) {
  if (!a.contains("clock") || !(a["clock"].is_number_unsigned() ||
                                (a["clock"].is_number_integer() && a["clock"].get<int64_t>() >= 0)))
    throw dap_error{"'clock' must be a whole number"};
  const uint64_t to = a["clock"].get<uint64_t>();
  if (to > st_->dbg.clock()) {
    // Forward: a run like any other, without stopping at points (their hits count).
    run_request r;
    r.clocks = to - st_->dbg.clock();
    r.points = false;
    r.pass_points = true;
    run(r);
    const std::string text = "clock " + std::to_string(st_->dbg.clock());
    pending_stop_ = [this, text] { stopped("goto", -1, text); };
    return;
  }
  {
    std::string error;
    if (st_->dbg.go_to(*core_, to, error)) throw dap_error{error};
  }
  arrived("goto", -1, "clock " + std::to_string(st_->dbg.clock()));
}
