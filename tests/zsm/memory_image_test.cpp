// The memory-image pass: bytes, per-byte metadata, wrap-around and collisions.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "main_mem.h"
#include "test_util.h"

using zsm_test::records;

namespace {

// Feeds short code texts through zsm_to_mem and compares the resulting bytes, per-byte metadata,
// message and index with fixed values. A test calls run(), which returns the pass's error flag,
// and then reads the image back through the helpers or the arrays directly. The message and index
// start with stale values, so a pass that leaves them unset shows up. The memory lives as long as
// one test, so several runs inside a test share it.
struct mem_fixture : ::testing::Test {
  std::unique_ptr<main_mem> m = std::make_unique<main_mem>();
  std::string msg = "stale";
  uint32_t idx = 99;

  bool run(const std::vector<std::string>& codes_i, const std::vector<std::string>& eolc_i = {}) {
    auto vsrc = records(codes_i);
    // The comment list may be shorter than the code list; the remaining records keep what
    // records() gave them.
    for (size_t k = 0; k < eolc_i.size() && k < vsrc.size(); ++k) vsrc[k].eolc = eolc_i[k];
    return m->zsm_to_mem(vsrc, msg, idx);
  }
  std::vector<uint8_t> bytes_at(uint32_t addr_i, uint32_t n_i) const {
    std::vector<uint8_t> v;
    // The mask makes the read wrap: four bytes from 0x3ffe come from 0x3ffe, 0x3fff, 0 and 1.
    for (uint32_t i = 0; i < n_i; ++i) v.push_back(m->mem[(addr_i + i) & MEM_ADDR_MSK]);
    return v;
  }
  uint32_t used() const {
    uint32_t n = 0;
    for (uint32_t a = 0; a < MEM_DEPTH; ++a) n += m->use_f[a] ? 1 : 0;
    return n;
  }
};

}  // namespace

TEST_F(mem_fixture, InstructionAndItsMetadata) {
  ASSERT_FALSE(run({"nop ", "0x20 s1 := 5 "}, {"", "set s1"})) << msg;
  EXPECT_EQ(msg, "");
  // On success the index equals the number of records; on failure it is the one-based number of
  // the failing record.
  EXPECT_EQ(idx, 2u);
  EXPECT_EQ(bytes_at(0x20, 3), (std::vector<uint8_t>{0x5e, 0x01, 0x05}));
  EXPECT_EQ(m->bytes[0x20], 3);
  EXPECT_EQ(m->file[0x20], "t.zsm");
  EXPECT_EQ(m->line[0x20], 2u);
  EXPECT_EQ(m->eolc[0x20], "set s1");
  for (uint32_t a = 0x20; a < 0x23; ++a) {
    EXPECT_TRUE(m->use_f[a]);
    EXPECT_FALSE(m->lit_f[a]);
  }
  // Only the first byte of an instruction carries length, file and line; the bytes after it hold
  // zero and empty text.
  EXPECT_EQ(m->bytes[0x21], 0);
  EXPECT_EQ(m->bytes[0x22], 0);
  EXPECT_EQ(m->file[0x21], "");
  EXPECT_EQ(m->bytes[0], 1);  // the nop before the address assignment, at 0
  EXPECT_EQ(used(), 4u);
}

TEST_F(mem_fixture, DataLineMarksEveryLiteral) {
  ASSERT_FALSE(run({"0x40 mem [ 3 ] :h= ( 1 2 3 ) "}, {"table"})) << msg;
  EXPECT_EQ(bytes_at(0x40, 6), (std::vector<uint8_t>{1, 0, 2, 0, 3, 0}));
  for (uint32_t a = 0x40; a < 0x46; ++a) {
    SCOPED_TRACE(a);
    EXPECT_TRUE(m->use_f[a]);
    EXPECT_TRUE(m->lit_f[a]);
    // Each halfword is an item of its own, so offsets 0, 2 and 4 carry length 2 and the line
    // number, while the comment sits only on the first byte of the line.
    const bool first = (a - 0x40) % 2 == 0;
    EXPECT_EQ(m->bytes[a], first ? 2 : 0);
    EXPECT_EQ(m->line[a], first ? 1u : 0u);
    EXPECT_EQ(m->eolc[a], a == 0x40 ? "table" : "");
  }
  EXPECT_EQ(used(), 6u);
}

TEST_F(mem_fixture, WrapsPastTheTopAndMasksAssignments) {
  ASSERT_FALSE(run({"0x3ffe mem [ 4 ] :b= ( 9 ) ", "0x4010 nop "})) << msg;
  // A single value fills all four elements, and the last two land at 0 and 1.
  EXPECT_EQ(bytes_at(0x3ffe, 4), (std::vector<uint8_t>{9, 9, 9, 9}));
  EXPECT_TRUE(m->use_f[0x3fff]);
  EXPECT_TRUE(m->use_f[0]);
  EXPECT_TRUE(m->use_f[1]);
  EXPECT_EQ(m->bytes[0], 1);
  EXPECT_TRUE(m->use_f[0x10]);  // 0x4010 masked to 14 bits
  EXPECT_EQ(m->bytes[0x10], 1);
  EXPECT_FALSE(m->lit_f[0x10]);
}

TEST_F(mem_fixture, CollisionsAndEncoderErrors) {
  struct c_t {
    const char* name;
    std::vector<std::string> in;
    std::string msg;
    uint32_t idx;
    uint32_t used;  // bytes written before the failure
  };
  const c_t cases[] = {
      {"assignment over earlier code",
       {"0xff mem [ 4 ] :b= ( 0 ) ", "0x100 nop "},
       "\nError MEM : Opcode collision addr: 0x100",
       2,
       4},
      {"collision in the middle of a line keeps the bytes before it",
       {"0x102 nop ", "0x100 mem [ 4 ] :b= ( 7 ) ", "nop "},
       "\nError MEM : Opcode collision addr: 0x102",
       2,
       3},
      {"collision at address 0 after a wrap",
       {"nop ", "0x3fff mem [ 2 ] :b= ( 7 ) "},
       "\nError MEM : Opcode collision addr: 0",
       2,
       2},
      {"encoder refuses a line",
       {"nop ", "bogus ", "nop "},
       "\nError MEM : Error Parse : No pattern match",
       2,
       1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The cases share one memory, so the byte counts hold only because each run starts from an
    // empty image. In the second case the nop at 0x102 plus the bytes at 0x100 and 0x101 make 3.
    EXPECT_TRUE(run(c.in));
    EXPECT_EQ(msg, c.msg);
    EXPECT_EQ(idx, c.idx);
    EXPECT_EQ(used(), c.used);
  }
}

TEST_F(mem_fixture, ClearsThePreviousImage) {
  ASSERT_FALSE(run({"0x200 s1 := 5 "}));
  // Blank records emit no bytes but still count in the index, so whatever remained at 0x200 would
  // come from the first run.
  ASSERT_FALSE(run({"", "   "}));
  EXPECT_EQ(used(), 0u);
  EXPECT_EQ(m->mem[0x200], 0);
  EXPECT_EQ(m->bytes[0x200], 0);
  EXPECT_EQ(m->file[0x200], "");
  EXPECT_EQ(idx, 2u);
}
