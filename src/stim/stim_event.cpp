// Applying events to the core between clocks.
#include "stim_event.h"

uint32_t* stim_input_reg(core& core_io, uint32_t addr_i) {
  for (const stim_input_t& in : STIM_INPUTS) {
    if (in.addr == addr_i) return &(core_io.*in.reg);
  }
  return nullptr;
}

uint64_t stim_pending::next_clock(uint64_t clock_i) const {
  uint64_t next = UINT64_MAX;
  if (clr != 0) next = clr_clock;
  if (!uart.empty()) {
    const uint64_t boundary = (clock_i + 7) & ~uint64_t{7};
    if (boundary < next) next = boundary;
  }
  return next;
}

void stim_pending::settle(core& core_io, uint64_t clock_i) {
  if (clr != 0 && clock_i >= clr_clock) {
    core_io.clt_pend |= clr;
    clr = 0;
  }
  if (!uart.empty() && (clock_i & 7) == 0) feed(core_io);
}

void stim_pending::feed(core& core_io) {
  while (!uart.empty() && !core_io.uart_rx_fifo.full()) {
    core_io.uart_rx_fifo.psh(uart.front());
    uart.pop_front();
  }
}

namespace {

// A clear request acts like the clear-all input on the chosen threads: that input sets the
// pending flag during the next clock, after the thread then at stage 2 has sampled it, so that
// thread sees the request on its next pass. Setting the flag before the clock gives the same
// state for every other thread; the thread at stage 2 gets its flag one clock later instead.
void request_clear(core& c, uint8_t threads, uint64_t clock, stim_pending& p) {
  const uint8_t at_2 = static_cast<uint8_t>(1u << (c.id[2] & THD_MSK));
  c.clt_pend |= static_cast<uint8_t>(threads & ~at_2);
  if ((threads & at_2) != 0) {
    p.clr |= at_2;
    p.clr_clock = clock + 1;
  }
}

}  // namespace

void stim_apply(core& core_io, const stim_event& event_i, stim_pending& pending_io) {
  core& c = core_io;
  switch (event_i.kind) {
    case stim_kind::reg_in:
      if (uint32_t* reg = stim_input_reg(c, event_i.target)) *reg = event_i.value;
      break;
    case stim_kind::uart_rx:
      // Behind bytes that already wait, so that the order of arrival is kept.
      for (const char ch : event_i.bytes) pending_io.uart.push_back(static_cast<uint8_t>(ch));
      pending_io.feed(c);
      break;
    case stim_kind::cla:
      c.cla_i = true;
      break;
    case stim_kind::xsr:
      c.xsr_i |= event_i.threads;
      break;
    case stim_kind::isr:
      c.isr_i |= event_i.threads;
      break;
    case stim_kind::clr:
      request_clear(c, event_i.threads, event_i.clock, pending_io);
      break;
  }
}
