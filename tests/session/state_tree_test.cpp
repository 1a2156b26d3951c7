// The state tree against the member list: every member has one place in it, each member the
// tree shows changes what `--state` writes when any of it changes, and the members it keeps
// hidden change nothing there.
#include "state_tree.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <map>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "cli.h"
#include "core_members.h"
#include "diff_rig.h"
#include "member_leaves.h"

namespace {

// The state as `zarn run --state` writes it, with every byte of memory.
std::string state_json(core& c) {
  std::FILE* f = std::tmpfile();
  write_state_json(c, run_result_t{}, call_stacks{}, f, {{0, MEM_DEPTH}});
  std::string out;
  std::rewind(f);
  for (int ch = std::fgetc(f); ch != EOF; ch = std::fgetc(f)) out += static_cast<char>(ch);
  std::fclose(f);
  return out;
}

using member_leaves::each_leaf;
using member_leaves::flip;

TEST(StateTree, EveryMemberOfTheListHasOnePlace) {
  std::map<std::string, tree_view> places;
  for (const tree_place& p : state_tree_places())
    EXPECT_TRUE(places.emplace(std::string(p.member), p.view).second) << p.member << " twice";
  size_t members = 0;
  auto c = std::make_unique<core>();
  visit_core_members(
      [&](const char* name, member_index, const char*, auto&) {
        ++members;
        EXPECT_TRUE(places.count(name)) << name << " has no place in the state tree";
      },
      *c);
  EXPECT_EQ(members, places.size());
}

TEST(StateTree, ShownMembersShowAndHiddenOnesDoNot) {
  auto c = std::make_unique<core>();
  diff_rig::start(*c);
  for (int n = 0; n < 100; ++n) c->clk();
  const std::string base = state_json(*c);
  std::map<std::string, tree_view> view;
  for (const tree_place& p : state_tree_places()) view[std::string(p.member)] = p.view;
  visit_core_members(
      [&](const char* name, member_index, const char*, auto& member) {
        bool shown = false;
        auto check = [&](auto& leaf) {
          flip(leaf);
          shown = shown || state_json(*c) != base;
          flip(leaf);
        };
        each_leaf(member, check);
        EXPECT_EQ(shown, view[name] != tree_view::hidden)
            << name << (shown ? ": hidden, yet it shows" : ": shown, yet a change of it does not");
      },
      *c);
  EXPECT_EQ(state_json(*c), base);
}

std::vector<std::string> keys(const nlohmann::ordered_json& j) {
  std::vector<std::string> out;
  for (auto it = j.begin(); it != j.end(); ++it) out.push_back(it.key());
  return out;
}

// Each value under its key and in its place, from a core whose values all differ from each other.
TEST(StateTree, EachValueStandsUnderItsKeyInItsPlace) {
  auto c = std::make_unique<core>();
  diff_rig::start(*c);
  for (int n = 0; n < 100; ++n) c->clk();
  c->error_reg = 0x1234;
  c->armed = 0x81;
  c->insvc = 0x42;
  c->clt_pend = 0x24;
  c->irq_pend = 0x18;
  for (uint32_t t = 0; t < THREADS; ++t) c->pc_0[t] = (0x100 + t) | 0x4000;  // a bit beyond the pc
  for (int k = 0; k < 3; ++k) c->uart_tx_fifo.psh(k);
  c->uart_rx_fifo.psh(9);
  for (int k = 0; k < 5; ++k) c->lcd_fifo.psh(k);
  const auto j = nlohmann::ordered_json::parse(state_json(*c));
  EXPECT_EQ(keys(j),
            (std::vector<std::string>{"cycles", "clocks", "time_2", "halted", "stop", "error_reg",
                                      "armed", "insvc", "clt_pend", "irq_pend", "threads",
                                      "registers", "fifos", "memory", "symbols"}));
  EXPECT_EQ(j["time_2"], c->time_2);
  EXPECT_EQ(j["error_reg"], 0x1234u);
  EXPECT_EQ(j["armed"], 0x81u);
  EXPECT_EQ(j["insvc"], 0x42u);
  EXPECT_EQ(j["clt_pend"], 0x24u);
  EXPECT_EQ(j["irq_pend"], 0x18u);
  EXPECT_EQ(j["fifos"].dump(), R"({"uart_tx":3,"uart_rx":1,"lcd":5})");
  for (uint32_t t = 0; t < THREADS; ++t) {
    const auto& th = j["threads"][t];
    EXPECT_EQ(keys(th),
              (std::vector<std::string>{"thread", "pc_0", "pc_label", "text", "text_labels",
                                        "armed", "insvc", "stacks", "frames"}));
    EXPECT_EQ(th["thread"], t);
    EXPECT_EQ(th["pc_0"], 0x100 + t) << t;
    EXPECT_EQ(th["armed"], t == 0 || t == 7) << t;
    EXPECT_EQ(th["insvc"], t == 1 || t == 6) << t;
  }
}

}  // namespace
