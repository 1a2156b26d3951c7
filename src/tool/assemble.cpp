// Assembly for the headless tool: the captured report, the editor-style error line read back
// from it, and the listing of the memory image.
#include <algorithm>
#include <iostream>
#include <sstream>

#include "cli.h"

namespace {

// Sends std::cout into a string for as long as it lives, also when the assembler throws.
class cout_capture {
 public:
  explicit cout_capture(std::ostringstream& sink_i) : old_(std::cout.rdbuf(sink_i.rdbuf())) {}
  ~cout_capture() { std::cout.rdbuf(old_); }
  cout_capture(const cout_capture&) = delete;
  cout_capture& operator=(const cout_capture&) = delete;

 private:
  std::streambuf* old_;
};

bool is_pass_char(char ch) {
  return (ch >= 'A' && ch <= 'Z') || (ch >= '0' && ch <= '9') || ch == '_';
}

// Position just after "\nError NAME : " where NAME is a pass name, or npos.
size_t find_prefix(const std::string& report_i, std::string& pass_o) {
  static const std::string LEAD = "\nError ";
  static const std::string SEP = " : ";
  for (size_t at = report_i.find(LEAD); at != std::string::npos; at = report_i.find(LEAD, at + 1)) {
    const size_t name = at + LEAD.size();
    size_t end = name;
    while (end < report_i.size() && is_pass_char(report_i[end])) ++end;
    if (end > name && report_i.compare(end, SEP.size(), SEP) == 0) {
      pass_o = report_i.substr(name, end - name);
      return end + SEP.size();
    }
  }
  return std::string::npos;
}

// The rest of the line that starts after `key`, searched from `from`; false when absent.
bool field_after(const std::string& report_i, const std::string& key_i, size_t from_i,
                 std::string& value_o) {
  const size_t at = report_i.find(key_i, from_i);
  if (at == std::string::npos) return false;
  const size_t begin = at + key_i.size();
  value_o = report_i.substr(begin, report_i.find('\n', begin) - begin);
  return true;
}

std::string one_line(std::string text_i) {
  std::replace(text_i.begin(), text_i.end(), '\n', ' ');
  const size_t end = text_i.find_last_not_of(" \t\r");
  return end == std::string::npos ? std::string() : text_i.substr(0, end + 1);
}

}  // namespace

namespace {

// The report that f_i prints on std::cout, into report_o; returns what f_i returns.
template <class F>
bool captured(std::string& report_o, F&& f_i) {
  std::ostringstream sink;
  bool error_f = false;
  {
    const cout_capture capture(sink);
    error_f = f_i();
  }
  report_o = sink.str();
  return error_f;
}

}  // namespace

bool assemble_captured(core& core_io, const std::string& file_i, std::string& report_o) {
  // Not quiet: that would skip the assembly altogether.
  return captured(report_o, [&] { return core_io.cfg(file_i, false); });
}

bool assemble_captured(main_mem& mem_io, const std::string& file_i, std::string& report_o) {
  return captured(report_o, [&] { return mem_io.zsm_parse(file_i, false); });
}

std::string tool_report(const std::string& report_i) {
  static const std::string SCREEN_LINES = "\n\n (set console to ";
  static const std::string HELP_LINE = "\n (type 'help' to display help file)";
  const size_t at = report_i.rfind(SCREEN_LINES);
  if (at == std::string::npos || !report_i.ends_with(HELP_LINE)) return report_i;
  return report_i.substr(0, at);
}

bool report_to_error(const std::string& report_i, asm_error_t& error_o) {
  error_o = asm_error_t{};
  const size_t msg = find_prefix(report_i, error_o.pass);
  if (msg == std::string::npos) return true;
  static const std::string FILE_KEY = "\nError file  : ";
  static const std::string LINE_KEY = "\nError line  : ";
  static const std::string VERSION_KEY = "\n Core Version  : ";
  size_t end = report_i.find(FILE_KEY, msg);
  std::string line_text;
  if (end != std::string::npos && field_after(report_i, FILE_KEY, msg, error_o.file) &&
      field_after(report_i, LINE_KEY, end, line_text)) {
    uint64_t line = 0;
    if (!parse_count(line_text, line)) error_o.line = static_cast<uint32_t>(line);
  } else {
    error_o.file.clear();
    end = report_i.find(VERSION_KEY, msg);
  }
  error_o.message = one_line(report_i.substr(msg, end == std::string::npos ? end : end - msg));
  return false;
}

std::vector<std::string> output_errors(const std::string& report_i) {
  std::vector<std::string> found;
  for (const char* name : {"MIF", "SPI"}) {
    const std::string key = std::string("\n") + name + " Error : ";
    std::string msg;
    if (field_after(report_i, key, 0, msg)) found.push_back(std::string(name) + ": " + msg);
  }
  return found;
}

std::string error_line(const asm_error_t& error_i, const std::string& base_file_i) {
  std::ostringstream os;
  if (error_i.file.empty()) {
    os << base_file_i;
  } else {
    os << error_i.file << ':' << error_i.line;
  }
  os << ": error: " << error_i.pass << ": " << error_i.message;
  return os.str();
}

void write_label_lines(const symbol_table& syms_i, uint32_t addr_i, std::FILE* out_o) {
  for (const symbol_t* s : syms_i.labels_at(addr_i)) std::fprintf(out_o, "%s:\n", s->qname.c_str());
}

void write_symbols(const symbol_table& syms_i, std::FILE* out_o) {
  for (const std::string& r : syms_i.rows()) std::fprintf(out_o, "%s\n", r.c_str());
}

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
    row += hex + std::string(17 - std::min<size_t>(17, hex.size()), ' ') + "  ";
    row += r.where + std::string(where_w - r.where.size(), ' ') + "  ";
    if (eolc.empty()) {
      row += text;
    } else {
      row += text + std::string(32 - std::min<size_t>(32, text.size()), ' ') + "  // " + eolc;
    }
    row = one_line(row);  // a text ending in a blank (the pop list) leaves no trailing space
    std::fputs(row.c_str(), out_o);
    std::fputc('\n', out_o);
  }
}
