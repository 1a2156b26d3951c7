// The option parser, usage errors and assembler reports that the tool's commands share.
#include "cli_args.h"

#include <getopt.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <sstream>

#include "interrupt.h"
#include "out_files.h"
#include "paths.h"
#include "save_state.h"
#include "server.h"
#include "sim.h"

namespace zarn_cli {

const std::string INCLUDE_OPTION_HELP =
    "  -I DIR              search DIR for included files that open neither as written nor\n"
    "                      beside the file that includes them (repeatable, in order)\n";

// Objects of one file are initialised in the order they are written, so this string must stay
// below INCLUDE_OPTION_HELP, which it copies at start-up.
const std::string ASM_OPTIONS_HELP =
    INCLUDE_OPTION_HELP +
    "      --warnings-as-errors\n"
    "                      report warnings as errors and fail with status 1\n"
    "      --all-errors    after the first error, check every other statement on its own\n"
    "                      and report each that cannot be encoded as one more error line\n";

int usage_error(const std::string& cmd_i, const std::string& msg_i) {
  std::cerr << cmd_i << ": " << msg_i << "\nTry '" << cmd_i << " --help' for more information.\n";
  return ZARN_EXIT_USAGE;
}

// The flush pushes out what is still buffered, so a full disk shows here at the latest. The error
// flag of the stream stays set after an earlier failed write, which a later successful flush would
// not reveal.
bool stdout_failed() { return std::fflush(stdout) != 0 || std::ferror(stdout) != 0; }

// Like the other checks here, it returns true on failure, with the status to exit with in
// status_o; on success status_o is left alone.
bool check_source(const std::string& cmd_i, const std::string& file_i, int& status_o) {
  std::error_code ec;
  // The error_code overload does not throw. A path that does not exist is simply no directory
  // here, and the fopen below then reports it with the reason from errno.
  if (std::filesystem::is_directory(file_i, ec)) {
    status_o = usage_error(cmd_i, "'" + file_i + "' is a directory");
    return true;
  }
  std::FILE* f = std::fopen(file_i.c_str(), "rb");
  if (f == nullptr) {
    status_o = usage_error(cmd_i, "cannot open '" + file_i + "': " + std::strerror(errno));
    return true;
  }
  // The file was opened only to prove that it can be read; the assembler gets the name, not this
  // stream.
  std::fclose(f);
  return false;
}

bool open_out(const std::string& cmd_i, out_files& files_io, const std::string& path_i,
              std::FILE*& f_o, int& status_o) {
  // An option that was not given leaves f_o as the caller set it, so a stream that starts as
  // nullptr still says "not wanted" afterwards.
  if (path_i.empty()) return false;
  f_o = files_io.open(path_i);
  if (f_o != nullptr) return false;
  status_o = usage_error(cmd_i, "cannot write '" + path_i + "': " + std::strerror(errno));
  return true;
}

// Each output is compared with the inputs and then with the outputs before it, so every pair is
// looked at once. With --lcd a and --trace a, the second one is reported: "--trace: 'a' is also
// the file of --lcd".
bool outputs_clash(const std::string& cmd_i, const std::vector<std::string>& inputs_i,
                   const std::vector<std::pair<const char*, std::string>>& outputs_i,
                   int& status_o) {
  for (size_t i = 0; i < outputs_i.size(); ++i) {
    const auto& [opt, path] = outputs_i[i];
    // Several outputs may share standard output, so "-" never clashes.
    if (path.empty() || path == "-") continue;
    std::string clash;
    for (const std::string& in : inputs_i)
      if (clash.empty() && !in.empty() && same_file(path, in)) clash = "an input";
    for (size_t j = 0; j < i && clash.empty(); ++j) {
      const auto& [other_opt, other] = outputs_i[j];
      if (!other.empty() && other != "-" && same_file(path, other))
        clash = std::string("the file of ") + other_opt;
    }
    if (clash.empty()) continue;
    status_o = usage_error(cmd_i, std::string(opt) + ": '" + path + "' is also " + clash);
    return true;
  }
  return false;
}

bool parse_args(const std::string& cmd_i, const std::vector<std::string>& argv_i,
                const char* shorts_i, const option* longs_i, args_t& args_o) {
  // getopt_long takes an array of writable char pointers that ends in a null pointer, so the
  // arguments are copied into store, which must outlive every use of argv. Element 0 is
  // overwritten with the command name, so argv_i must not be empty.
  std::vector<std::string> store(argv_i);
  store[0] = cmd_i;
  std::vector<char*> argv;
  for (std::string& s : store) argv.push_back(s.data());
  argv.push_back(nullptr);
  optind = 0;  // full re-initialisation, so that the parser can run more than once
  opterr = 1;
  const int argc = static_cast<int>(argv.size()) - 1;
  int idx = 0;
  for (int ch; (ch = getopt_long(argc, argv.data(), shorts_i, longs_i, &idx)) != -1;) {
    if (ch == '?') {
      std::cerr << "Try '" << cmd_i << " --help' for more information.\n";
      // With opterr set, getopt_long has already printed what was wrong; only the hint is added.
      return true;
    }
    if (ch == 'h') {
      args_o.help = true;
      continue;
    }
    // A nonzero ch is the val of a table entry, whether the short or the long form was typed: "-n
    // 5" gives 'n', which leads to "cycles". Every short letter except h therefore needs a long
    // entry with that val. For an entry whose val is 0, idx tells which one it was.
    const option* o = longs_i;
    if (ch != 0) {
      while (o->name != nullptr && o->val != ch) ++o;
    } else {
      o = &longs_i[idx];
    }
    // An option without an argument is stored with an empty value, so "--races" and "--races="
    // look the same to the caller.
    args_o.opts.emplace_back(o->name, optarg != nullptr ? optarg : "");
  }
  // By default getopt_long moves the operands behind the options, so they start at optind even
  // when FILE was typed first.
  for (int i = optind; i < argc; ++i) args_o.operands.emplace_back(argv[i]);
  return false;
}

bool one_operand(const std::string& cmd_i, const args_t& args_i, int& status_o) {
  if (args_i.operands.empty()) {
    status_o = usage_error(cmd_i, "missing FILE");
    return true;
  }
  if (args_i.operands.size() > 1) {
    status_o = usage_error(cmd_i, "unexpected argument '" + args_i.operands[1] + "'");
    return true;
  }
  return false;
}

// Include folders pile up in the order given, which is the search order; the other two are plain
// switches.
bool take_asm_opt(const std::string& name_i, const std::string& value_i, asm_opts_t& o_io) {
  if (name_i == "include-dir") {
    o_io.include_dirs.push_back(value_i);
    return true;
  }
  if (name_i == "warnings-as-errors") {
    o_io.warnings_as_errors = true;
    return true;
  }
  if (name_i == "all-errors") {
    o_io.all_errors = true;
    return true;
  }
  return false;
}

bool report_warnings(const main_mem& mem_i, const std::string& file_i, const asm_opts_t& o_i) {
  for (const main_mem::zsm_diag_t& w : mem_i.zsm_warnings) {
    const std::string where = w.file.empty() ? file_i + ": " : main_mem::zsm_where(w);
    if (o_i.warnings_as_errors) {
      std::cerr << diag_line(where, "error", w.message + " [--warnings-as-errors]") << "\n";
    } else {
      std::cerr << warning_line(w, file_i) << "\n";
    }
  }
  return o_i.warnings_as_errors && !mem_i.zsm_warnings.empty();
}

void report_failure(const std::string& report_i, const main_mem& mem_i, const std::string& file_i) {
  asm_error_t e;
  // True means that no single error could be read out of the report, so a general line stands in
  // for it. The followers are printed either way.
  if (report_to_error(report_i, e)) {
    std::cerr << diag_line(file_i + ": ", "error", "assembly failed") << "\n";
  } else {
    std::cerr << error_line(e, file_i) << "\n";
  }
  for (const std::string& l : error_followers(mem_i, file_i)) std::cerr << l << "\n";
}

bool make_out_dir(const std::string& cmd_i, const std::string& dir_i, int& status_o) {
  if (dir_i.empty()) return false;
  std::error_code ec;
  std::filesystem::create_directories(dir_i, ec);
  // The second test catches a path that exists but is no folder. It also resets ec, so the message
  // below gives either the system's reason or "not a directory".
  if (!ec && std::filesystem::is_directory(dir_i, ec)) return false;
  status_o = usage_error(cmd_i, "--out-dir: cannot make '" + dir_i + "'" +
                                    (ec ? ": " + ec.message() : ": not a directory"));
  return true;
}

}  // namespace zarn_cli
