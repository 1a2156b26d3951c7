// The session section: the clocks, what outside changes left waiting, and the stimulus lines still
// to come with what its applied events left waiting. Only the kinds a stimulus file can hold may
// stand in it, each as its parser allows.
#include "state_sections.h"

namespace {

void put_event(state_writer& w, const stim_event& e) {
  w.u64(e.clock);
  w.u8(static_cast<uint8_t>(e.kind));
  w.u8(e.threads);
  w.u32(e.target);
  w.u32(e.value);
  w.str(e.bytes);
}

// A line as a stimulus file can give it: a kind of the file format, a register it may set, and
// a series that repeats at least once a clock and ends before the clocks run out.
bool file_line(const stim_line& l) {
  const stim_event& e = l.first;
  switch (e.kind) {
    case stim_kind::reg_in: {
      bool input = false;
      for (const stim_input_t& in : STIM_INPUTS) input = input || in.addr == e.target;
      if (!input) return false;
      break;
    }
    case stim_kind::uart_rx:
    case stim_kind::cla:
    case stim_kind::xsr:
    case stim_kind::isr:
    case stim_kind::clr:
      break;
    default:
      return false;
  }
  if (l.times == 0 || (l.every == 0 && l.times != 1)) return false;
  return l.every == 0 || l.times == STIM_FOREVER || l.times - 1 <= (UINT64_MAX - e.clock) / l.every;
}

// Bytes waiting for room in the receive FIFO, and a clear set before a later clock.
void put_pending(state_writer& w, const stim_pending& p) {
  w.str(std::string(p.uart.begin(), p.uart.end()));
  w.u8(p.clr);
  w.u64(p.clr_clock);
}

void get_pending(state_reader& r, stim_pending& p) {
  const std::string uart = r.str();
  p.uart.assign(uart.begin(), uart.end());
  p.clr = r.u8();
  p.clr_clock = r.u64();
}

}  // namespace

void put_session(state_writer& w, const state_session& s) {
  w.u64(s.clock);
  w.u64(s.reset_clock);
  put_pending(w, s.pending);
  w.u8(s.stim ? 1 : 0);
  if (!s.stim) return;
  w.str(s.stim->file);
  w.u32(static_cast<uint32_t>(s.stim->lines.size()));
  for (const stim_line& l : s.stim->lines) {
    put_event(w, l.first);
    w.u64(l.every);
    w.u64(l.times);
    w.u32(l.step);
    w.u32(l.line);
  }
  put_pending(w, s.stim_waiting);
}

bool get_session(state_reader& r, state_session& s, std::string& error_o) {
  s.clock = r.u64();
  s.reset_clock = r.u64();
  get_pending(r, s.pending);
  const uint8_t has_stim = r.u8();
  bool bad = has_stim > 1 || s.reset_clock > s.clock;
  if (has_stim == 1) {
    stim_script& st = s.stim.emplace();
    st.file = r.str();
    st.lines.resize(r.count(42));
    for (stim_line& l : st.lines) {
      stim_event& e = l.first;
      e.clock = r.u64();
      const uint8_t kind = r.u8();
      e.kind = static_cast<stim_kind>(kind);
      e.threads = r.u8();
      e.target = r.u32();
      e.value = r.u32();
      e.bytes = r.str();
      l.every = r.u64();
      l.times = r.u64();
      l.step = r.u32();
      l.line = r.u32();
      bad = bad || kind > static_cast<uint8_t>(stim_kind::clr) || !file_line(l) ||
            e.clock < s.clock - s.reset_clock;  // still to come
    }
    get_pending(r, s.stim_waiting);
    bad = bad || (s.stim_waiting.clr != 0 && s.stim_waiting.clr_clock < s.clock - s.reset_clock);
  }
  bad = bad || (s.pending.clr != 0 && s.pending.clr_clock < s.clock - s.reset_clock);
  if (r.bad) {
    error_o = "the session section ends early";
    return true;
  }
  if (bad) error_o = "the session section holds a stimulus no stimulus file gives";
  return bad;
}
