// The texts of executed instructions: what stands at stage 0 written as the memory view writes
// it (also a literal whose bytes follow the word), clear and interrupt slots, instruction bytes
// in hex and the label lines of an address.
#include "slot_text.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <memory>

#include "console_linux.h"
#include "test_util.h"

namespace {

// Instructions of 1, 2, 3 and 6 bytes, jumps back to a label.
const char* const PROG = R"(0x00 pc := @main
@main {
  s0 := 0x12345678
@loop
  nop
  (s0 != 0) ? pc := @loop
  pc := @loop
  hlt
}
)";

class SlotText : public ::testing::Test {
 protected:
  zsm_test::scratch_dir dir;
  std::unique_ptr<core> c = std::make_unique<core>();

  void SetUp() override {
    zsm_test::write_file("p.zsm", PROG);
    c->main_mem.out_files_f = false;
    cout_capture quiet;
    ASSERT_FALSE(c->cfg("p.zsm", false));
  }
  // Thread t at stage 0 with the instruction at address a.
  void stand(uint32_t t, uint32_t a) {
    c->pc_0[t] = a;
    c->oc_0[t] = static_cast<uint32_t>(c->main_mem.rd(a, 4));
    c->clt_0[t] = c->irq_0[t] = false;
  }
};

TEST_F(SlotText, TheInstructionAtStageZeroAsTheMemoryViewWritesIt) {
  slot_dis dis;
  const struct {
    uint32_t addr;
    uint32_t len;
    uint64_t bytes;
  } cases[] = {
      {0x00, 2, 0x0008},   {0x02, 6, 0x123456780058}, {0x08, 1, 0x00},
      {0x09, 3, 0xfc0081}, {0x0c, 2, 0xfa08},         {0x0e, 1, 0x01},
  };
  for (const auto& k : cases) {
    stand(5, k.addr);
    uint32_t len = 0;
    EXPECT_EQ(slot_dis::slot_bytes(*c, c->oc_0[5], k.addr, len), k.bytes) << k.addr;
    EXPECT_EQ(len, k.len) << k.addr;
    EXPECT_EQ(dis.thread_text(*c, 5), c->main_mem.addr_to_zsm(k.addr, "HEX")) << k.addr;
    EXPECT_EQ(slot_dis::thread_text_labels(*c, 5), c->main_mem.addr_to_zsm_sym(k.addr, "HEX"))
        << k.addr;
  }
  EXPECT_EQ(dis.thread_text(*c, 5), "hlt");
  stand(5, 0x0c);
  EXPECT_EQ(slot_dis::thread_text_labels(*c, 5), "pc := @main.loop");
  stand(5, 0x02);
  EXPECT_EQ(dis.thread_text(*c, 5), "s0 := 0x12345678");
  // What ran is the word at stage 0 and the literal's bytes in memory now, whatever the
  // assembler left there.
  c->main_mem.wr(0x02, 2, 0);
  c->main_mem.wr(0x06, 2, 0xabcd);
  EXPECT_EQ(dis.thread_text(*c, 5), "s0 := 0xabcd5678");
  EXPECT_EQ(slot_dis::thread_text_labels(*c, 5), "s0 := 0xabcd5678");
}

TEST_F(SlotText, ClearAndInterruptSlots) {
  slot_dis dis;
  stand(3, 0x0e);
  c->irq_0[3] = true;
  EXPECT_EQ(dis.thread_text(*c, 3), "interrupt");
  EXPECT_EQ(slot_dis::thread_text_labels(*c, 3), "interrupt");
  c->clt_0[3] = true;  // a clear wins
  EXPECT_EQ(dis.thread_text(*c, 3), "clear");
  EXPECT_EQ(slot_dis::thread_text_labels(*c, 3), "clear");
  c->irq_0[3] = false;
  EXPECT_EQ(dis.thread_text(*c, 3), "clear");
}

TEST_F(SlotText, BytesInHexAndLabelLines) {
  EXPECT_EQ(bytes_to_hex(0x123456780058, 6), "580078563412");
  EXPECT_EQ(bytes_to_hex(0xfc0b0a, 2), "0a0b");
  EXPECT_EQ(bytes_to_hex(0xff, 0), "");
  std::FILE* f = std::tmpfile();
  ASSERT_NE(f, nullptr);
  write_label_lines(c->main_mem.symbols, 0x02, f);
  write_label_lines(c->main_mem.symbols, 0x08, f);
  write_label_lines(c->main_mem.symbols, 0x09, f);
  std::rewind(f);
  char buf[128] = {};
  const size_t n = std::fread(buf, 1, sizeof buf - 1, f);
  std::fclose(f);
  EXPECT_EQ(std::string(buf, n), "@main:\n@main.loop:\n");
}

}  // namespace
