// A stretch of runs kept to be run again, with the call chains followed, when the chains are read.
#include "chain_replay.h"

#include <cstring>
#include <type_traits>

namespace {

// A member of a core_state equal to its counterpart in a core, byte for byte (padding that
// differs only makes two equal states look different, which costs a run again, never a wrong
// chain).
template <class S, class C>
bool same_member(const S& s, const C& c) {
  if constexpr (std::is_same_v<S, C>) {
    return std::memcmp(&s, &c, sizeof s) == 0;
  } else {
    bool same = true;
    visit_members(
        [&same](const char*, const auto& a, const auto& b) { same = same && same_member(a, b); }, s,
        c);
    return same;
  }
}

bool same_state(const core_state& s, const core& c) {
  bool same = true;
  visit_core_members([&same](const char*, member_index, const char*, const auto& a,
                             const auto& b) { same = same && same_member(a, b); },
                     s, c);
  return same;
}

}  // namespace

void chain_replay::begin(const core& core_io, frame_follow& frames_io) {
  if (waiting() && same_state(*end_, core_io)) {
    open_ = true;
    time_ = core_io.time_2;
    return;
  }
  follow(frames_io);
  frames_io.observe(core_io);  // the chains stand at the start
  start_ = std::make_unique<core_state>();
  start_->save(core_io);
  clocks_ = 0;
  time_ = core_io.time_2;
  takes_.clear();
  open_ = true;
}

void chain_replay::tick(const core& core_i) {
  if (!open_) return;
  clocks_ += static_cast<uint32_t>(core_i.time_2 - time_);
  time_ = core_i.time_2;
}

void chain_replay::taken(const core& core_i) {
  if (start_ == nullptr) return;
  tick(core_i);
  takes_.push_back(clocks_);
}

void chain_replay::emptied(const core& core_i) {
  if (waiting()) end_->save(core_i);
}

void chain_replay::end(const core& core_i) {
  if (!open_) return;
  tick(core_i);
  open_ = false;
  if (end_ == nullptr) end_ = std::make_unique<core_state>();
  end_->save(core_i);
}

void chain_replay::drop() {
  start_.reset();
  end_.reset();
  takes_.clear();
  clocks_ = 0;
  open_ = false;
}

// Clocks with the chains looking at every cycle boundary (at most eight clocks apart, as they
// need) and once more at the end.
void chain_replay::run_for(core& c, uint64_t clocks_i, frame_follow& frames_io) {
  if (clocks_i != 0) {
    run_stop_t s;
    s.clocks = clocks_i;
    s.hook = [](core& core_io, void* frames_i) {
      static_cast<frame_follow*>(frames_i)->observe(core_io);
      return false;
    };
    s.hook_ctx = &frames_io;
    c.run(s);
  }
  frames_io.observe(c);
}

void chain_replay::follow(frame_follow& frames_io) {
  if (!waiting()) return;
  if (scratch_ == nullptr) scratch_ = std::make_unique<core>();
  core& c = *scratch_;
  start_->load(c);
  uint64_t at = 0;
  for (const uint64_t take : takes_) {
    run_for(c, take - at, frames_io);
    at = take;
    while (!c.uart_tx_fifo.empty()) c.uart_tx_fifo.pop();
  }
  run_for(c, clocks_ - at, frames_io);
  drop();
}
