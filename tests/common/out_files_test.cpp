// Output files written whole or not at all: beside their names until close(), then renamed into
// place; thrown away when the command ends without close() or when a write failed.
#include "out_files.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <filesystem>

#include "test_util.h"

namespace {

namespace fs = std::filesystem;

// The names in the working directory other than those given.
size_t others(std::initializer_list<const char*> known_i) {
  size_t n = 0;
  for (const auto& e : fs::directory_iterator(".")) {
    const std::string name = e.path().filename().string();
    if (std::find(known_i.begin(), known_i.end(), name) == known_i.end()) ++n;
  }
  return n;
}

TEST(OutFiles, ReplacedOnlyWhenComplete) {
  zsm_test::scratch_dir dir;
  zsm_test::write_file("a.txt", "old");
  ::chmod("a.txt", 0640);
  {
    out_files files;
    std::FILE* a = files.open("a.txt");
    std::FILE* b = files.open("b.txt");
    ASSERT_NE(a, nullptr);
    ASSERT_NE(b, nullptr);
    std::fputs("new", a);
    std::fputs("made", b);
    std::fflush(a);
    // Until close() the old file stands and the new one does not; each is written beside.
    EXPECT_EQ(zsm_test::read_file("a.txt"), "old");
    EXPECT_FALSE(fs::exists("b.txt"));
    EXPECT_EQ(others({"a.txt"}), 2u);
    EXPECT_FALSE(files.close());
  }
  EXPECT_EQ(zsm_test::read_file("a.txt"), "new");
  EXPECT_EQ(zsm_test::read_file("b.txt"), "made");
  EXPECT_EQ(others({"a.txt", "b.txt"}), 0u);
  struct stat st {};
  ASSERT_EQ(::stat("a.txt", &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0640u);  // the replaced file's mode
}

TEST(OutFiles, ThrownAwayWithoutClose) {
  zsm_test::scratch_dir dir;
  zsm_test::write_file("a.txt", "old");
  {
    out_files files;
    std::fputs("half", files.open("a.txt"));
    std::fputs("half", files.open("b.txt"));
    const std::string named = files.open_path("c.wav");
    ASSERT_FALSE(named.empty());
    EXPECT_NE(named, "c.wav");
    zsm_test::write_file(named, "half");
  }
  EXPECT_EQ(zsm_test::read_file("a.txt"), "old");
  EXPECT_EQ(others({"a.txt"}), 0u);
}

TEST(OutFiles, AFailedFileIsRemovedTheOthersPutInPlace) {
  zsm_test::scratch_dir dir;
  zsm_test::write_file("a.txt", "old");
  out_files files;
  std::FILE* a = files.open("a.txt");
  std::fputs("fine", files.open("b.txt"));
  const std::string named = files.open_path("c.wav");
  zsm_test::write_file(named, "broken");
  files.abandon("c.wav");
  std::fputs("lost", a);
  // A write error the stream met keeps its error flag.
  char buf[1];
  (void)!std::fread(buf, 1, 1, a);  // reading a write-only stream sets the flag
  EXPECT_TRUE(files.close());
  EXPECT_EQ(zsm_test::read_file("a.txt"), "old");
  EXPECT_EQ(zsm_test::read_file("b.txt"), "fine");
  EXPECT_FALSE(fs::exists("c.wav"));
  EXPECT_EQ(others({"a.txt", "b.txt"}), 0u);
}

TEST(OutFiles, StreamsAreWrittenInPlace) {
  zsm_test::scratch_dir dir;
  out_files files;
  EXPECT_EQ(files.open("-"), stdout);
  EXPECT_EQ(files.open_path("/dev/null"), "/dev/null");
  std::FILE* null_f = files.open("/dev/null");
  ASSERT_NE(null_f, nullptr);
  std::fputs("gone", null_f);
  EXPECT_EQ(files.open("no/such/dir/a.txt"), nullptr);
  EXPECT_EQ(errno, ENOENT);
  EXPECT_FALSE(files.close());
  EXPECT_EQ(others({}), 0u);
}

TEST(OutFiles, ALinkStaysAndItsFileIsReplaced) {
  zsm_test::scratch_dir dir;
  zsm_test::write_file("a.txt", "old");
  fs::create_symlink("a.txt", "l.txt");
  out_files files;
  std::fputs("new", files.open("l.txt"));
  EXPECT_FALSE(files.close());
  EXPECT_TRUE(fs::is_symlink("l.txt"));
  EXPECT_EQ(zsm_test::read_file("a.txt"), "new");
  EXPECT_EQ(others({"a.txt", "l.txt"}), 0u);
}

}  // namespace
