// The assembler's diagnostics in the one form every front end prints: the captured report, the
// error read back from it, and the editor-style lines "FILE:LINE: error: ..." and
// "FILE:LINE: warning: ...".
#include "diagnostics.h"

#include <algorithm>
#include <sstream>

#include "number_text.h"

namespace {

// Upper-case letters, digits and the underscore only, so the report's own lines "Error file" and
// "Error line" are not taken for an error prefix.
bool is_pass_char(char ch) {
  return (ch >= 'A' && ch <= 'Z') || (ch >= '0' && ch <= '9') || ch == '_';
}

// Position just after "\nError NAME : " where NAME is a pass name, or npos.
size_t find_prefix(const std::string& report_i, std::string& pass_o) {
  static const std::string LEAD = "\nError ";
  static const std::string SEP = " : ";
  // A match that turns out to be no prefix is passed over and the search goes on one character
  // later. For "\nError LBL_3 : text" at offset 0 the name starts at 7 and ends at 12, and 15 is
  // returned, where the text begins.
  for (size_t at = report_i.find(LEAD); at != std::string::npos; at = report_i.find(LEAD, at + 1)) {
    const size_t name = at + LEAD.size();
    size_t end = name;
    while (end < report_i.size() && is_pass_char(report_i[end])) ++end;
    // pass_o is written only on a full match, so it keeps the caller's value when npos is
    // returned.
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
  // Without a closing line feed find gives npos, and npos - begin is still longer than what is
  // left, so substr takes everything to the end.
  value_o = report_i.substr(begin, report_i.find('\n', begin) - begin);
  return true;
}

}  // namespace

bool assemble_captured(core& core_io, const std::string& file_i, std::string& report_o) {
  std::ostringstream sink;
  // Not quiet: that would skip the assembly altogether.
  const bool error_f = core_io.cfg(file_i, false, sink);
  report_o = sink.str();
  return error_f;
}

bool assemble_captured(main_mem& mem_io, const std::string& file_i, std::string& report_o) {
  std::ostringstream sink;
  const bool error_f = mem_io.zsm_parse(file_i, false, sink);
  report_o = sink.str();
  return error_f;
}

std::string tool_report(const std::string& report_i) {
  static const std::string SCREEN_LINES = "\n\n (set console to ";
  static const std::string HELP_LINE = "\n (type 'help' to display help file)";
  const size_t at = report_i.rfind(SCREEN_LINES);
  // Both must be there: a report that does not end with the hint comes back whole. rfind cuts at
  // the last console line, so the same words earlier in the report stay.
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
  // The file and the line count only as a pair, and the line is looked for from the file key on.
  // end then marks that key, which closes the message.
  if (end != std::string::npos && field_after(report_i, FILE_KEY, msg, error_o.file) &&
      field_after(report_i, LINE_KEY, end, line_text)) {
    uint64_t line = 0;
    if (!parse_count(line_text, line)) error_o.line = static_cast<uint32_t>(line);
  } else {
    // field_after may have filled in the file before the line was found missing; an empty file is
    // what makes error_line fall back to the base file.
    error_o.file.clear();
    end = report_i.find(VERSION_KEY, msg);
  }
  error_o.message = text_one_line(report_i.substr(msg, end == std::string::npos ? end : end - msg));
  return false;
}

std::vector<std::string> output_errors(const std::string& report_i) {
  std::vector<std::string> found;
  // The result has MIF before SPI whatever their order in the report, and at most the first
  // failure of each.
  for (const char* name : {"MIF", "SPI"}) {
    const std::string key = std::string("\n") + name + " Error : ";
    std::string msg;
    if (field_after(report_i, key, 0, msg)) found.push_back(std::string(name) + ": " + msg);
  }
  return found;
}

std::string error_line(const asm_error_t& error_i, const std::string& base_file_i) {
  const std::string where = error_i.file.empty()
                                ? base_file_i + ": "
                                : error_i.file + ":" + std::to_string(error_i.line) + ": ";
  return diag_line(where, "error", error_i.pass + ": " + error_i.message);
}

std::string text_one_line(std::string text_i) {
  std::replace(text_i.begin(), text_i.end(), '\n', ' ');
  // By now trailing line feeds are blanks too and go with the rest: "a\nb\n" becomes "a b".
  // Leading blanks stay, and a text of blanks alone becomes empty.
  const size_t end = text_i.find_last_not_of(" \t\r");
  return end == std::string::npos ? std::string() : text_i.substr(0, end + 1);
}

std::string diag_line(const std::string& where_i, const char* severity_i,
                      const std::string& message_i) {
  return where_i + severity_i + ": " + message_i;
}

std::string warning_line(const main_mem::zsm_diag_t& warning_i, const std::string& base_file_i) {
  // The text of zsm_where goes straight before the severity, so it has to bring its own colon and
  // blank, as the base file's prefix does.
  const std::string where =
      warning_i.file.empty() ? base_file_i + ": " : main_mem::zsm_where(warning_i);
  return diag_line(where, "warning", warning_i.message);
}

std::string note_line(const main_mem::zsm_diag_t& note_i, const std::string& base_file_i) {
  const std::string where = note_i.file.empty() ? base_file_i + ": " : main_mem::zsm_where(note_i);
  return diag_line(where, "note", note_i.message);
}

std::vector<std::string> error_followers(const main_mem& mem_i, const std::string& base_file_i) {
  std::vector<std::string> out;
  for (const main_mem::zsm_diag_t& n : mem_i.zsm_error.notes)
    out.push_back(note_line(n, base_file_i));
  for (const main_mem::zsm_diag_t& e : mem_i.zsm_more_errors) {
    out.push_back(error_line(asm_error_t{e.file, e.line, e.pass, e.message}, base_file_i));
    for (const main_mem::zsm_diag_t& n : e.notes) out.push_back(note_line(n, base_file_i));
  }
  return out;
}
