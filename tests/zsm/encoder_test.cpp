// The statement encoder: bytes and exact error texts for every family, the width boundaries of
// every rule, foreign operators, bad pop marks and the data statement.
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <random>
#include <sstream>

#include "main_mem.h"
#include "golden.h"

namespace {

// Two lower-case digits per byte, single spaces between and none at the end, which is the form the
// expected strings use. An empty vector gives an empty string. The buffer needs three characters:
// two digits and the terminator.
std::string hex_bytes(const std::vector<uint8_t>& v) {
  std::string s;
  char buf[4];
  for (uint8_t b : v) {
    std::snprintf(buf, sizeof buf, "%02x", b);
    if (!s.empty()) s += ' ';
    s += buf;
  }
  return s;
}

// encode fills this by position, so the order of the members has to match its return statement.
struct enc_out_t {
  bool err;
  std::string bytes;
  int32_t lits;
  std::string msg;
};

// Runs tokenizer and encoder on one statement. The three outputs start with junk (0xee, -77,
// "stale"), so an encoder path that forgets to set one of them fails the comparison. The address
// matters to rules that measure from the end of the instruction.
enc_out_t encode(const std::string& stmt, uint32_t addr = 0x100) {
  std::vector<uint8_t> oc{0xee};  // stale content must be cleared
  int32_t lits = -77;
  std::string msg = "stale";
  const bool err = main_mem::zsm_to_oc(main_mem::str_to_tokens(stmt), addr, oc, lits, msg);
  return {err, hex_bytes(oc), lits, msg};
}

struct ok_case {
  const char* stmt;
  uint32_t addr;
  const char* bytes;
};

// Also requires a literal count of 0, which holds for instructions even when they carry an
// immediate. Data statements report a count and need their own table.
void expect_bytes(const std::vector<ok_case>& cases) {
  for (const ok_case& c : cases) {
    const enc_out_t r = encode(c.stmt, c.addr);
    EXPECT_FALSE(r.err) << c.stmt << " -> " << r.msg;
    EXPECT_EQ(r.bytes, c.bytes) << c.stmt;
    EXPECT_EQ(r.msg, "") << c.stmt;
    EXPECT_EQ(r.lits, 0) << c.stmt;
  }
}

struct err_case {
  const char* stmt;
  uint32_t addr;
  std::string msg;
};

// Adds the common prefix, so the tables hold just the detail and the pattern hint. Bytes left
// behind by a refused statement are not looked at here; PartialOutputOnError covers them.
void expect_errors(const std::vector<err_case>& cases) {
  for (const err_case& c : cases) {
    const enc_out_t r = encode(c.stmt, c.addr);
    EXPECT_TRUE(r.err) << c.stmt;
    EXPECT_EQ(r.msg, "Error Parse : " + c.msg) << c.stmt;
  }
}

// Starts with a comma because the hint follows the detail text directly, as in "Immediate value
// out of range: 32768, pattern: ...".
const char* const H_ALU_IMM = ", pattern: sa %1 im; %1: arithmetic, shift, logical (but not :=)";

}  // namespace

// An empty statement and a lone address are accepted and give no bytes, so success does not imply
// that there is an opcode to read.
TEST(ZsmEnc, EntryContract) {
  for (const char* stmt : {"", "0x10", "   ", "-5"}) {
    const enc_out_t r = encode(stmt);
    EXPECT_FALSE(r.err) << stmt;
    EXPECT_EQ(r.bytes, "") << stmt;
    EXPECT_EQ(r.msg, "") << stmt;
    EXPECT_EQ(r.lits, 0) << stmt;
  }
  // Only the first integer is an address; a second one is matched like any token.
  expect_bytes({{"0x1A nop", 0, "00"}, {"0x100 s1 := 5", 0, "5e 01 05"}});
  // After the first integer is taken as the address, 0x1B stays behind as an ordinary token and no
  // rule starts with it. Upper-case NOP fails too: keywords are case-sensitive, while stack
  // letters are not.
  expect_errors({{"0x1A 0x1B nop", 0, "No pattern match"}, {"NOP", 0, "No pattern match"}});
}

TEST(ZsmEnc, SpecialStatements) {
  // The second byte is a set with one bit per stack. P7 P0 p3 gives 0x80 + 0x01 + 0x08 = 0x89, and
  // naming P2 twice still gives 0x04. The order of the marks does not matter.
  expect_bytes({
      {"nop", 0, "00"},
      {"hlt", 0, "01"},
      {"P7 P0 p3", 0, "04 89"},
      {"P2 P2", 0, "04 04"},
      {"C2", 0, "05 04"},
      {"C1 c7", 0, "05 82"},
  });
  // A list must hold one kind of mark throughout, so a plain stack or a clear mark among pops
  // leaves the statement without a rule.
  expect_errors({
      {"P1 s2", 0, "No pattern match"},
      {"P1 C2", 0, "No pattern match"},
      {"nop nop", 0, "No pattern match"},
      {"s1 := C2", 0, "No pattern match"},
      {"P8", 0, "No pattern match"},
  });
}

TEST(ZsmEnc, StackOperandTokens) {
  // In the stack byte the target takes the low half and the source the high half. A pop mark adds
  // 8 to the stack number: p3 := P4 has 3 + 8 = b low and 4 + 8 = c high, giving cb.
  expect_bytes({{"S3 := s4", 0, "30 43"}, {"s3 := S4", 0, "30 43"}, {"p3 := P4", 0, "30 cb"}});
  // A stack token is one letter and one digit from 0 to 7, so s8, sx and s10 are not stacks at all
  // and the statement matches no rule.
  expect_errors({{"s8 := s1", 0, "No pattern match"},
                 {"s1 := sx", 0, "No pattern match"},
                 {"s10 := s1", 0, "No pattern match"}});
}

TEST(ZsmEnc, ControlFlow) {
  // A jump distance counts from the end of the instruction. At 0x100 the two-byte "pc := 0x100"
  // ends at 0x102, so it stores -2, or fe. Where a rule allows a trailing pop mark, that mark
  // fills the high half of the stack byte, which is 0 without one: 01 becomes a1 for P2.
  expect_bytes({
      {"s7 := pc := s6", 0, "4a 67"},
      {"s7 := pc += s6", 0, "48 67"},
      {"s1 := pc := 0x120", 0x100, "8c 01 1d"},
      {"s1 := pc := 0x120 P2", 0x100, "8c a1 1d"},
      {"( s1 == 0 ) ? pc += s2", 0, "40 21"},
      {"( P1 !< 0 ) ? pc += P2", 0, "43 a9"},
      {"pc += s3", 0, "49 30"},
      {"pc :i= s3", 0, "4c 30"},
      {"pc := s3 P4", 0, "4b 3c"},
      {"pc := 0x100", 0x100, "08 fe"},
      {"pc := 0x182", 0x100, "09 7f 00"},
      {"( s2 == odd ) ? pc := 0x104", 0x100, "84 02 01"},
      {"( s2 != odd ) ? pc := 0x104 P3", 0x100, "85 b2 01"},
      {"( s2 < 0 ) ? pc := 0x80 P5", 0x100, "c2 d2 7c ff"},
      {"( s1 <u s3 ) ? pc := 0x10A", 0x100, "8a 31 07"},
      {"( P1 == s3 ) ? pc := 0x10A", 0x100, "86 39 07"},
      {"( s1 !<s P3 ) ? pc := 0x10A", 0x100, "89 b1 07"},
      {"s0 := pc", 0, "4e 00"},
      {"s0 := pc P2", 0, "4e a0"},
  });
  const char* h9 = ", pattern: pc %1 sb; %1: +=, :=, :i=; optional pa at end";
  const char* h12 = ", pattern: ( sa %1 0 ) ? pc := addr; %1: ==, !=, <, !<; optional Pb at end";
  // A statement with two faults reports both, joined with no separator, and the hint comes last.
  // Comparing two stacks leaves no place for a pop mark, since both halves of the stack byte are
  // taken, so the first row matches no rule at all.
  expect_errors({
      {"( s1 == s3 ) ? pc := 0x10A P4", 0x100, "No pattern match"},
      {"pc := s3 s4", 0, (std::string("Expecting stack pop: s4") + h9)},
      {"pc -> s3", 0, (std::string("Unrecognized symbol: ->") + h9)},
      {"pc -> s3 s4", 0, (std::string("Unrecognized symbol: ->Expecting stack pop: s4") + h9)},
      {"( s1 > 0 ) ? pc := 0x104", 0x100, (std::string("Unrecognized symbol: >") + h12)},
      {"( s1 > 0 ) ? pc := 0x104 s2", 0x100,
       (std::string("Unrecognized symbol: >Expecting stack pop: s2") + h12)},
      {"( s1 > 0 ) ? pc += s2", 0,
       "Unrecognized symbol: >, pattern: ( sa %1 0 ) ? pc += sb; %1: ==, !=, <, !<"},
      {"( s1 < odd ) ? pc := 0x104", 0x100,
       "Unrecognized symbol: <, pattern: ( sa %1 odd ) ? pc := addr; %1: ==, !=; optional Pb at "
       "end"},
      {"( s1 <x s2 ) ? pc := 0x104", 0x100,
       "Unrecognized symbol: <x, pattern: ( sa %1 sb ) ? pc := addr; %1: ==, !=, <s, !<s, <u, "
       "!<u"},
      {"s1 := pc := 0x120 s2", 0x100,
       "Expecting stack pop: s2, pattern: sa := pc := addr; optional Pb at end"},
      {"s1 := pc s2", 0, "Expecting stack pop: s2, pattern: sa := pc; optional Pb at end"},
      {"pc += 4", 0, "No pattern match"},
      {"pc := label", 0, "No pattern match"},
  });
}

// Every relative rule at its edges: the 8-bit form holds -128..127 measured from its own end,
// the 16-bit form one less, the 24-bit form (only "pc := addr") one less again.
TEST(ZsmEnc, RelativeWidthBoundaries) {
  // A longer form also ends later, which moves the distance. From 0x100 to 0x182 the two-byte form
  // would need 0x182 - 0x102 = 128, which does not fit; the three-byte form needs 0x182 - 0x103 =
  // 127. An offset in brackets is added to the address first: 0x110 + 4 - 0x103 = 0x11.
  expect_bytes({
      {"pc := 0x181", 0x100, "08 7f"},           // im 127
      {"pc := 0x182", 0x100, "09 7f 00"},        // 128 -> 16-bit im 127
      {"pc := 0x82", 0x100, "08 80"},            // -128
      {"pc := 0x81", 0x100, "09 7e ff"},         // -129 -> -130
      {"pc := 0x8102", 0x100, "09 ff 7f"},       // 16-bit im 32767
      {"pc := 0x8103", 0x100, "0a ff 7f 00"},    // 32768 -> 24-bit im 32767
      {"pc := 0x800103", 0x100, "0a ff ff 7f"},  // 24-bit im 8388607
      {"s1 := pc := 0x182", 0x100, "8c 01 7f"},
      {"s1 := pc := 0x183", 0x100, "cc 01 7f 00"},
      {"s1 := pc := 0x83", 0x100, "8c 01 80"},
      {"s1 := pc := 0x82", 0x100, "cc 01 7e ff"},
      {"( s1 == 0 ) ? pc := 0x183", 0x100, "c0 01 7f 00"},
      {"s3 := mem [ 0x200 ]", 0x100, "d8 03 fc 00"},
      {"s3 :hs= mem [ 0x110 4 ]", 0x100, "9c 03 11"},
      {"s3 := mem [ 0x100 0x82 ]", 0x100, "98 03 7f"},
      {"s3 := mem [ 0x100 0x83 ] P4", 0x100, "d8 c3 7f 00"},
      {"mem [ 0xFE ] :h= s1 P1", 0x100, "9a 91 fb"},
      {"mem [ 0x180 -0x80 ] :b= s1", 0x100, "9b 01 fd"},
      {"mem [ 0x182 ] := s1", 0x100, "99 01 7f"},
      {"mem [ 0x183 ] := s1", 0x100, "d9 01 7f 00"},
      {"mem [ 0x100 0x83 ] :b= s1 P2", 0x100, "db a1 7f 00"},
      // Targets and addresses are not reduced modulo memory size.
      {"pc := 0x4000", 0x3ffe, "08 00"},
      {"pc := 0", 0x3ffe, "09 ff bf"},
  });
  const char* h10 = ", pattern: pc := addr";
  // The number in the message is the distance for the widest form of the rule, not the address
  // written in the source. For 0x800104 at 0x100 that form is four bytes long, so 0x800104 - 0x104
  // = 8388608, one more than 24 signed bits hold.
  expect_errors({
      {"pc := 0x800104", 0x100, (std::string("Immediate value out of range: 8388608") + h10)},
      {"pc := 0x7fffffff", 0, (std::string("Immediate value out of range: 2147483643") + h10)},
      // No signed overflow: the immediate wraps as 32-bit arithmetic.
      {"pc := 0x80000000", 4, (std::string("Immediate value out of range: 2147483640") + h10)},
      {"s1 := pc := 0x8104", 0x100,
       "Immediate value out of range: 32768, pattern: sa := pc := addr; optional Pb at end"},
      {"s1 := pc := 0x8104 s2", 0x100,
       "Immediate value out of range: 32768Expecting stack pop: s2, pattern: sa := pc := addr; "
       "optional Pb at end"},
      {"s1 := mem [ 0x7fffffff 1 ]", 0,
       "Immediate value out of range: 2147483644, pattern: sa %1 mem [ addr offs ]; %1: :=, :hs=, "
       ":hu=, :bs=, :bu=; optional Pb at end"},
      {"s1 := mem [ 0x100 ] s2", 0x100,
       "Expecting stack pop: s2, pattern: sa %1 mem [ addr ]; %1: :=, :hs=, :hu=, :bs=, :bu=; "
       "optional Pb at end"},
      {"s1 :x= mem [ 0x100 ] s2", 0x100,
       "Unrecognized symbol: :x=Expecting stack pop: s2, pattern: sa %1 mem [ addr ]; %1: :=, "
       ":hs=, :hu=, :bs=, :bu=; optional Pb at end"},
      {"mem [ 0x100 4 ] := s1 s2", 0x100,
       "Expecting stack pop: s2, pattern: mem [ addr offs ] %1 sa; %1: :=, :h=, :b=; optional Pb "
       "at end"},
      {"mem [ 0x100 ] :w= s1", 0x100,
       "Unrecognized symbol: :w=, pattern: mem [ addr ] %1 sa; %1: :=, :h=, :b=; optional Pb at "
       "end"},
  });
}

TEST(ZsmEnc, StackArithmetic) {
  // A plain operator gives the same opcode as its signed form: += and +s= are both 63. In "sa :=
  // sb - sa" the target is named twice but stored once, and a pop mark on either mention sets its
  // bit, so "s1 := s2 - P1" and "P1 := s2 - s1" are both 6b 29.
  expect_bytes({
      {"s1 := s2", 0, "30 21"},         {"s1 += P2", 0, "63 a1"},
      {"s1 +s= s2", 0, "63 21"},        {"s1 +u= s2", 0, "60 21"},
      {"s1 -su= s2", 0, "66 21"},       {"s1 *us= s2", 0, "6d 21"},
      {"s3 +xus= s4", 0, "21 43"},      {"s3 -xs= s4", 0, "27 43"},
      {"s3 *xu= s4", 0, "2c 43"},       {"s1 &= s2", 0, "7c 21"},
      {"s1 |= s2", 0, "7d 21"},         {"s1 ^= s2", 0, "7e 21"},
      {"s1 <<= s2", 0, "70 21"},        {"s1 <<<= s2", 0, "71 21"},
      {"s1 <<r= s2", 0, "72 21"},       {"s0 := ~ s1", 0, "36 10"},
      {"s0 := ^ s1", 0, "38 10"},       {"s2 := lzc ( P3 )", 0, "3a b2"},
      {"s2 := nsb ( s3 )", 0, "31 32"}, {"s2 := sat ( s3 )", 0, "33 32"},
      {"s4 := 1 << s5", 0, "73 54"},    {"s1 := s2 -u s1", 0, "68 21"},
      {"s1 := s2 - P1", 0, "6b 29"},    {"P1 := s2 - s1", 0, "6b 29"},
      {"s1 := s2 -xsu s1", 0, "2a 21"},
  });
  const char* h18 = ", pattern: sa := sb %1 sa; %1: subtract";
  // The reversed subtract has room for two stacks, so the last operand must be the target itself.
  // The last row shows that "1 << sb" wants the token 1 as written: 0x1 falls through to the rule
  // for an immediate on the left, which takes subtraction alone.
  expect_errors({
      {"s1 := s2 - s3", 0, (std::string("Stacks do not match: s1, s3") + h18)},
      {"s1 := s2 + s1", 0, (std::string("Unrecognized symbol: +") + h18)},
      {"s1 := s2 + s3", 0,
       (std::string("Unrecognized symbol: +Stacks do not match: s1, s3") + h18)},
      {"s1 =+ s2", 0, "Unrecognized symbol: =+, pattern: sa %1 sb; %1: logical, arithmetic, shift"},
      {"s1 := ! s2", 0, "Unrecognized symbol: !, pattern: sa := %1 sb; %1: ^, ~"},
      {"s1 := abs ( s2 )", 0,
       "Unrecognized symbol: abs, pattern: sa := %1 ( sb );  %1: nsb, sgn, swp, flp, lzc, lim, "
       "sat"},
      {"s1 := ^ s2 P3", 0, "No pattern match"},
      {"s1 := 0x1 << s2", 0, "Unrecognized symbol: <<, pattern: sa := im %1 sb; %1: subtract"},
  });
}

TEST(ZsmEnc, ImmediateArithmetic) {
  // The short form holds -128..127 and the long one -32768..32767, low byte first; in these rows
  // the long opcode is the short one plus 0x40. With two operands the stack byte names the target
  // twice, hence 11 for s1. Shifts exist in the short form alone. The exception is "1 << im",
  // whose count is unsigned, so 255 still fits in one byte.
  expect_bytes({
      {"s1 += 5", 0, "a3 11 05"},
      {"s1 += 200", 0, "e3 11 c8 00"},
      {"s1 +u= -1", 0, "a0 11 ff"},
      {"P1 -= 1", 0, "a7 99 01"},
      {"s1 -us= 127", 0, "a5 11 7f"},
      {"s1 *= 128", 0, "ef 11 80 00"},
      {"s1 *su= -128", 0, "ae 11 80"},
      {"s1 *= -129", 0, "ef 11 7f ff"},
      {"s1 &= 0x7FFF", 0, "fc 11 ff 7f"},
      {"s1 |= -32768", 0, "fd 11 00 80"},
      {"s1 ^= 1", 0, "be 11 01"},
      {"s1 <<= -3", 0, "b0 11 fd"},
      {"s1 <<<= 127", 0, "b1 11 7f"},
      {"s1 <<r= -128", 0, "b2 11 80"},
      {"s2 := s3 * -7", 0, "af 32 f9"},
      {"s2 := P3 + 5", 0, "a3 b2 05"},
      {"s2 := s3 +u 300", 0, "e0 32 2c 01"},
      {"s2 := s3 - 127", 0, "a7 32 7f"},
      {"s2 := s3 - 128", 0, "e7 32 80 00"},
      {"s2 := s3 | -128", 0, "bd 32 80"},
      {"s2 := s3 | -129", 0, "fd 32 7f ff"},
      {"s2 := s3 *u 32767", 0, "ec 32 ff 7f"},
      {"s2 := 127 -us s3", 0, "a9 32 7f"},
      {"s2 := 128 -us s3", 0, "e9 32 80 00"},
      {"s2 := -32768 - s3", 0, "eb 32 00 80"},
      {"s2 := s3 & 0xff", 0, "fc 32 ff 00"},
      {"s2 := s3 << 4", 0, "b0 32 04"},
      {"s2 := s3 <<< -4", 0, "b1 32 fc"},
      {"s2 := s3 <<r 1", 0, "b2 32 01"},
      {"s2 := 100 - s3", 0, "ab 32 64"},
      {"s2 := 100 -u s3", 0, "a8 32 64"},
      {"s2 := -129 -su s3", 0, "ea 32 7f ff"},
      {"s5 := 1 << 31", 0, "b3 05 1f"},
      {"s5 := 1 << 255 P1", 0, "b3 95 ff"},
  });
  const char* h33 = ", pattern: sa := sb %1 im; %1: arithmetic, shift, logical";
  const char* h35 = ", pattern: sa := 1 << im; optional Pb at end";
  // The message repeats the immediate as it was written, so 0xFFFF stays hexadecimal, and it is
  // refused as 65535 instead of being read as -1. A shift count that needs 16 bits is reported as
  // an unknown symbol, because the wide form has no shift operators.
  expect_errors({
      {"s1 &= 0xFFFF", 0, (std::string("Immediate value out of range: 0xFFFF") + H_ALU_IMM)},
      {"s1 += 32768", 0, (std::string("Immediate value out of range: 32768") + H_ALU_IMM)},
      {"s1 += -32769", 0, (std::string("Immediate value out of range: -32769") + H_ALU_IMM)},
      {"s1 <<= 200", 0, (std::string("Unrecognized symbol: <<=") + H_ALU_IMM)},
      {"s1 <<= 128", 0, (std::string("Unrecognized symbol: <<=") + H_ALU_IMM)},
      {"s1 +xu= 5", 0, (std::string("Unrecognized symbol: +xu=") + H_ALU_IMM)},
      {"s1 ~= 5", 0, (std::string("Unrecognized symbol: ~=") + H_ALU_IMM)},
      {"s2 := s3 += 5", 0, (std::string("Unrecognized symbol: +=") + h33)},
      {"s2 := s3 << 128", 0, (std::string("Unrecognized symbol: <<") + h33)},
      {"s2 := s3 + -32769", 0, (std::string("Immediate value out of range: -32769") + h33)},
      {"s2 := s3 + 40000", 0, (std::string("Immediate value out of range: 40000") + h33)},
      {"s2 := 5 + s3", 0, "Unrecognized symbol: +, pattern: sa := im %1 sb; %1: subtract"},
      {"s2 := 0x8000 - s3", 0,
       "Immediate value out of range: 0x8000, pattern: sa := im %1 sb; %1: subtract"},
      {"s5 := 1 << 300", 0, (std::string("Immediate value out of range: 300") + h35)},
      {"s5 := 1 << -1", 0, (std::string("Immediate value out of range: -1") + h35)},
      {"s5 := 1 << 300 s1", 0,
       (std::string("Expecting stack pop: s1Immediate value out of range: 300") + h35)},
  });
}

TEST(ZsmEnc, MemoryAndRegisterBus) {
  // Offsets here are unsigned, unlike arithmetic immediates: 255 still takes one byte, 256 takes
  // two, and 65535 is the limit. For loads and stores alike, the address stack sits in the high
  // half and the data stack in the low half. With an immediate register number the high half is
  // free for a pop mark.
  expect_bytes({
      {"s1 := mem [ s2 ]", 0, "50 21"},
      {"s1 :hu= mem [ P2 ]", 0, "55 a1"},
      {"mem [ s2 ] :b= s1", 0, "53 21"},
      {"mem [ s2 ] := P1", 0, "51 29"},
      {"s1 :bu= mem [ P2 +4 ]", 0, "97 a1 04"},
      {"s1 := mem [ s2 255 ]", 0, "90 21 ff"},
      {"s1 := mem [ s2 256 ]", 0, "d0 21 00 01"},
      {"s1 := mem [ s2 300 ]", 0, "d0 21 2c 01"},
      {"s1 :bs= mem [ s2 65535 ]", 0, "d6 21 ff ff"},
      {"mem [ s2 8 ] := P1", 0, "91 29 08"},
      {"mem [ s2 0x100 ] :h= s1", 0, "d2 21 00 01"},
      {"s1 := reg [ s2 ]", 0, "78 21"},
      {"s1 := reg [ 3 ]", 0, "b8 01 03"},
      {"s1 := reg [ 255 ] P3", 0, "b8 b1 ff"},
      {"reg [ 13 ] := s4", 0, "b9 04 0d"},
      {"reg [ 0 ] := s4 P7", 0, "b9 f4 00"},
      {"reg [ s2 ] := s4", 0, "79 24"},
  });
  const char* h20 = ", pattern: sa %1 mem [ sb + im ]; %1: :=, :hs=, :hu=, :bs=, :bu=";
  const char* h24 = ", pattern: mem [ sb im ] %1 sa; %1: :=, :h=, :b=";
  const char* h28 = ", pattern: sa := reg [ im ]; optional Pb at end";
  // Negative offsets fail because the field is unsigned, and register numbers stop at 255 since
  // that rule has no wide form. In the row with two faults the pop error comes before the range
  // error, the reverse of the pc-relative rules.
  expect_errors({
      {"s1 := mem [ s2 -4 ]", 0, (std::string("Immediate value out of range: -4") + h20)},
      {"s1 := mem [ s2 65536 ]", 0, (std::string("Immediate value out of range: 65536") + h20)},
      {"s1 :h= mem [ s2 4 ]", 0, (std::string("Unrecognized symbol: :h=") + h20)},
      {"mem [ s2 8 ] :w= s1", 0, (std::string("Unrecognized symbol: :w=") + h24)},
      {"mem [ s2 -1 ] := s1", 0, (std::string("Immediate value out of range: -1") + h24)},
      {"s1 :h= mem [ s2 ]", 0,
       "Unrecognized symbol: :h=, pattern: sa %1 mem [ sb ]; %1: :=, :hs=, :hu=, :bs=, :bu="},
      {"mem [ s2 ] :hs= s1", 0,
       "Unrecognized symbol: :hs=, pattern: mem [ sb ] %1 sa; %1: :=, :h=, :b="},
      {"s1 := reg [ 256 ]", 0, (std::string("Immediate value out of range: 256") + h28)},
      {"s1 := reg [ -1 ] s2", 0,
       (std::string("Expecting stack pop: s2Immediate value out of range: -1") + h28)},
      {"reg [ 256 ] := s1", 0,
       "Immediate value out of range: 256, pattern: reg [ im ] := sa; optional Pb at end"},
      // A unary shape takes any operator word, so a missing bracket reads as a foreign function.
      {"s1 := mem s2", 0, "Unrecognized symbol: mem, pattern: sa := %1 sb; %1: ^, ~"},
      {"s1 := mem [ s2 ", 0, "No pattern match"},
      {"s1 :+ reg [ s2 ]", 0, "No pattern match"},
  });
}

TEST(ZsmEnc, Literals) {
  // The shortest form that restores the value wins, and the opcode tells how to extend it: 5e
  // signed byte, 5f unsigned byte, 5c signed 16 bits, 5d unsigned 16 bits, 58 the full word. So
  // 200 fits one byte through 5f, while -200 needs two. 0xFFFFFFFF is the same 32-bit word as -1
  // and shrinks to ff.
  expect_bytes({
      {"s1 := 5", 0, "5e 01 05"},
      {"s1 := 127", 0, "5e 01 7f"},
      {"s1 := -128", 0, "5e 01 80"},
      {"s1 := 128", 0, "5f 01 80"},
      {"s1 := 200", 0, "5f 01 c8"},
      {"s1 := 255", 0, "5f 01 ff"},
      {"s1 := 256", 0, "5c 01 00 01"},
      {"s1 := -129", 0, "5c 01 7f ff"},
      {"s1 := -200", 0, "5c 01 38 ff"},
      {"s1 := 32767", 0, "5c 01 ff 7f"},
      {"s1 := -32768", 0, "5c 01 00 80"},
      {"s1 := 32768", 0, "5d 01 00 80"},
      {"s1 := 40000", 0, "5d 01 40 9c"},
      {"s1 := 65535", 0, "5d 01 ff ff"},
      {"s1 := 65536", 0, "58 01 00 00 01 00"},
      {"s1 := -32769", 0, "58 01 ff 7f ff ff"},
      {"s1 := 0x12345678", 0, "58 01 78 56 34 12"},
      {"s1 := 0xFFFFFFFF", 0, "5e 01 ff"},
      {"s1 := 0b101", 0, "5e 01 05"},
      {"s1 := 7 P2", 0, "5e a1 07"},
  });
  expect_errors(
      {{"s1 := 7 s2", 0, "Expecting stack pop: s2, pattern: sa := im; optional Pb at end"}});
}

TEST(ZsmEnc, DataStatements) {
  // The literal count is the number of elements, not of bytes: three halfwords give 3 and six
  // bytes.
  struct data_case {
    const char* stmt;
    const char* bytes;
    int32_t lits;
  };
  // The index fixes how many elements are written. A short list repeats its last value, so (-1 5)
  // over three places gives -1, 5, 5; a long list is cut, so the third value in the ":=" row is
  // dropped. Values are truncated to the element width, which turns 0x1ff into ff.
  for (const data_case& c : std::vector<data_case>{
           {"mem [ 3 ] :h= ( 1 2 3 )", "01 00 02 00 03 00", 3},
           {"mem [ 4 ] :b= ( 7 )", "07 07 07 07", 4},
           {"mem [ 2 ] := ( 1 2 3 )", "01 00 00 00 02 00 00 00", 2},
           {"mem [ 1 ] :b= ( 0x1ff )", "ff", 1},
           {"mem [ 3 ] :h= ( -1 5 )", "ff ff 05 00 05 00", 3},
       }) {
    const enc_out_t r = encode(c.stmt);
    EXPECT_FALSE(r.err) << c.stmt << r.msg;
    EXPECT_EQ(r.bytes, c.bytes) << c.stmt;
    EXPECT_EQ(r.lits, c.lits) << c.stmt;
  }
  // The largest run that fits memory in each width.
  for (const char* stmt :
       {"mem [ 16384 ] :b= ( 1 )", "mem [ 8192 ] :h= ( 1 )", "mem [ 4096 ] := ( 1 )"}) {
    const enc_out_t r = encode(stmt);
    EXPECT_FALSE(r.err) << stmt;
    // The three runs cover the same 16384 bytes. As text that is three characters per byte, less
    // the space missing after the last one.
    EXPECT_EQ(r.bytes.size(), 16384u * 3 - 1) << stmt;
  }
  const char* hd = ", pattern: mem [ #s ] %1 ( #0, #1, ... ); %1: :=, :h=, :b=";
  // The limit depends on the width: 16384 bytes, 8192 halfwords or 4096 words. An index of 0 or
  // below is reported alone, even beside an unknown operator, whereas a too large index is
  // appended after the operator error. An unknown operator is measured as four-byte words, which
  // is why 4097 is already too large for it.
  expect_errors({
      {"mem [ 0 ] := ( 1 )", 0, (std::string("Index must be positive: 0") + hd)},
      {"mem [ -2 ] :x= ( 1 )", 0, (std::string("Index must be positive: -2") + hd)},
      {"mem [ 2 ] :w= ( 1 )", 0, (std::string("Unrecognized symbol: :w=") + hd)},
      {"mem [ 16385 ] :b= ( 1 )", 0, (std::string("Index too large: 16385") + hd)},
      {"mem [ 8193 ] :h= ( 1 )", 0, (std::string("Index too large: 8193") + hd)},
      {"mem [ 0x7fffffff ] := ( 1 )", 0, (std::string("Index too large: 0x7fffffff") + hd)},
      {"mem [ 4097 ] :w= ( 1 )", 0,
       (std::string("Unrecognized symbol: :w=Index too large: 4097") + hd)},
      {"mem [ 2 ] := ( )", 0, "No pattern match"},
      {"mem [ 2 ] := ( x )", 0, "No pattern match"},
      {"mem [ 2 ] := ( 1 2", 0, "No pattern match"},
  });
  // Refused runs produce no bytes; an unknown operator still gives 4-byte words.
  EXPECT_EQ(encode("mem [ 0x7fffffff ] := ( 1 )").bytes, "");
  EXPECT_EQ(encode("mem [ 2 ] :w= ( 1 )").bytes, "01 00 00 00 01 00 00 00");
  EXPECT_EQ(encode("mem [ 2 ] :w= ( 1 )").lits, 2);
}

// What callers may see of a refused statement: what the family had values for.
TEST(ZsmEnc, PartialOutputOnError) {
  // Bytes come out in the order opcode, stack byte, immediate, and a part without a valid value is
  // left out. The result can therefore look like a shorter or even a complete instruction, as in
  // the last row, so a caller has to test the error flag before using the bytes.
  struct part_case {
    const char* stmt;
    const char* bytes;
  };
  // For 40000, which is 0x9c40, just the low byte 40 remains, and 256 leaves 00.
  for (const part_case& c : std::vector<part_case>{
           {"s1 =+ s2", "21"},        // no operation byte
           {"pc := s3 s4", "4b"},     // no stack byte
           {"s1 := 7 s2", "5e 07"},   // no stack byte, value still there
           {"s1 += 40000", "11 40"},  // stack byte and one immediate byte
           {"s1 <<= 200", "11 c8"},
           {"s1 := reg [ 256 ]", "b8 01 00"},
           {"s1 := s2 - s3", "6b 21"},
       }) {
    const enc_out_t r = encode(c.stmt);
    EXPECT_TRUE(r.err) << c.stmt;
    EXPECT_EQ(r.bytes, c.bytes) << c.stmt;
  }
}

// The predicates judge a token; the converters do not. sa_to_int takes the digit in the second
// character and adds 8 for a p, and oh_to_int gives one bit for that digit. Bad tokens still yield
// numbers, such as 8 for s8 or 1 for x1, so a token must pass a predicate before its converted
// value means anything.
TEST(ZsmEnc, Predicates) {
  struct pred_case {
    const char* tok;
    bool sab, pop, cls;
    uint8_t sa, oh;
  };
  for (const pred_case& c : std::vector<pred_case>{
           {"s0", true, false, false, 0, 0x01},
           {"S7", true, false, false, 7, 0x80},
           {"p3", true, true, false, 11, 0x08},
           {"P7", true, true, false, 15, 0x80},
           {"c2", false, false, true, 2, 0x04},
           {"C7", false, false, true, 7, 0x80},
           {"s8", false, false, false, 8, 0},
           {"x1", false, false, false, 1, 0x02},
           {"s", false, false, false, 0, 0},
           {"s01", false, false, false, 0, 0x01},
       }) {
    EXPECT_EQ(main_mem::str_is_sab(c.tok), c.sab) << c.tok;
    EXPECT_EQ(main_mem::str_is_pop(c.tok), c.pop) << c.tok;
    EXPECT_EQ(main_mem::str_is_cls(c.tok), c.cls) << c.tok;
    EXPECT_EQ(main_mem::sa_to_int(c.tok), c.sa) << c.tok;
    EXPECT_EQ(main_mem::oh_to_int(c.tok), c.oh) << c.tok;
  }
  // The same number moved to the high half: P5 is 5 + 8 = d, so d0. In the combined form the first
  // argument is the low half: P3 gives b and s5 gives 5, so 5b.
  EXPECT_EQ(main_mem::sb_to_int("P5"), 0xd0);
  EXPECT_EQ(main_mem::sab_to_int("P3", "s5"), 0x5b);
  // An empty list counts as neither kind, so a statement with no tokens cannot turn into a pop or
  // clear instruction.
  EXPECT_FALSE(main_mem::tokens_are_pop({}));
  EXPECT_FALSE(main_mem::tokens_are_cls({}));
  EXPECT_TRUE(main_mem::tokens_are_pop({"P1", "p2"}));
  EXPECT_FALSE(main_mem::tokens_are_pop({"P1", "s2"}));
  EXPECT_TRUE(main_mem::tokens_are_cls({"C1", "c2"}));
  EXPECT_FALSE(main_mem::tokens_are_cls({"C1", "P2"}));
}

TEST(ZsmEnc, GoldenTable) {
  const std::vector<golden_row> rows = load_golden();
  // Without a lower bound an empty table would let the loop below pass while checking nothing.
  ASSERT_GT(rows.size(), 100u);
  size_t round_trips = 0;
  for (const golden_row& g : rows) {
    const enc_out_t r = encode(g.stmt, g.addr);
    EXPECT_FALSE(r.err) << g.stmt << " -> " << r.msg;
    EXPECT_EQ(r.bytes, g.bytes) << g.stmt;
    // Where the disassembled text is itself a statement, it stands for the same bytes.
    const enc_out_t back = encode(g.text, g.addr);
    // Not all disassembled text is valid source, so a refusal is no failure here. The minimum
    // after the loop keeps this skip from swallowing the whole check.
    if (back.err) continue;
    EXPECT_EQ(back.bytes, g.bytes) << g.text;
    ++round_trips;
  }
  EXPECT_GT(round_trips, 50u);
}

// Random statements of every shape with operands near the width boundaries: whatever encodes
// as an instruction has the length the opcode table gives for its first byte, and encoding is
// a function of tokens and address.
TEST(ZsmEnc, InstructionLengthMatchesOpcodeTable) {
  // Single capitals stand for random parts: A and B a stack, O an operator, V a value, T a target
  // near the address, M a trailing mark. Other words go through unchanged. The shapes are split by
  // the tokenizer, so a placeholder must stand as a token of its own.
  const std::vector<std::string> shapes = {"A := pc := B",
                                           "A := pc += B",
                                           "A := pc := T",
                                           "A := pc := T M",
                                           "( A O 0 ) ? pc += B",
                                           "pc O B",
                                           "pc O B M",
                                           "pc := T",
                                           "( A O odd ) ? pc := T M",
                                           "( A O 0 ) ? pc := T",
                                           "( A O B ) ? pc := T",
                                           "A O B",
                                           "A := O B",
                                           "A := O ( B )",
                                           "A := 1 << B",
                                           "A := B O A",
                                           "A O mem [ B ]",
                                           "A O mem [ B V ]",
                                           "A O mem [ T ]",
                                           "A O mem [ T V ] M",
                                           "mem [ B ] O A",
                                           "mem [ B V ] O A",
                                           "mem [ T ] O A M",
                                           "mem [ T V ] O A",
                                           "A := reg [ B ]",
                                           "A := reg [ V ] M",
                                           "reg [ B ] := A",
                                           "reg [ V ] := A",
                                           "A := V",
                                           "A := V M",
                                           "A O V",
                                           "A := B O V",
                                           "A := V O B",
                                           "A := 1 << V M",
                                           "A := pc M",
                                           "P1 P2",
                                           "C3",
                                           "nop",
                                           "hlt"};
  // The operators of the different families are mixed on purpose, so a shape often receives one it
  // does not accept. That exercises the refusals as well as the encodings.
  const std::vector<std::string> ops = {
      ":=",   "+=",  "+u=",  "+us=", "+su=", "+s=",  "-=",   "-u=", "-xs=", "*=",
      "*xu=", "&=",  "|=",   "^=",   "<<=",  "<<<=", "<<r=", "+",   "+u",   "-",
      "-su",  "-xu", "*",    "*s",   "&",    "|",    "^",    "<<",  "<<<",  "<<r",
      "==",   "!=",  "<",    "!<",   "<s",   "!<s",  "<u",   "!<u", ":i=",  "~",
      "nsb",  "lzc", ":hs=", ":hu=", ":bs=", ":bu=", ":h=",  ":b=", "??"};
  // The smallest 32-bit value is written as a subtraction because 0x80000000 does not fit a signed
  // 32-bit int, and negating it would not give a negative number.
  const std::vector<int64_t> values = {
      0,     1,      -1,     127,   128,   -128,    -129,   255,      256,        32767,
      32768, -32768, -32769, 65535, 65536, 8388607, 0x3fff, -8388609, 0x7fffffff, -0x7fffffff - 1};
  // The fixed seed makes a failing statement turn up again on the next run.
  std::mt19937 rng(12345);
  auto pick = [&](size_t n) { return static_cast<size_t>(rng() % n); };
  auto stack = [&] { return std::string(pick(2) ? "s" : "P") + static_cast<char>('0' + pick(8)); };
  int encoded = 0;
  for (int iter = 0; iter < 20000; ++iter) {
    const uint32_t addr = static_cast<uint32_t>(pick(0x4000));
    std::string stmt;
    for (const std::string& w : main_mem::str_to_tokens(shapes[pick(shapes.size())])) {
      std::string tok = w;
      // Two A's in one shape are drawn separately. For "A := B O A" the stack numbers agree in
      // about one draw out of eight; the others are refused as not matching.
      if (w == "A" || w == "B") tok = stack();
      if (w == "M") {  // mostly a pop mark, sometimes a plain stack
        tok = stack();
        if (pick(4) != 0) tok[0] = 'P';
      }
      if (w == "O") tok = ops[pick(ops.size())];
      if (w == "V") tok = std::to_string(values[pick(values.size())]);
      // The remainder is taken before the address is added and keeps the sign, so values up to
      // 65536 in size pass unchanged while larger ones shrink: 8388607 becomes 58607. Targets thus
      // stay around the 8-bit and 16-bit limits and may be negative for a low address.
      if (w == "T")
        tok = std::to_string(static_cast<int64_t>(addr) + values[pick(values.size())] % 70000);
      stmt += tok + " ";
    }
    const enc_out_t r = encode(stmt, addr);
    // The second run must give the same bytes and message, which would fail if the encoder kept
    // state between calls.
    const enc_out_t again = encode(stmt, addr);
    EXPECT_EQ(r.bytes, again.bytes) << stmt;
    EXPECT_EQ(r.msg, again.msg) << stmt;
    // A refused statement may leave part of an instruction behind, so the length check does not
    // apply to it.
    if (r.err) {
      EXPECT_EQ(r.msg.rfind("Error Parse : ", 0), 0u) << stmt;
      continue;
    }
    std::vector<uint8_t> oc;
    int32_t lits = 0;
    std::string msg;
    // Called directly because encode returns text and the opcode table needs the raw first byte.
    // The result can be ignored, as the same input was accepted above.
    main_mem::zsm_to_oc(main_mem::str_to_tokens(stmt), addr, oc, lits, msg);
    // Has to stop the test, since the next lines read the first byte.
    ASSERT_FALSE(oc.empty()) << stmt;
    EXPECT_TRUE(OP_TABLE[oc[0]].defined) << stmt;
    EXPECT_EQ(oc.size(), op_len(oc[0])) << stmt;
    ++encoded;
  }
  EXPECT_GT(encoded, 2000);  // the generator must reach the successful paths
}
