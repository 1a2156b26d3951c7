// The test of a whole cycle ahead: what the next eight clocks do, as far as the armed points
// care, worked out from the committed state with the rings' own decoders, so that a cycle in
// which no point can hit runs as a batch of the core.
//
// Each slot passes every stage once in those clocks. The slot now at stage s (thread id[s])
// executes its word W = oc[s] at stages s to 5 and its thread's next word N, which it fetches at
// stage 5, at the other stages; at stages 6 and 7 oc holds N already. In clock k (1 to 8) that
// slot is at stage (s + k - 1) mod 8. So the stage-3 memory writes of the eight clocks are those
// of slots 3, 2, 1, 0 (with W) and 7, 6, 5, 4 (with N), in that order; the stage-4 reads those of
// slots 4 to 0 and 7 to 5; stage 1 sees slots 1 and 0 with W and 7 to 2 with N; and the slot at
// stage s (up to 5) fetches N in clock 6 - s, after the memory writes of the clocks before.
#include <array>
#include <bit>
#include <utility>
#include <vector>

#include "ctrl_ring.h"
#include "data_ring.h"
#include "point_check.h"

using namespace core_decode;
using data_ring_stages::mem_addr;
using data_ring_stages::pop_of;
using data_ring_stages::psh_of;

namespace {

inline uint32_t m8(const std::bitset<8>& b) { return static_cast<uint32_t>(b.to_ulong()); }
constexpr bool has(uint32_t mask, uint32_t i) { return ((mask >> i) & 1u) != 0; }

template <int FROM, class F, int... I>
[[gnu::always_inline]] inline bool every_impl(F&& f, std::integer_sequence<int, I...>) {
  return (f(std::integral_constant<int, FROM + I>{}) && ...);
}

// f(s) for the slots s = FROM to TO in turn, each s a constant; false once one of them is.
template <int FROM, int TO, class F>
[[gnu::always_inline]] inline bool every_slot(F&& f) {
  return every_impl<FROM>(f, std::make_integer_sequence<int, TO - FROM + 1>{});
}

// The bytes of a memory access of one of the clocks: the first and how many.
struct span_t {
  uint32_t addr;
  uint32_t len;
};

// The four bytes fetched at p take a byte of the write: its last byte lies in p .. p + len + 2.
inline bool lands_on(const span_t& w, uint32_t p) {
  return ((w.addr + w.len - 1u - p) & MEM_ADDR_MSK) < w.len + 3u;
}

// A hash of the 64-byte block of addr, as a bit: bytes in one block share it, so two accesses of
// up to four bytes that share a byte share the bit of the first or the last byte of each.
inline uint32_t block_bit(uint32_t addr) { return 1u << ((addr & MEM_ADDR_MSK) >> 6 & 31u); }

inline bool by_b(addr_t a) { return a == addr_t::b || a == addr_t::b_im8u || a == addr_t::b_im16u; }

// The width of the data read that a word of decode row d makes at stage 4 (a literal is read
// there too, but as part of its instruction).
constexpr uint32_t read_len(const op_dec_t& d) { return d.jmp == jmp_t::lit ? 0u : d.rd_len; }

// By opcode, whether its word accesses data memory at all: the common case of none in one look.
constexpr std::array<bool, 256> make_accesses() {
  std::array<bool, 256> t{};
  for (uint32_t op = 0; op < 256; ++op) t[op] = DEC[op].wr_len != 0 || read_len(DEC[op]) != 0;
  return t;
}
constexpr std::array<bool, 256> ACCESSES = make_accesses();

// What an instruction word may do that the event points look for, by opcode: a register write
// or read, a return from an interrupt, a halt, an undefined opcode. A set of words with none of
// a kind needs no closer look for it.
enum : uint8_t { CLS_REG_W = 1, CLS_REG_R = 2, CLS_IRT = 4, CLS_HLT = 8, CLS_UNDEF = 16 };

constexpr std::array<uint8_t, 256> make_classes() {
  std::array<uint8_t, 256> t{};
  for (uint32_t op = 0; op < 256; ++op) {
    uint8_t k = 0;
    if (op == OP_REG_8W || op == OP_REG_W) k |= CLS_REG_W;
    if (op == OP_REG_8R || op == OP_REG_R) k |= CLS_REG_R;
    if (op == OP_IRT) k |= CLS_IRT;
    if (op == OP_HLT) k |= CLS_HLT;
    if (!DEC[op].defined) k |= CLS_UNDEF;
    t[op] = k;
  }
  return t;
}
constexpr std::array<uint8_t, 256> CLASSES = make_classes();

inline uint8_t cls(uint32_t w) { return CLASSES[op_of(w)]; }

// The stacks that an ordinary slot's word pops and pushes, by its low 16 bits (the opcode and
// the stack fields, all that the rings' decoders read for them), from those decoders.
struct stack_use_t {
  uint8_t pop;
  uint8_t psh;
};

const std::vector<stack_use_t>& stack_uses() {
  static const std::vector<stack_use_t> table = [] {
    std::vector<stack_use_t> t(0x10000);
    for (uint32_t w = 0; w < t.size(); ++w)
      t[w] = {static_cast<uint8_t>(m8(pop_of(false, false, w))),
              static_cast<uint8_t>(m8(psh_of(false, false, w)))};
    return t;
  }();
  return table;
}

// The stacks a slot's word pushes at stage 5, with the flags of its pass.
inline uint32_t pushes(const stack_use_t* uses, bool clt, bool irq, uint32_t w) {
  return clt ? 0u : irq ? 0x80u : uses[w & 0xffffu].psh;
}

// No clear or interrupt is pending, sampled, asked for or about to be by a register write of
// the slots at stages 1 and 0 (the test of the clear and interrupt points finds none then).
inline bool calm(const core& c) {
  return (m8(c.clt_sr) | m8(c.irq_sr) | m8(c.clt_pend) | m8(c.irq_pend) | m8(c.isr_i) |
          (m8(c.xsr_i) & m8(c.armed))) == 0 &&
         !c.cla_i && ((cls(c.oc[0]) | cls(c.oc[1])) & CLS_REG_W) == 0;
}

}  // namespace

struct cycle_ahead {
  const core& c;
  uint32_t clt, irq;   // by stage: the slot's current pass is a clear, an interrupt
  uint32_t odd;        // by stage: the slot's current pass is a clear or an interrupt
  uint32_t odd_n;      // by stage, from 3 on: its next pass is (as sampled at stage 2)
  uint32_t pc[8];      // the program counter with which the slot next enters stage 0 (N's address)
  uint32_t n[8] = {};  // N, where the armed points need it (else a nop)
  span_t wr[5];        // the memory writes of clocks 1 to 5 (at stage 3)
  uint32_t wr_on = 0;  // the entries of wr that hold one (bit k for entry k; the others unset)
  uint32_t near = 0;   // the block bits of their first and last bytes
  void write(int k, uint32_t a, uint32_t len) {
    wr[k] = {a, len};
    wr_on |= 1u << k;
    near |= block_bit(a) | block_bit(a + len - 1u);
  }

  explicit cycle_ahead(const core& c_i)
      : c(c_i),
        clt(m8(c_i.clt)),
        irq(m8(c_i.irq)),
        odd(clt | irq),
        odd_n(m8(c_i.clt_sr) | m8(c_i.irq_sr)) {}
  uint32_t thd(int s) const { return c.id[s] & THD_MSK; }
  const ::stacks& stk(int s) const { return c.stacks[thd(s)]; }
  uint32_t top(int s, int k) const { return static_cast<uint32_t>(stk(s).top(k).val); }
  // The classes of the words of the slots at stages 0 to 2 and of every N fetched: all that
  // the stage-0, stage-1 and stage-2 work of these clocks may execute.
  uint8_t classes = 0;
  void classify() {
    classes = cls(c.oc[0]) | cls(c.oc[1]) | cls(c.oc[2]);
    for (const uint32_t w : n) classes |= cls(w);
  }
};

namespace {

// The program counter with which slot S (0 to 3) next enters stage 0: its stage-0 advance (a
// clear slot: the clear vector), its stage-2 interrupt vector and its stage-3 jump, on operands
// it already holds (the slot at stage 0 reads them from its stacks in the first clock).
template <int S>
uint32_t next_pc(const cycle_ahead& f) {
  const core& c = f.c;
  const uint32_t w = c.oc[S];
  const op_dec_t& d = DEC[op_of(w)];
  uint32_t p = c.pc[S];
  if constexpr (S == 0) {
    if (c.clt[0]) return (CLT_BASE + (uint32_t{c.id[0]} << CLT_SPAN)) & PC_MSK;
    if (!c.irq[0]) p += d.adv0;
  }
  if (has(f.odd, S)) {
    if (c.irq[S] && !c.clt[S]) p = IRQ_BASE | (uint32_t{c.id[S]} << IRQ_SPAN);
    return p & PC_MSK;
  }
  if (d.jmp == jmp_t::none) return p & PC_MSK;
  const uint16_t w16 = static_cast<uint16_t>(w);
  const int32_t a = S == 0 ? static_cast<int32_t>(f.top(0, oc_sa(w16))) : c.a[S].val;
  const int32_t b = S == 0 ? static_cast<int32_t>(f.top(0, oc_sb(w16))) : c.b[S].val;
  return ctrl_ring_stages::jump_of(d, op_of(w), w, p, a, b) & PC_MSK;
}

// Operand B of slot S's W (S up to 4): read at stage 0, by the slot at stage 0 in the first clock.
template <int S>
uint32_t b_of_w(const cycle_ahead& f) {
  if constexpr (S == 0) return f.top(0, oc_sb(static_cast<uint16_t>(f.c.oc[0])));
  return static_cast<uint32_t>(f.c.b[S].val);
}

// The program counter that slot S's W carries from stage 2 on (S up to 4).
template <int S>
uint32_t pcr_of_w(const core& c) {
  if constexpr (S == 4) return c.pcr_4;
  if constexpr (S == 3) return c.pcr_3;
  if constexpr (S == 0) return c.pc[0] + DEC[op_of(c.oc[0])].adv0;
  return c.pc[S];
}

// The memory accesses of slot S's W (S up to 4), its address worked out once: its write at
// stage 3 (S up to 3, in clock 4 - S, kept for the fetches after it) and its read at stage 4.
// seen(addr, len, access) tells whether a point watches such an access; false when one does.
template <int S, class V>
bool w_accesses(cycle_ahead& f, V&& seen) {
  const uint32_t w = f.c.oc[S];
  if (!ACCESSES[op_of(w)]) return true;
  const op_dec_t& d = DEC[op_of(w)];
  const uint32_t wl = S <= 3 ? d.wr_len : 0u, rl = read_len(d);
  if ((wl | rl) == 0 || has(f.odd, S)) return true;
  const uint32_t b = by_b(d.addr) ? b_of_w<S>(f) : 0;
  const uint32_t a = mem_addr(d.addr, w, b, pcr_of_w<S>(f.c)) & MEM_ADDR_MSK;
  if (wl != 0) {
    f.write(3 - S, a, wl);
    if (seen(a, wl, ACC_W)) return false;
  }
  return rl == 0 || !seen(a, rl, ACC_R);
}

// The top of stack k of slot S's thread as N reads it at stage 0 (S from 2 on): after the push
// of W at stage 5 where that comes first; false where it pushes a value still to be computed.
template <int S>
bool n_top(const cycle_ahead& f, int k, uint32_t& v_o) {
  static_assert(S >= 2);
  const ::stacks& st = f.stk(S);
  v_o = static_cast<uint32_t>(st.top(k).val);
  if constexpr (S <= 5) {
    const core& c = f.c;
    const uint32_t pushed = m8(psh_of(c.clt[S], c.irq[S], c.oc[S]));
    if (has(pushed, static_cast<uint32_t>(k)) && st.level[k & (STACKS - 1)] < STK_DEPTH) {
      if constexpr (S != 5) return false;
      v_o = static_cast<uint32_t>(c.a[5].val);
    }
  }
  return true;
}

// The memory accesses of slot S's N (S from 4 on) that these clocks make: its write at stage 3
// (in clock 12 - S; kept for the fetches after it from the slot at stage 7) where write_i and
// its read at stage 4 (S from 5 on) where read_i; seen as for w_accesses. False where one is
// watched or its address is still unknown.
template <int S, class V>
bool n_accesses(cycle_ahead& f, bool write_i, bool read_i, V&& seen) {
  static_assert(S >= 4);
  const uint32_t w = f.n[S];
  if (!ACCESSES[op_of(w)]) return true;
  const op_dec_t& d = DEC[op_of(w)];
  const uint32_t wl = write_i ? d.wr_len : 0u, rl = S >= 5 && read_i ? read_len(d) : 0u;
  if ((wl | rl) == 0 || has(f.odd_n, S)) return true;
  uint32_t b = 0;
  if (by_b(d.addr) && !n_top<S>(f, oc_sb(static_cast<uint16_t>(w)), b)) return false;
  const uint32_t a = mem_addr(d.addr, w, b, f.pc[S] + d.adv0) & MEM_ADDR_MSK;
  if (wl != 0) {
    if constexpr (S == 7) f.write(4, a, wl);
    if (seen(a, wl, ACC_W)) return false;
  }
  return rl == 0 || !seen(a, rl, ACC_R);
}

// Slot S's N (S up to 5), fetched in clock 6 - S after the writes of the clocks before; false
// where one of them lands on it.
template <int S>
bool fetch_n(cycle_ahead& f) {
  const uint32_t p = f.pc[S];
  if ((f.near & (block_bit(p) | block_bit(p + 3u))) != 0)  // mostly no write near it
    for (uint32_t m = f.wr_on & ((1u << (5 - S)) - 1u); m != 0; m &= m - 1)
      if (lands_on(f.wr[std::countr_zero(m)], p)) return false;
  f.n[S] = ctrl_ring_stages::fetch(f.c.main_mem, f.pc[S]);
  return true;
}

// The register a word names in its immediate byte (op IMM) or in operand B (op BY_B, b_of gives
// B; unknown: any register): true when it is one the test of `hit` may hit.
template <uint8_t IMM, uint8_t BY_B, class B, class H>
bool names_reg(uint32_t w, B b_of, H hit) {
  const uint8_t op = op_of(w);
  if (op != IMM && op != BY_B) return false;
  uint32_t a = byte2(w);
  if (op == BY_B && !b_of(a)) return true;
  return hit(a & RBUS_MSK);
}

// The stage-1 words of the eight clocks, each with its slot, whether that is an ordinary one
// (where that is known: false only for a clear or interrupt slot) and operand B: W of slots 1
// and 0, N of slots 7 to 2. f(s, w, ordinary, b_of) returns true to go on.
template <class F>
[[gnu::always_inline]] inline bool every_stage1(const cycle_ahead& f, F&& fn) {
  const core& c = f.c;
  const auto b1 = [&](uint32_t& b) {
    b = static_cast<uint32_t>(c.b[1].val);
    return true;
  };
  const auto b0 = [&](uint32_t& b) {
    b = b_of_w<0>(f);
    return true;
  };
  return fn(1, c.oc[1], !has(f.odd, 1), b1) && fn(0, c.oc[0], !has(f.odd, 0), b0) &&
         every_slot<2, 7>([&](auto s) {
           const auto bn = [&](uint32_t& b) {
             return n_top<s>(f, oc_sb(static_cast<uint16_t>(f.n[s])), b);
           };
           return fn(s, f.n[s], true, bn);
         });
}

}  // namespace

bool point_check::quiet_cycle(const core& c) const {
  cycle_ahead f(c);
  for (int s = 4; s < 8; ++s) f.pc[s] = c.pc[s] & PC_MSK;
  f.n[6] = c.oc[6];
  f.n[7] = c.oc[7];
  if (brk_f_ || (next_words_ & 0x0f) != 0) {
    f.pc[0] = next_pc<0>(f);
    f.pc[1] = next_pc<1>(f);
    f.pc[2] = next_pc<2>(f);
    f.pc[3] = next_pc<3>(f);
  }
  if (brk_f_) {
    const uint8_t* brk = brk_map_.data();
    uint32_t any = 0;  // mostly no breakpoint at any of them
    for (int s = 0; s < 8; ++s) any |= brk[f.pc[s]];
    if (any != 0)
      for (int s = 0; s < 8; ++s)
        if (has(brk[f.pc[s]], f.thd(s))) return false;
  }
  const auto seen = [&](uint32_t a, uint32_t len, uint8_t acc) {
    return (mem_acc_ & acc) != 0 && watched(a, static_cast<uint8_t>(len), acc);
  };
  if (mem_f_ || next_words_ != 0) {
    // The accesses of the words in flight; the slot at stage 7 holds its N, whose write comes
    // before the last fetches.
    const bool quiet = every_slot<0, 4>([&](auto s) { return w_accesses<s>(f, seen); }) &&
                       n_accesses<7>(f, true, true, seen);
    if (!quiet) return false;
    const bool fetched =
        every_slot<0, 5>([&](auto s) { return !has(next_words_, s) || fetch_n<s>(f); });
    if (!fetched) return false;
    f.classify();
  }
  // The accesses of the N of the slots at stages 6 to 4.
  const bool write = (mem_acc_ & ACC_W) != 0, read = (mem_acc_ & ACC_R) != 0;
  const bool memory =
      !mem_f_ || every_slot<4, 6>([&](auto s) { return n_accesses<s>(f, write, read, seen); });
  if (!memory) return false;
  // Mostly the words of these clocks do nothing the register and entry points look for, and no
  // clear or interrupt is on its way: one look at their classes.
  const uint8_t reg_classes =
      ((reg_acc_ & ACC_W) != 0 ? CLS_REG_W : 0) | ((reg_acc_ & ACC_R) != 0 ? CLS_REG_R : 0);
  if ((f.classes & reg_classes) != 0 && !quiet_registers(f)) return false;
  if (stack_f_ && !quiet_stacks(f)) return false;
  // Mostly ERROR is zero, no slot carries a stack error, the stack-error test has ruled out the
  // pushes onto full stacks and no word is undefined: then no error can be recorded.
  if (error_f_) {
    const bool none = c.error_reg == 0 && error_pushes_tested_ &&
                      (m8(c.pop_er) | (m8(c.psh_er) & 0xc3u)) == 0 && (f.classes & CLS_UNDEF) == 0;
    if (!none && !quiet_errors(f)) return false;
  }
  if (!entry_f_) return true;
  const uint8_t entry_classes = (threads(point_kind::irq_return) != 0 ? CLS_IRT : 0) |
                                (threads(point_kind::halt) != 0 ? CLS_HLT : 0);
  const bool clr_irq = (threads(point_kind::clear) | threads(point_kind::irq_enter)) != 0;
  return ((!clr_irq || calm(c)) && (f.classes & entry_classes) == 0) || quiet_entries(f);
}

bool point_check::quiet_registers(const cycle_ahead& f) const {
  const core& c = f.c;
  const uint8_t who = threads(point_kind::reg);
  const auto hit_w = [&](uint32_t a) { return (reg_map_[a] & ACC_W) != 0; };
  const auto hit_r = [&](uint32_t a) { return (reg_map_[a] & ACC_R) != 0; };
  // Writes at stage 1 by ordinary slots.
  const bool writes =
      (reg_acc_ & ACC_W) == 0 || (f.classes & CLS_REG_W) == 0 ||
      every_stage1(f, [&](int s, uint32_t w, bool ordinary, auto b_of) {
        return !ordinary || !has(who, f.thd(s)) || !names_reg<OP_REG_8W, OP_REG_W>(w, b_of, hit_w);
      });
  if (!writes) return false;
  if ((reg_acc_ & ACC_R) == 0 || (f.classes & CLS_REG_R) == 0) return true;
  // Reads at stage 2, whatever the slot: W of slots 2, 1 and 0, N of slots 7 to 3.
  const auto reads = [&](int s, uint32_t w, auto b_of) {
    return !has(who, f.thd(s)) || !names_reg<OP_REG_8R, OP_REG_R>(w, b_of, hit_r);
  };
  const auto b_w = [&](auto s) {
    return [&f, s](uint32_t& b) {
      b = b_of_w<s>(f);
      return true;
    };
  };
  return reads(2, c.oc[2], b_w(std::integral_constant<int, 2>{})) &&
         reads(1, c.oc[1], b_w(std::integral_constant<int, 1>{})) &&
         reads(0, c.oc[0], b_w(std::integral_constant<int, 0>{})) && every_slot<3, 7>([&](auto s) {
           return reads(s, f.n[s], [&](uint32_t& b) {
             return n_top<s>(f, oc_sb(static_cast<uint16_t>(f.n[s])), b);
           });
         });
}

// A thread's slot is the only one that changes its stacks, and in eight clocks it pops each
// stack at most once (stage 1) and pushes at most once (stage 5); a clear before a pop in them is
// the stage 0 of a clear slot or of cls, which pop nothing. So a pop can fail only on a stack
// that is empty now and that no push comes before (that of W, for the slots at stages 2 to 5,
// which pop with N), a push only on a stack that is full now.
[[gnu::flatten]] bool point_check::quiet_stacks(const cycle_ahead& f) const {
  const core& c = f.c;
  const uint8_t who = threads(point_kind::stack_err);
  // Each slot in turn: its pop at stage 1 (W of slots 1 and 0, N of the others; a clear or
  // interrupt slot pops nothing, the flags of N assumed ordinary) and its push at stage 5 (W of
  // slots 5 to 0, N of 7 and 6 with the flags their next pass took at stage 2; an interrupt slot
  // pushes its return address onto stack 7). Mostly no pass of these pops and pushes is a clear
  // or an interrupt: then each is that of its word alone.
  const stack_use_t* uses = stack_uses().data();
  const auto slot = [&](auto s, auto plain, auto all) {
    const uint32_t t = f.thd(s);
    if (!all && !has(who, t)) return true;
    const stack_use_t w = uses[c.oc[s] & 0xffffu];
    uint32_t pushed = w.psh;
    if constexpr (!plain)
      pushed = s <= 5 ? pushes(uses, has(f.clt, s), has(f.irq, s), c.oc[s])
                      : pushes(uses, c.clt_sr[s], c.irq_sr[s], c.oc[s]);
    uint32_t popped = 0;
    if constexpr (s <= 1) {
      if (plain || !has(f.odd, s)) popped = w.pop;
    } else {
      popped = uses[f.n[s] & 0xffffu].pop;
      if constexpr (s <= 5) popped &= ~pushed;
    }
    const uint32_t* level = c.stacks[t].level;
    for (uint32_t m = popped; m != 0; m &= m - 1)
      if (level[std::countr_zero(m)] == 0) return false;
    return pushed == 0 || level[std::countr_zero(pushed)] != STK_DEPTH;
  };
  const auto every = [&](auto plain) {
    if (who == 0xff)
      return every_slot<0, 7>([&](auto s) { return slot(s, plain, std::true_type{}); });
    return every_slot<0, 7>([&](auto s) { return slot(s, plain, std::false_type{}); });
  };
  if ((f.odd & 0x3fu) == 0 && (f.odd_n & 0xc0u) == 0) return every(std::true_type{});
  return every(std::false_type{});
}

[[gnu::flatten]] bool point_check::quiet_errors(const cycle_ahead& f) const {
  const core& c = f.c;
  const uint8_t classes = f.classes;
  if (c.error_reg != 0) {
    // It stays non-zero (errors only add bits) unless a thread writes ERROR at stage 1.
    const auto error = [](uint32_t a) { return a == RBUS_ERROR; };
    if ((classes & CLS_REG_W) == 0) return true;
    return every_stage1(f, [&](int, uint32_t w, bool ordinary, auto b_of) {
      return !ordinary || !names_reg<OP_REG_8W, OP_REG_W>(w, b_of, error);
    });
  }
  // Errors recorded at stage 1 by the slots of watched threads: the pop error each slot carries
  // (stage 1 records that of the thread's last pop), the push error of the slots that pushed
  // last (now at 6, 7, 0 and 1), a push of slots 5 to 2 onto a full stack, an undefined opcode.
  const uint8_t who = threads(point_kind::error_reg);
  uint32_t slots = who == 0xff ? 0xffu : 0u;  // the slots of watched threads, by stage
  if (who != 0xff)
    for (int s = 0; s < 8; ++s) slots |= uint32_t{has(who, f.thd(s))} << s;
  if (((m8(c.pop_er) | (m8(c.psh_er) & 0xc3)) & slots) != 0) return false;
  const stack_use_t* uses = stack_uses().data();
  const bool full =
      error_pushes_tested_ || every_slot<2, 5>([&](auto s) {
        const ::stacks& st = f.stk(s);
        const uint32_t m = pushes(uses, has(f.clt, s), has(f.irq, s), c.oc[s]);
        return !has(slots, s) || m == 0 || st.level[std::countr_zero(m) & 7] < STK_DEPTH;
      });
  if (!full) return false;
  if ((classes & CLS_UNDEF) == 0) return true;
  return every_stage1(f, [&](int s, uint32_t w, bool ordinary, auto) {
    return !ordinary || !has(slots, static_cast<uint32_t>(s)) || DEC[op_of(w)].defined;
  });
}

bool point_check::quiet_entries(const cycle_ahead& f) const {
  const core& c = f.c;
  const uint8_t clr = threads(point_kind::clear), irq = threads(point_kind::irq_enter);
  if ((clr | irq) != 0 && !calm(c)) {
    // The flags with which each slot enters stage 0: sampled at stage 2 already (slots 3 to 7);
    // sampled in the first clock from its thread's pending flags (2); sampled in clock 2 or 3
    // from them after the requests of the clocks before (1 and 0): the inputs in the first clock
    // and the VECT writes at stage 1 of slots 1 and 0.
    const auto enters = [&](uint32_t t, bool clear, bool interrupt) {
      return (has(clr, t) && clear) || (has(irq, t) && interrupt);
    };
    const uint32_t sampled = (clr != 0 ? m8(c.clt_sr) : 0u) | (irq != 0 ? m8(c.irq_sr) : 0u);
    if ((sampled & 0xf8) != 0)
      for (int s = 3; s < 8; ++s)
        if (enters(f.thd(s), c.clt_sr[s], c.irq_sr[s])) return false;
    const uint32_t t2 = f.thd(2);
    if (enters(t2, c.clt_pend[t2], c.irq_pend[t2])) return false;
    uint32_t clt_req = c.cla_i ? 0xffu : 0u;
    uint32_t irq_req = (m8(c.xsr_i) & m8(c.armed)) | m8(c.isr_i);
    // b_of and data_of give operand B and the value written, read only for a register write.
    const auto vect = [&](bool ordinary, uint32_t w, auto b_of, auto data_of) {
      if (!ordinary || (cls(w) & CLS_REG_W) == 0) return;
      const uint32_t a = op_of(w) == OP_REG_8W ? byte2(w) : b_of();
      if ((a & RBUS_MSK) != RBUS_VECT) return;
      const uint32_t data = data_of();
      irq_req |= (data >> 16) & 0xffu;
      clt_req |= data >> 24;
    };
    const auto pending = [&](uint32_t t) {
      return enters(t, c.clt_pend[t] || has(clt_req, t), c.irq_pend[t] || has(irq_req, t));
    };
    vect(
        !has(f.odd, 1), c.oc[1], [&] { return static_cast<uint32_t>(c.b[1].val); },
        [&] { return static_cast<uint32_t>(c.a[1].val); });
    if (pending(f.thd(1))) return false;
    vect(
        !has(f.odd, 0), c.oc[0], [&] { return b_of_w<0>(f); },
        [&] { return f.top(0, oc_sa(static_cast<uint16_t>(c.oc[0]))); });
    if (pending(f.thd(0))) return false;
  }
  const uint8_t irt = threads(point_kind::irq_return), hlt = threads(point_kind::halt);
  if ((irt | hlt) == 0 || (f.classes & (CLS_IRT | CLS_HLT)) == 0) return true;
  // The words with which the slots enter stage 0: a return, or a halt of a thread that did not
  // stand at one (its last slot was not an ordinary hlt).
  for (int s = 0; s < 8; ++s) {
    const uint32_t t = f.thd(s);
    const uint8_t op = op_of(f.n[s]);
    if (op == OP_IRT && has(irt, t)) return false;
    if (op == OP_HLT && has(hlt, t) && !(ordinary_slot(c, t) && op_of(c.oc_0[t]) == OP_HLT))
      return false;
  }
  return true;
}
