// A plain, unoptimised model of the processor written straight from the ring descriptions, used
// only to cross-check `core` clock by clock. Every ring keeps its own next-value registers and
// follows its numbered compute and commit steps literally; nothing here is shared with the real
// rings apart from the storage classes `stacks` and `fifo` and the constants.
#pragma once

#include <bitset>
#include <cstdint>

#include "fifo.h"
#include "pkg.h"
#include "stacks.h"

namespace ref {

using bs8 = std::bitset<8>;

inline uint32_t u32(int32_t v) { return static_cast<uint32_t>(v); }
inline int32_t s32(uint32_t v) { return static_cast<int32_t>(v); }
inline uint64_t zext(uint32_t v) { return v; }
inline uint64_t sext(uint32_t v) { return static_cast<uint64_t>(static_cast<int64_t>(s32(v))); }
inline int32_t sx8(uint32_t v) { return static_cast<int8_t>(static_cast<uint8_t>(v)); }
inline int32_t sx16(uint32_t v) { return static_cast<int16_t>(static_cast<uint16_t>(v)); }
// Flipping bit 23 and then subtracting 0x800000 extends the sign of a 24-bit value: 0xFFFFFF
// becomes 0x7FFFFF and then -1.
inline int32_t sx24(uint32_t v) { return s32((v & 0xFFFFFFu) ^ 0x800000u) - 0x800000; }
inline uint8_t byte_of(uint32_t w, int n) { return static_cast<uint8_t>(w >> (8 * n)); }

// The flags stay at the defaults of alu_t, whereas with_flags carries over those of `f`.
inline alu_t word(uint32_t v) {
  alu_t r;
  r.val = s32(v);
  return r;
}
inline alu_t with_flags(uint32_t v, const alu_t& f) {
  alu_t r = f;
  r.val = s32(v);
  return r;
}

// ---- ALU ----------------------------------------------------------------------------------------

// Wide operands: `s` selects sign extension.
inline uint64_t ext(int32_t v, bool s) { return s ? sext(u32(v)) : zext(u32(v)); }

// Picks the upper (x) or lower word of a 64-bit result, but takes the flags from the whole of it,
// so they do not depend on x. For sums and differences bit 33 serves as the sign, because no
// result reaches 2^33 in magnitude: 0xFFFFFFFF + 1 unsigned sets flags 2 and 1 only, while 0 - 1
// sets all four.
inline alu_t wide_result(uint64_t w, bool x, bool mul, bool mul_uu) {
  alu_t r;
  r.val = s32(static_cast<uint32_t>(x ? (w >> 32) : w));
  const uint32_t hi = static_cast<uint32_t>(w >> 32);
  r.flg[0] = (w >> 31) & 1;
  if (mul) {
    // A product of two unsigned operands can have bit 63 set without being negative, as 0xFFFFFFFF
    // * 0xFFFFFFFF does, so its sign flag is forced to false.
    r.flg[3] = mul_uu ? false : ((w >> 63) & 1);
    r.flg[2] = hi != 0;
    r.flg[1] = hi == 0xFFFFFFFFu;
  } else {
    r.flg[3] = (w >> 33) & 1;
    r.flg[2] = (w >> 32) & 1;
    r.flg[1] = (w >> 32) & 1;
  }
  return r;
}

inline alu_t add(alu_t a, alu_t b, bool as, bool bs, bool x) {
  return wide_result(ext(a.val, as) + ext(b.val, bs), x, false, false);
}
inline alu_t sub(alu_t a, alu_t b, bool as, bool bs, bool x) {
  return wide_result(ext(a.val, as) - ext(b.val, bs), x, false, false);
}
// Minuend b's signedness is `as`, subtrahend a's is `bs`.
inline alu_t sbr(alu_t a, alu_t b, bool as, bool bs, bool x) {
  return wide_result(ext(b.val, as) - ext(a.val, bs), x, false, false);
}
inline alu_t mul(alu_t a, alu_t b, bool as, bool bs, bool x) {
  return wide_result(ext(a.val, as) * ext(b.val, bs), x, true, !as && !bs);
}
// The mask keeps the shift count within 0 to 31 and turns a negative count into its complement: -4
// becomes 28.
inline uint64_t shl_w(int32_t a, int32_t b, bool s) { return ext(a, s) << (u32(b) & 31u); }
inline alu_t shl(alu_t a, alu_t b, bool as) {
  if (b.val < -32 || b.val > 31) return word(0);
  const uint64_t w = shl_w(a.val, b.val, as);
  // A negative count is a right shift read from the upper word: 0x100 with -4 is shifted left by
  // 28 to 0x1000000000, whose upper word is 0x10. A count of -32 shifts by 0, leaving just the
  // zero or sign extension there.
  return word(static_cast<uint32_t>(b.val >= 0 ? w : (w >> 32)));
}
inline alu_t pow(alu_t b) {
  if (b.val < -32 || b.val > 31) return word(0);
  // Takes the low word for negative counts too, so they select a bit from the top: -1 gives
  // 0x80000000 and -32 gives 1.
  return word(static_cast<uint32_t>(shl_w(1, b.val, false)));
}
inline alu_t rol(alu_t a, alu_t b) {
  // Bits shifted out of the low word land in the upper one and are joined back: 0x12345678 by 8
  // gives 0x34567812. No range check is needed, as the count works modulo 32.
  const uint64_t w = shl_w(a.val, b.val, false);
  return word(static_cast<uint32_t>(w) | static_cast<uint32_t>(w >> 32));
}
inline alu_t lim(alu_t b) {
  uint32_t v = u32(b.val);
  // Clamps to the unsigned range by the flags of the operation that made b: positive with bits
  // above 31 gives the maximum, negative gives 0.
  if (!b.flg[3] && b.flg[2])
    v = 0xFFFFFFFFu;
  else if (b.flg[3])
    v = 0;
  return with_flags(v, b);
}
inline alu_t sat(alu_t b) {
  uint32_t v = u32(b.val);
  // A positive result fits a signed word only if flags 2 and 0 are clear, a negative one only if
  // flags 1 and 0 are both set. The sum -2^31 + -1 has bit 31 clear, so it becomes 0x80000000.
  if (!b.flg[3] && (b.flg[2] || b.flg[0]))
    v = 0x7FFFFFFFu;
  else if (b.flg[3] && !(b.flg[1] && b.flg[0]))
    v = 0x80000000u;
  return with_flags(v, b);
}
inline alu_t brx(alu_t b) {
  uint32_t v = u32(b.val);
  // Folds the parity of all 32 bits into bit 0, which the next line spreads: 7 has three ones and
  // gives 0xFFFFFFFF, 3 gives 0.
  for (int sh : {1, 2, 4, 8, 16}) v ^= v >> sh;
  return with_flags(0u - (v & 1u), b);
}
inline alu_t lzc(alu_t b) {
  uint32_t n = 32;
  // Runs upwards so that the highest set bit decides last: 0x10000 gives 15, and zero keeps the
  // initial 32.
  for (uint32_t i = 0; i < 32; ++i)
    if ((u32(b.val) >> i) & 1u) n = 31 - i;
  return with_flags(n, b);
}
inline alu_t flp(alu_t b) {
  uint32_t v = 0;
  for (uint32_t i = 0; i < 32; ++i)
    if ((u32(b.val) >> i) & 1u) v |= 1u << (31 - i);
  return with_flags(v, b);
}
inline alu_t swp(alu_t b) {
  const uint32_t v = u32(b.val);
  return with_flags((v >> 24) | ((v >> 8) & 0xFF00u) | ((v << 8) & 0xFF0000u) | (v << 24), b);
}

// ---- Decoders -----------------------------------------------------------------------------------

struct range {
  // Both ends are inclusive.
  int lo, hi;
};
inline bool in(uint8_t op, std::initializer_list<range> rs) {
  for (const range& r : rs)
    if (op >= r.lo && op <= r.hi) return true;
  return false;
}
inline bool pushes(uint8_t op) {
  return in(op, {{0x20, 0x36}, {0x38, 0x3A}, {0x48, 0x48}, {0x4A, 0x4A}, {0x4E, 0x4E}, {0x50, 0x50},
                 {0x54, 0x58}, {0x5C, 0x73}, {0x78, 0x78}, {0x7C, 0x7E}, {0x8C, 0x8C}, {0x90, 0x90},
                 {0x94, 0x98}, {0x9C, 0xB3}, {0xB8, 0xB8}, {0xBC, 0xBE}, {0xCC, 0xCC}, {0xD0, 0xD0},
                 {0xD4, 0xD8}, {0xDC, 0xEF}, {0xFC, 0xFE}});
}
inline bool undefined(uint8_t op) {
  return in(op, {{0x02, 0x03},
                 {0x06, 0x07},
                 {0x0B, 0x1F},
                 {0x37, 0x37},
                 {0x3B, 0x3F},
                 {0x44, 0x47},
                 {0x4D, 0x4D},
                 {0x4F, 0x4F},
                 {0x59, 0x5B},
                 {0x74, 0x77},
                 {0x7A, 0x7B},
                 {0x7F, 0x7F},
                 {0x8D, 0x8F},
                 {0xB4, 0xB7},
                 {0xBA, 0xBB},
                 {0xBF, 0xBF},
                 {0xCD, 0xCF},
                 {0xF0, 0xFB},
                 {0xFF, 0xFF}});
}
// Byte 1 holds two nibbles, stack a low and stack b high, each a three-bit stack number with a pop
// flag above it. 0x9A selects stack 2 for a and stack 1 for b, both popped.
inline int sa(uint32_t w) { return (w >> 8) & 7; }
inline bool pa(uint32_t w) { return (w >> 11) & 1; }
inline int sb(uint32_t w) { return (w >> 12) & 7; }
inline bool pb(uint32_t w) { return (w >> 15) & 1; }

// A clear slot empties all eight stacks whatever its instruction word says, and an interrupt slot
// none. Otherwise only opcode 0x05 clears, with byte 1 as the mask of stacks.
inline bs8 op_cls(bool clt, bool irq, uint32_t w) {
  if (clt) return bs8(0xFF);
  if (irq || byte_of(w, 0) != 0x05) return bs8();
  return bs8(byte_of(w, 1));
}
inline bs8 op_pop(bool clt, bool irq, uint32_t w) {
  if (clt || irq) return bs8();
  const uint8_t op = byte_of(w, 0);
  // In these opcodes byte 1 is absent, a jump offset or a clear mask, so it must not be read as
  // stack selectors.
  if (op == 0x00 || op == 0x01 || op == 0x08 || op == 0x09 || op == 0x0A || op == 0x05)
    return bs8();
  if (op == 0x04) return bs8(byte_of(w, 1));
  bs8 r;
  // Setting bits in a mask means that an instruction whose a and b both name and pop the same
  // stack pops it once.
  if (pa(w)) r.set(static_cast<size_t>(sa(w)));
  if (pb(w)) r.set(static_cast<size_t>(sb(w)));
  return r;
}
inline bs8 op_psh(bool clt, bool irq, uint32_t w) {
  if (clt) return bs8();
  // An interrupt pushes onto stack 7; the value is the return address that data() puts into a at
  // stage 3.
  if (irq) return bs8(0x80);
  bs8 r;
  if (pushes(byte_of(w, 0))) r.set(static_cast<size_t>(sa(w)));
  return r;
}
inline bool op_error(bool clt, bool irq, uint32_t w) {
  return clt || irq || undefined(byte_of(w, 0));
}

// Bytes that stage 0 steps over. Opcode 0x01 gives 0, so the thread stays on it. A literal counts
// as 2 here, and jump() later skips its inline data: 0x58 takes 2 + 4 = 6 bytes in total.
inline uint32_t stage0_len(uint8_t op) {
  if (op == 0x00) return 1;
  if (op == 0x01) return 0;
  if (op == 0x09) return 3;
  if (op == 0x0A) return 4;
  if (in(op, {{0x80, 0x8C}, {0x90, 0xB3}, {0xB8, 0xB9}, {0xBC, 0xBE}})) return 3;
  if (in(op, {{0xC0, 0xCC}, {0xD0, 0xEF}, {0xFC, 0xFE}})) return 4;
  return 2;
}

inline bool test(uint8_t code, int32_t A, int32_t B) {
  switch (code) {
    case 0:
      return A == 0;
    case 1:
      return A != 0;
    case 2:
      return A < 0;
    case 3:
      return A >= 0;
    case 4:
      return (A & 1) != 0;
    case 5:
      return (A & 1) == 0;
    case 6:
      return A == B;
    case 7:
      return A != B;
    case 8:
      return A < B;
    case 9:
      return A >= B;
    case 10:
      return u32(A) < u32(B);
    case 11:
      return u32(A) >= u32(B);
    default:
      return false;
  }
}

// ---- The model ----------------------------------------------------------------------------------

struct ref_core {
  // Two kinds of index are in use. id, oc, pc, a, b, pop_er, psh_er, clt, irq, clt_sr and irq_sr
  // are indexed by pipeline stage, and id[s] names the thread now in stage s. armed, insvc, the
  // pending sets, the *_0 arrays and stacks are indexed by thread.
  uint8_t id[8] = {};
  uint32_t time_2 = 0;
  uint32_t oc[8] = {};
  uint32_t pc[8] = {};
  // The thread's address after its own instruction, carried beside pc because pc is replaced by
  // interrupt vectors at stage 2 and by jumps at stage 3. Return addresses and pc-relative
  // accesses need the unreplaced value.
  uint32_t pcr_3 = 0, pcr_4 = 0;
  alu_t a[8], b[8];
  int32_t rbus_rd_data_3 = 0;
  bs8 pop_er, psh_er;
  bool cla_i = false;
  bs8 xsr_i, isr_i, clt, irq, clt_pend, irq_pend, clt_sr, irq_sr, armed, insvc;
  uint32_t error_reg = 0;
  uint32_t io_wr_reg = 0, io_rd_reg = 0, uart_tx_reg = 0, uart_rx_reg = 0, spi_wr_reg = 0,
           spi_rd_reg = 0, spdif_l_rd_reg = 0, spdif_r_rd_reg = 0, pitch_rd_reg = 0,
           volume_rd_reg = 0, tuner_wr_reg = 0, lcd_wr_reg = 0, enc_rd_reg = 0;
  // Snapshots by thread number, taken as a slot moves from stage 7 to stage 0.
  bool clt_0[8] = {}, irq_0[8] = {};
  uint32_t oc_0[8] = {}, pc_0[8] = {};
  ::fifo uart_tx_fifo, uart_rx_fifo, lcd_fifo;
  uint8_t mem[MEM_DEPTH] = {};
  ::stacks stacks[8];

  // Control ring next values.
  uint8_t c_id_async[8] = {};
  uint32_t c_time_async_1 = 0, c_oc_async[8] = {}, c_pc_async[8] = {}, c_pcr_async_2 = 0,
           c_pcr_async_3 = 0;
  // Data ring next values.
  alu_t d_a_async[8], d_b_async[8];
  bs8 d_pop_er_async, d_psh_er_async, d_cls_async_0, d_pop_async_1, d_psh_async_5;
  uint8_t d_id_async_0 = 0, d_id_async_1 = 0, d_id_async_5 = 0, d_id_async_7 = 0;
  uint32_t d_oc_async_3 = 0, d_pcr_async_3 = 0;
  bool d_clt_async_3 = false, d_irq_async_3 = false;
  // Register bus next values.
  bs8 r_armed_async, r_insvc_async, r_clt_pend_async, r_irq_pend_async, r_clt_sr_async,
      r_irq_sr_async, r_clt_async, r_irq_async;
  int32_t r_rbus_rd_data_async_2 = 0;
  uint32_t r_oc_async_1 = 0, r_errors_async_1 = 0;
  alu_t r_a_async_1, r_b_async_1;
  uint8_t r_id_async_7 = 0;

  // The mask is applied per byte, so an access across the end of memory continues at address 0. A
  // count of zero or less reads 0.
  uint64_t rd(uint32_t addr, int n) const {
    uint64_t v = 0;
    for (int i = 0; i < n; ++i) v |= uint64_t{mem[(addr + u32(i)) & MEM_ADDR_MSK]} << (8 * i);
    return v;
  }
  void wr(uint32_t addr, int n, uint64_t v) {
    for (int i = 0; i < n; ++i)
      mem[(addr + u32(i)) & MEM_ADDR_MSK] = static_cast<uint8_t>(v >> (8 * i));
  }

  void rst() {
    // All clear requests start pending, so after a reset each thread first goes through a clear.
    // Memory contents are left alone.
    armed.reset(), insvc.reset(), clt_pend.set(), irq_pend.reset(), clt_sr.reset();
    irq_sr.reset(), clt.reset(), irq.reset(), cla_i = false, xsr_i.reset(), isr_i.reset();
    pop_er.reset(), psh_er.reset(), error_reg = 0;
    io_wr_reg = io_rd_reg = uart_tx_reg = uart_rx_reg = spi_wr_reg = spi_rd_reg = 0;
    spdif_l_rd_reg = spdif_r_rd_reg = pitch_rd_reg = volume_rd_reg = tuner_wr_reg = 0;
    lcd_wr_reg = enc_rd_reg = 0;
    uart_rx_fifo.rst(), uart_tx_fifo.rst(), lcd_fifo.rst();
    // time_2 starts as the thread number of stage 2; ctrl() relies on its low three bits staying
    // equal to id[2].
    pcr_3 = ID_RST[3] * 4, pcr_4 = ID_RST[4] * 4, time_2 = ID_RST[2];
    for (int k = 0; k < 8; ++k) {
      // Stage k receives the address of the thread placed there by ID_RST, whereas pc_0 below is
      // filled by thread number.
      id[k] = static_cast<uint8_t>(ID_RST[k]), oc[k] = 0, pc[k] = ID_RST[k] * 4, oc_0[k] = 0;
      pc_0[k] = 4u * u32(k), a[k].val = 0, b[k].val = 0;
      stacks[k].rst();
      clt_0[k] = irq_0[k] = false;
    }
  }

  // All three compute steps run before the first commit, so each ring sees the state at the start
  // of the clock. A fetch or load therefore misses a store of the same clock. The exception is
  // rbus(false), which already removes a word from the receive FIFO when a thread reads it.
  void clk() { ctrl(false), data(false), rbus(false), ctrl(true), data(true), rbus(true); }

  void ctrl(bool commit) {
    if (commit) {
      for (int s = 0; s < 8; ++s) {
        id[(s + 1) % 8] = c_id_async[s], oc[(s + 1) % 8] = c_oc_async[s];
        pc[(s + 1) % 8] = c_pc_async[s] & PC_MSK;
      }
      // Uses the saved thread number, since the loop above has already overwritten id[7].
      oc_0[c_id_async[7]] = c_oc_async[7], pc_0[c_id_async[7]] = c_pc_async[7];
      time_2 = c_time_async_1, pcr_3 = c_pcr_async_2, pcr_4 = c_pcr_async_3;
      return;
    }
    // By default everything moves on unchanged; the lines below override single stages.
    for (int s = 0; s < 8; ++s) c_id_async[s] = id[s], c_oc_async[s] = oc[s], c_pc_async[s] = pc[s];
    c_id_async[1] = static_cast<uint8_t>((time_2 + 1) & 7), c_time_async_1 = time_2 + 1;
    // Fetches at stage 5, after the jump of stage 3 has settled pc; the word is executed when the
    // thread is back at stage 0.
    c_oc_async[5] = static_cast<uint32_t>(rd(pc[5], 4));
    // Takes pc[2] itself, not the vector chosen below, so pcr_3 still holds the interrupted
    // address.
    c_pcr_async_2 = pc[2], c_pcr_async_3 = pcr_3;
    // A clear is tested first and so beats an interrupt. An interrupt does not step pc on: the
    // fetched instruction is dropped and must run after the return.
    if (clt[0])
      c_pc_async[0] = CLT_BASE + (u32(id[0]) << CLT_SPAN);
    else if (irq[0])
      c_pc_async[0] = pc[0];
    else
      c_pc_async[0] = pc[0] + stage0_len(byte_of(oc[0], 0));
    if (!clt[2] && irq[2]) c_pc_async[2] = IRQ_BASE | (u32(id[2]) << IRQ_SPAN);
    if (!clt[3] && !irq[3]) c_pc_async[3] = jump(pc[3], oc[3], a[3].val, b[3].val);
  }

  // P already lies behind the bytes counted by stage0_len, so offsets are relative to that point:
  // opcode 0x08 at 0x100 has P = 0x102, and offset byte 0xFE leads back to 0x100. Unsigned sums
  // let negative offsets wrap correctly.
  static uint32_t jump(uint32_t P, uint32_t w, int32_t A, int32_t B) {
    const uint8_t op = byte_of(w, 0);
    const uint32_t im8 = u32(sx8(w >> 16)), im16 = u32(sx16(w >> 16));
    if (op == 0x08) return P + u32(sx8(w >> 8));
    if (op == 0x09) return P + u32(sx16(w >> 8));
    if (op == 0x0A) return P + u32(sx24(w >> 8));
    // Literals step over their data of 4, 2 or 1 bytes, which stage4() reads at the unchanged
    // pcr_4.
    if (op == 0x58) return P + 4;
    if (op == 0x5C || op == 0x5D) return P + 2;
    if (op == 0x5E || op == 0x5F) return P + 1;
    if (op >= 0x40 && op <= 0x43) return test(op & 0xF, A, B) ? P + u32(B) : P;
    if (op == 0x48 || op == 0x49) return P + u32(B);
    if (op >= 0x4A && op <= 0x4C) return u32(B);
    if (op >= 0x80 && op <= 0x8B) return test(op & 0xF, A, B) ? P + im8 : P;
    if (op == 0x8C) return P + im8;
    if (op >= 0xC0 && op <= 0xCB) return test(op & 0xF, A, B) ? P + im16 : P;
    if (op == 0xCC) return P + im16;
    return P;
  }

  alu_t stage3(uint32_t w, alu_t A, alu_t B) const {
    const uint8_t op = byte_of(w, 0);
    const alu_t I8 = word(u32(sx8(w >> 16))), I16 = word(u32(sx16(w >> 16)));
    // In the arithmetic families bits 1 and 0 of the opcode give the signedness and bits 3 and 2
    // the operation, in the order of `fam`.
    const bool as = (op >> 1) & 1, bs = op & 1;
    using fn = alu_t (*)(alu_t, alu_t, bool, bool, bool);
    static const fn fam[4] = {add, sub, sbr, mul};
    if (op >= 0x60 && op <= 0x6F) return fam[(op >> 2) & 3](A, B, as, bs, false);
    if (op >= 0x20 && op <= 0x2F) return fam[(op >> 2) & 3](A, B, as, bs, true);
    // With an immediate, b moves into the first operand and the immediate becomes the second, so
    // the reversed subtraction computes immediate minus b.
    if (op >= 0xA0 && op <= 0xAF) return fam[(op >> 2) & 3](B, I8, as, bs, false);
    if (op >= 0xE0 && op <= 0xEF) return fam[(op >> 2) & 3](B, I16, as, bs, false);
    switch (op) {
      case 0x70:
        return shl(A, B, false);
      case 0x71:
        return shl(A, B, true);
      case 0x72:
        return rol(A, B);
      case 0x73:
        return pow(B);
      case 0x7C:
        return with_flags(u32(A.val & B.val), B);
      case 0x7D:
        return with_flags(u32(A.val | B.val), B);
      case 0x7E:
        return with_flags(u32(A.val ^ B.val), B);
      case 0x30:
        return B;
      case 0x31:
        return with_flags(u32(B.val) ^ 0x80000000u, B);
      case 0x32:
        return lim(B);
      case 0x33:
        return sat(B);
      case 0x34:
        return flp(B);
      case 0x35:
        return swp(B);
      case 0x36:
        return with_flags(~u32(B.val), B);
      case 0x38:
        return brx(B);
      case 0x39:
        return with_flags(B.val < 0 ? 0xFFFFFFFFu : 1u, B);
      case 0x3A:
        return lzc(B);
      case 0x48:
      case 0x8C:
      case 0xCC:
      case 0x4A:
      case 0x4E:
        // Instructions that jump and push save pcr_3, the address behind the instruction, not the
        // target that jump() computes in the same clock.
        return word(pcr_3);
      case 0x78:
      case 0xB8:
        return word(u32(rbus_rd_data_3));
      case 0xB0:
        return shl(B, I8, false);
      case 0xB1:
        return shl(B, I8, true);
      case 0xB2:
        return rol(B, I8);
      case 0xB3:
        return pow(I8);
      case 0xBC:
        return with_flags(u32(B.val & I8.val), I8);
      case 0xBD:
        return with_flags(u32(B.val | I8.val), I8);
      case 0xBE:
        return with_flags(u32(B.val ^ I8.val), I8);
      case 0xFC:
        return with_flags(u32(B.val & I16.val), I16);
      case 0xFD:
        return with_flags(u32(B.val | I16.val), I16);
      case 0xFE:
        return with_flags(u32(B.val ^ I16.val), I16);
      default:
        // Stores depend on a passing through unchanged, because the commit step of data() writes
        // this result to memory. For loads stage4() replaces it.
        return A;
    }
  }

  // Address of a memory access of opcode `op` (low three bits masked off by the caller's choice).
  static uint32_t mem_addr(uint32_t w, uint32_t B, uint32_t P) {
    // Masking the low three bits joins loads and stores of all sizes that share an addressing
    // form. Offsets added to b are unsigned, so byte 0xFF means +255; those added to P are signed,
    // so it means -1.
    switch (byte_of(w, 0) & 0xF8) {
      case 0x50:
        return B;
      case 0x90:
        return B + byte_of(w, 2);
      case 0xD0:
        return B + (w >> 16);
      case 0x98:
        return P + u32(sx8(w >> 16));
      case 0xD8:
        return P + u32(sx16(w >> 16));
      default:
        return P;  // the literals
    }
  }

  // Returns false and leaves `out` alone unless the opcode is a literal or a load, so the stage 3
  // result survives for the rest.
  bool stage4(uint32_t w, uint32_t B, uint32_t P, alu_t& out) const {
    const uint8_t op = byte_of(w, 0);
    const bool lit = op == 0x58 || (op >= 0x5C && op <= 0x5F);
    const bool memr = in(op, {{0x50, 0x50},
                              {0x54, 0x57},
                              {0x90, 0x90},
                              {0x94, 0x97},
                              {0xD0, 0xD0},
                              {0xD4, 0xD7},
                              {0x98, 0x98},
                              {0x9C, 0x9F},
                              {0xD8, 0xD8},
                              {0xDC, 0xDF}});
    if (!lit && !memr) return false;
    const uint32_t addr = lit ? P : mem_addr(w, B, P);
    uint32_t v = 0;
    // The low three bits give size and extension: a byte 0xFF becomes -1 under 6 and 255 under 7.
    switch (op & 7) {
      case 0:
        v = static_cast<uint32_t>(rd(addr, 4));
        break;
      case 4:
        v = u32(sx16(static_cast<uint32_t>(rd(addr, 2))));
        break;
      case 5:
        v = static_cast<uint32_t>(rd(addr, 2));
        break;
      case 6:
        v = u32(sx8(static_cast<uint32_t>(rd(addr, 1))));
        break;
      case 7:
        v = static_cast<uint32_t>(rd(addr, 1));
        break;
      default:
        return false;
    }
    out = word(v);
    return true;
  }

  void data(bool commit) {
    if (!commit) {
      for (int s = 0; s < 8; ++s) {
        d_a_async[s] = a[s], d_b_async[s] = b[s];
        d_pop_er_async[s] = pop_er[s], d_psh_er_async[s] = psh_er[s];
      }
      // Copies what the commit step needs, because ctrl(true) runs before data(true) and has by
      // then moved id, oc and pcr_3 on.
      d_oc_async_3 = oc[3], d_clt_async_3 = clt[3], d_irq_async_3 = irq[3];
      d_id_async_0 = id[0], d_id_async_1 = id[1], d_id_async_5 = id[5], d_id_async_7 = id[7];
      // Both operands are read at stage 0, before the thread's pops at stage 1 can remove them.
      d_a_async[0] = stacks[id[0]].top(sa(oc[0]));
      d_b_async[0] = stacks[id[0]].top(sb(oc[0]));
      d_cls_async_0 = op_cls(clt[0], irq[0], oc[0]);
      d_pop_async_1 = op_pop(clt[1], irq[1], oc[1]);
      d_pcr_async_3 = pcr_3;
      d_a_async[3] = irq[3] ? word(pcr_3) : stage3(oc[3], a[3], b[3]);
      if (!clt[4] && !irq[4]) stage4(oc[4], u32(b[4].val), pcr_4, d_a_async[4]);
      d_psh_async_5 = op_psh(clt[5], irq[5], oc[5]);
      return;
    }
    for (int s = 0; s < 8; ++s) {
      a[(s + 1) % 8] = d_a_async[s], b[(s + 1) % 8] = d_b_async[s];
      pop_er[(s + 1) % 8] = d_pop_er_async[s], psh_er[(s + 1) % 8] = d_psh_er_async[s];
    }
    for (int k = 0; k < 8; ++k)
      if (d_cls_async_0[k]) stacks[d_id_async_0].cls(k);
    bool any = false;
    for (int k = 0; k < 8; ++k)
      if (d_pop_async_1[k]) any |= stacks[d_id_async_1].pop(k);
    // Must follow the shifting loop, which has just put the old pop_er[1] here; the same holds for
    // psh_er[6] below.
    pop_er[2] = any;
    if (!d_clt_async_3 && !d_irq_async_3) {
      const uint32_t w = d_oc_async_3;
      const uint8_t op = byte_of(w, 0);
      const bool wr_op =
          in(op, {{0x51, 0x53}, {0x91, 0x93}, {0xD1, 0xD3}, {0x99, 0x9B}, {0xD9, 0xDB}});
      if (wr_op) {
        // Indexed by the low two opcode bits: 1, 2 and 3 store 4, 2 and 1 bytes. Index 0 does not
        // occur in the ranges of wr_op.
        static const int len[4] = {0, 4, 2, 1};
        wr(mem_addr(w, u32(d_b_async[3].val), d_pcr_async_3), len[op & 3], u32(d_a_async[3].val));
      }
    }
    any = false;
    for (int k = 0; k < 8; ++k)
      if (d_psh_async_5[k]) any |= stacks[d_id_async_5].psh(k, d_a_async[5]);
    psh_er[6] = any;
    stacks[d_id_async_7].hist_upd();
  }

  // `active` marks a read by a thread, which removes the received word and hides the last written
  // value of the two output FIFOs. With false the call only looks.
  int32_t rbus_regs_rd(uint8_t addr, bool active) {
    switch (addr & 15) {
      case 0:
        return s32(u32(armed.to_ulong()) | (u32(insvc.to_ulong()) << 8) | 0x13040000u);
      case 1:
        return s32(time_2);
      case 2:
        return s32(error_reg);
      case 3:
        return s32(io_rd_reg);
      case 4:
        return s32((uart_tx_fifo.full() ? 0x80000000u : 0u) | (active ? 0u : (uart_tx_reg & 0xFF)));
      case 5: {
        // The empty bit and the word are taken before the pop, so reading the last word does not
        // yet report empty. An empty queue gives bit 31 together with its stale word.
        const uint32_t v = (uart_rx_fifo.empty() ? 0x80000000u : 0u) | uart_rx_fifo.top();
        if (active) uart_rx_fifo.pop();
        return s32(v);
      }
      case 6:
        return s32(spi_rd_reg);
      case 8:
        return s32(spdif_l_rd_reg);
      case 9:
        return s32(spdif_r_rd_reg);
      case 10:
        return s32(pitch_rd_reg);
      case 11:
        return s32(volume_rd_reg);
      case 13:
        return s32((lcd_fifo.full() ? 0x80000000u : 0u) | (active ? 0u : (lcd_wr_reg & 0x1FF)));
      case 14:
        return s32(enc_rd_reg);
      default:
        return 0;
    }
  }

  int32_t rbus_regs_io(uint8_t addr) const {
    switch (addr & 15) {
      case 3:
        return s32(io_wr_reg);
      case 4:
        return s32(uart_tx_fifo.top());
      case 5:
        return s32(uart_rx_reg);
      case 6:
        return s32(spi_wr_reg);
      case 12:
        return s32(tuner_wr_reg);
      case 13:
        return s32(lcd_fifo.top());
      default:
        return 0;
    }
  }

  // Opcode 0x79 takes the register number from b and 0xB9 from byte 2, low four bits only, so 0x13
  // means register 3. `addr` is untouched when the result is false.
  static bool decode_write(uint32_t w, alu_t B, uint8_t& addr) {
    const uint8_t op = byte_of(w, 0);
    if (op == 0x79) return addr = static_cast<uint8_t>(u32(B.val) & 15), true;
    if (op == 0xB9) return addr = byte_of(w, 2) & 15, true;
    return false;
  }

  void rbus(bool commit) {
    if (!commit) {
      r_armed_async = armed, r_insvc_async = insvc, r_clt_pend_async = clt_pend;
      r_irq_pend_async = irq_pend, r_clt_sr_async = clt_sr, r_irq_sr_async = irq_sr;
      r_clt_async = clt, r_irq_async = irq;
      r_oc_async_1 = oc[1], r_a_async_1 = a[1], r_b_async_1 = b[1], r_id_async_7 = id[7];
      // -1 matches no thread, so the loop below ends no service unless opcode 0x4C is at stage 1.
      int irt_1 = -1;
      bool wr_f = false;
      uint8_t wr_addr = 0;
      if (!clt[1] && !irq[1]) {
        if (byte_of(oc[1], 0) == 0x4C) irt_1 = id[1];
        wr_f = decode_write(oc[1], b[1], wr_addr);
      }
      const bool wv = wr_f && wr_addr == 0;
      const int en_1 = id[1], en_2 = id[2];
      const uint32_t A = u32(a[1].val);
      // One byte per action with one bit per thread: arm, disarm, interrupt, clear from low to
      // high. Writing 1 << 21 sets bit 5 of byte 2 and interrupts thread 5.
      const bs8 wr_arm(byte_of(A, 0)), wr_dis(byte_of(A, 1)), wr_isr(byte_of(A, 2)),
          wr_clt(byte_of(A, 3));
      // Later assignments win, so the order sets the priorities. Disarm beats arm: 0x404 leaves
      // thread 2 disarmed. A new request beats its consumption at stage 2. The tests of `insvc`
      // and `armed` use the old values, so a request for a thread already in service does not
      // become pending.
      for (int t = 0; t < 8; ++t) {
        const bool req = (wv && wr_isr[t]) || (xsr_i[t] && armed[t]) || isr_i[t];
        if (wv && wr_arm[t]) r_armed_async[t] = true;
        if (req) r_insvc_async[t] = true;
        if (t == en_2) r_irq_pend_async[t] = false, r_clt_pend_async[t] = false;
        if ((wv && wr_dis[t]) || (t == en_1 && clt[1])) r_armed_async[t] = false;
        if (t == en_1 && (clt[1] || t == irt_1)) r_insvc_async[t] = false;
        if (!insvc[t] && req) r_irq_pend_async[t] = true;
        if ((wv && wr_clt[t]) || cla_i) r_clt_pend_async[t] = true;
      }
      // Bits 0 to 7 hold pop errors, 8 to 15 push errors and 16 to 23 opcode errors, by thread.
      // The stack flags travel round the ring and arrive with the thread's next slot, while the
      // opcode belongs to the present one.
      r_errors_async_1 = (u32(pop_er[1]) << id[1]) | (u32(psh_er[1]) << (id[1] + 8)) |
                         (u32(op_error(clt[1], irq[1], oc[1])) << (id[1] + 16));
      const uint8_t op2 = byte_of(oc[2], 0);
      // Not gated by clt or irq, so a slot turned into an interrupt still pops the receive FIFO if
      // its dropped instruction reads it.
      if (op2 == 0x78) r_rbus_rd_data_async_2 = rbus_regs_rd(static_cast<uint8_t>(b[2].val), true);
      if (op2 == 0xB8) r_rbus_rd_data_async_2 = rbus_regs_rd(byte_of(oc[2], 2), true);
      // A pending request is picked up at stage 2, travels through the shift register to stage 7
      // and enters clt or irq as the thread reaches stage 0, so it governs one whole slot.
      r_clt_sr_async[2] = clt_pend[id[2]], r_irq_sr_async[2] = irq_pend[id[2]];
      r_clt_async[7] = clt_sr[7], r_irq_async[7] = irq_sr[7];
      return;
    }
    // External inputs last a single clock; one that had no effect in the compute step is
    // forgotten.
    cla_i = false, xsr_i.reset(), isr_i.reset();
    armed = r_armed_async, insvc = r_insvc_async, irq_pend = r_irq_pend_async;
    clt_pend = r_clt_pend_async;
    for (int k = 0; k < 8; ++k) {
      clt_sr[(k + 1) % 8] = r_clt_sr_async[k], irq_sr[(k + 1) % 8] = r_irq_sr_async[k];
      clt[(k + 1) % 8] = r_clt_async[k], irq[(k + 1) % 8] = r_irq_async[k];
    }
    rbus_rd_data_3 = r_rbus_rd_data_async_2;
    clt_0[r_id_async_7] = r_clt_async[7], irq_0[r_id_async_7] = r_irq_async[7];
    // A clear or interrupt slot performs no register write, and none of its error bits, including
    // the one op_error returns for such slots, reach error_reg.
    if (r_clt_async[1] || r_irq_async[1]) return;
    uint8_t addr = 0;
    if (decode_write(r_oc_async_1, r_b_async_1, addr)) {
      const uint32_t A = u32(r_a_async_1.val);
      switch (addr) {
        case 2:
          // Ones in A clear bits. New errors are merged only after the switch, so they survive:
          // 0x10004 written with all ones while thread 6 reports a pop error ends as 0x40.
          error_reg &= ~A;
          break;
        case 3:
          io_wr_reg = A;
          break;
        case 4:
          // The register keeps the byte even when a full FIFO drops it.
          uart_tx_fifo.psh(s32(A & 0xFF)), uart_tx_reg = A & 0xFF;
          break;
        case 12:
          tuner_wr_reg = A;
          break;
        case 13:
          lcd_fifo.psh(s32(A)), lcd_wr_reg = A;
          break;
        // Other registers ignore writes here; register 0 has already taken effect through the
        // compute step.
        default:
          break;
      }
    }
    error_reg |= r_errors_async_1;
  }
};

}  // namespace ref
