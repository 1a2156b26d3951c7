// Label pass 2 against the plain reading of its definition: sweep every line once per pass with
// the set of referenced labels collected at the start of the pass, until a pass removes nothing.
// Random programs of labels, braces and statements, also braces in mid-line and open blocks.
#include <gtest/gtest.h>

#include <memory>
#include <random>
#include <set>

#include "main_mem.h"
#include "test_util.h"

namespace {

using tokens_t = std::vector<std::string>;

bool is_label(const std::string& t) { return !t.empty() && t[0] == '@'; }

void reference_pass2(std::vector<tokens_t>& vtok, uint32_t& passes, uint32_t& dead) {
  passes = dead = 0;
  for (bool change_f = true; change_f; ++passes) {
    change_f = false;
    std::set<std::string> set;
    for (const auto& t : vtok)
      for (size_t i = 1; i < t.size(); ++i)
        if (is_label(t[i])) set.insert(t[i]);
    uint32_t scope = 0;
    for (auto& t : vtok) {
      bool removed_f = false;
      for (size_t i = 0; i < t.size(); ++i) {
        if (scope != 0) {
          scope += t[i] == "{" ? 1 : 0;
          scope -= t[i] == "}" ? 1 : 0;
          t[i].clear();
          removed_f = true;
        } else if (i == 0 && t.size() > 1 && t[1] == "{" && is_label(t[0]) && !set.count(t[0])) {
          scope = 1;
          t[0].clear();
          t[++i].clear();
          change_f = removed_f = true;
        }
      }
      if (removed_f) {
        ++dead;
        std::erase_if(t, [](const std::string& x) { return x.empty(); });
      }
    }
  }
  for (auto& t : vtok) std::erase_if(t, [](const std::string& x) { return x == "{" || x == "}"; });
}

TEST(ZsmLbl2Dead, SameAsTheSweepPerPass) {
  std::mt19937 rng(7);
  const std::vector<std::string> words = {"@0", "@1", "@2", "@3",  "@4", "@5", "{",
                                          "{",  "}",  "}",  "nop", "pc", ":=", "s0 := @1"};
  auto m = std::make_unique<main_mem>();
  for (int round = 0; round < 20000; ++round) {
    std::vector<std::string> codes;
    const int lines = 1 + static_cast<int>(rng() % 16);
    for (int k = 0; k < lines; ++k) {
      std::string code;
      // Most lines start like a block or a statement; the rest are any words.
      if (rng() % 2) code = "@" + std::to_string(rng() % 6) + " { ";
      for (uint32_t n = rng() % 4; n > 0; --n) code += words[rng() % words.size()] + " ";
      codes.push_back(code);
    }
    std::vector<main_mem::src_t> vsrc = zsm_test::records(codes);
    std::vector<tokens_t> ref;
    for (const auto& s : vsrc) ref.push_back(main_mem::str_to_tokens(s.code));
    uint32_t ref_passes = 0, ref_dead = 0;
    reference_pass2(ref, ref_passes, ref_dead);

    std::string msg;
    uint32_t idx = 0, passes = 0, dead = 0;
    ASSERT_FALSE(m->zsm_lbl_2(vsrc, msg, idx, passes, dead));
    std::vector<std::string> want;
    for (const auto& t : ref) want.push_back(main_mem::tokens_to_str(t));
    SCOPED_TRACE(::testing::PrintToString(codes));
    ASSERT_EQ(zsm_test::codes(vsrc), want);
    ASSERT_EQ(passes, ref_passes);
    ASSERT_EQ(dead, ref_dead);
  }
}

}  // namespace
