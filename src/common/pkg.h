// Shared definitions: the core's parameters, the register-bus map, the ALU word, the
// instruction word with its opcode table, and the text and number helpers used everywhere.
#pragma once

#include <array>
#include <bitset>
#include <cstdint>
#include <iosfwd>
#include <string>

// ---- Text and number helpers (pkg.cpp) -------------------------------------------------------

// Character classes on plain bytes; anything outside 7-bit ASCII belongs to no class.
bool ch_is_white(int32_t ch);
bool ch_is_nonwhite(int32_t ch);
bool ch_is_print(int32_t ch);
bool ch_is_upper(int32_t ch);
bool ch_is_lower(int32_t ch);
bool ch_is_alpha(int32_t ch);
bool ch_is_digit(int32_t ch);
bool ch_is_bin(int32_t ch);
bool ch_is_oct(int32_t ch);
bool ch_is_hex(int32_t ch);

int32_t ch_to_upper(int32_t ch);
int32_t ch_to_lower(int32_t ch);
int32_t ch_to_hex(int32_t ch);
char hex_to_ch(int32_t v);

std::string str_to_lower(const std::string& s);
std::string str_trim(const std::string& s);

// Radix names: "BIN", "OCT", "UNS", "INT", "HEX" and (text to number only) "AUTO".
int32_t radix_to_int(const std::string& radix);
bool str_is_int(const std::string& str, const std::string& radix);
int32_t str_to_int(const std::string& str, const std::string& radix);
std::string int_to_str(int32_t value, const std::string& radix, int32_t bits, bool showbase);
// The exact value of an integer token (str_is_int with "AUTO"), which str_to_int cuts to 32 bits,
// held at the 64-bit limits when it is beyond them; false when the text is no integer token.
bool str_to_wide(const std::string& str, int64_t& value_o);
// The value of an integer token lies in [lo_i, hi_i]; false also when it is no integer token.
bool str_int_within(const std::string& str, int64_t lo_i, int64_t hi_i);

// Ceiling of log2; 0 for 0 and 1.
constexpr uint32_t clog2(uint32_t a) {
  uint32_t n = 0;
  uint64_t v = a;  // wide, so that (a + 1) cannot wrap for a near 2^32
  while (v > 1) {
    ++n;
    v = (v + 1) >> 1;
  }
  return n;
}
// The low `bits` (1..32) bits of a, zero- or sign-extended.
uint32_t bmodu(uint32_t a, int32_t bits);
int32_t bmods(int32_t a, int32_t bits);
// One CRC-32 step over a 32-bit word (reflected IEEE 802.3 polynomial, word bits from bit 0 up).
uint32_t crc_32(uint32_t data);
void us_sleep(uint32_t us);

// ---- Core parameters --------------------------------------------------------------------------

// Version of both programs.
inline constexpr const char* ZARN_VERSION = "0.1.0";

inline constexpr int16_t CON_W = 128;
inline constexpr int16_t CON_H = 52;
inline constexpr uint32_t VER = 0x1304;
inline constexpr int32_t THREADS = 8;
inline constexpr int32_t STACKS = 8;
inline constexpr int32_t ALU_W = 32;
inline constexpr int32_t RBUS_ADDR_W = 4;
inline constexpr int32_t ALU_F_W = 4;
inline constexpr int32_t PC_W = 14;
inline constexpr int32_t MEM_ADDR_W = 14;
inline constexpr int32_t STK_PTR_W = 5;
inline constexpr bool STK_PROT_POP = true;
inline constexpr bool STK_PROT_PSH = true;
inline constexpr int32_t FIFO_ADDR_W = 10;
inline constexpr uint32_t BOOT_ADDR = 0x3f00;
inline constexpr uint32_t SPI_OFFS = 0x10000;
inline constexpr int32_t LBL_PASS_MAX = 100;
inline constexpr int32_t THD_W = static_cast<int32_t>(clog2(THREADS));
inline constexpr int32_t THD_MSK = THREADS - 1;
inline constexpr uint64_t PC_DEPTH = uint64_t{1} << PC_W;
inline constexpr uint32_t PC_MSK = static_cast<uint32_t>(PC_DEPTH - 1);
inline constexpr uint64_t MEM_DEPTH = uint64_t{1} << MEM_ADDR_W;
inline constexpr uint32_t MEM_ADDR_MSK = static_cast<uint32_t>(MEM_DEPTH - 1);
inline constexpr uint64_t RBUS_DEPTH = uint64_t{1} << RBUS_ADDR_W;
inline constexpr uint32_t RBUS_MSK = static_cast<uint32_t>(RBUS_DEPTH - 1);
inline constexpr int32_t HLF_W = 16;
inline constexpr int32_t BYT_W = 8;
inline constexpr int32_t SHL_W = static_cast<int32_t>(clog2(ALU_W));
inline constexpr uint32_t STK_DEPTH = 32;
inline constexpr uint32_t STK_ADDR_MSK = STK_DEPTH - 1;
inline constexpr uint32_t FIFO_DEPTH = 1024;
inline constexpr uint32_t FIFO_ADDR_MSK = FIFO_DEPTH - 1;
inline constexpr uint32_t SPI_LENGTH = 0x3f08;
inline constexpr uint32_t CLT_BASE = 0;
inline constexpr uint32_t CLT_SPAN = 2;
inline constexpr uint32_t IRQ_BASE = 0x20;
inline constexpr uint32_t IRQ_SPAN = 2;
inline constexpr std::array<uint32_t, 8> ID_RST = {1, 0, 7, 6, 5, 4, 3, 2};

// ---- Register-bus map -------------------------------------------------------------------------

inline constexpr uint8_t RBUS_VECT = 0;
inline constexpr uint8_t RBUS_TIME = 1;
inline constexpr uint8_t RBUS_ERROR = 2;
inline constexpr uint8_t RBUS_IO = 3;
inline constexpr uint8_t RBUS_UART_TX = 4;
inline constexpr uint8_t RBUS_UART_RX = 5;
inline constexpr uint8_t RBUS_SPI = 6;
inline constexpr uint8_t RBUS_SPDIF_L = 8;
inline constexpr uint8_t RBUS_SPDIF_R = 9;
inline constexpr uint8_t RBUS_PITCH = 10;
inline constexpr uint8_t RBUS_VOLUME = 11;
inline constexpr uint8_t RBUS_TUNER = 12;
inline constexpr uint8_t RBUS_LCD = 13;
inline constexpr uint8_t RBUS_ENC = 14;

// Names in the register view, by address 0..14 (address 7 has no register: one space).
inline const std::string REG_NAMES[15] = {"VECT", "TIME", "ERROR", "IO",    "U_TX",
                                          "U_RX", "SPI",  " ",     "SPD_L", "SPD_R",
                                          "PTCH", "VOL",  "TUNER", "LCD",   "ENC"};

// ---- The ALU word -----------------------------------------------------------------------------

// The four flags of an ALU word in a word of their own, with the operations of std::bitset that
// the program uses: std::bitset<4> takes eight bytes, and an ALU word of eight bytes in all, with
// no padding, moves through the pipeline and the stacks (and is returned) as one machine word.
class alu_flags {
 public:
  using bits_t = std::bitset<ALU_F_W>;
  // Bit k of a flag set, as std::bitset's reference does it.
  class reference {
   public:
    reference(uint32_t& bits_i, size_t k_i) : bits_(bits_i), mask_(1u << k_i) {}
    reference& operator=(bool v_i) {
      bits_ = v_i ? bits_ | mask_ : bits_ & ~mask_;
      return *this;
    }
    reference& operator=(const reference& r_i) { return *this = bool(r_i); }
    operator bool() const { return (bits_ & mask_) != 0; }

   private:
    uint32_t& bits_;
    uint32_t mask_;
  };

  constexpr alu_flags() = default;
  alu_flags(const bits_t& b_i) : bits_(static_cast<uint32_t>(b_i.to_ulong())) {}
  constexpr explicit alu_flags(unsigned long v_i) : bits_(static_cast<uint32_t>(v_i & 15u)) {}
  operator bits_t() const { return bits_t(bits_); }

  constexpr bool operator[](size_t k_i) const { return ((bits_ >> k_i) & 1u) != 0; }
  reference operator[](size_t k_i) { return reference(bits_, k_i); }
  constexpr bool test(size_t k_i) const { return (*this)[k_i]; }
  constexpr bool none() const { return bits_ == 0; }
  constexpr bool any() const { return bits_ != 0; }
  constexpr unsigned long to_ulong() const { return bits_; }
  constexpr size_t size() const { return ALU_F_W; }
  alu_flags& set(size_t k_i, bool v_i = true) {
    (*this)[k_i] = v_i;
    return *this;
  }
  alu_flags& reset() {
    bits_ = 0;
    return *this;
  }
  alu_flags& reset(size_t k_i) { return set(k_i, false); }
  friend constexpr bool operator==(const alu_flags&, const alu_flags&) = default;
  std::string to_string() const { return bits_t(bits_).to_string(); }

 private:
  uint32_t bits_ = 0;  // bits 0-3; the others stay clear
};

// As std::bitset prints: bit 3 first, "0101".
std::ostream& operator<<(std::ostream& os, const alu_flags& f);

// A data value with four flags that describe the full-width result of the arithmetic that
// produced it: bit 0 bit 31 of the wide result, bit 1 its upper bits all ones, bit 2 a one
// above bit 31, bit 3 the wide result is negative.
struct alu_t {
  int32_t val = 0;
  alu_flags flg;
};
static_assert(sizeof(alu_t) == 8);

// ---- Instruction word and opcode table ----------------------------------------------------------

// How the bytes after the operation byte are read; see opcodes.def.
enum class imm_t : uint8_t {
  none,
  mask,
  d8,
  d16,
  d24,
  rel8,
  rel16,
  s8,
  s16,
  u8,
  u16,
  lit8s,
  lit8u,
  lit16s,
  lit16u,
  lit32,
};

// The statement shape an opcode belongs to; with the operator text of its row it is all the
// encoder and the disassembler need to know about its syntax.
enum class op_form_t : uint8_t {
  none,    // undefined value
  bare,    // the operator text alone: nop, hlt
  mask,    // stack mask: the operator text is the letter of each named stack
  pc,      // pc <opr> sb [Pa], or the unconditional immediate jump
  call,    // sa := pc <opr> sb, or the immediate call
  pcr,     // sa := pc [Pb]
  jz,      // ( sa <opr> 0 ) ? ... : test against zero
  jodd,    // ( sa <opr> odd ) ? ...
  jcmp,    // ( sa <opr> sb ) ? ...
  alu,     // sa <opr> sb, or with an immediate operand (compound or three-operand)
  sbr,     // sa := sb <opr> sa, or sa := im <opr> sb
  unary,   // sa := <opr> sb
  func,    // sa := <opr> ( sb )
  pow,     // sa := 1 << sb, or an immediate exponent
  mem_rd,  // sa <opr> mem [ ... ]
  mem_wr,  // mem [ ... ] <opr> sa
  reg_rd,  // sa := reg [ ... ]
  reg_wr,  // reg [ ... ] := sa
  lit,     // sa <opr> im
};

#define ZARN_OP(value, name, length, imm, push, form, opr) \
  inline constexpr uint8_t OP_##name = value;
#include "opcodes.def"
#undef ZARN_OP

// One row of the opcode table; undefined values have defined == false.
struct op_info_t {
  const char* name;  // constant name without "OP_", empty for undefined values
  uint8_t len;       // instruction length in bytes
  imm_t imm;         // immediate kind
  bool psh;          // pushes a result onto stack A
  bool defined;
  op_form_t form;   // statement shape (none for undefined values)
  const char* opr;  // operator text of the statement, as written in ZSM
};

namespace pkg_detail {
constexpr std::array<op_info_t, 256> make_op_table() {
  std::array<op_info_t, 256> t{};
  for (auto& e : t) e = op_info_t{"", 2, imm_t::none, false, false, op_form_t::none, ""};
#define ZARN_OP(value, name, length, imm_kind, push, form, opr) \
  t[value] = op_info_t{#name, length, imm_t::imm_kind, push, true, op_form_t::form, opr};
#include "opcodes.def"
#undef ZARN_OP
  return t;
}
}  // namespace pkg_detail

inline constexpr std::array<op_info_t, 256> OP_TABLE = pkg_detail::make_op_table();

// Width in bytes of an immediate kind (0 for none and mask).
constexpr uint32_t imm_bytes(imm_t k) {
  switch (k) {
    case imm_t::d8:
    case imm_t::rel8:
    case imm_t::s8:
    case imm_t::u8:
    case imm_t::lit8s:
    case imm_t::lit8u:
      return 1;
    case imm_t::d16:
    case imm_t::rel16:
    case imm_t::s16:
    case imm_t::u16:
    case imm_t::lit16s:
    case imm_t::lit16u:
      return 2;
    case imm_t::d24:
      return 3;
    case imm_t::lit32:
      return 4;
    default:
      return 0;
  }
}

constexpr uint32_t op_len(uint8_t op) { return OP_TABLE[op].len; }

// Logic-function codes: the low bits of the single-operand and bitwise families.
inline constexpr uint8_t LG_CPY = 0;
inline constexpr uint8_t LG_NSB = 1;
inline constexpr uint8_t LG_LIM = 2;
inline constexpr uint8_t LG_SAT = 3;
inline constexpr uint8_t LG_FLP = 4;
inline constexpr uint8_t LG_SWP = 5;
inline constexpr uint8_t LG_NOT = 6;
inline constexpr uint8_t LG_BRX = 8;
inline constexpr uint8_t LG_SGN = 9;
inline constexpr uint8_t LG_LZC = 10;
inline constexpr uint8_t LG_AND = 12;
inline constexpr uint8_t LG_ORR = 13;
inline constexpr uint8_t LG_XOR = 14;

// Test codes: the low bits of the conditional jumps.
inline constexpr uint8_t TST_Z = 0;
inline constexpr uint8_t TST_NZ = 1;
inline constexpr uint8_t TST_LZ = 2;
inline constexpr uint8_t TST_NLZ = 3;
inline constexpr uint8_t TST_O = 4;
inline constexpr uint8_t TST_NO = 5;
inline constexpr uint8_t TST_E = 6;
inline constexpr uint8_t TST_NE = 7;
inline constexpr uint8_t TST_LS = 8;
inline constexpr uint8_t TST_NLS = 9;
inline constexpr uint8_t TST_LU = 10;
inline constexpr uint8_t TST_NLU = 11;

// Field extractors of the 16-bit opcode word: the only code that slices the stack byte.
constexpr int oc_sa(uint16_t oc_i) { return (oc_i >> 8) & 7; }
constexpr bool oc_pa(uint16_t oc_i) { return ((oc_i >> 11) & 1) != 0; }
constexpr int oc_sb(uint16_t oc_i) { return (oc_i >> 12) & 7; }
constexpr bool oc_pb(uint16_t oc_i) { return ((oc_i >> 15) & 1) != 0; }
