// What the differential tests share: a member-by-member comparison of two models, a generator of
// random programs (biased towards defined opcodes, with structured loops and interrupt handlers)
// and the outside inputs applied between clocks.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <random>
#include <sstream>
#include <string>

#include "core.h"
#include "core_members.h"
#include "ref_core.h"

namespace diff_rig {

using ref::ref_core;

// A place in the state, spelt out only when a difference is reported: "stacks[3].level[2]".
struct where_t {
  const char* name = nullptr;  // a member's name, or null for an array element
  int idx = -1;                // the element's index
  const where_t* up = nullptr;
};

inline std::ostream& operator<<(std::ostream& os, const where_t& w) {
  if (w.up != nullptr) os << *w.up;
  if (w.name != nullptr) return os << (w.up != nullptr ? "." : "") << w.name;
  return os << "[" << w.idx << "]";
}

struct differ {
  std::ostringstream out;
  bool bad = false;
  template <class T>
  void eq(const where_t& w, const T& ours, const T& theirs) {
    if (bad || equal(ours, theirs)) return;
    bad = true;
    out << w << ": core " << shown(ours) << ", reference " << shown(theirs);
  }
  template <class T>
  void eq(const char* name, int idx, const T& ours, const T& theirs) {
    const where_t member{name};
    eq(idx >= 0 ? where_t{nullptr, idx, &member} : member, ours, theirs);
  }

 private:
  template <class T>
  static bool equal(const T& o, const T& r) {
    if constexpr (std::is_same_v<T, alu_t>)
      return o.val == r.val && o.flg == r.flg;
    else
      return o == r;
  }
  template <class T>
  static auto shown(const T& v) {
    if constexpr (std::is_same_v<T, alu_t>)
      return std::to_string(v.val) + "/f" + v.flg.to_string();
    else if constexpr (std::is_same_v<T, std::bitset<8>>)
      return v.to_ulong();
    else if constexpr (std::is_same_v<T, uint8_t> || std::is_same_v<T, bool>)
      return unsigned{v};
    else
      return v;
  }
};

// Which threads' stack entries to compare: all of them, or those the last clock can have changed.
struct entries_t {
  bool full = true;
  uint32_t touched = 0xff;
};

// One member of the list on both sides, element by element and member by member. Arrays of plain
// words are compared at once first and walked only to name the first difference.
template <class T>
void same_member(differ& d, const where_t& w, const T& o, const T& r, entries_t e) {
  if (d.bad) return;
  if constexpr (std::is_array_v<T>) {
    if constexpr (!has_members<std::remove_all_extents_t<T>>)
      if (std::memcmp(&o, &r, sizeof o) == 0) return;
    for (size_t k = 0; k < std::extent_v<T>; ++k)
      same_member(d, where_t{nullptr, static_cast<int>(k), &w}, o[k], r[k], e);
  } else if constexpr (has_members<T>) {
    // A thread's stack entries only where the entries are asked for (the index is the thread).
    const bool entries = !std::is_same_v<T, ::stacks> || e.full || ((e.touched >> w.idx) & 1);
    visit_members(
        [&](const char* name, const auto& om, const auto& rm) {
          if (entries || std::strcmp(name, "mem") != 0)
            same_member(d, where_t{name, -1, &w}, om, rm, e);
        },
        o, r);
  } else {
    d.eq(w, o, r);
  }
}

inline const uint8_t* mem_of(const core& c) { return c.main_mem.mem; }
inline const uint8_t* mem_of(const ref_core& r) { return r.mem; }
inline uint8_t* mem_of(core& c) { return c.main_mem.mem; }
inline uint8_t* mem_of(ref_core& r) { return r.mem; }

// Every member of the list that both sides have; the stack entries are compared in full when
// `full` is set and otherwise for the threads in `touched`, the only ones whose entries the last
// clock can have changed. R is the reference model (which keeps its memory bytes as `mem` and its
// rings' next values in its own shape) or a second core.
template <class R>
void same(differ& d, const core& c, const R& r, bool full, uint32_t touched) {
  const entries_t e{full, touched};
#define ZARN_CORE_MEMBER(name, type, index, description) \
  if constexpr (requires { r.name; }) same_member(d, where_t{#name}, c.name, r.name, e);
#include "core_members.def"
  if constexpr (!requires { r.main_mem; })
    same_member(d, where_t{"main_mem.mem"}, c.main_mem.mem, r.mem, e);
}

// The rings' state objects and the stacks' history marks, field by field.
#define SAME_ST(obj, f) d.eq(#obj "." #f, -1, a.obj.f, b.obj.f)
inline void same_state(differ& d, const core& a, const core& b) {
  SAME_ST(ctrl_st, id_async_1);
  SAME_ST(ctrl_st, time_async_1);
  SAME_ST(ctrl_st, oc_async_5);
  SAME_ST(ctrl_st, pc_async_0);
  SAME_ST(ctrl_st, pc_async_2);
  SAME_ST(ctrl_st, pc_async_3);
  SAME_ST(ctrl_st, pcr_async_2);
  SAME_ST(ctrl_st, pcr_async_3);
  SAME_ST(data_st, a_async_0);
  SAME_ST(data_st, b_async_0);
  SAME_ST(data_st, a_async_3);
  SAME_ST(data_st, a_async_4);
  SAME_ST(data_st, a_async_5);
  SAME_ST(data_st, id_async_0);
  SAME_ST(data_st, id_async_1);
  SAME_ST(data_st, id_async_5);
  SAME_ST(data_st, id_async_7);
  SAME_ST(data_st, cls_async_0);
  SAME_ST(data_st, pop_async_1);
  SAME_ST(data_st, psh_async_5);
  SAME_ST(data_st, wr_len_async_3);
  SAME_ST(data_st, wr_addr_async_3);
  SAME_ST(data_st, wr_data_async_3);
  SAME_ST(rbus_st, armed_async);
  SAME_ST(rbus_st, insvc_async);
  SAME_ST(rbus_st, clt_pend_async);
  SAME_ST(rbus_st, irq_pend_async);
  SAME_ST(rbus_st, clt_sr_async);
  SAME_ST(rbus_st, irq_sr_async);
  SAME_ST(rbus_st, clt_async);
  SAME_ST(rbus_st, irq_async);
  SAME_ST(rbus_st, rbus_rd_data_async_2);
  SAME_ST(rbus_st, rec_async_1);
  SAME_ST(rbus_st, wr_async_1);
  SAME_ST(rbus_st, wr_addr_async_1);
  SAME_ST(rbus_st, wr_data_async_1);
  SAME_ST(rbus_st, errors_async_1);
  SAME_ST(rbus_st, id_async_7);
  SAME_ST(rbus_st, quiet_async);
  for (int t = 0; t < 8; ++t)
    d.eq("stacks.hist_changed", t, a.stacks[t].hist_changed, b.stacks[t].hist_changed);
}
#undef SAME_ST

// ---- Program generator --------------------------------------------------------------------------

struct gen {
  std::mt19937 rng;
  uint8_t* mem;
  bool calm = false;  // no VECT writes by the generated code and no clear-all pulses
  explicit gen(uint32_t seed, uint8_t* m) : rng(seed), mem(m) {}

  uint32_t u(uint32_t n) { return static_cast<uint32_t>(rng() % n); }
  bool chance(uint32_t per_mille) { return u(1000) < per_mille; }

  uint8_t stack_byte() {
    const auto stk = [&] { return chance(850) ? u(4) : u(8); };
    return static_cast<uint8_t>(stk() | (chance(300) ? 8 : 0) | (stk() << 4) |
                                (chance(300) ? 0x80 : 0));
  }
  uint32_t value() {
    static const uint32_t edge[] = {0,           1,           2,           31,          32,
                                    0xFFFFFFFFu, 0xFFFFFFE0u, 0x7FFFFFFFu, 0x80000000u, 0x10000};
    if (chance(300)) return edge[u(10)];
    if (chance(300)) return u(64) - (chance(300) ? 32 : 0);
    const uint32_t v = static_cast<uint32_t>(rng()) >> u(32);  // every magnitude
    return chance(300) ? ~v : v;
  }
  uint32_t put(uint32_t at, std::initializer_list<uint32_t> bytes) {
    for (uint32_t v : bytes) mem[at++ & MEM_ADDR_MSK] = static_cast<uint8_t>(v);
    return at;
  }
  uint32_t ins(uint32_t at, uint8_t op, uint8_t sbyte, uint32_t imm) {
    const op_info_t& info = OP_TABLE[op];
    mem[at++ & MEM_ADDR_MSK] = op;
    const bool at1 = info.imm == imm_t::d8 || info.imm == imm_t::d16 || info.imm == imm_t::d24;
    if (info.len > 1 && !at1) mem[at++ & MEM_ADDR_MSK] = sbyte;
    for (uint32_t i = 0; i + (at1 ? 1u : 2u) < info.len; ++i)
      mem[at++ & MEM_ADDR_MSK] = static_cast<uint8_t>(imm >> (8 * i));
    return at;
  }
  uint32_t jmp16(uint32_t at, uint32_t to) { return ins(at, OP_JMP_16, 0, to - (at + 3)); }

  // One random instruction; jumps keep close to home.
  uint32_t random_ins(uint32_t at) {
    uint8_t op;
    if (chance(40)) {
      op = static_cast<uint8_t>(rng());  // anything, undefined bytes included
    } else if (chance(150)) {
      static const uint8_t lits[] = {OP_LIT, OP_LIT_HS, OP_LIT_HU, OP_LIT_BS, OP_LIT_BU};
      op = lits[u(5)];
    } else if (chance(60)) {
      static const uint8_t rb[] = {OP_REG_8R, OP_REG_8W, OP_REG_R, OP_REG_W};
      op = rb[u(4)];
      static const uint8_t busy[] = {RBUS_TIME,    RBUS_ERROR,   RBUS_IO,
                                     RBUS_UART_TX, RBUS_UART_RX, RBUS_LCD};
      const uint32_t addr = chance(calm ? 0 : 100) ? 0 : chance(600) ? busy[u(6)] : 1 + u(15);
      return ins(at, op, stack_byte(), addr);
    } else {
      do op = static_cast<uint8_t>(rng());
      while (!OP_TABLE[op].defined || op == OP_HLT);
    }
    const imm_t k = OP_TABLE[op].imm;
    const bool jump = k == imm_t::d8 || k == imm_t::d16 || k == imm_t::d24 ||
                      (op >= 0x80 && op <= 0x8C) || (op >= 0xC0 && op <= 0xCC);
    return ins(at, op, stack_byte(),
               jump ? static_cast<uint32_t>(static_cast<int32_t>(u(24)) - 12) : value());
  }

  // A counted loop around a random body: LIT_BU s1 n; body; SUB_8S P1 s1 1; JMP_8NZ s1 back.
  uint32_t loop(uint32_t at) {
    at = ins(at, OP_LIT_BU, 0x01, 1 + u(6));
    const uint32_t top = at;
    for (uint32_t i = 0, n = 1 + u(5); i < n; ++i) at = random_ins(at);
    at = ins(at, OP_SUB_8S, 0x19, 1);
    return ins(at, OP_JMP_8NZ, 0x01, top - (at + 3));
  }

  // Arithmetic on fresh literals, then a one-operand function of the result (flags included):
  // LIT s0 x; LIT s1 y; op s0/P0, s1; fn s0/P0, s0.
  uint32_t alu(uint32_t at) {
    static const uint8_t two[] = {0x20, 0x2F, 0x60, 0x73, 0x7C, 0x7E, 0xA0,
                                  0xB3, 0xBC, 0xBE, 0xE0, 0xEF, 0xFC, 0xFE};
    const uint32_t r = u(7) * 2;
    const uint8_t op = static_cast<uint8_t>(two[r] + u(two[r + 1] - two[r] + 1u));
    at = ins(at, OP_LIT, 0x00, value());
    at = ins(at, OP_LIT, 0x01, value());
    at = ins(at, op, chance(500) ? 0x90 : 0x98, value());
    uint8_t fn;
    do fn = static_cast<uint8_t>(0x30 + u(11));
    while (fn == 0x37);
    return ins(at, fn, chance(500) ? 0x00 : 0x08, 0);
  }

  // A subroutine jumped over, then called: JMP_8 over; sub: body; GTO P2; JSB_16 s2 sub.
  uint32_t call(uint32_t at) {
    const uint32_t jmp = at, sub = at + 2;
    at = sub;
    for (uint32_t i = 0, n = 1 + u(4); i < n; ++i) at = random_ins(at);
    at = ins(at, OP_GTO, 0xA0, 0);
    put(jmp, {OP_JMP_8, at - sub});
    return ins(at, OP_JSB_16, 0x02, sub - (at + 4));
  }

  // Clear vectors jump to a code area per thread, interrupt vectors to short handlers.
  void program() {
    for (uint32_t i = 0; i < MEM_DEPTH; ++i) mem[i] = static_cast<uint8_t>(chance(500) ? 0 : rng());
    for (uint32_t t = 0; t < 8; ++t) {
      const uint32_t code = 0x200 + t * 0x400, handler = 0x100 + t * 0x20;
      jmp16(4 * t, code);
      jmp16(32 + 4 * t, handler);
      uint32_t at = handler;
      for (uint32_t i = 0, n = u(3); i < n; ++i) at = random_ins(at);
      ins(at, OP_IRT, 0xF7, 0);  // return to the address popped from stack 7
      at = code;
      if (!calm && chance(300))
        at = ins(at, OP_REG_8W, 0x00, RBUS_VECT);  // stack 0 top as a VECT write
      while (at < code + 0x300)
        at = chance(150)   ? loop(at)
             : chance(100) ? call(at)
             : chance(150) ? alu(at)
                           : random_ins(at);
      jmp16(at, code);
    }
  }
};

// Stacks zeroed, FIFOs emptied and the model reset, as "cfg" leaves it (memory apart).
template <class M>
void start(M& m) {
  for (auto& st : m.stacks) st.z();
  for (auto* f : {&m.uart_tx_fifo, &m.uart_rx_fifo, &m.lcd_fifo}) f->cfg();
  m.rst();
}

// A count from the environment (longer soak runs on request), else the default.
inline uint32_t env_count(const char* name, uint32_t default_i) {
  const char* v = std::getenv(name);
  return v != nullptr ? static_cast<uint32_t>(std::strtoul(v, nullptr, 10)) : default_i;
}

// A random program for `seed` in c's memory, the same in r's, and both started.
template <class R>
gen boot_random(uint32_t seed, core& c, R& r) {
  c.main_mem.z();
  gen g(seed, c.main_mem.mem);
  g.calm = seed % 2 == 0;
  g.program();
  std::memcpy(mem_of(r), c.main_mem.mem, MEM_DEPTH);
  start(c);
  start(r);
  return g;
}

// Pulses and pushes from outside, the same for both sides.
template <class M>
void apply_inputs(M& m, const uint32_t* in) {
  m.cla_i = in[0] & 1;
  m.xsr_i = std::bitset<8>(in[1]);
  m.isr_i = std::bitset<8>(in[2]);
  if (in[3] & 1) m.io_rd_reg = in[4];
  if (in[3] & 2) m.uart_rx_fifo.psh(static_cast<int32_t>(in[5]));
  if (in[3] & 4) m.uart_tx_fifo.pop();
  if (in[3] & 8) m.lcd_fifo.pop();
  if (in[3] & 16) m.spi_rd_reg = m.enc_rd_reg = m.pitch_rd_reg = in[4];
  // The stack commands of the interactive loop on thread in[6] & 7, stack in[6] >> 3 & 7.
  ::stacks& st = m.stacks[in[6] & 7];
  const int stk = static_cast<int>((in[6] >> 3) & 7);
  if (in[3] & 32) st.pop(stk);
  if (in[3] & 64) st.psh(stk, ref::word(in[4]));
  if (in[3] & 96) st.hist_upd();
}

}  // namespace diff_rig
