// Saving and loading a core's dynamic state: one list of members, used in both directions.
#include "core_state.h"

#include <cstring>
#include <type_traits>

namespace {

// An array member deduces T as the whole array type, so one call copies all its elements, and a
// member whose type or length differs between core and core_state fails to compile.
template <class T>
void put(T& to, const T& from) {
  static_assert(std::is_trivially_copyable_v<T>);
  std::memcpy(&to, &from, sizeof to);
}

// Every member but the memory bytes, from `from` into `to` (a core or a core_state each way).
template <class To, class From>
void members(To& to, const From& from) {
  // Each line stands alone, so their order is free; a new piece of core state needs a member in
  // core_state and a line here.
  put(to.id, from.id);
  put(to.time_2, from.time_2);
  put(to.oc, from.oc);
  put(to.pc, from.pc);
  put(to.pcr_3, from.pcr_3);
  put(to.pcr_4, from.pcr_4);
  put(to.a, from.a);
  put(to.b, from.b);
  put(to.rbus_rd_data_3, from.rbus_rd_data_3);
  put(to.pop_er, from.pop_er);
  put(to.psh_er, from.psh_er);
  // Requests wait in these three inputs until the next commit clears them, so a state saved before
  // that clock still delivers them after loading.
  put(to.cla_i, from.cla_i);
  put(to.xsr_i, from.xsr_i);
  put(to.isr_i, from.isr_i);
  put(to.clt, from.clt);
  put(to.irq, from.irq);
  put(to.clt_pend, from.clt_pend);
  put(to.irq_pend, from.irq_pend);
  put(to.clt_sr, from.clt_sr);
  put(to.irq_sr, from.irq_sr);
  put(to.armed, from.armed);
  put(to.insvc, from.insvc);
  put(to.error_reg, from.error_reg);
  put(to.io_wr_reg, from.io_wr_reg);
  put(to.io_rd_reg, from.io_rd_reg);
  put(to.uart_tx_reg, from.uart_tx_reg);
  put(to.uart_rx_reg, from.uart_rx_reg);
  put(to.spi_wr_reg, from.spi_wr_reg);
  put(to.spi_rd_reg, from.spi_rd_reg);
  put(to.spdif_l_rd_reg, from.spdif_l_rd_reg);
  put(to.spdif_r_rd_reg, from.spdif_r_rd_reg);
  put(to.pitch_rd_reg, from.pitch_rd_reg);
  put(to.volume_rd_reg, from.volume_rd_reg);
  put(to.tuner_wr_reg, from.tuner_wr_reg);
  put(to.lcd_wr_reg, from.lcd_wr_reg);
  put(to.enc_rd_reg, from.enc_rd_reg);
  put(to.clt_0, from.clt_0);
  put(to.irq_0, from.irq_0);
  put(to.oc_0, from.oc_0);
  put(to.pc_0, from.pc_0);
  put(to.uart_tx_fifo, from.uart_tx_fifo);
  put(to.uart_rx_fifo, from.uart_rx_fifo);
  put(to.lcd_fifo, from.lcd_fifo);
  put(to.stacks, from.stacks);
  put(to.ctrl_st, from.ctrl_st);
  put(to.data_st, from.data_st);
  // Holds more than scratch values: rbus_rd_data_async_2 keeps the last register read through
  // clocks without one, and every commit copies it to rbus_rd_data_3.
  put(to.rbus_st, from.rbus_st);
}

}  // namespace

// The memory bytes sit under main_mem in a core but directly in core_state, so they are copied
// outside the shared list.
void core_state::save(const core& core_i) {
  members(*this, core_i);
  put(mem, core_i.main_mem.mem);
}

void core_state::load(core& core_o) const {
  members(core_o, *this);
  put(core_o.main_mem.mem, mem);
}
