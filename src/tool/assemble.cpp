// The listing of the memory image and the symbol table for the headless tool.
#include <algorithm>
#include <iostream>
#include <sstream>

#include "cli.h"

void write_symbols(const symbol_table& syms_i, std::FILE* out_o) {
  for (const std::string& r : syms_i.rows()) std::fprintf(out_o, "%s\n", r.c_str());
}

// Works in two passes: the first gathers the rows and the widest file:line text, the second prints
// them, because that column can be padded only once its width is known.
void write_listing(const main_mem& mem_i, std::FILE* out_o) {
  struct row_t {
    uint32_t addr;
    std::string where;
  };
  std::vector<row_t> rows;
  size_t where_w = 0;
  for (uint32_t a = 0; a < MEM_DEPTH; ++a) {
    if (!mem_i.use_f[a] || mem_i.bytes[a] <= 0) continue;
    rows.push_back({a, mem_i.file[a] + ":" + std::to_string(mem_i.line[a])});
    where_w = std::max(where_w, rows.back().where.size());
  }
  for (const row_t& r : rows) {
    const uint32_t len = static_cast<uint32_t>(mem_i.bytes[r.addr]);
    std::string hex;
    for (uint32_t i = 0; i < len; ++i) {
      // Room for a blank, two hex digits and the terminating null.
      char b[4];
      std::snprintf(b, sizeof b, i ? " %02x" : "%02x", mem_i.mem[(r.addr + i) & MEM_ADDR_MSK]);
      hex += b;
    }
    std::string text = mem_i.addr_to_zsm(r.addr, "HEX");
    if (!mem_i.lit_f[r.addr])
      text += main_mem::target_note(mem_i.symbols, mem_i.rd(r.addr, mem_i.bytes[r.addr]), r.addr);
    write_label_lines(mem_i.symbols, r.addr, out_o);
    const std::string& eolc = mem_i.eolc[r.addr];
    std::string row;
    char head[16];
    std::snprintf(head, sizeof head, "%04x  %u  ", r.addr, len);
    row = head;
    // The hex column is 17 wide, which fits six bytes (6 * 2 digits + 5 blanks). An item of two
    // bytes takes 5 and gets 12 blanks more. The min keeps the unsigned subtraction from wrapping
    // for a longer item, which then pushes its later columns to the right.
    row += hex + std::string(17 - std::min<size_t>(17, hex.size()), ' ') + "  ";
    row += r.where + std::string(where_w - r.where.size(), ' ') + "  ";
    if (eolc.empty()) {
      row += text;
    } else {
      row += text + std::string(32 - std::min<size_t>(32, text.size()), ' ') + "  // " + eolc;
    }
    row = text_one_line(row);  // a text ending in a blank (the pop list) leaves no trailing space
    std::fputs(row.c_str(), out_o);
    std::fputc('\n', out_o);
  }
}
