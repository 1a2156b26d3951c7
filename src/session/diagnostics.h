// The assembler's diagnostics as every front end prints them: the report captured instead of
// printed, the failure read back from it, and the one-line forms editors understand.
#pragma once

#include <string>
#include <vector>

#include "core.h"

// Where and why an assembly failed, as read back from the assembler's report.
struct asm_error_t {
  std::string file;  // the failing record's file; empty when no record is at fault
  uint32_t line = 0;
  std::string pass;  // the name in the error prefix: "PRE_0" .. "LBL_3", "MEM"
  std::string message;
};

// Runs core::cfg with the report captured instead of printed; returns the assembler's result
// (true on failure).
bool assemble_captured(core& core_io, const std::string& file_i, std::string& report_o);
// The same without a core: main_mem::zsm_parse into a memory of its own.
bool assemble_captured(main_mem& mem_io, const std::string& file_i, std::string& report_o);
// The report as the tool prints it: without the two closing lines meant for the simulator's
// screen (the console size and the hint at "help").
std::string tool_report(const std::string& report_i);
// Reads the error prefix, message and failing record out of a failure report; returns true when
// the report holds no error prefix.
bool report_to_error(const std::string& report_i, asm_error_t& error_o);
// The output-file failures of a successful assembly ("MIF: ...", "SPI: ..."), which the
// assembler reports in place of "OK" without failing.
std::vector<std::string> output_errors(const std::string& report_i);

// A text on one line: line feeds become blanks, and no blank is left at the end.
std::string text_one_line(std::string text_i);

// The one formatter of diagnostic lines: WHERE (a "FILE:LINE: " or "FILE: " prefix), the
// severity ("error", "warning", "note") and the message.
std::string diag_line(const std::string& where_i, const char* severity_i,
                      const std::string& message_i);
// "FILE:LINE: error: PASS: MESSAGE", or "FILE: error: PASS: MESSAGE" (with the base file) when
// no record is at fault.
std::string error_line(const asm_error_t& error_i, const std::string& base_file_i);
// "FILE:LINE: warning: MESSAGE", or with the base file for a warning of no record.
std::string warning_line(const main_mem::zsm_diag_t& warning_i, const std::string& base_file_i);
// A hint beside an error: "FILE:LINE: note: MESSAGE" ("FILE: note: ..." with the base file).
std::string note_line(const main_mem::zsm_diag_t& note_i, const std::string& base_file_i);
// What follows the first error line: its notes, then each statement error found after it (with
// --all-errors) as one more error line with its own notes.
std::vector<std::string> error_followers(const main_mem& mem_i, const std::string& base_file_i);
