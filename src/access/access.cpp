// The data accesses of a clock, from the stage registers the rings read.
#include "access.h"

#include "core_decode.h"
#include "data_ring.h"
#include "rbus_regs.h"

using namespace core_decode;

uint32_t reg_value(const core& c, uint32_t addr) {
  const auto a = static_cast<uint8_t>(addr);
  if (addr == RBUS_IO || addr == RBUS_TUNER) return static_cast<uint32_t>(c.rbus_regs_io(a));
  // The inactive read changes nothing (no FIFO is popped), though the core's read is one call
  // for both.
  return static_cast<uint32_t>(const_cast<core&>(c).rbus_regs_rd(a, false));
}

uint32_t reg_read_value(const core& c, uint32_t addr) {
  const auto a = static_cast<uint8_t>(addr);
  uint32_t v = static_cast<uint32_t>(const_cast<core&>(c).rbus_regs_rd(a, false));
  // The inactive read shows the last byte sent beside the full flag; a thread reads the flag.
  if (a == RBUS_UART_TX) v &= ~uint32_t{0xff};
  return v;
}

namespace {

void memory_accesses(const core& c, clock_accesses& out) {
  const uint32_t w3 = c.oc[3];
  const op_dec_t& d3 = DEC[op_of(w3)];
  if (d3.wr_len != 0 && !c.clt[3] && !c.irq[3]) {
    const uint32_t a =
        data_ring_stages::mem_addr(d3.addr, w3, static_cast<uint32_t>(c.b[3].val), c.pcr_3) &
        MEM_ADDR_MSK;
    out.mem_wr = {true,
                  c.id[3] & THD_MSK,
                  a,
                  d3.wr_len,
                  static_cast<uint32_t>(c.a[3].val) & width_mask(d3.wr_len),
                  mem_value(c, a, d3.wr_len)};
  }
  const uint32_t w4 = c.oc[4];
  const op_dec_t& d4 = DEC[op_of(w4)];
  // Literals are read at stage 4 too, as part of their instruction: not a data read.
  if (d4.rd_len != 0 && d4.jmp != jmp_t::lit && !c.clt[4] && !c.irq[4]) {
    const uint32_t a =
        data_ring_stages::mem_addr(d4.addr, w4, static_cast<uint32_t>(c.b[4].val), c.pcr_4) &
        MEM_ADDR_MSK;
    const uint32_t v = mem_value(c, a, d4.rd_len);
    out.mem_rd = {true, c.id[4] & THD_MSK, a, d4.rd_len, v, v};
  }
}

void register_accesses(const core& c, clock_accesses& out) {
  uint8_t addr = 0;
  if (!c.clt[1] && !c.irq[1] && rbus_regs_stages::decode_write(c.oc[1], c.b[1], addr))
    out.reg_wr = {
        true, c.id[1] & THD_MSK, addr, 4, static_cast<uint32_t>(c.a[1].val), reg_value(c, addr)};
  const uint32_t w2 = c.oc[2];
  if (reg_rd(op_of(w2))) {
    const uint32_t a =
        (op_of(w2) == OP_REG_R ? static_cast<uint32_t>(c.b[2].val) : byte2(w2)) & RBUS_MSK;
    const uint32_t v = reg_read_value(c, a);
    out.reg_rd = {true, c.id[2] & THD_MSK, a, 4, v, v};
  }
}

}  // namespace

void next_accesses(const core& c, bool mem_i, bool reg_i, clock_accesses& out) {
  out.mem_wr.on = out.mem_rd.on = out.reg_wr.on = out.reg_rd.on = false;
  if (mem_i) memory_accesses(c, out);
  if (reg_i) register_accesses(c, out);
}
