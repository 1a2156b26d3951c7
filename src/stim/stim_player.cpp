// The stimulus player: single events come from a list sorted once by clock and file order, the
// later events of a series from a small queue, so that a long flat file costs one comparison
// per event.
#include "stim_player.h"

#include <algorithm>

stim_player::stim_player(stim_script script_i, uint64_t from_i) : file_(std::move(script_i.file)) {
  auto lines = std::make_shared<std::vector<stim_line>>(std::move(script_i.lines));
  auto first = std::make_shared<std::vector<due_t>>();
  first->reserve(lines->size());
  for (size_t i = 0; i < lines->size(); ++i) {
    const stim_line& l = (*lines)[i];
    uint64_t k = 0;
    if (l.first.clock < from_i) {
      // The first event of the series at or after from_i, if the series gets there.
      k = l.every == 0 ? 1 : (from_i - l.first.clock + l.every - 1) / l.every;
      if (k >= l.times) {
        skipped_ += l.times;
        continue;
      }
      skipped_ += k;
    }
    first->push_back({l.first.clock + k * l.every, i, k});
    if (l.times == STIM_FOREVER) {
      ++forever_;
    } else {
      finite_left_ += l.times - k;
    }
  }
  const auto by_clock = [](const due_t& a, const due_t& b) { return a.clock < b.clock; };
  if (!std::is_sorted(first->begin(), first->end(), by_clock)) {  // most files are in time order
    std::stable_sort(first->begin(), first->end(), by_clock);
  }
  lines_ = std::move(lines);
  first_ = std::move(first);
  next_ = next_event();
}

void stim_player::add_samples(uint64_t first_i, uint64_t period_i, frame_fn next_i) {
  sample_clock_ = first_i;
  sample_period_ = std::max<uint64_t>(period_i, 1);
  next_frame_ = std::move(next_i);
  next_ = std::min(next_event(), sample_clock_);
}

const stim_player::due_t* stim_player::next_due() const {
  const due_t* a = cursor_ < first_->size() ? &(*first_)[cursor_] : nullptr;
  const due_t* b = series_.empty() ? nullptr : &series_.top();
  if (a == nullptr) return b;
  if (b == nullptr) return a;
  return *a > *b ? b : a;
}

uint64_t stim_player::next_event() const {
  const due_t* d = next_due();
  return d == nullptr ? UINT64_MAX : d->clock;
}

stim_script stim_player::rest() const {
  // The next event of each line still due: the unread part of the sorted list, and the queue.
  std::vector<uint64_t> next_k(lines_->size(), UINT64_MAX);
  for (size_t i = cursor_; i < first_->size(); ++i) next_k[(*first_)[i].line] = (*first_)[i].k;
  auto queue = series_;
  for (; !queue.empty(); queue.pop()) next_k[queue.top().line] = queue.top().k;
  stim_script out;
  out.file = file_;
  for (size_t i = 0; i < lines_->size(); ++i) {
    if (next_k[i] == UINT64_MAX) continue;
    const stim_line& l = (*lines_)[i];
    stim_line r = l;
    r.first = l.nth(next_k[i]);
    if (l.times != STIM_FOREVER) r.times = l.times - next_k[i];
    out.lines.push_back(std::move(r));
  }
  return out;
}

uint64_t stim_player::remaining() const { return forever_ != 0 ? STIM_FOREVER : finite_left_; }

void stim_player::apply_samples(core& c, uint64_t clock) {
  while (sample_clock_ <= clock) {
    stim_event e;
    e.clock = sample_clock_;
    e.kind = stim_kind::reg_in;
    uint32_t right = 0;
    if (!next_frame_(e.value, right)) {
      sample_clock_ = UINT64_MAX;  // the stream has ended: the registers keep the last frame
      return;
    }
    e.target = RBUS_SPDIF_L;
    stim_apply(c, e, pending_);
    e.target = RBUS_SPDIF_R;
    e.value = right;
    stim_apply(c, e, pending_);
    sample_clock_ =
        sample_period_ > UINT64_MAX - sample_clock_ ? UINT64_MAX : sample_clock_ + sample_period_;
  }
}

void stim_player::take_due(core& c, uint64_t clock) {
  for (const due_t* d = next_due(); d != nullptr && d->clock <= clock; d = next_due()) {
    const due_t due = *d;
    if (!series_.empty() && d == &series_.top()) {
      series_.pop();
    } else {
      ++cursor_;
    }
    const stim_line& l = (*lines_)[due.line];
    if (l.every == 0) {
      stim_apply(c, l.first, pending_);  // a single event as it stands, no copy
    } else {
      stim_apply(c, l.nth(due.k), pending_);
    }
    ++applied_;
    if (l.times != STIM_FOREVER) --finite_left_;
    const bool more = due.k + 1 < l.times && l.every <= UINT64_MAX - due.clock;
    if (more) {
      series_.push({due.clock + l.every, due.line, due.k + 1});
    } else if (l.times == STIM_FOREVER) {
      --forever_;  // a series without an end stops at the last clock there is
    }
  }
}

void stim_player::apply(core& core_io, uint64_t clock_i) {
  if (!pending_.empty()) pending_.settle(core_io, clock_i);
  if (sample_clock_ <= clock_i) apply_samples(core_io, clock_i);
  take_due(core_io, clock_i);
  next_ = std::min(next_event(), sample_clock_);
}

void stim_player::catch_up(core& core_io, uint64_t clock_i) {
  if (next_stop(clock_i) == clock_i) apply(core_io, clock_i);
}

uint64_t stim_run(core& core_io, stim_player& player_io, uint64_t clock_i, uint64_t clocks_i) {
  const uint64_t end = clocks_i > UINT64_MAX - clock_i ? UINT64_MAX : clock_i + clocks_i;
  uint64_t clock = clock_i;
  player_io.catch_up(core_io, clock);
  while (clock < end) {
    const uint64_t stop = std::min(player_io.next_stop(clock + 1), end);
    // Any eight clocks in a row are one cycle: the stretch runs as whole cycles and the rest.
    uint64_t n = stop - clock;
    for (; n >= 8; n -= 8) core_io.cycle();
    for (; n != 0; --n) core_io.clk();
    clock = stop;
    player_io.catch_up(core_io, clock);
  }
  return clock;
}
