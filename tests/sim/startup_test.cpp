// Start-up: the command line answers that end the program before the terminal is touched, and
// where "help" finds its file.
#include <gtest/gtest.h>

#include <filesystem>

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
