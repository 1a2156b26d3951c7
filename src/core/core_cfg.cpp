// Configuration: reset, empty FIFOs and stacks, then assemble the source into memory. Kept apart
// from the clock so that code which never assembles links without the assembler.
#include <iostream>

#include "core.h"

bool core::cfg(const std::string& zsm_rd_i, bool quiet_i) {
  return cfg(zsm_rd_i, quiet_i, std::cout);
}

bool core::cfg(const std::string& zsm_rd_i, bool quiet_i, std::ostream& report_o) {
  rst();
  uart_rx_fifo.cfg();
  uart_tx_fifo.cfg();
  lcd_fifo.cfg();
  for (auto& s : stacks) s.z();
  return main_mem.zsm_parse(zsm_rd_i, quiet_i, report_o);
}
