// The register view: fill levels of the three FIFOs, what each register drives outwards and what
// a read of it returns (read without side effects), for register-bus addresses 0 to 14.
#include <iostream>

#include "console_linux.h"
#include "core.h"
#include "sim.h"

namespace {

constexpr uint8_t REGS = 15;

// The addresses whose I/O column shows a value; the others drive nothing outwards.
bool shows_io(uint8_t a) {
  return a == RBUS_IO || a == RBUS_UART_TX || a == RBUS_UART_RX || a == RBUS_SPI || a == 7 ||
         a == RBUS_TUNER || a == RBUS_LCD;
}

}  // namespace

void core::rbus_regs_draw(int16_t x_i, int16_t y_i, const std::string& radix_i) {
  con_xy(x_i, y_i);
  con_font('i');
  std::cout << pad_left("LVL", 5) << pad_left("I/O", 12) << pad_left("RD", 12) << pad_left("REG", 8)
            << pad_left("A", 3);
  con_font('n');
  for (uint8_t a = 0; a < REGS; ++a) {
    con_xy(x_i, static_cast<int16_t>(y_i + 1 + a));
    std::string lvl = ".";
    if (a == RBUS_UART_TX) lvl = std::to_string(uart_tx_fifo.level());
    if (a == RBUS_UART_RX) lvl = std::to_string(uart_rx_fifo.level());
    if (a == RBUS_LCD) lvl = std::to_string(lcd_fifo.level());
    const std::string io = shows_io(a) ? int_to_str(rbus_regs_io(a), radix_i, 32, true) : ".";
    std::cout << pad_left(lvl, 5) << pad_left(io, 12)
              << pad_left(int_to_str(rbus_regs_rd(a, false), radix_i, 32, true), 12)
              << pad_left(REG_NAMES[a], 8) << pad_left(std::to_string(a), 3);
  }
}
