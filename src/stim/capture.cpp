// The capture file. Rows are formatted by hand into a buffer of their own: a program that writes
// its outputs every few clocks makes a row every few clocks, and a formatted print or a stream
// call per row would cost more than the clocks themselves.
#include "capture.h"

namespace {

char* put_dec(char* p, uint64_t v) {
  char digits[20];
  int n = 0;
  do {
    digits[n++] = static_cast<char>('0' + v % 10);
    v /= 10;
  } while (v != 0);
  while (n != 0) *p++ = digits[--n];
  return p;
}

char* put_hex(char* p, uint32_t v, int digits) {
  static const char* HEX = "0123456789abcdef";
  *p++ = '0';
  *p++ = 'x';
  for (int i = digits - 1; i >= 0; --i) *p++ = HEX[(v >> (4 * i)) & 15];
  return p;
}

}  // namespace

capture_csv::capture_csv(std::FILE* out_i) : out_(out_i) {
  std::fputs("clock,thread,pc,register,value\n", out_);
}

void capture_csv::flush() {
  if (used_ != 0) std::fwrite(buf_, 1, used_, out_);
  used_ = 0;
}

void capture_csv::row(uint64_t clock_i, const out_write_t& w_i) {
  if (used_ > BUF - 64) flush();  // a row takes at most 20 + 2 + 7 + 6 + 11 + 1 characters
  char* const line = buf_ + used_;
  char* p = put_dec(line, clock_i);
  *p++ = ',';
  *p++ = static_cast<char>('0' + (w_i.thread & THD_MSK));
  *p++ = ',';
  p = put_hex(p, w_i.pc, 4);
  *p++ = ',';
  for (const char ch : REG_NAMES[is_output_reg(w_i.addr) ? w_i.addr : 7]) *p++ = ch;
  *p++ = ',';
  p = put_hex(p, w_i.value, 8);
  *p++ = '\n';
  used_ += static_cast<size_t>(p - line);
}
