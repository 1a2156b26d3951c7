// The disassembler: texts of every opcode family in "INT" and "HEX", cell selection,
// literal words, unassigned bytes, and that every opcode renders in every radix.
#include <gtest/gtest.h>

#include <cstdio>
#include <memory>
#include <random>
#include <sstream>

#include "main_mem.h"
#include "golden.h"

namespace {

std::vector<uint8_t> parse_bytes(const std::string& hex) {
  std::vector<uint8_t> v;
  std::istringstream in(hex);
  unsigned b = 0;
  while (in >> std::hex >> b) v.push_back(static_cast<uint8_t>(b));
  return v;
}

class ZsmDis : public ::testing::Test {
 protected:
  std::unique_ptr<main_mem> m = std::make_unique<main_mem>();

  // Places one item as the memory-image pass does: every byte used, the length at the first.
  void place(uint32_t addr, const std::vector<uint8_t>& b, bool lit = false) {
    for (size_t i = 0; i < b.size(); ++i) {
      const uint32_t a = (addr + static_cast<uint32_t>(i)) & MEM_ADDR_MSK;
      m->mem[a] = b[i];
      m->use_f[a] = true;
      m->lit_f[a] = lit;
    }
    m->bytes[addr] = static_cast<int32_t>(b.size());
  }

  std::string text(const std::string& hex, const std::string& radix, uint32_t addr = 0x100) {
    m->z();
    place(addr, parse_bytes(hex));
    return m->addr_to_zsm(addr, radix);
  }
};

struct dis_case {
  const char* bytes;
  const char* text;
};

}  // namespace

TEST_F(ZsmDis, CellSelection) {
  EXPECT_EQ(m->addr_to_zsm(0x100, "INT"), "-");  // nothing assembled
  place(0x100, {0x8c, 0x01, 0x1d});
  EXPECT_EQ(m->addr_to_zsm(0x100, "INT"), "s1 := pc += 29");
  EXPECT_EQ(m->addr_to_zsm(0x101, "INT"), "-");  // inside the instruction
  EXPECT_EQ(m->addr_to_zsm(0x102, "INT"), "-");
  // An item that runs past the end of memory reads its bytes from address 0 on.
  place(0x3ffe, {0x58, 0x01, 0x78, 0x56, 0x34, 0x12});
  EXPECT_EQ(m->addr_to_zsm(0x3ffe, "HEX"), "s1 := 0x12345678");
  // Addresses beyond memory wrap too.
  EXPECT_EQ(m->addr_to_zsm(0x4100, "INT"), "s1 := pc += 29");
}

TEST_F(ZsmDis, LiteralWords) {
  place(0x40, {0x34, 0x12, 0x78, 0x56}, true);
  m->bytes[0x40] = 2;
  m->bytes[0x42] = 2;
  EXPECT_EQ(m->addr_to_zsm(0x40, "INT"), "mem[1] :h= 4660");
  EXPECT_EQ(m->addr_to_zsm(0x41, "INT"), "-");
  EXPECT_EQ(m->addr_to_zsm(0x42, "HEX"), "mem[1] :h= 0x5678");
  place(0x50, {0xff}, true);
  EXPECT_EQ(m->addr_to_zsm(0x50, "INT"), "mem[1] :b= 255");
  place(0x60, {0xff, 0xff, 0xff, 0xff}, true);
  EXPECT_EQ(m->addr_to_zsm(0x60, "INT"), "mem[1] := -1");
  EXPECT_EQ(m->addr_to_zsm(0x60, "UNS"), "mem[1] := 4294967295");
  EXPECT_EQ(m->addr_to_zsm(0x60, "HEX"), "mem[1] := 0xffffffff");
  // A literal word is shown as data even when its bytes look like an instruction.
  place(0x70, {0x00}, true);
  EXPECT_EQ(m->addr_to_zsm(0x70, "INT"), "mem[1] :b= 0");
}

TEST_F(ZsmDis, TextsInInt) {
  for (const dis_case& c : std::vector<dis_case>{
           {"04 89", "P7 P3 P0 "},
           {"05 04", "C2 "},
           {"04 00", ""},
           {"08 fe", "pc -= 2"},
           {"08 80", "pc -= 128"},  // the most negative offset keeps its direction
           {"09 7f 00", "pc += 127"},
           {"0a fe ff ff", "pc -= 2"},
           {"0a ff ff 7f", "pc += 8388607"},
           {"0a 00 00 80", "pc -= 8388608"},
           {"63 a1", "s1 +s= P2"},
           {"6b 29", "P1 := s2 -s P1"},
           {"3a b2", "s2 := lzc(P3)"},
           {"36 10", "s0 := ~s1"},
           {"40 21", "(s1 == 0) ? pc += s2"},
           {"4b 3c", "pc := s3, P4"},
           {"49 b8", "pc += P3, P0"},
           {"4e a0", "s0 := pc, P2"},
           {"8c 01 1d", "s1 := pc += 29"},
           {"c2 d2 7c ff", "(s2 < 0) ? pc -= 132, P5"},
           {"8a 31 07", "(s1 <u s3) ? pc += 7"},
           {"87 b9 7f", "(P1 != P3) ? pc += 127"},
           {"c6 01 00 80", "(s1 == s0) ? pc -= 32768"},
           {"98 03 80", "s3 := mem[pc - 128]"},
           {"b2 11 80", "s1 >>r= 128"},  // no pop mark: B is the second operand
           {"85 b2 00", "(s2 != odd) ? pc += 0, P3"},
           {"a0 11 01", "s1++"},
           {"a3 11 01", "s1 +s= 1"},
           {"a4 99 01", "P1--"},
           {"a4 91 01", "P1--"},  // a pop flag on either side shows
           {"a4 11 01", "s1--"},
           {"e0 11 01 00", "s1 +u= 1"},  // only the 8-bit forms read as ++/--
           {"a0 21 01", "s1 := s2 +u 1"},
           {"b0 11 fd", "s1 >>= 3"},
           {"b0 21 03", "s1 := s2 << 3"},
           {"b1 21 80", "s1 := s2 >>> 128"},
           {"a3 21 fe", "s1 := s2 +s -2"},
           {"fc 19 00 80", "P1 &= -32768"},
           {"ab 32 64", "s2 := 100 -s s3"},
           {"eb 32 00 80", "s2 := -32768 -s s3"},
           {"b3 05 1f", "s5 := 1 << 31"},
           {"97 a1 04", "s1 :bu= mem[P2+4]"},
           {"9a 91 fb", "mem[pc - 5] :h= s1, P1"},
           {"d8 03 fc 00", "s3 := mem[pc + 252]"},
           {"d1 21 ff ff", "mem[s2+-1] := s1"},
           {"5e 01 ff", "s1 :bs= -1"},
           {"5f 01 7f", "s1 :bu= 127"},
           {"5c 01 00 80", "s1 :hs= -32768"},
           {"58 01 00 00 00 80", "s1 := -2147483648"},
           {"b8 a1 0e", "s1 := reg[14], P2"},
           {"b9 04 0d", "reg[13] := s4"},
           {"79 a4", "reg[P2] := s4"},
           {"00", "nop"},
           {"01", "hlt"},
           {"ff 00", "????????"},
           {"37 00", "????????"},
           {"0b 00", "????????"},
       })
    EXPECT_EQ(text(c.bytes, "INT"), c.text) << c.bytes;
}

TEST_F(ZsmDis, TextsInHex) {
  for (const dis_case& c : std::vector<dis_case>{
           {"5e 01 ff", "s1 :bs= 0xff"},
           {"58 01 78 56 34 12", "s1 := 0x12345678"},
           {"5d 01 40 9c", "s1 :hu= 0x9c40"},
           {"08 fe", "pc -= 0x2"},
           {"08 80", "pc -= 0x80"},
           {"b0 11 80", "s1 >>= 0x80"},
           {"0a 00 00 80", "pc -= 0x800000"},
           {"c2 d2 7c ff", "(s2 < 0) ? pc -= 0x84, P5"},
           {"98 03 00", "s3 := mem[pc + 0]"},
           {"b0 11 fd", "s1 >>= 0x3"},
           {"a3 21 fe", "s1 := s2 +s 0xfe"},
           {"e3 21 fe ff", "s1 := s2 +s 0xfffe"},
           {"b8 01 0d", "s1 := reg[0xd]"},
           {"d0 21 2c 01", "s1 := mem[s2+0x12c]"},
           {"ab 32 9c", "s2 := 0x9c -s s3"},
       })
    EXPECT_EQ(text(c.bytes, "HEX"), c.text) << c.bytes;
  EXPECT_EQ(text("a3 21 fe", "BIN"), "s1 := s2 +s 0b11111110");
  EXPECT_EQ(text("a3 21 fe", "OCT"), "s1 := s2 +s 376");
  EXPECT_EQ(text("a3 21 fe", "UNS"), "s1 := s2 +s 254");
}

TEST_F(ZsmDis, StackNames) {
  EXPECT_EQ(main_mem::oc_sa_str(0x0b00), "P3");
  EXPECT_EQ(main_mem::oc_sa_str(0x0300), "s3");
  EXPECT_EQ(main_mem::oc_sb_str(0xd000), "P5");
  EXPECT_EQ(main_mem::oc_sb_str(0x5000), "s5");
  EXPECT_EQ(main_mem::oc_pa_str(0x0b00), ", P3");
  EXPECT_EQ(main_mem::oc_pa_str(0x0300), "");
  EXPECT_EQ(main_mem::oc_pb_str(0xd000), ", P5");
  EXPECT_EQ(main_mem::oc_pb_str(0x5000), "");
}

TEST_F(ZsmDis, GoldenTable) {
  const std::vector<golden_row> rows = load_golden();
  ASSERT_GT(rows.size(), 100u);
  for (const golden_row& g : rows) {
    m->z();
    place(g.addr, parse_bytes(g.bytes));
    EXPECT_EQ(m->addr_to_zsm(g.addr, "INT"), g.text) << g.stmt;
  }
}

// Every operation byte with random stack bytes and immediates renders in every radix; unassigned
// bytes and only those show as "????????".
TEST_F(ZsmDis, EveryOpcodeInEveryRadix) {
  std::mt19937 rng(7);
  for (int op = 0; op < 256; ++op) {
    for (int rep = 0; rep < 16; ++rep) {
      std::vector<uint8_t> b{static_cast<uint8_t>(op)};
      for (uint32_t i = 1; i < op_len(static_cast<uint8_t>(op)); ++i)
        b.push_back(static_cast<uint8_t>(rng()));
      if (rep == 0)
        for (size_t i = 1; i < b.size(); ++i) b[i] = 0x80;  // most negative immediates
      m->z();
      place(0x3ffc, b);
      for (const char* radix : {"BIN", "OCT", "UNS", "INT", "HEX"}) {
        const std::string t = m->addr_to_zsm(0x3ffc, radix);
        EXPECT_EQ(t == "????????", !OP_TABLE[op].defined) << op << " " << radix;
        if (op != OP_POP && op != OP_CLS) {
          EXPECT_FALSE(t.empty()) << op << " " << radix;
        }
      }
    }
  }
}

// The texts read back through operator spacing and the source conveniences (commas, right
// shifts) stand for the same bytes wherever they form a statement at all. "++" and "--" are
// the exception the view accepts: it shows the unsigned add and subtract of 1 with them, while
// the source forms mean the signed ones.
TEST_F(ZsmDis, TextsReassembleThroughThePrePasses) {
  size_t reassembled = 0;
  for (const golden_row& g : load_golden()) {
    if (g.text.find("++") != std::string::npos || g.text.find("--") != std::string::npos) continue;
    std::vector<main_mem::src_t> src(1);
    src[0].file = "t.zsm";
    src[0].line = 1;
    src[0].code = g.text;
    std::string msg;
    uint32_t idx = 0;
    if (m->zsm_pre_3(src, msg, idx) || m->zsm_pre_5(src, msg, idx)) continue;
    std::vector<uint8_t> oc;
    int32_t lits = 0;
    if (main_mem::zsm_to_oc(main_mem::str_to_tokens(src[0].code), g.addr, oc, lits, msg)) continue;
    std::string hex;
    for (uint8_t b : oc) {
      char buf[4];
      std::snprintf(buf, sizeof buf, "%02x", b);
      if (!hex.empty()) hex += ' ';
      hex += buf;
    }
    EXPECT_EQ(hex, g.bytes) << g.text << " -> " << src[0].code;
    ++reassembled;
  }
  EXPECT_GT(reassembled, 60u);
}
