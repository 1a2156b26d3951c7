// Applying events to the core between clocks.
#include "stim_event.h"

#include <algorithm>
#include <bit>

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

// The FIFO behind a register-bus address; null for any other address.
::fifo* fifo_at(core& c, uint32_t addr) {
  switch (addr) {
    case RBUS_UART_TX:
      return &c.uart_tx_fifo;
    case RBUS_UART_RX:
      return &c.uart_rx_fifo;
    case RBUS_LCD:
      return &c.lcd_fifo;
    default:
      return nullptr;
  }
}

// The stacks of the one thread an event names.
::stacks& stacks_of(core& c, const stim_event& e) {
  return c.stacks[std::countr_zero(static_cast<uint32_t>(e.threads) | 0x100u) & THD_MSK];
}

alu_t word_of(uint32_t v) {
  alu_t w;
  w.val = static_cast<int32_t>(v);
  return w;
}

// What "cfg" does to the core before the assembler runs, with the memory the assembly left.
void load_image(core& c, const std::string& image) {
  c.rst();
  c.uart_rx_fifo.cfg();
  c.uart_tx_fifo.cfg();
  c.lcd_fifo.cfg();
  for (::stacks& s : c.stacks) s.z();
  const size_t n = std::min<size_t>(image.size(), MEM_DEPTH);
  for (size_t i = 0; i < n; ++i) c.main_mem.mem[i] = static_cast<uint8_t>(image[i]);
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
      c.cla_i = event_i.value == 0;
      break;
    case stim_kind::xsr:
      if (event_i.value != 0) c.xsr_i.reset();
      c.xsr_i |= event_i.threads;
      break;
    case stim_kind::isr:
      if (event_i.value != 0) c.isr_i.reset();
      c.isr_i |= event_i.threads;
      break;
    case stim_kind::clr:
      request_clear(c, event_i.threads, event_i.clock, pending_io);
      break;
    case stim_kind::mem_wr:
      for (size_t i = 0; i < event_i.bytes.size() && i < MEM_DEPTH; ++i)
        c.main_mem.wr(event_i.target + static_cast<uint32_t>(i), 1,
                      static_cast<uint8_t>(event_i.bytes[i]));
      break;
    case stim_kind::stk_wr:
    case stim_kind::stk_pop:
    case stim_kind::stk_psh: {
      ::stacks& s = stacks_of(c, event_i);
      const auto k = static_cast<int32_t>(event_i.target & (STACKS - 1));
      if (event_i.kind != stim_kind::stk_psh) s.pop(k);
      if (event_i.kind != stim_kind::stk_pop) s.psh(k, word_of(event_i.value));
      s.hist_upd();
      break;
    }
    case stim_kind::fifo_psh:
      if (::fifo* f = fifo_at(c, event_i.target)) f->psh(static_cast<int32_t>(event_i.value));
      break;
    case stim_kind::fifo_pop:
      if (::fifo* f = fifo_at(c, event_i.target)) f->pop();
      break;
    case stim_kind::stk_set: {
      ::stacks& s = stacks_of(c, event_i);
      const uint32_t k = event_i.target & (STACKS - 1);
      const uint32_t depth = event_i.target / STACKS;
      if (depth < s.level[k])
        s.mem[k][(s.level[k] - depth) & STK_ADDR_MSK] = word_of(event_i.value);
      s.hist_upd();
      break;
    }
    case stim_kind::stk_cls:
      stacks_of(c, event_i).cls(static_cast<int32_t>(event_i.target & (STACKS - 1)));
      stacks_of(c, event_i).hist_upd();
      break;
    case stim_kind::err_wr:
      c.error_reg = event_i.value;
      break;
    case stim_kind::cfg:
      load_image(c, event_i.bytes);
      break;
    case stim_kind::rst:
      c.rst();
      break;
  }
}
