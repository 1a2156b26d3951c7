// Capture of what a program writes to its output registers (IO, U_TX, SPI, TUNER, LCD): the write
// that the coming clock performs is read off the stage-1 slot before that clock runs, so a run
// that does not capture does none of this.
#pragma once

#include <cstdint>
#include <cstdio>

#include "core.h"
#include "rbus_regs.h"

// One register write by a thread.
struct out_write_t {
  uint8_t thread = 0;
  uint32_t pc = 0;     // address of the writing instruction
  uint8_t addr = 0;    // register-bus address
  uint32_t value = 0;  // what the register takes (the low byte for U_TX)
};

// The register-bus addresses whose writes leave the core.
constexpr bool is_output_reg(uint32_t addr_i) {
  return addr_i == RBUS_IO || addr_i == RBUS_UART_TX || addr_i == RBUS_SPI ||
         addr_i == RBUS_TUNER || addr_i == RBUS_LCD;
}

// The output write among the register writes, with what the register takes; false for another.
inline bool out_write_of(const reg_write_t& w_i, out_write_t& w_o) {
  if (!is_output_reg(w_i.addr)) return false;
  w_o.thread = w_i.thread;
  w_o.pc = w_i.pc;
  w_o.addr = w_i.addr;
  w_o.value = w_i.addr == RBUS_UART_TX ? w_i.data & 0xff : w_i.data;
  return true;
}

// True when the next clock writes an output register, with the write in w_o. The write takes
// effect at stage 1 of an ordinary slot (not a clear or an interrupt).
inline bool next_out_write(const core& c, out_write_t& w_o) {
  reg_write_t w;
  return rbus_regs_stages::next_reg_write(c, w) && out_write_of(w, w_o);
}

// "--capture": one CSV row per write, "clock,thread,pc,register,value", after a header row of
// those names. The clock names the write as every event is named: the clock count at the end of
// the clock in which it takes effect (a watchpoint's hit names the same), counted from 0 at reset
// like a stimulus time; pc and value are hexadecimal with "0x".
class capture_csv {
 public:
  explicit capture_csv(std::FILE* out_i);
  ~capture_csv() { flush(); }
  capture_csv(const capture_csv&) = delete;
  capture_csv& operator=(const capture_csv&) = delete;
  void row(uint64_t clock_i, const out_write_t& w_i);
  // Hands the rows collected so far to the file.
  void flush();

 private:
  static constexpr size_t BUF = 1 << 16;
  std::FILE* out_;
  char buf_[BUF];
  size_t used_ = 0;
};
