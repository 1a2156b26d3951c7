// The assembler's report goes to the stream its caller gives: the front ends that capture it or
// drop it write nothing on standard output, where a protocol may be running.
#include <gtest/gtest.h>

#include <functional>
#include <iostream>
#include <memory>
#include <sstream>

#include "diagnostics.h"
#include "lsp_rig.h"
#include "test_util.h"

namespace {

// Whatever is written on std::cout while it lives.
class cout_watch {
 public:
  // Swapping the buffer returns the one in use before, kept for the destructor; this needs seen_
  // built first, so it must stay declared above old_.
  cout_watch() : old_(std::cout.rdbuf(seen_.rdbuf())) {}
  // Runs before seen_ is destroyed, so std::cout is never left pointing at a dead buffer.
  ~cout_watch() { std::cout.rdbuf(old_); }
  std::string seen() const { return seen_.str(); }

 private:
  std::ostringstream seen_;
  std::streambuf* old_;
};

TEST(ReportStream, CallersWriteNothingOnStdout) {
  zsm_test::scratch_dir dir;
  zsm_test::write_file("good.zsm", "nop\ns0 := s1 << 40\nhlt\n");
  zsm_test::write_file("bad.zsm", "pc := @nowhere\n");
  const auto core_asm = [](const std::string& file, std::string& report) {
    const auto c = std::make_unique<core>();
    return assemble_captured(*c, file, report);
  };
  const auto mem_asm = [](const std::string& file, std::string& report) {
    const auto m = std::make_unique<main_mem>();
    return assemble_captured(*m, file, report);
  };
  const std::function<bool(const std::string&, std::string&)> callers[] = {core_asm, mem_asm};
  for (const auto& assemble : callers) {
    for (const bool bad : {false, true}) {
      std::string report;
      bool failed = false;
      std::string seen;
      {
        // The inner block ends the capture before the expectations run, so their failure messages
        // reach the real output; the text is copied out while the watch still lives.
        const cout_watch watch;
        failed = assemble(bad ? "bad.zsm" : "good.zsm", report);
        seen = watch.seen();
      }
      EXPECT_EQ(failed, bad);
      EXPECT_EQ(seen, "");
      // The captured report must hold the closing banner, so silence on std::cout cannot come from
      // an assembly that printed nothing.
      EXPECT_NE(report.find(" * Exiting Assembler *"), std::string::npos) << report;
      // Checked both ways: bad.zsm must report the missing label and good.zsm must not.
      EXPECT_EQ(report.find("Error LBL_1 : No LH key match") != std::string::npos, bad) << report;
    }
  }
}

TEST(ReportStream, LanguageServerWritesNothingOnStdout) {
  zsm_test::scratch_dir dir;
  std::string seen;
  lsp_rig::json diags;
  {
    // Declared before the client, so it is destroyed after it.
    const cout_watch watch;
    lsp_rig::client c;
    c.initialize();
    c.open(lsp_rig::uri("a.zsm"), "nop\npc := @nowhere\n");
    diags = c.diagnostics(lsp_rig::uri("a.zsm"));
    seen = watch.seen();
  }
  EXPECT_EQ(seen, "");
  // One diagnostic, for @nowhere, proves the text was really assembled while std::cout stayed
  // empty.
  ASSERT_EQ(diags.size(), 1u) << diags.dump();
}

}  // namespace
