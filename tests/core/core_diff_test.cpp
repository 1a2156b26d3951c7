// Differential test: the optimised core against the plain reference model of ref_core.h.
// Random memory images (diff_rig.h) run from reset under random input pulses; every member is
// compared after every clock.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <memory>
#include <random>
#include <sstream>
#include <string>

#include "core.h"
#include "diff_rig.h"
#include "ref_core.h"

namespace {

using namespace diff_rig;
using ref::ref_core;

// The memory commands, which may hit code that is already in the pipeline.
void poke(core& c, ref_core& r, uint32_t addr, uint32_t n, uint32_t v) {
  c.main_mem.wr(addr, n, v);
  r.wr(addr, static_cast<int>(n), v);
}

void run(uint32_t seed, int clocks) {
  auto c = std::make_unique<core>();
  auto r = std::make_unique<ref_core>();
  gen g = boot_random(seed, *c, *r);
  // A clock counter about to wrap, as after 2^32 clocks (the low three bits keep naming id[2]).
  if (g.chance(300)) c->time_2 = r->time_2 = r->time_2 - 8 * (1 + g.u(300));
  // FIFOs that start nearly full or close to the pointer wrap, the same on both sides.
  if (g.chance(300)) {
    const uint32_t base = g.chance(500) ? 0xFFFFFF00u : 0u, fill = FIFO_DEPTH - g.u(4);
    for (auto* f : {&c->uart_tx_fifo, &c->lcd_fifo, &r->uart_tx_fifo, &r->lcd_fifo})
      f->rd_ptr = base, f->wr_ptr = base + fill;
    c->uart_rx_fifo.rd_ptr = c->uart_rx_fifo.wr_ptr = r->uart_rx_fifo.rd_ptr =
        r->uart_rx_fifo.wr_ptr = base;
  }
  // Long fills of the receive FIFO now and then, so that full and empty both occur.
  const bool flood = g.chance(200);
  uint32_t commanded = 0;  // the thread whose stacks the last stack command changed
  for (int n = 0; n <= clocks; ++n) {
    differ d;
    same(d, *c, *r, n % 256 == 0 || n == clocks, (1u << r->id[6]) | (1u << commanded));
    // What the register view reads between clocks: no side effect, same values.
    for (uint8_t addr = 0; addr < 16; ++addr) {
      d.eq("rbus_regs_rd(inactive)", addr, c->rbus_regs_rd(addr, false),
           r->rbus_regs_rd(addr, false));
      d.eq("rbus_regs_io", addr, c->rbus_regs_io(addr), r->rbus_regs_io(addr));
    }
    if (d.bad) {
      ADD_FAILURE() << "seed " << seed << " after clock " << n << ": " << d.out.str();
      return;
    }
    if (n == clocks) break;
    uint32_t in[7] = {};
    in[0] = !g.calm && g.chance(1) ? 1 : 0;
    in[1] = g.chance(20) ? g.u(256) : 0;
    in[2] = g.chance(5) ? g.u(256) : 0;
    in[3] = (g.chance(10) ? 1 : 0) | (g.chance(flood ? 900 : 50) ? 2 : 0) | (g.chance(30) ? 4 : 0) |
            (g.chance(30) ? 8 : 0) | (g.chance(5) ? 16 : 0) | (g.chance(5) ? 32 : 0) |
            (g.chance(5) ? 64 : 0);
    in[4] = g.value();
    in[5] = static_cast<uint32_t>(g.rng());
    in[6] = g.u(64);
    commanded = in[6] & 7;
    if (g.chance(10))
      poke(*c, *r, r->pc[g.u(8)] + g.u(8), 1u << g.u(3), static_cast<uint32_t>(g.rng()));
    apply_inputs(*c, in);
    apply_inputs(*r, in);
    if (g.chance(1) && g.chance(200)) c->rst(), r->rst();  // a restart without reloading
    c->clk();
    r->clk();
  }
}

// The slot decoders that the stack view and the rings share, for every opcode word and slot kind.
TEST(CoreDiff, DecodersMatchTheReference) {
  for (uint32_t w = 0; w < 0x10000; ++w)
    for (int k = 0; k < 4; ++k) {
      const bool clt = k & 1, irq = k & 2;
      const uint32_t oc = w | 0xA5A50000u;  // the immediate bytes must not matter
      ASSERT_EQ(core::op_cls(clt, irq, oc), ref::op_cls(clt, irq, oc)) << std::hex << w << " " << k;
      ASSERT_EQ(core::op_pop(clt, irq, oc), ref::op_pop(clt, irq, oc)) << std::hex << w << " " << k;
      ASSERT_EQ(core::op_psh(clt, irq, oc), ref::op_psh(clt, irq, oc)) << std::hex << w << " " << k;
      ASSERT_EQ(core::op_error(clt, irq, oc), ref::op_error(clt, irq, oc))
          << std::hex << w << " " << k;
    }
}

TEST(CoreDiff, RandomProgramsMatchTheReferenceEveryClock) {
  const uint32_t seeds = env_count("ZARN_DIFF_SEEDS", 40);
  const int clocks = static_cast<int>(env_count("ZARN_DIFF_CLOCKS", 3000));
  for (uint32_t seed = 1; seed <= seeds; ++seed) run(seed, clocks);
}

}  // namespace

namespace {

// The ALU functions on their own, on words of every magnitude with random flags, where the
// program runs above reach some operand ranges only rarely.
TEST(CoreDiff, AluFunctionsMatchTheReference) {
  gen g(7, nullptr);
  const auto w = [&] {
    alu_t r = ref::word(g.value());
    r.flg = std::bitset<ALU_F_W>(g.u(16));
    return r;
  };
  const auto same_word = [](const char* fn, alu_t a, alu_t b, const alu_t& o, const alu_t& r) {
    if (o.val == r.val && o.flg == r.flg) return true;
    ADD_FAILURE() << fn << "(" << a.val << "/f" << a.flg << ", " << b.val << "/f" << b.flg
                  << "): core " << o.val << "/f" << o.flg << ", reference " << r.val << "/f"
                  << r.flg;
    return false;
  };
  using wide = alu_t (*)(alu_t, alu_t, bool, bool, bool);
  struct {
    const char* name;
    wide ours, theirs;
  } const fams[] = {{"alu_add", core::alu_add, ref::add},
                    {"alu_sub", core::alu_sub, ref::sub},
                    {"alu_sbr", core::alu_sbr, ref::sbr},
                    {"alu_mul", core::alu_mul, ref::mul}};
  using one = alu_t (*)(alu_t);
  struct {
    const char* name;
    one ours, theirs;
  } const ones[] = {{"alu_lim", core::alu_lim, ref::lim}, {"alu_sat", core::alu_sat, ref::sat},
                    {"alu_pow", core::alu_pow, ref::pow}, {"alu_brx", core::alu_brx, ref::brx},
                    {"alu_lzc", core::alu_lzc, ref::lzc}, {"alu_flp", core::alu_flp, ref::flp},
                    {"alu_swp", core::alu_swp, ref::swp}};
  for (int n = 0; n < 20000; ++n) {
    const alu_t a = w(), b = w();
    bool ok = true;
    for (const auto& f : fams)
      for (uint32_t m = 0; m < 8; ++m)
        ok &= same_word(f.name, a, b, f.ours(a, b, m & 1, m & 2, m & 4),
                        f.theirs(a, b, m & 1, m & 2, m & 4));
    for (const auto& f : ones) ok &= same_word(f.name, a, b, f.ours(b), f.theirs(b));
    ok &= same_word("alu_shl", a, b, core::alu_shl(a, b, false), ref::shl(a, b, false));
    ok &= same_word("alu_shl_s", a, b, core::alu_shl(a, b, true), ref::shl(a, b, true));
    ok &= same_word("alu_rol", a, b, core::alu_rol(a, b), ref::rol(a, b));
    // Results of the wide families as operands of limit and saturate, with their true flags.
    for (const auto& f : fams) {
      const alu_t x = f.theirs(a, b, n & 1, n & 2, false);
      ok &= same_word("alu_sat", x, x, core::alu_sat(x), ref::sat(x));
      ok &= same_word("alu_lim", x, x, core::alu_lim(x), ref::lim(x));
    }
    if (!ok) return;
  }
}

}  // namespace
