// The data accesses of a clock decoded from the stage registers: an instruction's access is one,
// the same instruction word in a clear or an interrupt slot is none, and only the kinds asked
// for are decoded.
#include "access.h"

#include <gtest/gtest.h>

#include <memory>

namespace {

using namespace core_decode;

// The first operation with the given property.
template <class P>
uint8_t first_op(P p) {
  for (uint32_t op = 0; op < 256; ++op)
    if (p(DEC[op])) return static_cast<uint8_t>(op);
  ADD_FAILURE() << "no such operation";
  return 0;
}

// A core whose stage 1 writes the I/O register, stage 3 stores and stage 4 loads, each slot of
// another thread, with the given stage's slot made a clear or an interrupt.
std::unique_ptr<core> accessing(int stage_i, bool clear_i, bool interrupt_i) {
  auto c = std::make_unique<core>();
  c->oc[1] = OP_REG_W;
  c->b[1].val = RBUS_IO;
  c->a[1].val = 0x1234;
  c->oc[3] = first_op([](const op_dec_t& d) { return d.wr_len == 4; });
  c->oc[4] = first_op([](const op_dec_t& d) { return d.rd_len != 0 && d.jmp != jmp_t::lit; });
  c->a[3].val = 0x55667788;
  c->b[3].val = 0x200;
  c->b[4].val = 0x300;
  for (int s = 0; s < 8; ++s) c->id[s] = static_cast<uint8_t>(s);
  if (stage_i >= 0) {
    c->clt[static_cast<size_t>(stage_i)] = clear_i;
    c->irq[static_cast<size_t>(stage_i)] = interrupt_i;
  }
  return c;
}

TEST(Access, ClearAndInterruptSlotsMakeNoAccess) {
  struct case_t {
    int stage;
    bool clear, interrupt;
  };
  const case_t cases[] = {{-1, false, false}, {1, true, false}, {1, false, true}, {3, true, false},
                          {3, false, true},   {4, true, false}, {4, false, true}};
  for (const case_t& k : cases) {
    SCOPED_TRACE("stage " + std::to_string(k.stage) + (k.clear ? " clear" : " interrupt"));
    const auto c = accessing(k.stage, k.clear, k.interrupt);
    clock_accesses out;
    next_accesses(*c, true, true, out);
    EXPECT_EQ(out.reg_wr.on, k.stage != 1);
    EXPECT_EQ(out.mem_wr.on, k.stage != 3);
    EXPECT_EQ(out.mem_rd.on, k.stage != 4);
    if (k.stage != -1) continue;
    EXPECT_EQ(out.reg_wr.thread, 1);
    EXPECT_EQ(out.reg_wr.addr, RBUS_IO);
    EXPECT_EQ(out.reg_wr.data, 0x1234u);
    EXPECT_EQ(out.mem_wr.thread, 3);
    EXPECT_EQ(out.mem_wr.len, 4u);
    EXPECT_EQ(out.mem_wr.data, 0x55667788u);
    EXPECT_EQ(out.mem_rd.thread, 4);
  }
}

TEST(Access, OnlyTheKindsAskedForAreDecoded) {
  const auto c = accessing(-1, false, false);
  for (const bool mem : {false, true}) {
    for (const bool reg : {false, true}) {
      clock_accesses out;
      out.mem_wr.on = out.mem_rd.on = out.reg_wr.on = out.reg_rd.on = true;  // from before
      next_accesses(*c, mem, reg, out);
      EXPECT_EQ(out.mem_wr.on, mem) << mem << reg;
      EXPECT_EQ(out.mem_rd.on, mem) << mem << reg;
      EXPECT_EQ(out.reg_wr.on, reg) << mem << reg;
      EXPECT_FALSE(out.reg_rd.on) << mem << reg;
    }
  }
}

}  // namespace
