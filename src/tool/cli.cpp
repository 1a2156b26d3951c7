// Command line of the headless tool: `zarn asm`, `zarn run`, `zarn sim`, `zarn lsp`, `zarn dap`,
// `zarn --version`, `zarn --help`.
#include <getopt.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <sstream>

#include "cli_args.h"
#include "dap_server.h"
#include "interrupt.h"
#include "out_files.h"
#include "paths.h"
#include "save_state.h"
#include "server.h"
#include "sim.h"

using namespace zarn_cli;

namespace {

const char* const MAIN_HELP =
    "Usage: zarn COMMAND [OPTIONS]\n"
    "Assemble and run ZSM programs on the ZARN core model, without the terminal screen.\n"
    "\n"
    "Commands:\n"
    "  asm FILE [OPTIONS]         assemble FILE as the simulator's \"cfg\" does\n"
    "  run FILE [OPTIONS]         assemble FILE quietly, reset the core and run it\n"
    "  sim FILE --commands SCRIPT run the simulator's commands from SCRIPT, without a screen\n"
    "  lsp [-I DIR]...            serve the language server protocol on standard input and\n"
    "                             output, for editors\n"
    "  dap                        serve the debug adapter protocol on standard input and\n"
    "                             output, for editors' debuggers\n"
    "\n"
    "Options:\n"
    "  -h, --help                 show this help; \"zarn COMMAND --help\" shows a command's\n"
    "  -V, --version              show the tool's version and the core version\n"
    "\n"
    "Exit status: 0 success, 1 assembly failed, 2 usage error or an unwritable output file,\n"
    "3 --until-halt reached the cycle limit first, 4 a breakpoint or watchpoint ended a run,\n"
    "130 a run interrupted by Ctrl-C.\n";

// A std::string joined at start-up, not a literal like MAIN_HELP, because the shared
// ASM_OPTIONS_HELP is spliced into the middle.
const std::string ASM_HELP =
    "Usage: zarn asm FILE [--listing OUT] [--symbols OUT] [--out-dir DIR] [-I DIR]...\n"
    "                [--warnings-as-errors] [--all-errors]\n"
    "Assemble FILE exactly as the simulator's \"cfg\" does: the report on standard output and\n"
    "the MIF banks and the SPI image in the working directory. On failure one line\n"
    "FILE:LINE: error: PASS: MESSAGE also goes to standard error, followed by hints as\n"
    "FILE:LINE: note: MESSAGE where the statement tells what was meant, and every warning (a\n"
    "value that does not fit its field) as FILE:LINE: warning: MESSAGE.\n"
    "\n"
    "  -l, --listing OUT   write a listing: one row per item of the memory image, with\n"
    "                      address, length, bytes, file:line, text and comment; a label's\n"
    "                      line before the item at its address\n"
    "  -s, --symbols OUT   write the symbol table sorted by address: address (or value),\n"
    "                      kind (label, const, removed), qualified name, file:line\n"
    "      --out-dir DIR   write the MIF banks and the SPI image into DIR (made if missing)\n" +
    ASM_OPTIONS_HELP +
    "  -h, --help          show this help\n"
    "\n"
    "OUT may be \"-\" for standard output; the report then goes to standard error.\n"
    "Exit status: 0 success, 1 assembly failed, 2 usage error or an unwritable output file.\n";

const char* const SIM_HELP =
    "Usage: zarn sim FILE --commands SCRIPT [--timeout SECONDS] [-I DIR]...\n"
    "Run the simulator's command language without a terminal: FILE is assembled as at the\n"
    "simulator's start (\"cfg\"), or loaded when it is a save state (\"FILE load\"), then\n"
    "every line of SCRIPT is one command line. Each is printed\n"
    "with its result as the previous-command line shows it (\"0x100 rm <OK> 0x1234\"); \"scr\"\n"
    "prints the screen and \"ovl\" the overlay shown last, as plain text. Blank lines and lines\n"
    "starting with # are skipped; \"quit\" ends the script.\n"
    "\n"
    "  -c, --commands SCRIPT  the command lines (\"-\" for standard input)\n"
    "  -t, --timeout SECONDS  stop and fail a command that runs longer (default 60, 0: none)\n"
    "  -I DIR                 search DIR for included files that open neither as written nor\n"
    "                         beside the file that includes them (repeatable, in order)\n"
    "  -h, --help             show this help\n"
    "\n"
    "Exit status: 0 every command succeeded, 1 one failed, 2 usage error or output that\n"
    "could not be written.\n";

// Checks the command line and opens the output files first, then assembles, and writes the listing
// and the symbols only after an assembly without errors. The helpers used as conditions here
// return true when the command must stop.
int cmd_asm(const std::vector<std::string>& argv_i) {
  const std::string cmd = "zarn asm";
  // An entry with 0 in the last field has no short form. The loop over args.opts compares long
  // names, so one test serves both -l and --listing. The all-zero entry ends the table, as
  // getopt_long requires.
  static const option LONGS[] = {{"listing", required_argument, nullptr, 'l'},
                                 {"symbols", required_argument, nullptr, 's'},
                                 {"out-dir", required_argument, nullptr, 0},
                                 {"include-dir", required_argument, nullptr, 'I'},
                                 {"warnings-as-errors", no_argument, nullptr, 0},
                                 {"all-errors", no_argument, nullptr, 0},
                                 {"help", no_argument, nullptr, 'h'},
                                 {nullptr, 0, nullptr, 0}};
  args_t args;
  if (parse_args(cmd, argv_i, "l:s:hI:", LONGS, args)) return ZARN_EXIT_USAGE;
  if (args.help) {
    std::cout << ASM_HELP;
    return ZARN_EXIT_OK;
  }
  int status = ZARN_EXIT_OK;
  // The last one given of each counts.
  std::string listing, symbols, out_dir;
  asm_opts_t asm_opts;
  for (const auto& [name, value] : args.opts) {
    // What take_asm_opt leaves over is listing, symbols or out-dir, so the last branch below
    // assigns out_dir without testing the name. An option added to LONGS must be handled before
    // that assignment, or its value would end up as the output directory.
    if (take_asm_opt(name, value, asm_opts)) continue;
    (name == "listing" ? listing : name == "symbols" ? symbols : out_dir) = value;
  }
  if (one_operand(cmd, args, status)) return status;
  const std::string& file = args.operands[0];
  // The order matters: a refused source file stops the chain before make_out_dir runs, so no
  // directory is made for it. Each check leaves the exit status in status.
  if (check_source(cmd, file, status) || make_out_dir(cmd, out_dir, status) ||
      outputs_clash(cmd, {file}, {{"--listing", listing}, {"--symbols", symbols}}, status)) {
    return status;
  }
  // Owns the opened outputs; the two pointers only refer to them and must not be used after
  // files.close(). A pointer that is still null after the opening stands for an output that gets
  // no table.
  out_files files;
  std::FILE* listing_f = nullptr;
  std::FILE* symbols_f = nullptr;
  // Opened before the assembly, so that a name that cannot be written ends the command before any
  // assembling is done.
  if (open_out(cmd, files, listing, listing_f, status) ||
      open_out(cmd, files, symbols, symbols_f, status)) {
    return status;
  }
  // A listing or symbol table on standard output keeps it to itself: the report goes to
  // standard error.
  std::ostream& report_out = listing == "-" || symbols == "-" ? std::cerr : std::cout;

  auto c = std::make_unique<core>();
  // These settings must be in place before assemble_captured, which works on this core.
  c->main_mem.include_dirs = asm_opts.include_dirs;
  c->main_mem.zsm_all_errors_f = asm_opts.all_errors;
  c->main_mem.out_dir = out_dir;
  std::string report;
  // The report is captured instead of printed directly, because it is needed more than once: for
  // report_out, for the error line after a failure, and for the search for unwritten output files.
  const bool error_f = assemble_captured(*c, file, report);
  report_out << tool_report(report) << "\n" << std::flush;  // the report ends without a line break
  // Called before the error test, so that a failed assembly still gets its warnings. A true result
  // does not hold back the listing or the symbols; it only turns the final status into
  // ZARN_EXIT_ASM.
  const bool warned_f = report_warnings(c->main_mem, file, asm_opts);
  if (error_f) {
    report_failure(report, c->main_mem, file);
    return ZARN_EXIT_ASM;
  }
  // The assembler reports unwritten MIF banks or SPI image but succeeds; the tool's job
  // includes those files, so it fails as an assembly that did not produce its output.
  const std::vector<std::string> unwritten = output_errors(report);
  for (const std::string& e : unwritten) std::cerr << diag_line(file + ": ", "error", e) << "\n";
  if (listing_f != nullptr) write_listing(c->main_mem, listing_f);
  if (symbols_f != nullptr) write_symbols(c->main_mem.symbols, symbols_f);
  // Buffered text may reach the disk only at the close, so a full disk can show up as late as
  // here. This failure returns ZARN_EXIT_USAGE even when unwritten or warned_f would have given
  // ZARN_EXIT_ASM.
  if (files.close() || stdout_failed()) {
    std::cerr << cmd << ": writing the listing or the symbols failed\n";
    return ZARN_EXIT_USAGE;
  }
  return unwritten.empty() && !warned_f ? ZARN_EXIT_OK : ZARN_EXIT_ASM;
}

// Whether a file begins as a save state does.
bool is_state_file(const std::string& path_i) {
  char magic[sizeof STATE_MAGIC] = {};
  std::ifstream f(path_i, std::ios::binary);
  // A file that cannot be opened or is shorter than the magic fails the read; memcmp is then
  // skipped and the file counts as source text.
  return f.read(magic, sizeof magic) && std::memcmp(magic, STATE_MAGIC, sizeof magic) == 0;
}

// A session that starts from a save state: its first line loads it instead of assembling, and
// a later "cfg" assembles the program's own source again.
bool sim_from_state(const std::string& cmd_i, const std::string& file_i, sim_state& st_o,
                    int& status_o) {
  // The name becomes part of a command line, "FILE load", in which blanks separate the words; a
  // name with a blank would fall apart into several.
  if (file_i.find_first_of(" \t") != std::string::npos) {
    status_o = usage_error(cmd_i, "a save state's name may not hold blanks: '" + file_i + "'");
    return true;
  }
  // Loaded here to find a bad file before the session starts and to learn the source's name. This
  // copy is dropped on return; the session loads the state itself through start_line.
  saved_state s;
  std::string error;
  if (state_load(file_i, s, error)) {
    status_o = usage_error(cmd_i, error);
    return true;
  }
  st_o.start_line = file_i + " load";
  const std::vector<std::string>& files = s.program.symbols.files;
  // The first file of the symbol table becomes the one that a later "cfg" reads. Without any
  // files, rd_file keeps what the caller put there, the name of the state file.
  st_o.rd_file = files.empty() ? st_o.rd_file : files.front();
  return false;
}

// Prepares a core and a sim_state from the options and hands both to session_run with the script
// as a stream. All usage errors, including a script that does not open, are found before the
// session starts.
int cmd_sim(const std::vector<std::string>& argv_i) {
  const std::string cmd = "zarn sim";
  static const option LONGS[] = {{"commands", required_argument, nullptr, 'c'},
                                 {"timeout", required_argument, nullptr, 't'},
                                 {"include-dir", required_argument, nullptr, 'I'},
                                 {"help", no_argument, nullptr, 'h'},
                                 {nullptr, 0, nullptr, 0}};
  args_t args;
  if (parse_args(cmd, argv_i, "c:t:hI:", LONGS, args)) return ZARN_EXIT_USAGE;
  if (args.help) {
    std::cout << SIM_HELP;
    return ZARN_EXIT_OK;
  }
  int status = ZARN_EXIT_OK;
  std::string script;
  uint64_t timeout = 60;
  std::vector<std::string> include_dirs;
  for (const auto& [name, value] : args.opts) {
    if (name == "commands") script = value;
    if (name == "include-dir") include_dirs.push_back(value);
    // The limit keeps the conversion to milliseconds within 32 bits: UINT32_MAX / 1000 is 4294967,
    // and 4294967 s gives 4294967000 ms, which fits, while 4294968 s would not and is refused. The
    // test runs for every --timeout given, so an earlier bad value is an error even if a later one
    // is good.
    if (name == "timeout" && (parse_count(value, timeout) || timeout > UINT32_MAX / 1000))
      return usage_error(cmd, "--timeout: not a number of seconds: '" + value + "'");
  }
  if (one_operand(cmd, args, status)) return status;
  // An empty name, as from --commands "", is treated like a missing option.
  if (script.empty()) return usage_error(cmd, "missing --commands SCRIPT");
  const std::string& file = args.operands[0];
  if (check_source(cmd, file, status)) return status;
  std::ifstream script_f;
  if (script != "-") {
    std::error_code ec;
    // Tested separately because on Linux opening a directory for reading can succeed and only the
    // reads fail, which would look like an empty script. With ec given, a path that does not exist
    // yields false instead of an exception, and the open below reports it.
    if (std::filesystem::is_directory(script, ec)) {
      return usage_error(cmd, "'" + script + "' is a directory");
    }
    script_f.open(script, std::ios::binary);
    if (!script_f) {
      return usage_error(cmd, "cannot open '" + script + "': " + std::strerror(errno));
    }
  }
  auto c = std::make_unique<core>();
  c->main_mem.include_dirs = include_dirs;
  sim_state st;
  // Must be set before sim_from_state, which replaces it with the program's own source when the
  // state names one.
  st.rd_file = file;
  st.help_dirs = sim_help_dirs();
  if (is_state_file(file) && sim_from_state(cmd, file, st, status)) return status;
  // With "-" script_f was never opened and the lines come from standard input. The cast cannot
  // lose anything, as the option loop bounded timeout.
  status = session_run(*c, st, script == "-" ? std::cin : script_f, std::cout, std::cerr,
                       static_cast<uint32_t>(timeout * 1000));
  // Flushed first, so that a write error still waiting in the buffer shows in the stream's state
  // tested next.
  std::cout.flush();
  if (!std::cout || stdout_failed()) {
    std::cerr << cmd << ": writing the session's output failed\n";
    return ZARN_EXIT_USAGE;
  }
  return status;
}

const std::string LSP_HELP =
    "Usage: zarn lsp [-I DIR]... [--stdio]\n"
    "Serve the language server protocol for ZSM on standard input and output, for an editor\n"
    "to start. Every open document is assembled as the simulator's \"cfg\" would (with the\n"
    "editor's unsaved text in place of the files, and no output file written) after it is\n"
    "opened, changed or saved: its errors and warnings come back as diagnostics. The server\n"
    "also answers go to definition (a label, an include's file name), find references,\n"
    "hover (a statement's address, bytes and disassembly; a label's address and definition),\n"
    "document symbols and completion of the label names visible at the cursor.\n"
    "\n" +
    INCLUDE_OPTION_HELP +
    "      --stdio         accepted for clients that ask for standard input and output\n"
    "  -h, --help          show this help\n"
    "\n"
    "Relative file names start in the working directory, as for \"zarn asm\".\n"
    "Exit status: 0 at the end of the input or after shutdown and exit, 1 after an exit\n"
    "without shutdown, 2 usage error.\n";

// Collects the include directories and leaves the rest to lsp_serve, whose result is the exit
// status. --stdio is accepted but has no effect, as the loop looks at include-dir alone.
int cmd_lsp(const std::vector<std::string>& argv_i) {
  const std::string cmd = "zarn lsp";
  static const option LONGS[] = {{"include-dir", required_argument, nullptr, 'I'},
                                 {"stdio", no_argument, nullptr, 0},
                                 {"help", no_argument, nullptr, 'h'},
                                 {nullptr, 0, nullptr, 0}};
  args_t args;
  if (parse_args(cmd, argv_i, "hI:", LONGS, args)) return ZARN_EXIT_USAGE;
  if (args.help) {
    std::cout << LSP_HELP;
    return ZARN_EXIT_OK;
  }
  if (!args.operands.empty())
    return usage_error(cmd, "unexpected argument '" + args.operands[0] + "'");
  lsp_options o;
  for (const auto& [name, value] : args.opts)
    if (name == "include-dir") o.include_dirs.push_back(value);
  // lsp_serve gets the bare descriptors 0 and 1, so text left in std::cout's buffer could
  // otherwise come out in the middle of the protocol's messages.
  std::cout.flush();
  return lsp_serve(0, 1, o);
}

const char* const DAP_HELP =
    "Usage: zarn dap\n"
    "Serve the debug adapter protocol on standard input and output, for an editor's debugger\n"
    "to start. The launch request names the program (a .zsm file) and may give includeDirs,\n"
    "stimulus (a .stim file), uartIn (text for the UART), stopOnEntry, historyMiB (the\n"
    "history's memory for stepping back, default 256) and cycles (a limit). Breakpoints go by\n"
    "source line, label or address, with conditions, hit counts and log messages; data\n"
    "breakpoints watch memory and registers; threads 1 to 8 are the hardware threads 0 to 7.\n"
    "In the debug console a line is an expression, or a simulator command after \">\".\n"
    "Nothing but the protocol's messages is written to standard output.\n"
    "\n"
    "  -h, --help          show this help\n"
    "\n"
    "Exit status: 0 at the end of the input or after disconnect, 1 when the output failed,\n"
    "2 usage error.\n";

// Takes no operands or settings. Its main work is to move the protocol to a private copy of
// standard output before dap_serve starts.
int cmd_dap(const std::vector<std::string>& argv_i) {
  const std::string cmd = "zarn dap";
  static const option LONGS[] = {{"help", no_argument, nullptr, 'h'}, {nullptr, 0, nullptr, 0}};
  args_t args;
  if (parse_args(cmd, argv_i, "h", LONGS, args)) return ZARN_EXIT_USAGE;
  if (args.help) {
    std::cout << DAP_HELP;
    return ZARN_EXIT_OK;
  }
  if (!args.operands.empty())
    return usage_error(cmd, "unexpected argument '" + args.operands[0] + "'");
  // Must come before the descriptors change: text still buffered here would otherwise be written
  // to standard error later.
  std::cout.flush();
  // The protocol keeps standard output to itself: anything else written there goes to
  // standard error instead.
  const int out = ::dup(1);
  // If dup gives 3, descriptor 3 is now the real standard output, and dup2 makes descriptor 1 a
  // second name for standard error. A stray write to std::cout or stdout then lands there and
  // cannot break up a message.
  if (out < 0 || ::dup2(2, 1) < 0) {
    std::cerr << cmd << ": cannot set up standard output: " << std::strerror(errno) << "\n";
    return ZARN_EXIT_USAGE;
  }
  // The messages go to the saved descriptor, not to 1. Descriptor 1 is not switched back
  // afterwards, so later output to std::cout still goes to standard error.
  const int status = dap_serve(0, out);
  ::close(out);
  return status;
}

int cmd_version() {
  std::cout << "zarn " << ZARN_TOOL_VERSION << "\ncore version " << int_to_str(VER, "HEX", 16, true)
            << "\n";
  return ZARN_EXIT_OK;
}

}  // namespace

// Picks the command by the first argument and returns its exit status. Options belong after the
// command: in "zarn -I lib asm a.zsm" the word "-I" is taken as the command and refused as
// unknown.
int zarn_main(int argc, char** argv) {
  std::vector<std::string> args(argv, argv + argc);
  if (args.size() < 2) {
    // A missing command is a usage error, so the help goes to standard error here, while the help
    // that was asked for goes to standard output with status 0.
    std::cerr << MAIN_HELP;
    return ZARN_EXIT_USAGE;
  }
  const std::string& cmd = args[1];
  // Keeps the command word in front, in the place where getopt expects the program's name: "zarn
  // asm a.zsm -l out" gives {"asm", "a.zsm", "-l", "out"}, and the arguments proper start at index
  // 1.
  const std::vector<std::string> rest(args.begin() + 1, args.end());
  if (cmd == "asm") return cmd_asm(rest);
  if (cmd == "run") return cmd_run(rest);
  if (cmd == "sim") return cmd_sim(rest);
  if (cmd == "lsp") return cmd_lsp(rest);
  if (cmd == "dap") return cmd_dap(rest);
  if (cmd == "--version" || cmd == "-V") return cmd_version();
  if (cmd == "--help" || cmd == "-h" || cmd == "help") {
    std::cout << MAIN_HELP;
    return ZARN_EXIT_OK;
  }
  return usage_error("zarn", "unknown command '" + cmd + "'");
}
