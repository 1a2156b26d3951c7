// A copy of everything in a core that can change while it runs: every pipeline and machine
// member, the FIFOs, the stacks, the memory bytes and the rings' next-value registers. Not the
// assembler's notes about each byte (file, line, comment, item lengths, symbols), which change
// only when a program is assembled. Saving a state and loading it into the same core, or into
// another core holding the same program, gives a core equal to the first member by member.
#pragma once

#include <cstdint>

#include "core.h"

struct core_state {
  uint8_t id[8];
  uint32_t time_2;
  uint32_t oc[8];
  uint32_t pc[8];
  uint32_t pcr_3;
  uint32_t pcr_4;
  alu_t a[8];
  alu_t b[8];
  int32_t rbus_rd_data_3;
  std::bitset<8> pop_er, psh_er;
  bool cla_i;
  std::bitset<8> xsr_i, isr_i, clt, irq, clt_pend, irq_pend, clt_sr, irq_sr, armed, insvc;
  uint32_t error_reg;
  uint32_t io_wr_reg, io_rd_reg, uart_tx_reg, uart_rx_reg, spi_wr_reg, spi_rd_reg;
  uint32_t spdif_l_rd_reg, spdif_r_rd_reg, pitch_rd_reg, volume_rd_reg, tuner_wr_reg;
  uint32_t lcd_wr_reg, enc_rd_reg;
  bool clt_0[8];
  bool irq_0[8];
  uint32_t oc_0[8];
  uint32_t pc_0[8];
  ::fifo uart_tx_fifo, uart_rx_fifo, lcd_fifo;
  uint8_t mem[MEM_DEPTH];
  ::stacks stacks[8];
  ctrl_ring_state ctrl_st;
  data_ring_state data_st;
  rbus_regs_state rbus_st;

  void save(const core& core_i);
  void load(core& core_o) const;
};
