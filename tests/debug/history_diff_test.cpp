// Differential test of going back: random programs run forward through the debugger with random
// changes from outside (of every kind the commands make, a stimulus file, assemblies and machines
// loaded), with the default history and with one that keeps a few whole copies; going back or
// forward to random clocks must give a core equal member by member to a fresh core run clock by
// clock to that clock with the same changes at the same clocks.
#include <gtest/gtest.h>

#include <memory>
#include <optional>

#include "debugger.h"
#include "diff_rig.h"
#include "random_change.h"
#include "stim_script.h"

namespace {

using namespace diff_rig;

struct change_t {
  uint64_t clock;
  bool stim_load;  // the stimulus loaded (else `event`, or one of the two below)
  stim_event event;
  std::shared_ptr<const std::vector<uint8_t>> image;  // an assembly of this image
  std::shared_ptr<const dbg_machine> machine;         // a machine loaded
};

// An assembly of an image: what core::cfg does with a program already encoded.
void assemble(core& c, const std::vector<uint8_t>& image) {
  std::copy(image.begin(), image.end(), c.main_mem.mem);
  start(c);
}

const char* const STIM = R"(0 IO 5 every 37 times 40 step 3
100 U_RX "hello, world" 0 255
300 xsr 0,1,2,3 every 999
500 clr 3
600 isr 5
)";

// The reference: a fresh core with the same program, run clock by clock, the stimulus events
// before each clock and the recorded changes after them, as they were made.
std::unique_ptr<core> fresh_run(const std::vector<uint8_t>& image, const stim_script& script,
                                const std::vector<change_t>& changes, uint64_t to) {
  auto f = std::make_unique<core>();
  std::copy(image.begin(), image.end(), f->main_mem.mem);
  start(*f);
  std::optional<stim_player> p;
  stim_pending none;
  size_t k = 0;
  for (uint64_t clock = 0;; ++clock) {
    if (p) p->catch_up(*f, clock);
    for (; k < changes.size() && changes[k].clock == clock; ++k) {
      if (changes[k].image || changes[k].machine) {  // the stimulus and what waits go
        if (changes[k].image) assemble(*f, *changes[k].image);
        if (changes[k].machine) changes[k].machine->state.load(*f);
        p.reset();
        none = stim_pending{};
      } else if (changes[k].stim_load) {
        p.emplace(script, clock);
        p->catch_up(*f, clock);
      } else {
        stim_apply(*f, changes[k].event, none);
      }
    }
    if (clock == to) return f;
    f->clk();
  }
}

void expect_same(const core& c, const core& f, uint32_t seed, uint64_t clock, const char* how) {
  differ d;
  same(d, c, f, true, 0xff);
  EXPECT_FALSE(d.bad) << "seed " << seed << ", " << how << " clock " << clock << ": "
                      << d.out.str();
}

void run(uint32_t seed) {
  auto c = std::make_unique<core>();
  auto ref = std::make_unique<core>();
  gen g = boot_random(seed, *c, *ref);
  const std::vector<uint8_t> image(c->main_mem.mem, c->main_mem.mem + MEM_DEPTH);
  stim_script script;
  std::string error;
  ASSERT_FALSE(stim_parse(STIM, "t.stim", script, error)) << error;

  debugger d;
  d.set_period(64 + g.u(1500));  // snapshots not on cycle boundaries, changes across them
  if (seed % 2 == 1) {
    // Long chains of changes between whole copies, and a budget that drops the oldest.
    d.set_period(16 + g.u(200));
    d.set_history(*c, 6 * sizeof(core_state));
  }
  std::vector<change_t> changes;
  const uint64_t load_at = g.u(3000);
  dbg_run r;
  r.points = false;
  while (d.clock() < 9000) {
    r.clocks = 1 + g.u(g.chance(500) ? 20 : 600);
    if (d.clock() < load_at && d.clock() + r.clocks >= load_at) r.clocks = load_at - d.clock();
    d.run(*c, r);
    if (d.clock() == load_at && d.stim() == nullptr) {
      d.stim_load(*c, script);
      changes.push_back({d.clock(), true, {}, nullptr, nullptr});
    }
    for (uint32_t n = g.chance(700) ? 1 + g.u(3) : 0; n != 0; --n) {
      const stim_event e = random_change(g, *c);
      d.apply(*c, e);
      changes.push_back({d.clock(), false, e, nullptr, nullptr});
    }
    // Now and then, late in the session, an assembly of a changed image or a machine loaded (the
    // state of a copy a little ahead, its memory changed too).
    if (d.clock() > 4000 && g.chance(60)) {
      auto k = std::make_unique<core>(*c);
      for (uint32_t n = g.u(50); n != 0; --n) k->clk();
      for (uint32_t n = 1 + g.u(40); n != 0; --n) k->main_mem.mem[g.u(MEM_DEPTH)] = g.u(256);
      change_t ch{d.clock(), false, {}, nullptr, nullptr};
      if (g.chance(500)) {
        auto img =
            std::make_shared<std::vector<uint8_t>>(k->main_mem.mem, k->main_mem.mem + MEM_DEPTH);
        ch.image = img;
        d.cfg(*c, [&](core& x) {
          assemble(x, *img);
          return false;
        });
      } else {
        auto m = std::make_shared<dbg_machine>();
        m->state.save(*k);
        m->program = program_notes(k->main_mem);
        ch.machine = m;
        d.load(*c, m);
      }
      changes.push_back(ch);
    }
  }
  const uint64_t end = d.clock();
  uint64_t oldest = 0;
  ASSERT_TRUE(d.oldest(oldest));
  const auto reached = [&](uint64_t hi) {
    return oldest + g.u(static_cast<uint32_t>(hi - oldest) + 1);
  };
  for (int n = 0; n < 8; ++n) {
    const uint64_t to = reached(end);
    ASSERT_FALSE(d.go_to(*c, to, error)) << error;
    expect_same(*c, *fresh_run(image, script, changes, to), seed, to, "back to");
    // Forward again through the recorded future, changes included.
    const uint64_t on = std::min<uint64_t>(end, to + g.u(2000));
    ASSERT_FALSE(d.go_to(*c, on, error)) << error;
    expect_same(*c, *fresh_run(image, script, changes, on), seed, on, "forward to");
    if (::testing::Test::HasFailure()) return;
  }
  // A change made after going back replaces the recorded future from its clock on.
  const uint64_t at = reached(std::max(end - 1, oldest));
  ASSERT_FALSE(d.go_to(*c, at, error)) << error;
  std::erase_if(changes, [&](const change_t& ch) { return ch.clock > at; });
  const stim_event e = random_change(g, *c);
  d.apply(*c, e);
  changes.push_back({at, false, e, nullptr, nullptr});
  if (at > oldest) {  // right away: the snapshots ahead of the change are gone
    ASSERT_FALSE(d.go_to(*c, at - 1, error)) << error;
    expect_same(*c, *fresh_run(image, script, changes, at - 1), seed, at - 1, "back before it to");
    ASSERT_FALSE(d.go_to(*c, at, error)) << error;
  }
  ASSERT_FALSE(d.go_to(*c, at + 3000, error)) << error;
  expect_same(*c, *fresh_run(image, script, changes, at + 3000), seed, at + 3000, "new future");
  // Back past snapshots taken after the change, and into it, as far as a small budget still
  // reaches after the run forward.
  ASSERT_TRUE(d.oldest(oldest));
  for (const uint64_t to : {at + 2000, at + 1}) {
    if (to < oldest) continue;
    ASSERT_FALSE(d.go_to(*c, to, error)) << error;
    expect_same(*c, *fresh_run(image, script, changes, to), seed, to, "back in it to");
  }
}

TEST(HistoryDiff, GoingBackOrForwardGivesTheCoreOfAFreshRun) {
  const uint32_t seeds = env_count("ZARN_HISTORY_SEEDS", 16);
  for (uint32_t seed = 1; seed <= seeds && !::testing::Test::HasFailure(); ++seed) run(seed);
}

}  // namespace
