// Start-up: the command line answers that end the program before the terminal is touched, and
// where "help" finds its file.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <sstream>

#include "console_linux.h"
#include "sim.h"
#include "test_util.h"

namespace {

struct main_out {
  int status;
  std::string out;
};

main_out run_main(std::vector<std::string> args) {
  args.insert(args.begin(), "zarn_sim");
  std::vector<char*> argv;
  for (std::string& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  cout_capture cap;
  const int status = sim_main(static_cast<int>(args.size()), argv.data());
  return {status, cap.str()};
}

TEST(SimStartup, CommandLinesThatEndAtOnce) {
  const struct {
    std::vector<std::string> args;
    int status;
    std::string out;
  } cases[] = {
      {{"--help"}, 0, sim_help_text()},
      {{"-h", "a.zsm", "b.zsm"}, 0, sim_help_text()},
      {{"--version"}, 0, "zarn_sim 0.1.0\ncore version 0x1304\n"},
      {{"-V"}, 0, "zarn_sim 0.1.0\ncore version 0x1304\n"},
      {{"a.zsm", "b.zsm"}, -1, sim_usage()},
      {{"-I", "lib", "a.zsm", "b.zsm"}, -1, sim_usage()},
      {{"--bogus"}, -1, ""},  // named on stderr
      {{"a.zsm", "-I"}, -1, ""},
  };
  for (const auto& k : cases) {
    const main_out o = run_main(k.args);
    EXPECT_EQ(o.status, k.status) << k.args[0];
    EXPECT_EQ(o.out, k.out) << k.args[0];
  }
  EXPECT_NE(sim_help_text().find("Usage: zarn_sim [OPTIONS] [FILE]\n"), std::string::npos);
  EXPECT_NE(sim_help_text().find("  -I DIR "), std::string::npos);
}

// Without a terminal on standard input the program refuses to start (it would wait for a key for
// ever) and says what to use instead; the answers above still come first.
TEST(SimStartup, NoTerminalIsRefused) {
  const int saved = dup(STDIN_FILENO);
  const int null_fd = open("/dev/null", O_RDONLY);
  ASSERT_GE(saved, 0);
  ASSERT_GE(null_fd, 0);
  dup2(null_fd, STDIN_FILENO);
  std::ostringstream err;
  std::streambuf* const old_err = std::cerr.rdbuf(err.rdbuf());
  const main_out plain = run_main({});
  const main_out file = run_main({"-I", "lib", "a.zsm"});
  const main_out version = run_main({"--version"});
  const main_out two = run_main({"a.zsm", "b.zsm"});
  std::cerr.rdbuf(old_err);
  dup2(saved, STDIN_FILENO);
  close(saved);
  close(null_fd);
  const std::string msg =
      "zarn_sim: standard input is not a terminal; zarn_sim needs one.\n"
      "To run simulator commands from a script, use: zarn sim FILE --commands SCRIPT\n";
  EXPECT_EQ(plain.status, 2);
  EXPECT_EQ(file.status, 2);
  EXPECT_EQ(plain.out, "");
  EXPECT_EQ(err.str(), msg + msg);
  EXPECT_EQ(version.status, 0);
  EXPECT_EQ(two.status, -1);
}

// The working directory first, then each folder in order; the bare name when none has it.
TEST(SimStartup, HelpFileSearch) {
  zsm_test::scratch_dir dir;
  for (const char* d : {"a", "b", "c"}) std::filesystem::create_directory(d);
  zsm_test::write_file("b/h.txt", "b");
  zsm_test::write_file("c/h.txt", "c");
  std::filesystem::create_directory("a/h.txt");  // a folder of that name is no help file
  sim_state st;
  st.help_fname = "h.txt";
  st.help_dirs = {"a", "b", "c"};
  EXPECT_EQ(sim_help_path(st), "b/h.txt");
  zsm_test::write_file("h.txt", "here");
  EXPECT_EQ(sim_help_path(st), "h.txt");
  st.help_fname = "none.txt";
  EXPECT_EQ(sim_help_path(st), "none.txt");
}

}  // namespace
