// Register bus: the ring function, register reads for threads and the view, the output view
// and the opcode-error decoder (the stage work is in rbus_regs.h).
#include "rbus_regs.h"

using namespace rbus_regs_stages;

// Both register readers mask the address with RBUS_MSK, pick one source and return its bits as a
// signed word, 0 where the address has none. Reading is free of side effects except for the UART
// receive word, which an active read consumes. The clocked work runs in two phases that share
// rbus_st.
int32_t core::rbus_regs_rd(uint8_t addr_i, bool active_i) {
  constexpr uint32_t B31 = 0x80000000u;
  uint32_t v = 0;
  switch (addr_i & RBUS_MSK) {
    case RBUS_VECT:
      // armed starts at bit 0 and insvc at bit 8: armed 0x05 with insvc 0x01 gives 0x0105 below
      // VER.
      v = static_cast<uint32_t>(armed.to_ulong()) | (static_cast<uint32_t>(insvc.to_ulong()) << 8) |
          (VER << 16);
      break;
    case RBUS_TIME:
      v = time_2;
      break;
    case RBUS_ERROR:
      v = error_reg;
      break;
    case RBUS_IO:
      v = io_rd_reg;
      break;
    case RBUS_UART_TX:
      v = uart_tx_fifo.full() ? B31 : 0;
      if (!active_i) v |= uart_tx_reg & 0xff;
      break;
    case RBUS_UART_RX:
      // Bit 31 marks the word as stale, since top() still returns one from an empty queue; it must
      // be read before the pop moves on.
      v = (uart_rx_fifo.empty() ? B31 : 0) | uart_rx_fifo.top();
      if (active_i) uart_rx_fifo.pop();  // an empty queue stays as it is
      break;
    case RBUS_SPI:
      v = spi_rd_reg;
      break;
    case RBUS_SPDIF_L:
      v = spdif_l_rd_reg;
      break;
    case RBUS_SPDIF_R:
      v = spdif_r_rd_reg;
      break;
    case RBUS_PITCH:
      v = pitch_rd_reg;
      break;
    case RBUS_VOLUME:
      v = volume_rd_reg;
      break;
    case RBUS_LCD:
      v = lcd_fifo.full() ? B31 : 0;
      if (!active_i) v |= lcd_wr_reg & 0x1ff;
      break;
    case RBUS_ENC:
      v = enc_rd_reg;
      break;
    default:  // 7, TUNER (write-only) and 15
      break;
  }
  return static_cast<int32_t>(v);
}

int32_t core::rbus_regs_io(uint8_t addr_i) const {
  uint32_t v = 0;
  switch (addr_i & RBUS_MSK) {
    case RBUS_IO:
      v = io_wr_reg;
      break;
    case RBUS_UART_TX:
      // Peeks without removing, so an empty queue shows a stale word here, with no flag bit.
      v = uart_tx_fifo.top();
      break;
    case RBUS_UART_RX:
      v = uart_rx_reg;
      break;
    case RBUS_SPI:
      v = spi_wr_reg;
      break;
    case RBUS_TUNER:
      v = tuner_wr_reg;
      break;
    case RBUS_LCD:
      v = lcd_fifo.top();
      break;
    default:
      break;
  }
  return static_cast<int32_t>(v);
}

bool core::op_error(bool clt_i, bool irq_i, uint32_t oc_i) { return error_of(clt_i, irq_i, oc_i); }

void core::rbus_regs_clk(bool clk_phase_i) {
  // The low phase must come first, as the commit takes what the compute left in rbus_st.
  if (clk_phase_i)
    rbus_commit<ring_shift>(*this, rbus_st);
  else
    rbus_compute<ring_shift>(*this, rbus_st);
}
