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
