// The assembler driver: runs the passes in order over one source vector, stops at the first that
// fails, and prints either the error report or the statistics, then writes the output files.
//
// The passes by the name the reports give them, and the file of this folder that holds each:
//   PRE_0         includes_comments.cpp   reading files, comments and includes (and the line
//                                         splitter)
//   PRE_1, PRE_2  strings_chars.cpp       string and character literals
//   PRE_3         operator_spacing.cpp    blanks around operators
//   PRE_4         macros.cpp              macro definitions and expansion
//   PRE_5         rewrites.cpp            separators, signs, increments and shift immediates
//   LBL_0, LBL_1  constants_scopes.cpp    constant labels, scopes and label names
//   LBL_2, LBL_3  dead_blocks_layout.cpp  dead-block removal and the iterated address layout
//   MEM           memory_image.cpp        the memory image with its per-byte source metadata
//   (files)       output_files.cpp        the four MIF banks and the SPI image
// Every pass encodes statements through encoder.cpp (families in encoder_families.cpp); the
// token convention is in tokens.cpp and the memory view's text in disassembler.cpp.
#include <algorithm>
#include <ctime>
#include <iostream>
#include <sstream>
#include <unordered_map>
#include <unordered_set>

#include "main_mem.h"

namespace {

timespec now() {
  timespec ts{};
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return ts;
}

double seconds_between(const timespec& start, const timespec& finish) {
  return static_cast<double>(finish.tv_sec - start.tv_sec) +
         static_cast<double>(finish.tv_nsec - start.tv_nsec) / 1e9;
}

// The percentage `part` is of `whole`; 0 when nothing is in use rather than 0/0.
double percent_of(uint32_t part, uint32_t whole) { return whole == 0 ? 0.0 : 100.0 * part / whole; }

// Counters of one assembly for the statistics report.
struct counts_t {
  uint32_t files = 0;
  uint32_t dupes = 0;
  uint32_t lines = 0;
  uint32_t labels = 0;
  uint32_t scopes = 0;
  uint32_t dead_passes = 0;
  uint32_t dead_lines = 0;
  uint32_t lbl_passes = 0;
};

void print_error_report(std::ostream& os, const std::string& error_msg,
                        const std::vector<main_mem::src_t>& vsrc, uint32_t idx) {
  os << "\n" << error_msg;
  if (idx < vsrc.size()) {
    const main_mem::src_t& rec = vsrc[idx];
    os << "\nError file  : " << rec.file << "\nError line  : " << rec.line
       << "\nError code  : " << rec.code << "\nError eolc  : " << rec.eolc;
  }
  os << "\n";
}

void print_statistics(std::ostream& os, const counts_t& n, uint32_t op_bytes, uint32_t lit_bytes) {
  const uint32_t mem_bytes = op_bytes + lit_bytes;
  os << "\n"
     << "\n Files         : " << n.files << "\n Lines         : " << n.lines
     << "\n Labels        : " << n.labels << "\n Scopes        : " << n.scopes << "\n"
     << "\n Dupe files    : " << n.dupes << "\n Dead lines    : " << n.dead_lines << "\n"
     << "\n MEM Bytes     : " << mem_bytes << "\n MEM %         : " << mem_bytes * 100.0 / 16384.0
     << "\n"
     << "\n OP %          : " << percent_of(op_bytes, mem_bytes)
     << "\n LIT %         : " << percent_of(lit_bytes, mem_bytes) << "\n"
     << "\n Dead passes   : " << n.dead_passes << "\n Label passes  : " << n.lbl_passes;
}

// The error that stopped an assembly, read from the failing pass's message ("\nError NAME : "
// in front) and the record at fault.
main_mem::zsm_diag_t error_of(const std::string& error_msg,
                              const std::vector<main_mem::src_t>& vsrc, uint32_t idx) {
  static const std::string LEAD = "\nError ";
  static const std::string SEP = " : ";
  main_mem::zsm_diag_t d;
  d.message = error_msg;
  const size_t sep = error_msg.find(SEP);
  if (error_msg.compare(0, LEAD.size(), LEAD) == 0 && sep != std::string::npos) {
    d.pass = error_msg.substr(LEAD.size(), sep - LEAD.size());
    d.message = error_msg.substr(sep + SEP.size());
  }
  if (idx < vsrc.size()) {
    d.file = vsrc[idx].file;
    d.line = vsrc[idx].line;
  }
  return d;
}

std::string diag_key(const main_mem::zsm_diag_t& d) {
  return d.file + '\n' + std::to_string(d.line) + '\n' + d.pass + '\n' + d.token + '\n' + d.message;
}

// Each warning once (a file included twice warns twice), in the order of the records: by the
// first record of its file and line, and in the order found within one line.
void settle_warnings(std::vector<main_mem::zsm_diag_t>& warnings,
                     const std::vector<main_mem::src_t>& vsrc) {
  if (warnings.empty()) return;
  std::unordered_set<std::string> seen;
  std::erase_if(warnings,
                [&](const main_mem::zsm_diag_t& w) { return !seen.insert(diag_key(w)).second; });
  std::unordered_map<std::string, size_t> first;
  for (size_t k = vsrc.size(); k-- > 0;)
    first[vsrc[k].file + '\n' + std::to_string(vsrc[k].line)] = k;
  const auto rank = [&](const main_mem::zsm_diag_t& w) {
    const auto it = first.find(w.file + '\n' + std::to_string(w.line));
    return it == first.end() ? vsrc.size() : it->second;
  };
  std::stable_sort(warnings.begin(), warnings.end(),
                   [&](const auto& a, const auto& b) { return rank(a) < rank(b); });
}

}  // namespace

std::string main_mem::zsm_where(const zsm_diag_t& diag_i) {
  if (diag_i.file.empty()) return "";
  return diag_i.file + ":" + std::to_string(diag_i.line) + ": ";
}

void main_mem::zsm_warn(const src_t& rec_i, const char* pass_i, const std::string& token_i,
                        const std::string& message_i) {
  zsm_warnings.push_back({rec_i.file, rec_i.line, pass_i, token_i, message_i, {}});
}

bool main_mem::zsm_parse(const std::string& filename_i, bool quiet_i) {
  return zsm_parse(filename_i, quiet_i, std::cout);
}

bool main_mem::zsm_parse(const std::string& filename_i, bool quiet_i, std::ostream& report_o) {
  zsm_error = zsm_diag_t{};
  zsm_warnings.clear();
  zsm_more_errors.clear();
  if (quiet_i) return false;
  const timespec start = now();
  // The report is built in a fresh stream, so that flags left on the caller's stream (hex,
  // fixed, a field width) cannot change a number's format, and reaches it in one write.
  std::ostringstream os;

  os << "\n **********************"
     << "\n * ZARN ZSM Assembler *"
     << "\n **********************"
     << "\n"
     << "\n Input file    : " << filename_i;

  std::vector<src_t> vsrc;
  std::string error_msg;
  uint32_t idx = 0;
  counts_t n;
  bool error_f = zsm_pre_0(vsrc, error_msg, idx, n.files, n.dupes, filename_i);
  n.lines = static_cast<uint32_t>(vsrc.size());
  if (!error_f) error_f = zsm_pre_1(vsrc, error_msg, idx);
  if (!error_f) error_f = zsm_pre_2(vsrc, error_msg, idx);
  if (!error_f) error_f = zsm_pre_3(vsrc, error_msg, idx);
  if (!error_f) error_f = zsm_pre_4(vsrc, error_msg, idx);
  if (!error_f) error_f = zsm_pre_5(vsrc, error_msg, idx);
  // The statements as the label passes get them, for the check of every statement.
  const std::vector<src_t> statements = zsm_all_errors_f && !error_f ? vsrc : std::vector<src_t>{};
  if (!error_f) error_f = zsm_lbl_0(vsrc, error_msg, idx);
  if (!error_f) error_f = zsm_lbl_1(vsrc, error_msg, idx, n.labels, n.scopes);
  if (!error_f) error_f = zsm_lbl_2(vsrc, error_msg, idx, n.dead_passes, n.dead_lines);
  if (!error_f) error_f = zsm_lbl_3(vsrc, error_msg, idx, n.lbl_passes);
  if (!error_f) error_f = zsm_to_mem(vsrc, error_msg, idx);
  if (idx != 0) --idx;  // from one past the failing record to the record itself
  if (error_f) {
    zsm_error = error_of(error_msg, vsrc, idx);
    zsm_hint(vsrc, idx, zsm_error);
    // Only once the pre-passes are through do the records hold whole statements.
    if (!statements.empty()) zsm_check_statements(statements, zsm_error);
  }
  settle_warnings(zsm_warnings, vsrc);

  if (error_f) {
    print_error_report(os, error_msg, vsrc, idx);
  } else {
    uint32_t op_bytes = 0;
    uint32_t lit_bytes = 0;
    for (uint32_t a = 0; a < MEM_DEPTH; ++a) {
      if (bytes[a] == 0) continue;
      (lit_f[a] ? lit_bytes : op_bytes) += static_cast<uint32_t>(bytes[a]);
    }
    print_statistics(os, n, op_bytes, lit_bytes);

    std::string mif_msg;
    os << "\n MIF write     : ";
    const char* const written = out_files_f ? "OK" : "off";
    if (mem_to_mif(true, mif_msg)) {
      os << mif_msg << "\n";
    } else {
      os << written;
    }
    std::string spi_msg;
    os << "\n SPI write     : ";
    if (mem_to_spi(spi_msg)) {
      os << spi_msg << "\n";
    } else {
      os << written;
    }
    os << "\n CRC32         : " << int_to_str(static_cast<int32_t>(crc), "HEX", 32, true) << "\n";
  }

  os << "\n Core Version  : " << int_to_str(static_cast<int32_t>(VER), "HEX", 16, true);
  const timespec finish = now();
  os << "\n Elapsed time  : " << seconds_between(start, finish) << "s\n";
  os << "\n *********************"
     << "\n * Exiting Assembler *"
     << "\n *********************"
     << "\n\n (set console to " << CON_W << "x" << CON_H << ")"
     << "\n (type 'help' to display help file)";
  report_o << os.str();
  return error_f;
}
