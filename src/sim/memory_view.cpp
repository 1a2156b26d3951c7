// The memory view: memory shown as assembled source, one source line per row, around an address.
#include <iostream>

#include "console_linux.h"
#include "main_mem.h"
#include "sim.h"

namespace {

// An address starts a source line when its byte is free or an item starts there.
bool starts_line(const main_mem& m, uint32_t addr_i) {
  return !m.use_f[addr_i] || m.bytes[addr_i] != 0;
}

}  // namespace

uint32_t main_mem::calc_addr(uint32_t addr_i, int32_t lines_i) const {
  uint32_t addr = addr_i & MEM_ADDR_MSK;
  int32_t count = 0;
  if (lines_i < 0) {
    while (count != lines_i) {
      addr = (addr - 1) & MEM_ADDR_MSK;
      if (starts_line(*this, addr)) --count;
    }
    return addr;
  }
  for (;;) {
    if (count >= lines_i && starts_line(*this, addr)) return addr;
    addr = (addr + 1) & MEM_ADDR_MSK;
    if (starts_line(*this, addr)) ++count;
  }
}

void main_mem::draw(int16_t x_i, int16_t y_i, uint32_t addr_i, uint32_t pc_i,
                    const std::string& radix_i) const {
  // Column widths of the view (BYT_W is the length column, not the core's byte width).
  constexpr size_t ADDR_W = 8;
  constexpr size_t BYT_W = 6;
  constexpr size_t LIT_W = 4;
  constexpr size_t OC_W = 16;
  constexpr size_t LINE_W = 8;
  constexpr size_t ZSM_W = 32;
  constexpr size_t EOLC_W = 50;
  constexpr int32_t LINES = 33;
  constexpr int32_t MID = LINES / 2;  // row 16: the address the view is built around
  // Nothing may be written past the screen's last column, or the row would wrap: every row is
  // cut at the right edge (a long comment or disassembly would otherwise push it past it).
  const size_t room = x_i < CON_W ? static_cast<size_t>(CON_W - x_i) : 0;
  std::string row;
  row.reserve(160);

  con_xy(x_i, y_i);
  con_font('i');
  row = pad_left("ADDR", ADDR_W) + pad_left("BYT", BYT_W) + pad_left("LIT", LIT_W) +
        pad_left("OC", OC_W) + pad_left("LINE", LINE_W) + "  " + pad_right("ZSM", ZSM_W) +
        pad_right("EOLC", EOLC_W + 2);
  std::cout << view_text(row, room);

  uint32_t pos = calc_addr(addr_i, -MID);
  con_font('n');
  for (int32_t r = 0; r < LINES; ++r) {
    con_xy(x_i, static_cast<int16_t>(y_i + 1 + r));
    con_font(pos == pc_i ? 'o' : (r == MID ? 'h' : 'n'));
    row.assign(pad_left(hex_str(pos), ADDR_W));
    uint32_t step = 1;
    if (use_f[pos]) {
      const int32_t n = bytes[pos];
      row += pad_left(std::to_string(n), BYT_W);
      row += pad_left(lit_f[pos] ? "#" : ".", LIT_W);
      row += pad_left(hex_str(rd(pos, n)), OC_W);
      row += pad_left(std::to_string(line[pos]), LINE_W);
      row += "  ";
      row += pad_right(addr_to_zsm(pos, radix_i), ZSM_W);
      if (eolc[pos].empty()) {
        row += "  ";
        row += pad_right(" ", EOLC_W);
      } else {
        row += "// ";
        row += pad_right(eolc[pos], EOLC_W);
      }
      // A byte inside an item (length 0) still moves on, so the view never stalls on it.
      step = n > 0 ? static_cast<uint32_t>(n) : 1;
    } else {
      row += pad_left("1", BYT_W);
      row += pad_left(".", LIT_W);
      row += pad_left(".", OC_W);
      row += pad_left(".", LINE_W);
      row += "  ";
      row += pad_right(".", ZSM_W);
      row += std::string(EOLC_W + 2, ' ');
    }
    std::cout << view_text(row, room);
    pos = (pos + step) & MEM_ADDR_MSK;
  }
  con_font('n');
}
