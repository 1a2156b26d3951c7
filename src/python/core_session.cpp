// Runs of a scripted core: the stretches between the clocks at which something from outside is
// due run as whole cycles of the core, the rest clock by clock, as the stimulus player's own runs
// do; the UART output is collected at every cycle boundary, as `zarn run` does.
#include "core_session.h"

#include <algorithm>

namespace {

// Clocks between two polls of a long run: about a tenth of a second, a multiple of a cycle.
constexpr uint64_t POLL_CLOCKS = uint64_t{1} << 20;

uint64_t sat_add(uint64_t a, uint64_t b) { return b > UINT64_MAX - a ? UINT64_MAX : a + b; }

}  // namespace

core_session::core_session() : core_(std::make_unique<core>()) {
  core_->cfg("", true);  // quiet: reset, FIFOs and stacks cleared, memory left empty
}

void core_session::drop_outside() {
  clock_ = 0;
  uart_out_.clear();
  pending_ = stim_pending{};
  queue_.clear();
  player_.reset();
}

bool core_session::load(const std::string& file_i, std::string& report_o) {
  drop_outside();
  return assemble_captured(*core_, file_i, report_o);
}

void core_session::install(const main_mem& mem_i, bool ok_i) {
  drop_outside();
  core_->cfg("", true);
  if (!ok_i) return;
  // The core's own settings of the assembler stay; everything the assembly made is copied.
  const std::vector<std::string> dirs = core_->main_mem.include_dirs;
  const std::string out_dir = core_->main_mem.out_dir;
  const bool out_files = core_->main_mem.out_files_f;
  core_->main_mem = mem_i;
  core_->main_mem.include_dirs = dirs;
  core_->main_mem.out_dir = out_dir;
  core_->main_mem.out_files_f = out_files;
}

void core_session::reset() {
  drop_outside();
  core_->rst();
}

void core_session::apply(stim_event event_i) {
  event_i.clock = clock_;
  stim_apply(*core_, event_i, pending_);
}

bool core_session::schedule(const stim_event& event_i) {
  if (event_i.clock < clock_) return false;
  if (event_i.clock == clock_) {
    apply(event_i);
  } else {
    queue_.emplace(event_i.clock, event_i);
  }
  return true;
}

void core_session::play(std::optional<stim_script> script_i) {
  player_.reset();
  if (!script_i) return;
  player_.emplace(std::move(*script_i), clock_);
  player_->catch_up(*core_, clock_);
}

bool core_session::outside_done() const {
  return queue_.empty() && pending_.empty() &&
         (!player_ || (player_->remaining() == 0 && player_->pending().empty()));
}

std::string core_session::take_uart() {
  fifo& f = core_->uart_tx_fifo;
  while (!f.empty()) uart_out_ += static_cast<char>(f.pop() & 0xFF);
  std::string out;
  out.swap(uart_out_);
  return out;
}

void core_session::drain() {
  if (!uart_drain) return;
  fifo& f = core_->uart_tx_fifo;
  while (!f.empty()) uart_out_ += static_cast<char>(f.pop() & 0xFF);
}

uint64_t core_session::next_stop(uint64_t clock_i) const {
  uint64_t next = queue_.empty() ? UINT64_MAX : std::max(queue_.begin()->first, clock_i);
  if (!pending_.empty()) next = std::min(next, std::max(pending_.next_clock(clock_i), clock_i));
  if (player_) next = std::min(next, player_->next_stop(clock_i));
  return next;
}

// Everything due before the current clock runs: waiting bytes and clears first, then the
// stimulus file's events, then the scheduled ones, each in its own order.
void core_session::catch_up() {
  if (!pending_.empty()) pending_.settle(*core_, clock_);
  if (player_) player_->catch_up(*core_, clock_);
  while (!queue_.empty() && queue_.begin()->first <= clock_) {
    stim_apply(*core_, queue_.begin()->second, pending_);
    queue_.erase(queue_.begin());
  }
}

// The batch run's hook at every cycle boundary: the UART output.
bool core_session::after_cycle(core&, void* session_i) {
  static_cast<core_session*>(session_i)->drain();
  return false;
}

// clocks_i clocks with nothing due on the way, as one batch of the core where they fall on the
// run's cycle boundaries (the run is phase_i clocks past its last one), single clocks before
// and after.
core_session::run_t core_session::stretch(uint64_t clocks_i, uint64_t phase_i, bool until_halt_i) {
  core& c = *core_;
  run_t r;
  run_stop_t lead;
  lead.clocks = std::min<uint64_t>((8 - phase_i) & 7, clocks_i);
  r.clocks = c.run(lead).clocks;
  if (lead.clocks != 0 && ((phase_i + lead.clocks) & 7) == 0) {
    drain();
    r.halted = until_halt_i && c.halted();
    if (r.halted) return r;
  }
  run_stop_t cycles;
  cycles.clocks = (clocks_i - r.clocks) & ~uint64_t{7};
  cycles.hook = uart_drain ? &after_cycle : nullptr;
  cycles.hook_ctx = this;
  cycles.until_halt = until_halt_i;
  const run_done_t done = c.run(cycles);
  r.clocks += done.clocks;
  r.halted = done.end == run_end_t::halt;
  if (r.halted) return r;
  run_stop_t tail;
  tail.clocks = clocks_i - r.clocks;
  r.clocks += c.run(tail).clocks;
  drain();
  return r;
}

core_session::run_t core_session::run(uint64_t clocks_i, bool until_halt_i, bool (*poll_i)(void*),
                                      void* poll_ctx_i) {
  const uint64_t start = clock_;
  const uint64_t end = sat_add(clock_, clocks_i);
  run_t r;
  catch_up();
  uint64_t poll_at = sat_add(clock_, POLL_CLOCKS);
  while (clock_ < end) {
    const uint64_t stop = std::min({end, next_stop(clock_ + 1), poll_at});
    const run_t part = stretch(stop - clock_, (clock_ - start) & 7, until_halt_i && outside_done());
    clock_ += part.clocks;
    catch_up();
    if (part.halted) {
      r.halted = true;
      break;
    }
    if (clock_ == poll_at) {
      poll_at = sat_add(clock_, POLL_CLOCKS);
      if (poll_i != nullptr && poll_i(poll_ctx_i)) {
        r.stopped = true;
        break;
      }
    }
  }
  r.clocks = clock_ - start;
  return r;
}

const std::string& core_session::thread_text(uint32_t t_i) { return dis_.thread_text(*core_, t_i); }
