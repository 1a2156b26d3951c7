// What the tool's commands share: their option parser, usage errors, output checks and the
// assembler's options and reports.
#pragma once

#include <getopt.h>

#include <cstdio>
#include <string>
#include <utility>
#include <vector>

#include "cli.h"
#include "out_files.h"

namespace zarn_cli {

// The include search option of every command that assembles.
extern const std::string INCLUDE_OPTION_HELP;
// The assembler options that "asm" and "run" share.
extern const std::string ASM_OPTIONS_HELP;

// "CMD: MSG" and the hint to --help on stderr; returns the usage status.
int usage_error(const std::string& cmd_i, const std::string& msg_i);
// Whether anything written to standard output failed, now or at an earlier flush.
bool stdout_failed();
// The source file must be a readable file; a directory would read as an empty program.
bool check_source(const std::string& cmd_i, const std::string& file_i, int& status_o);
// Opens path_i (nothing when empty) through files_io; true with a usage error when it fails.
bool open_out(const std::string& cmd_i, out_files& files_io, const std::string& path_i,
              std::FILE*& f_o, int& status_o);
// The output files named on the command line (option and path; empty and "-" left out) must
// each be a file of their own; true with a usage error on the first that is not.
bool outputs_clash(const std::string& cmd_i, const std::vector<std::string>& inputs_i,
                   const std::vector<std::pair<const char*, std::string>>& outputs_i,
                   int& status_o);

// A parsed command: its options by long name and its operands.
struct args_t {
  std::vector<std::pair<std::string, std::string>> opts;
  std::vector<std::string> operands;
  bool help = false;
};

// getopt_long over argv_i[1..] with "zarn CMD" as the program name in its messages; true on a
// usage error (already reported).
bool parse_args(const std::string& cmd_i, const std::vector<std::string>& argv_i,
                const char* shorts_i, const option* longs_i, args_t& args_o);
// Exactly one operand (FILE); true with a usage error otherwise.
bool one_operand(const std::string& cmd_i, const args_t& args_i, int& status_o);

// The assembler options of "asm" and "run".
struct asm_opts_t {
  std::vector<std::string> include_dirs;
  bool warnings_as_errors = false;
  bool all_errors = false;
};

// Takes one parsed option if it is an assembler option; false for any other.
bool take_asm_opt(const std::string& name_i, const std::string& value_i, asm_opts_t& o_io);
// Every warning of the last assembly as one line on stderr; true when they fail the command.
bool report_warnings(const main_mem& mem_i, const std::string& file_i, const asm_opts_t& o_i);
// Prints the failure line with the notes and the later errors; the caller has already shown
// the report where it belongs.
void report_failure(const std::string& report_i, const main_mem& mem_i, const std::string& file_i);
// --out-dir: the folder for the MIF banks and the SPI image, made when it is missing.
bool make_out_dir(const std::string& cmd_i, const std::string& dir_i, int& status_o);

// "zarn run" (run_cmd.cpp).
int cmd_run(const std::vector<std::string>& argv_i);

}  // namespace zarn_cli
