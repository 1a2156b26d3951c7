// Reset and the two-phase clock of the core.
#include "core.h"

#include "calm_clock.h"

void core::rst() {
  armed.reset();
  insvc.reset();
  clt_pend.set();  // every thread is cleared on its next pass through stage 2
  irq_pend.reset();
  clt_sr.reset();
  irq_sr.reset();
  clt.reset();
  irq.reset();
  cla_i = false;
  xsr_i.reset();
  isr_i.reset();
  pop_er.reset();
  psh_er.reset();
  error_reg = 0;
  io_wr_reg = io_rd_reg = uart_tx_reg = uart_rx_reg = spi_wr_reg = spi_rd_reg = 0;
  spdif_l_rd_reg = spdif_r_rd_reg = pitch_rd_reg = volume_rd_reg = 0;
  tuner_wr_reg = lcd_wr_reg = enc_rd_reg = 0;
  uart_rx_fifo.rst();
  uart_tx_fifo.rst();
  lcd_fifo.rst();
  // Every stage starts at its thread's clear vector, as if the ring had been running.
  pcr_3 = CLT_BASE + (ID_RST[3] << CLT_SPAN);
  pcr_4 = CLT_BASE + (ID_RST[4] << CLT_SPAN);
  time_2 = ID_RST[2];
  for (uint32_t k = 0; k < 8; ++k) {
    id[k] = static_cast<uint8_t>(ID_RST[k]);
    oc[k] = 0;
    pc[k] = CLT_BASE + (ID_RST[k] << CLT_SPAN);
    oc_0[k] = 0;
    pc_0[k] = CLT_BASE + (k << CLT_SPAN);
    a[k].val = 0;
    b[k].val = 0;
    stacks[k].rst();
    clt_0[k] = false;
    irq_0[k] = false;
  }
}

// The six ring calls ctrl_ring_clk(false), data_ring_clk(false), rbus_regs_clk(false), then the
// same with true, with the ring functions' two phases called directly so that they inline here;
// a calm clock (nearly all of them) takes the calm clock instead.
void core::clk() {
  using namespace calm_clock_stages;
  if (calm(*this) && ids_in_order(*this)) {
    entries_t x;
    for (int s = 0; s < 6; ++s) x.set_dec(*this, s);
    for (int s : {0, 1, 5, 7}) x.set_thd(*this, s);
    return calm_clk(*this, x);
  }
  ctrl_ring_stages::ctrl_compute<ring_shift>(*this, ctrl_st);
  data_ring_stages::data_compute<ring_shift>(*this, data_st);
  rbus_regs_stages::rbus_compute<ring_shift>(*this, rbus_st);
  ctrl_ring_stages::ctrl_commit<ring_shift>(*this, ctrl_st);
  data_ring_stages::data_commit<ring_shift>(*this, data_st);
  rbus_regs_stages::rbus_commit<ring_shift>(*this, rbus_st);
}

void core::cycle() {
  run_stop_t one;
  one.clocks = THREADS;
  run(one);
}

bool core::halted() const {
  if ((clt_pend | irq_pend | clt_sr | irq_sr | clt | irq | xsr_i | isr_i).any() || cla_i) {
    return false;
  }
  for (int s = 0; s < 8; ++s) {
    // The slot's word, and the word its next fetch will read (hlt keeps the program counter):
    // both must be hlt, or a store made just before the halt could still wake the thread.
    if ((oc[s] & 0xFF) != OP_HLT || main_mem.mem[pc[s] & MEM_ADDR_MSK] != OP_HLT) return false;
  }
  return true;
}
