// The memory view: memory shown as assembled source, one source line per row, around an address.
#include <algorithm>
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

namespace {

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

std::string heading() {
  return pad_left("ADDR", ADDR_W) + pad_left("BYT", BYT_W) + pad_left("LIT", LIT_W) +
         pad_left("OC", OC_W) + pad_left("LINE", LINE_W) + "  " + pad_right("ZSM", ZSM_W) +
         pad_right("EOLC", EOLC_W + 2);
}

// How far the line after the one at pos is. A byte inside an item (length 0) still moves on,
// so the view never stalls on it.
uint32_t line_step(const main_mem& m, uint32_t pos) {
  return m.use_f[pos] && m.bytes[pos] > 0 ? static_cast<uint32_t>(m.bytes[pos]) : 1;
}

// The row of the source line at pos with its text; step_o is how far the next line is.
void item_row(const main_mem& m, uint32_t pos, const std::string& zsm, std::string& row,
              uint32_t& step_o) {
  row.assign(pad_left(hex_str(pos), ADDR_W));
  step_o = line_step(m, pos);
  if (m.use_f[pos]) {
    const int32_t n = m.bytes[pos];
    row += pad_left(std::to_string(n), BYT_W);
    row += pad_left(m.lit_f[pos] ? "#" : ".", LIT_W);
    row += pad_left(hex_str(m.rd(pos, n)), OC_W);
    row += pad_left(std::to_string(m.line[pos]), LINE_W);
    row += "  ";
    row += pad_right(zsm, ZSM_W);
    if (m.eolc[pos].empty()) {
      row += "  ";
      row += pad_right(" ", EOLC_W);
    } else {
      row += "// ";
      row += pad_right(m.eolc[pos], EOLC_W);
    }
  } else {
    row += pad_left("1", BYT_W);
    row += pad_left(".", LIT_W);
    row += pad_left(".", OC_W);
    row += pad_left(".", LINE_W);
    row += "  ";
    row += pad_right(".", ZSM_W);
    row += std::string(EOLC_W + 2, ' ');
  }
}

// A label's own row in the symbolic view: its line and its name where the text stands.
std::string label_row(const symbol_t& s) {
  std::string row(ADDR_W + BYT_W + LIT_W + OC_W, ' ');
  row += pad_left(std::to_string(s.line), LINE_W);
  row += "  ";
  row += pad_right(s.qname, ZSM_W + EOLC_W + 2);
  return row;
}

// One row of the symbolic view: a source line (label null) or a label before it.
struct sym_row_t {
  uint32_t pos;
  const symbol_t* label;
};

// The source line at pos with the rows of its labels before it.
void add_line(const main_mem& m, uint32_t pos, std::vector<sym_row_t>& rows_io) {
  if (m.use_f[pos] && m.bytes[pos] != 0)
    for (const symbol_t* s : m.symbols.labels_at(pos)) rows_io.push_back({pos, s});
  rows_io.push_back({pos, nullptr});
}

// The rows of the symbolic view, the line at or after addr in the middle row, as in the plain
// view; a label row counts as a row like any other.
std::vector<sym_row_t> sym_rows(const main_mem& m, uint32_t addr) {
  const uint32_t mid = m.calc_addr(addr, 0);
  std::vector<sym_row_t> above;
  for (uint32_t q = mid; above.size() < MID;) {
    q = m.calc_addr(q, -1);
    std::vector<sym_row_t> line;
    add_line(m, q, line);
    above.insert(above.begin(), line.begin(), line.end());
  }
  std::vector<sym_row_t> rows(above.end() - MID, above.end());
  // The labels of the middle line go above it: the line itself stays the middle row.
  std::vector<sym_row_t> own;
  add_line(m, mid, own);
  const size_t drop = std::min(own.size() - 1, rows.size());
  rows.erase(rows.begin(), rows.begin() + static_cast<std::ptrdiff_t>(drop));
  rows.insert(rows.end(), own.begin(), own.end());
  for (uint32_t q = mid; rows.size() < static_cast<size_t>(LINES);) {
    q = m.calc_addr(q, 1);
    add_line(m, q, rows);
  }
  rows.resize(LINES);
  return rows;
}

// The address of every row of the view (NO_ROW for a label's own row of the symbolic view).
constexpr uint32_t NO_ROW = UINT32_MAX;
std::vector<uint32_t> view_rows(const main_mem& m, uint32_t addr, bool sym) {
  std::vector<uint32_t> out;
  if (sym) {
    for (const sym_row_t& r : sym_rows(m, addr)) out.push_back(r.label ? NO_ROW : r.pos);
    return out;
  }
  for (uint32_t pos = m.calc_addr(addr, -MID); out.size() < static_cast<size_t>(LINES);) {
    out.push_back(pos);
    pos = (pos + line_step(m, pos)) & MEM_ADDR_MSK;
  }
  return out;
}

// The threads whose PC stands at an address, as their digits, at most PCS_W characters ("+" for
// more); "" for none. They stand in the length column's blanks, apart from the address before
// and the length's one digit after them.
constexpr size_t PCS_X = ADDR_W + 1;
constexpr size_t PCS_W = BYT_W - 3;
std::string pc_marks(const core& c, uint32_t pos) {
  std::string s;
  for (uint32_t t = 0; t < THREADS; ++t)
    if (c.pc_0[t] == pos) s += static_cast<char>('0' + t);
  if (s.size() > PCS_W) s = s.substr(0, PCS_W - 1) + "+";
  return s;
}

}  // namespace

void draw_pc_marks(const core& c_i, int16_t x_i, int16_t y_i, uint32_t addr_i, uint32_t pc_i,
                   bool sym_i) {
  if (x_i + static_cast<int32_t>(PCS_X + PCS_W) > CON_W) return;
  const std::vector<uint32_t> rows = view_rows(c_i.main_mem, addr_i, sym_i);
  for (int32_t r = 0; r < LINES; ++r) {
    const uint32_t pos = rows[static_cast<size_t>(r)];
    if (pos == NO_ROW) continue;
    const std::string marks = pc_marks(c_i, pos);
    if (marks.empty()) continue;
    con_xy(static_cast<int16_t>(x_i + PCS_X), static_cast<int16_t>(y_i + 1 + r));
    con_font(pos == pc_i ? 'o' : (r == MID ? 'h' : 'n'));
    std::cout << marks;
  }
  con_font('n');
}

void main_mem::draw(int16_t x_i, int16_t y_i, uint32_t addr_i, uint32_t pc_i,
                    const std::string& radix_i) const {
  // Nothing may be written past the screen's last column, or the row would wrap: every row is
  // cut at the right edge (a long comment or disassembly would otherwise push it past it).
  const size_t room = x_i < CON_W ? static_cast<size_t>(CON_W - x_i) : 0;
  std::string row;
  row.reserve(160);

  con_xy(x_i, y_i);
  con_font('i');
  std::cout << view_text(heading(), room);

  const std::vector<uint32_t> rows = view_rows(*this, addr_i, false);
  con_font('n');
  for (int32_t r = 0; r < LINES; ++r) {
    const uint32_t pos = rows[static_cast<size_t>(r)];
    con_xy(x_i, static_cast<int16_t>(y_i + 1 + r));
    con_font(pos == pc_i ? 'o' : (r == MID ? 'h' : 'n'));
    uint32_t step = 1;
    item_row(*this, pos, use_f[pos] ? addr_to_zsm(pos, radix_i) : std::string(), row, step);
    std::cout << view_text(row, room);
  }
  con_font('n');
}

void draw_memory_sym(const main_mem& m_i, int16_t x_i, int16_t y_i, uint32_t addr_i, uint32_t pc_i,
                     const std::string& radix_i) {
  const size_t room = x_i < CON_W ? static_cast<size_t>(CON_W - x_i) : 0;
  con_xy(x_i, y_i);
  con_font('i');
  std::cout << view_text(heading(), room);
  const std::vector<sym_row_t> rows = sym_rows(m_i, addr_i);
  std::string row;
  for (int32_t r = 0; r < LINES; ++r) {
    const sym_row_t& v = rows[static_cast<size_t>(r)];
    con_xy(x_i, static_cast<int16_t>(y_i + 1 + r));
    const bool item = v.label == nullptr;
    con_font(item && v.pos == pc_i ? 'o' : (r == MID ? 'h' : 'n'));
    uint32_t step = 1;
    if (item) {
      item_row(m_i, v.pos, m_i.use_f[v.pos] ? m_i.addr_to_zsm_sym(v.pos, radix_i) : "", row, step);
    } else {
      row = label_row(*v.label);
    }
    std::cout << view_text(row, room);
  }
  con_font('n');
}
