// Register bus: register reads and writes, the ERROR register, and the interrupt and clear
// machinery that turns pending requests into clear and interrupt slots.
#include "core.h"
#include "core_decode.h"

namespace {

using namespace core_decode;

uint8_t mask8(const std::bitset<8>& b) { return static_cast<uint8_t>(b.to_ulong()); }
uint8_t byte_of(uint32_t v, int n) { return static_cast<uint8_t>(v >> (8 * n)); }

// A register write named by the stage-1 slot, decoded from its word and operand B.
struct wr_dec_t {
  bool wr_f = false;
  uint8_t addr = 0;
};

wr_dec_t decode_write(uint32_t oc_i, const alu_t& b_i) {
  wr_dec_t d;
  const uint8_t op = op_of(oc_i);
  if (op == OP_REG_W) {
    d.wr_f = true;
    d.addr = static_cast<uint8_t>(static_cast<uint32_t>(b_i.val) & RBUS_MSK);
  } else if (op == OP_REG_8W) {
    d.wr_f = true;
    d.addr = byte2(oc_i) & RBUS_MSK;
  }
  return d;
}

// The seven rules of the arming, service and pending state for all eight threads at once, each
// rule a mask over the threads applied in order, so a later rule overrides an earlier one.
void service_rules(const core& c, rbus_regs_state& n) {
  const bool ordinary = !c.clt[1] && !c.irq[1];
  const wr_dec_t wr = ordinary ? decode_write(c.oc[1], c.b[1]) : wr_dec_t{};
  const bool irt_f = ordinary && op_of(c.oc[1]) == OP_IRT;
  const bool vect_f = wr.wr_f && wr.addr == RBUS_VECT;
  const uint32_t data = static_cast<uint32_t>(c.a[1].val);
  const uint8_t wr_arm = vect_f ? byte_of(data, 0) : 0;
  const uint8_t wr_dis = vect_f ? byte_of(data, 1) : 0;
  const uint8_t wr_isr = vect_f ? byte_of(data, 2) : 0;
  const uint8_t wr_clt = vect_f ? byte_of(data, 3) : 0;
  const uint8_t en_1 = static_cast<uint8_t>(1u << (c.id[1] & THD_MSK));
  const uint8_t en_2 = static_cast<uint8_t>(1u << (c.id[2] & THD_MSK));
  const uint8_t armed = mask8(c.armed);
  const uint8_t insvc = mask8(c.insvc);
  const uint8_t req = wr_isr | (mask8(c.xsr_i) & armed) | mask8(c.isr_i);
  const uint8_t clt_1 = c.clt[1] ? en_1 : 0;

  uint8_t armed_n = armed | wr_arm;                                      // rule 1
  uint8_t insvc_n = insvc | req;                                         // rule 2
  uint8_t irq_pend_n = mask8(c.irq_pend) & static_cast<uint8_t>(~en_2);  // rule 3
  uint8_t clt_pend_n = mask8(c.clt_pend) & static_cast<uint8_t>(~en_2);  // rule 3
  armed_n &= static_cast<uint8_t>(~(wr_dis | clt_1));                    // rule 4
  if (c.clt[1] || irt_f) insvc_n &= static_cast<uint8_t>(~en_1);         // rule 5
  irq_pend_n |= static_cast<uint8_t>(~insvc) & req;                      // rule 6
  clt_pend_n |= wr_clt | (c.cla_i ? 0xff : 0);                           // rule 7

  n.armed_async = armed_n;
  n.insvc_async = insvc_n;
  n.irq_pend_async = irq_pend_n;
  n.clt_pend_async = clt_pend_n;
}

void rbus_compute(core& c, rbus_regs_state& n) {
  n.clt_sr_async = c.clt_sr;
  n.irq_sr_async = c.irq_sr;
  n.clt_async = c.clt;
  n.irq_async = c.irq;
  n.oc_async_1 = c.oc[1];
  n.a_async_1 = c.a[1];
  n.b_async_1 = c.b[1];
  n.id_async_7 = c.id[7] & THD_MSK;
  service_rules(c, n);
  // Errors of the stage-1 slot: stack errors of the thread's previous slot, opcode of this one.
  const uint32_t t = c.id[1] & THD_MSK;
  n.errors_async_1 = (uint32_t{c.pop_er[1]} << t) | (uint32_t{c.psh_er[1]} << (t + 8)) |
                     (uint32_t{core::op_error(c.clt[1], c.irq[1], c.oc[1])} << (t + 16));
  // Stage-2 register read, made whatever the slot's flags; otherwise the value is kept.
  const uint32_t w2 = c.oc[2];
  if (DEC[op_of(w2)].reg_rd) {
    const uint8_t addr = op_of(w2) == OP_REG_R ? static_cast<uint8_t>(c.b[2].val) : byte2(w2);
    n.rbus_rd_data_async_2 = c.rbus_regs_rd(addr, true);  // may pop the receive FIFO
  }
  const uint8_t t2 = c.id[2] & THD_MSK;
  n.clt_sr_async[2] = c.clt_pend[t2];
  n.irq_sr_async[2] = c.irq_pend[t2];
  n.clt_async[7] = c.clt_sr[7];
  n.irq_async[7] = c.irq_sr[7];
}

std::bitset<8> shift(const std::bitset<8>& b) { return (b << 1) | (b >> 7); }

// The effect of a thread's register write; VECT writes acted through the service rules.
void reg_write(core& c, uint8_t addr, uint32_t data) {
  switch (addr) {
    case RBUS_ERROR:
      c.error_reg &= ~data;
      break;
    case RBUS_IO:
      c.io_wr_reg = data;
      break;
    case RBUS_UART_TX:
      c.uart_tx_fifo.psh(static_cast<int32_t>(data & 0xff));
      c.uart_tx_reg = data & 0xff;
      break;
    case RBUS_TUNER:
      c.tuner_wr_reg = data;
      break;
    case RBUS_LCD:
      c.lcd_fifo.psh(static_cast<int32_t>(data));
      c.lcd_wr_reg = data;
      break;
    default:
      break;
  }
}

void rbus_commit(core& c, const rbus_regs_state& n) {
  c.cla_i = false;
  c.xsr_i.reset();
  c.isr_i.reset();
  c.armed = n.armed_async;
  c.insvc = n.insvc_async;
  c.irq_pend = n.irq_pend_async;
  c.clt_pend = n.clt_pend_async;
  c.clt_sr = shift(n.clt_sr_async);
  c.irq_sr = shift(n.irq_sr_async);
  c.clt = shift(n.clt_async);
  c.irq = shift(n.irq_async);
  c.rbus_rd_data_3 = n.rbus_rd_data_async_2;
  c.clt_0[n.id_async_7] = n.clt_async[7];
  c.irq_0[n.id_async_7] = n.irq_async[7];
  // A clear or interrupt slot at stage 1 writes nothing and records no error.
  if (n.clt_async[1] || n.irq_async[1]) return;
  const wr_dec_t wr = decode_write(n.oc_async_1, n.b_async_1);
  if (wr.wr_f) reg_write(c, wr.addr, static_cast<uint32_t>(n.a_async_1.val));
  c.error_reg |= n.errors_async_1;  // after an ERROR write, so same-clock errors survive it
}

}  // namespace

int32_t core::rbus_regs_rd(uint8_t addr_i, bool active_i) {
  constexpr uint32_t B31 = 0x80000000u;
  uint32_t v = 0;
  switch (addr_i & RBUS_MSK) {
    case RBUS_VECT:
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

bool core::op_error(bool clt_i, bool irq_i, uint32_t oc_i) {
  return clt_i || irq_i || !DEC[op_of(oc_i)].defined;
}

void core::rbus_regs_clk(bool clk_phase_i) {
  if (clk_phase_i)
    rbus_commit(*this, rbus_st);
  else
    rbus_compute(*this, rbus_st);
}
