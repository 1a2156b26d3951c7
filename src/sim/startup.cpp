// Start-up of the interactive simulator: the command line, where the help file is found, the
// terminal and the one core, then the loop.
#include <getopt.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <memory>

#include "console_linux.h"
#include "sim.h"

namespace {

namespace fs = std::filesystem;

// What the command line asks for.
struct sim_args {
  bool help = false;
  bool version = false;
  std::vector<std::string> include_dirs;
  std::string out_dir;    // --out-dir: where every cfg writes the MIF banks and the SPI image
  bool no_files = false;  // --no-files: none of them
  std::vector<std::string> files;
};

// getopt_long over the arguments; false on an unknown option or one without its value (getopt
// has named it on stderr).
bool parse_args(int argc, char** argv, sim_args& args_o) {
  static const option LONGS[] = {{"help", no_argument, nullptr, 'h'},
                                 {"version", no_argument, nullptr, 'V'},
                                 {"include-dir", required_argument, nullptr, 'I'},
                                 {"out-dir", required_argument, nullptr, 'o'},
                                 {"no-files", no_argument, nullptr, 'n'},
                                 {nullptr, 0, nullptr, 0}};
  optind = 0;  // full re-initialisation, so that the parser can run more than once
  opterr = 1;
  for (int ch; (ch = getopt_long(argc, argv, "hVI:", LONGS, nullptr)) != -1;) {
    switch (ch) {
      case 'h':
        args_o.help = true;
        break;
      case 'V':
        args_o.version = true;
        break;
      case 'I':
        args_o.include_dirs.emplace_back(optarg);
        break;
      case 'o':
        args_o.out_dir = optarg;
        break;
      case 'n':
        args_o.no_files = true;
        break;
      default:
        return false;
    }
  }
  for (int i = optind; i < argc; ++i) args_o.files.emplace_back(argv[i]);
  return true;
}

// The folder of the running program, empty when the system does not tell.
fs::path program_dir() {
  std::error_code ec;
  const fs::path exe = fs::read_symlink("/proc/self/exe", ec);
  return ec ? fs::path() : exe.parent_path();
}

bool file_opens(const std::string& path) {
  std::error_code ec;
  return !fs::is_directory(path, ec) && std::ifstream(path, std::ios::binary).is_open();
}

// Started without a file where the working directory has no default program: the line that
// says where the installed demo is ("" when no installation holds one).
std::string demo_hint(const sim_state& st_i) {
  if (file_opens(st_i.rd_file)) return "";
  for (const std::string& d : st_i.help_dirs) {
    const std::string path = (fs::path(d) / "demo" / st_i.rd_file).string();
    if (file_opens(path)) {
      return "\n\n " + st_i.rd_file + " is not in the working directory; the installed demo is\n " +
             path;
    }
  }
  return "";
}

}  // namespace

// After the working directory, the help file is looked for beside the program, then in the data
// folder of an installation: found from the program's folder (so an installation moved or made
// with another prefix still finds it), then where this build installs it.
std::vector<std::string> sim_help_dirs() {
  std::vector<std::string> dirs;
  const fs::path dir = program_dir();
  if (!dir.empty()) {
    dirs.push_back(dir.string());
    dirs.push_back((dir / ZARN_DATA_REL).lexically_normal().string());
  }
  dirs.emplace_back(ZARN_DATA_DIR);
  return dirs;
}

std::string sim_usage() {
  return "\n- ZARN simulator -"
         "\nCommand line syntax is:"
         "\nzarn_sim"
         "\nzarn_sim <filename> - load *.zsm file";
}

std::string sim_help_text() {
  return "Usage: zarn_sim [OPTIONS] [FILE]\n"
         "Assemble FILE (theremin.zsm in the working directory when none is given) and debug it\n"
         "on the ZARN core model in a terminal of " +
         std::to_string(CON_W) + " x " + std::to_string(CON_H) +
         "; inside, \"help\" shows every key and command.\n"
         "\n"
         "  -I DIR         search DIR for included files that open neither as written nor beside\n"
         "                 the file that includes them (repeatable, in order)\n"
         "  --out-dir DIR  write the MIF banks and the SPI image of every cfg into DIR (made if\n"
         "                 missing) instead of the working directory\n"
         "  --no-files     write no MIF banks and no SPI image\n"
         "  -h, --help     show this help\n"
         "  -V, --version  show the version and the core version\n";
}

std::string sim_help_path(const sim_state& st_i) {
  if (file_opens(st_i.help_fname)) return st_i.help_fname;
  for (const std::string& d : st_i.help_dirs) {
    const std::string path = (fs::path(d) / st_i.help_fname).string();
    if (file_opens(path)) return path;
  }
  return st_i.help_fname;
}

int sim_main(int argc, char** argv) {
  sim_args args;
  if (!parse_args(argc, argv, args)) {
    std::cerr << "Try 'zarn_sim --help' for more information.\n";
    return -1;
  }
  if (args.help) {
    std::cout << sim_help_text();
    return 0;
  }
  if (args.version) {
    std::cout << "zarn_sim " << ZARN_VERSION << "\ncore version "
              << int_to_str(static_cast<int32_t>(VER), "HEX", 16, true) << "\n";
    return 0;
  }
  if (args.files.size() > 1) {
    std::cout << sim_usage() << std::flush;
    return -1;
  }
  if (!args.out_dir.empty()) {
    std::error_code ec;
    fs::create_directories(args.out_dir, ec);
    if (ec || !fs::is_directory(args.out_dir, ec)) {
      std::cerr << "zarn_sim: --out-dir: cannot make '" << args.out_dir << "'\n";
      return 2;
    }
  }
  // Raw key input needs a terminal; without one the first wait for a key would never end.
  if (isatty(STDIN_FILENO) == 0) {
    std::cerr << "zarn_sim: standard input is not a terminal; zarn_sim needs one.\n"
                 "To run simulator commands from a script, use: zarn sim FILE --commands SCRIPT\n";
    return 2;
  }
  // The whole screen collects in one large buffer and reaches the terminal in one write when the
  // loop next waits for a key.
  static char out_buf[1 << 16];
  std::setvbuf(stdout, out_buf, _IOFBF, sizeof out_buf);

  sim_state st;
  if (args.files.size() == 1) st.rd_file = args.files[0];
  st.key_poll = kbd_hit;
  st.term_size = con_size;
  st.help_dirs = sim_help_dirs();
  if (args.files.empty()) st.cfg_note = demo_hint(st);

  kbd_mode(true, false);
  con_font('n');
  auto c = std::make_unique<core>();  // large (over a megabyte): on the heap, one for the run
  c->main_mem.include_dirs = args.include_dirs;
  c->main_mem.out_dir = args.out_dir;
  c->main_mem.out_files_f = !args.no_files;
  while (!st.quit_f) sim_pass(*c, st);
  return 0;
}
