// The member list against its readers: the differential tests' comparison reports a change of
// any member of the list under that member's name, and the history's state copy carries every
// one of them. A member the list names but one of them left out fails here.
#include "core_members.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "core_state.h"
#include "diff_rig.h"
#include "member_leaves.h"

namespace {

using member_leaves::each_leaf;
using member_leaves::flip;

TEST(CoreMembers, EveryMemberIsComparedAndCopied) {
  auto a = std::make_unique<core>(), b = std::make_unique<core>(), c = std::make_unique<core>();
  for (core* k : {a.get(), b.get()}) {
    diff_rig::start(*k);
    for (int n = 0; n < 100; ++n) k->clk();
  }
  auto st = std::make_unique<core_state>();
  size_t leaves = 0;
  visit_core_members(
      [&](const char* name, member_index, const char*, auto& member) {
        auto check = [&](auto& leaf) {
          ++leaves;
          flip(leaf);
          diff_rig::differ d;
          diff_rig::same(d, *a, *b, true, 0xff);
          EXPECT_TRUE(d.bad) << name << ": a change went unseen";
          EXPECT_EQ(d.out.str().rfind(name, 0), 0u) << name << ": " << d.out.str();
          st->save(*b);
          st->load(*c);
          diff_rig::differ e;
          diff_rig::same(e, *b, *c, true, 0xff);
          EXPECT_FALSE(e.bad) << name << ": not copied: " << e.out.str();
          flip(leaf);
        };
        each_leaf(member, check);
      },
      *b);
  EXPECT_GT(leaves, 100u);
}

}  // namespace
