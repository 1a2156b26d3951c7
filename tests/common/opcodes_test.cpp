// Pins the opcode table to the machine encoding: defined values, lengths and result pushes.
#include <gtest/gtest.h>

#include <set>

#include "pkg.h"

namespace {

// Holds the opcode table up against lists of values and a length rule written out here, so a wrong
// table entry shows as a mismatch. The lists are given as ranges and become sets, and the table
// tests walk all 256 byte values, which covers undefined opcodes as well as defined ones. The
// remaining tests pin named constants and the stack byte extractors to worked values.
std::set<int> range_set(std::initializer_list<std::pair<int, int>> ranges) {
  std::set<int> s;
  // Both ends belong to a range, so {0x37, 0x37} is one value.
  for (auto [lo, hi] : ranges)
    for (int v = lo; v <= hi; ++v) s.insert(v);
  return s;
}

// The length rule as the instruction set states it, independent of the table.
uint32_t reference_len(int op) {
  if (op == 0x00 || op == 0x01) return 1;
  if (op == 0x09) return 3;
  if (op == 0x0a) return 4;
  if (op == 0x58) return 6;
  if (op == 0x5c || op == 0x5d) return 4;
  if (op == 0x5e || op == 0x5f) return 3;
  if ((op >= 0x80 && op <= 0x8c) || (op >= 0x90 && op <= 0xb3) || op == 0xb8 || op == 0xb9 ||
      (op >= 0xbc && op <= 0xbe))
    return 3;
  // These ranges are the 3-byte ones from 0x80 up, moved by 0x40, but without 0xf0 to 0xf3, 0xf8
  // and 0xf9, which fall through to 2.
  if ((op >= 0xc0 && op <= 0xcc) || (op >= 0xd0 && op <= 0xef) || (op >= 0xfc && op <= 0xfe))
    return 4;
  // Undefined values such as 0x0b end here as well, and op_len has to return 2 for them too.
  return 2;
}

}  // namespace

TEST(OpcodeTable, DefinedAndUndefinedValues) {
  const std::set<int> undefined = range_set({{0x02, 0x03},
                                             {0x06, 0x07},
                                             {0x0b, 0x1f},
                                             {0x37, 0x37},
                                             {0x3b, 0x3f},
                                             {0x44, 0x47},
                                             {0x4d, 0x4d},
                                             {0x4f, 0x4f},
                                             {0x59, 0x5b},
                                             {0x74, 0x77},
                                             {0x7a, 0x7b},
                                             {0x7f, 0x7f},
                                             {0x8d, 0x8f},
                                             {0xb4, 0xb7},
                                             {0xba, 0xbb},
                                             {0xbf, 0xbf},
                                             {0xcd, 0xcf},
                                             {0xf0, 0xfb},
                                             {0xff, 0xff}});
  // Checks the list itself first: a mistyped or overlapping range changes the size, and the
  // assertion then ends the test before the table is blamed.
  ASSERT_EQ(undefined.size(), 73u);
  int defined = 0;
  for (int op = 0; op < 256; ++op) {
    EXPECT_EQ(OP_TABLE[op].defined, undefined.count(op) == 0) << std::hex << op;
    defined += OP_TABLE[op].defined ? 1 : 0;
  }
  // The complement of the list: 256 - 73 = 183.
  EXPECT_EQ(defined, 183);
}

TEST(OpcodeTable, LengthsFollowTheLengthRule) {
  for (int op = 0; op < 256; ++op)
    EXPECT_EQ(op_len(static_cast<uint8_t>(op)), reference_len(op)) << op;
}

TEST(OpcodeTable, ResultPushingOpcodes) {
  const std::set<int> pushing =
      range_set({{0x20, 0x36}, {0x38, 0x3a}, {0x48, 0x48}, {0x4a, 0x4a}, {0x4e, 0x4e}, {0x50, 0x50},
                 {0x54, 0x58}, {0x5c, 0x73}, {0x78, 0x78}, {0x7c, 0x7e}, {0x8c, 0x8c}, {0x90, 0x90},
                 {0x94, 0x98}, {0x9c, 0xb3}, {0xb8, 0xb8}, {0xbc, 0xbe}, {0xcc, 0xcc}, {0xd0, 0xd0},
                 {0xd4, 0xd8}, {0xdc, 0xef}, {0xfc, 0xfe}});
  ASSERT_EQ(pushing.size(), 128u);
  // The flag must also be false for undefined opcodes, since none of them is in the set.
  for (int op = 0; op < 256; ++op) EXPECT_EQ(OP_TABLE[op].psh, pushing.count(op) == 1) << op;
}

TEST(OpcodeTable, NamedConstantsKeepTheirValues) {
  EXPECT_EQ(OP_JSB_8, 0x8c);
  EXPECT_EQ(OP_JSB_16, 0xcc);
  EXPECT_EQ(OP_LIT, 0x58);
  // An opcode of a group is the group's base plus a selector, so these sums fail if either a
  // selector or an opcode is renumbered alone.
  EXPECT_EQ(OP_CPY + LG_LZC, OP_LZC);
  EXPECT_EQ(0x70 + LG_XOR, OP_XOR);
  EXPECT_EQ(0xb0 + LG_AND, OP_AND_8);
  EXPECT_EQ(0xf0 + LG_ORR, OP_ORR_16);
  EXPECT_EQ(0x80 + TST_NLU, OP_JMP_8NLU);
  EXPECT_EQ(0xc0 + TST_E, OP_JMP_16E);
  EXPECT_EQ(0x40 + TST_NLZ, OP_JMP_NLZ);
  EXPECT_STREQ(OP_TABLE[OP_MEM_I16RBU].name, "MEM_I16RBU");
}

// The stack byte is the upper byte of the 16-bit word. Its bits 0 to 2 are stack A's number and
// bit 3 its P flag; bits 4 to 6 and bit 7 are the same for stack B. So 0x5b = 0101 1011 gives A =
// 3 with P set and B = 5 with P clear.
TEST(FieldExtractors, SliceTheStackByte) {
  EXPECT_EQ(oc_sa(0xffff), 7);
  EXPECT_EQ(oc_sb(0xffff), 7);
  EXPECT_TRUE(oc_pa(0xffff));
  EXPECT_TRUE(oc_pb(0xffff));
  EXPECT_TRUE(oc_pa(0x0800));
  EXPECT_EQ(oc_sa(0x0800), 0);
  EXPECT_EQ(oc_sb(0x0800), 0);
  EXPECT_FALSE(oc_pb(0x0800));
  // stack A = P3, stack B = s5 gives stack byte 0x5b
  EXPECT_EQ(oc_sa(0x5b00), 3);
  EXPECT_TRUE(oc_pa(0x5b00));
  EXPECT_EQ(oc_sb(0x5b00), 5);
  EXPECT_FALSE(oc_pb(0x5b00));
}
