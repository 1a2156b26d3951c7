// The instruction-level run engine (run_engine.h): one cycle as fifteen pieces of instructions.
#include "run_engine.h"

#include <cstring>

#include "calm_clock.h"
#include "core.h"
#include "ctrl_ring.h"
#include "data_ring.h"
#include "rbus_regs.h"

namespace run_engine {

namespace {

using namespace core_decode;
using data_ring_stages::copy_word;
using data_ring_stages::for_each_stack;

// One instruction while the engine works on it.
struct slot_t {
  uint32_t w = 0;  // its word (from stage 6 on: the next word, fetched at stage 5)
  const op_dec_t* d = nullptr;
  uint32_t pc = 0;        // its address
  uint32_t p = 0;         // the address advanced at stage 0 (the base of its jumps)
  uint32_t pcr = 0;       // the same as stages 3 and 4 see it (pcr_3, pcr_4)
  uint32_t npc = 0;       // the address after stage 3
  alu_t a;                // operand A, from stage 3 on the result, from stage 4 on the word to push
  alu_t b;                // operand B
  bool prev_pop = false;  // the stack errors of its thread's previous instruction, which its
  bool prev_psh = false;  // stage 1 records
  bool pop_f = false;     // its own
  bool psh_f = false;
};

// One cycle: its first clock count, the stack error sets and each entry's thread with its stacks.
struct cycle_t {
  core& c;
  last_clock_t& last;
  const threads_t& th;
  uint32_t t0;
  const run_stop_t* tell;  // the run that is told of register writes, or null
  uint64_t clock;          // the cycle's first clock, counted from the run's start
  bool pop_er[8];          // the stack error sets, a flag per entry
  bool psh_er[8];
  bool pend = false;     // a clear or interrupt request is pending
  bool sampled = false;  // one has been sampled at stage 2 in this cycle
};

// A flag set as eight flags of one byte each, and back, without a loop over the bits: a table of
// the 256 spread sets, and a multiplication that gathers bit 0 of every byte into the top byte.
constexpr std::array<uint64_t, 256> make_spread() {
  std::array<uint64_t, 256> t{};
  for (uint32_t m = 0; m < 256; ++m)
    for (uint32_t e = 0; e < 8; ++e) t[m] |= uint64_t{(m >> e) & 1u} << (8 * e);
  return t;
}
inline constexpr std::array<uint64_t, 256> SPREAD = make_spread();

constexpr uint8_t gather(uint64_t flags) {
  return static_cast<uint8_t>((flags * 0x0102040810204080ull) >> 56);
}

constexpr bool gathers_every_set() {
  for (uint32_t m = 0; m < 256; ++m)
    if (gather(SPREAD[m]) != m) return false;
  return true;
}
static_assert(gathers_every_set());

inline void spread(const std::bitset<8>& b, bool (&f)[8]) {
  static_assert(sizeof(bool) == 1);
  std::memcpy(f, &SPREAD[b.to_ulong() & 0xff], sizeof f);
}

inline std::bitset<8> gathered(const bool (&f)[8]) {
  uint64_t v;
  std::memcpy(&v, f, sizeof v);
  return gather(v);
}

// A register write the engine leaves to the ring functions when it comes too early in a cycle:
// REG_W (its address is a stack operand) or REG_8W to VECT.
bool may_write_vect(uint32_t w) {
  const uint8_t op = op_of(w);
  return op == OP_REG_W || (op == OP_REG_8W && (byte2(w) & RBUS_MSK) == RBUS_VECT);
}

// ---- The stages of an ordinary slot, in the order of the instructions -------------------------

[[gnu::always_inline]] inline void stage0(cycle_t& x, int e, slot_t& s) {
  ::stacks& st = *x.th.st[e];
  const uint16_t w = static_cast<uint16_t>(s.w);
  std::memcpy(&s.a, data_ring_stages::top_slot(st, oc_sa(w)), sizeof s.a);
  std::memcpy(&s.b, data_ring_stages::top_slot(st, oc_sb(w)), sizeof s.b);
  if (op_of(s.w) == OP_CLS) for_each_stack(byte1(s.w), [&](int k) { st.cls(k); });
  s.p = (s.pc + s.d->adv0) & PC_MSK;
  s.pcr = s.p;
}

// A VECT write: arming, disarming, service and clear requests (the service rules of an ordinary
// slot with no input pulses; the pending flags of the thread at stage 2 were consumed when it
// sampled them).
inline void vect_write(core& c, uint32_t data) {
  using rbus_regs_stages::byte_of;
  const uint8_t req = byte_of(data, 2), clt_req = byte_of(data, 3);
  const uint8_t armed = rbus_regs_stages::m8(c.armed), insvc = rbus_regs_stages::m8(c.insvc);
  c.armed = static_cast<uint8_t>((armed | byte_of(data, 0)) & ~byte_of(data, 1));
  c.insvc = static_cast<uint8_t>(insvc | req);
  c.irq_pend |= std::bitset<8>(static_cast<uint8_t>(~insvc & req));
  c.clt_pend |= std::bitset<8>(clt_req);
}

// Stage 1's register bus for thread t: the write (told of where the run asks), the end of
// service, the errors (after an ERROR write). Returns the errors recorded.
[[gnu::noinline]] uint32_t stage1_bus(core& c, uint32_t t, const slot_t& s, const run_stop_t* tell,
                                      uint64_t clock) {
  const uint32_t errors = (uint32_t{s.prev_pop} << t) | (uint32_t{s.prev_psh} << (t + 8)) |
                          (uint32_t{!s.d->defined} << (t + 16));
  uint8_t addr = 0;
  if (rbus_regs_stages::decode_write(s.w, s.b, addr)) {
    const uint32_t data = static_cast<uint32_t>(s.a.val);
    if (tell != nullptr) {
      const reg_write_t w{clock, static_cast<uint8_t>(t), c.pc_0[t] & PC_MSK, addr, data};
      tell->reg_write(w, tell->reg_write_ctx);
    }
    if (addr == RBUS_VECT) vect_write(c, data);
    rbus_regs_stages::reg_write(c, addr, data);
  } else if (op_of(s.w) == OP_IRT) {
    c.insvc.reset(t);
  }
  c.error_reg |= errors;
  return errors;
}

template <int D>
[[gnu::always_inline]] inline void stage1(cycle_t& x, int e, slot_t& s) {
  const op_dec_t& d = *s.d;
  bool fail = false;
  if (d.pop == pop_t::fields) {  // stack sa if pa, stack sb if pb, one pop if both are one
    ::stacks& st = *x.th.st[e];
    const uint16_t w = static_cast<uint16_t>(s.w);
    const int sa = oc_sa(w), sb = oc_sb(w);
    const bool pa = oc_pa(w), pb = oc_pb(w);
    if (pa) fail |= st.pop(sa);
    if (pb && !(pa && sb == sa)) fail |= st.pop(sb);
  } else if (d.pop == pop_t::mask) {
    ::stacks& st = *x.th.st[e];
    for_each_stack(byte1(s.w), [&](int k) { fail |= st.pop(k); });
  }
  s.pop_f = fail;
  if (d.rbus_1 || s.prev_pop || s.prev_psh) {
    const slot_t in = s;  // (a copy, so that s itself stays in registers)
    const uint32_t errors =
        stage1_bus(x.c, x.th.thd[e], in, x.tell, x.clock + static_cast<uint64_t>(D + 1));
    x.pend = (x.c.irq_pend | x.c.clt_pend).any();
    if constexpr (D == 6) x.last.errors_1 = errors;
  } else if constexpr (D == 6) {
    x.last.errors_1 = 0;
  }
}

// Stage 2's sampling of the pending requests of the thread in entry e.
inline void sample(cycle_t& x, int e) {
  core& c = x.c;
  const size_t t = x.th.thd[e];
  const bool clt = c.clt_pend[t], irq = c.irq_pend[t];
  c.clt_sr[static_cast<size_t>(e)] = clt;
  c.irq_sr[static_cast<size_t>(e)] = irq;
  c.clt_pend.reset(t);
  c.irq_pend.reset(t);
  x.sampled |= clt || irq;
  x.pend = (c.irq_pend | c.clt_pend).any();
}

// Stage 2: the register read (at the clock count of its clock), and the sampling of the
// thread's pending requests.
template <int D>
[[gnu::always_inline]] inline void stage2(cycle_t& x, int e, const slot_t& s) {
  core& c = x.c;
  if (reg_rd(op_of(s.w))) {
    c.time_2 = x.t0 + static_cast<uint32_t>(D + 2);
    const uint8_t addr = op_of(s.w) == OP_REG_R ? static_cast<uint8_t>(s.b.val) : byte2(s.w);
    c.rbus_rd_data_3 = c.rbus_regs_rd(addr, true);
  }
  if constexpr (D == 5) x.last.flags = x.pend || x.sampled;
  if (x.pend) sample(x, e);
}

// What stages 3 on change of the slot.
struct from_3_t {
  alu_t a;
  uint32_t npc;
  bool psh_f;
};

// Stages 3 to LAST of an ordinary slot whose opcode is OP, as one function: the result and the
// jump, the memory write of operand A, the memory or literal read, the push.
template <uint8_t OP, int LAST>
[[gnu::always_inline]] inline from_3_t stages_3_on(core& c, ::stacks& st, alu_t a, alu_t b,
                                                   uint32_t w, uint32_t p, uint32_t pcr) {
  constexpr op_dec_t d = DEC[OP];
  const calm_clock_stages::stage3_t r =
      calm_clock_stages::stage3_of<OP>(a, b, w, p, pcr, c.rbus_rd_data_3);
  from_3_t o{r.r, r.pc & PC_MSK, false};
  if constexpr (d.wr_len != 0) {
    const uint32_t addr = data_ring_stages::mem_addr(d.addr, w, static_cast<uint32_t>(b.val), pcr);
    data_ring_stages::write_bytes(c.main_mem, addr, d.wr_len, static_cast<uint32_t>(a.val));
  }
  if constexpr (LAST >= 4 && d.rd_len != 0)
    o.a = data_ring_stages::read_of(c.main_mem, d, w, static_cast<uint32_t>(b.val), pcr);
  if constexpr (LAST >= 5 && d.psh) o.psh_f = st.psh(oc_sa(static_cast<uint16_t>(w)), o.a);
  return o;
}

using stages_fn = from_3_t (*)(core& c, ::stacks& st, alu_t a, alu_t b, uint32_t w, uint32_t p,
                               uint32_t pcr);

template <int LAST, size_t... I>
constexpr std::array<stages_fn, 256> make_stages(std::index_sequence<I...>) {
  return {&stages_3_on<static_cast<uint8_t>(I), LAST>...};
}

// By opcode byte: stages 3 to LAST.
template <int LAST>
inline constexpr std::array<stages_fn, 256> STAGES_3_ON =
    make_stages<LAST>(std::make_index_sequence<256>{});

// A thread's next instruction whole, stages 0 to 5 of the slot in entry e whose opcode is OP
// (the fetch is deferred as always), as piece<e, 0, 7> runs it but with the row's decisions made
// at compile time: what the entry holds afterwards is the same. It starts d clocks into the
// cycle, which only its register-bus work needs. No request may be pending (x.pend clear), and the
// instruction makes none: it writes no VECT.
template <uint8_t OP>
void whole(cycle_t& x, int e, int d) {
  constexpr op_dec_t dec = DEC[OP];
  core& c = x.c;
  ::stacks& st = *x.th.st[e];
  const uint32_t w = c.oc[e];
  const uint16_t w16 = static_cast<uint16_t>(w);
  const bool prev_pop = x.pop_er[e], prev_psh = x.psh_er[e];
  const bool bus = dec.rbus_1 || prev_pop || prev_psh;
  // (The snapshots of its previous stage 7 may have been left to the second half; the register
  // bus tells pc_0.)
  if (bus) {
    c.oc_0[x.th.thd[e]] = w;
    c.pc_0[x.th.thd[e]] = c.pc[e];
  }
  // Stage 0: the operands, the clears, the length.
  alu_t a, b;
  std::memcpy(&a, data_ring_stages::top_slot(st, oc_sa(w16)), sizeof a);
  std::memcpy(&b, data_ring_stages::top_slot(st, oc_sb(w16)), sizeof b);
  if constexpr (OP == OP_CLS) for_each_stack(byte1(w), [&](int k) { st.cls(k); });
  const uint32_t p = (c.pc[e] + dec.adv0) & PC_MSK;
  // Stage 1: the pops, the register bus (write, return, errors of the previous instruction).
  bool fail = false;
  if constexpr (dec.pop == pop_t::fields) {
    const int sa = oc_sa(w16), sb = oc_sb(w16);
    const bool pa = oc_pa(w16), pb = oc_pb(w16);
    if (pa) fail |= st.pop(sa);
    if (pb && !(pa && sb == sa)) fail |= st.pop(sb);
  } else if constexpr (dec.pop == pop_t::mask) {
    for_each_stack(byte1(w), [&](int k) { fail |= st.pop(k); });
  }
  x.pop_er[e] = fail;
  if (bus) {
    slot_t in;
    in.w = w;
    in.d = &DEC[OP];
    in.a = a;
    in.b = b;
    in.prev_pop = prev_pop;
    in.prev_psh = prev_psh;
    stage1_bus(c, x.th.thd[e], in, x.tell, x.clock + static_cast<uint64_t>(d + 1));
    x.pend = (c.irq_pend | c.clt_pend).any();
  }
  // Stage 2: the register read (no request is pending: none is sampled).
  if constexpr (reg_rd(OP)) {
    c.time_2 = x.t0 + static_cast<uint32_t>(d + 2);
    const uint8_t addr = OP == OP_REG_R ? static_cast<uint8_t>(b.val) : byte2(w);
    c.rbus_rd_data_3 = c.rbus_regs_rd(addr, true);
  }
  // Stages 3 to 5.
  const from_3_t o = stages_3_on<OP, 5>(c, st, a, b, w, p, p);
  x.psh_er[e] = o.psh_f;
  c.pc[e] = o.npc;
  copy_word(c.a[e], o.a);
  copy_word(c.b[e], b);
}

using whole_fn = void (*)(cycle_t& x, int e, int d);

template <size_t... I>
constexpr std::array<whole_fn, 256> make_whole(std::index_sequence<I...>) {
  return {&whole<static_cast<uint8_t>(I)>...};
}

// By opcode byte: the whole instruction.
inline constexpr std::array<whole_fn, 256> WHOLE = make_whole(std::make_index_sequence<256>{});

template <int E>
[[gnu::always_inline]] inline void whole_at(cycle_t& x) {
  WHOLE[op_of(x.c.oc[E])](x, E, 8 - E);
}

[[gnu::always_inline]] inline void stage4(cycle_t& x, slot_t& s) {
  const op_dec_t& d = *s.d;
  if (d.rd_len != 0)
    s.a = data_ring_stages::read_of(x.c.main_mem, d, s.w, static_cast<uint32_t>(s.b.val), s.pcr);
}

[[gnu::always_inline]] inline void stage5(cycle_t& x, int e, slot_t& s) {
  s.psh_f = s.d->psh && x.th.st[e]->psh(oc_sa(static_cast<uint16_t>(s.w)), s.a);
}

// Stage 7: the snapshots of the thread entering stage 0 and its stacks' history.
[[gnu::always_inline]] inline void retire(cycle_t& x, int e) {
  core& c = x.c;
  const uint8_t t = x.th.thd[e];
  c.oc_0[t] = c.oc[e];
  c.pc_0[t] = c.pc[e];
  c.clt_0[t] = false;
  c.irq_0[t] = false;
  x.th.st[e]->hist_upd_changed();
}

// The deferred fetch of the slot in entry E (its address is in pc[E]), and its stage 7 when that
// belongs to the same cycle.
template <int E, bool RETIRE>
[[gnu::always_inline]] inline void fetch(cycle_t& x) {
  x.c.oc[E] = ctrl_ring_stages::fetch(x.c.main_mem, x.c.pc[E]);
  if constexpr (RETIRE) retire(x, E);
}

// Stages LO .. HI-1 of the slot in entry E: the rest of the instruction in flight (HI = 8) or the
// first stages of the thread's next one (LO = 0, HI = E). The entry holds the slot as the cycle
// boundary shows it, before and after.
template <int E, int LO, int HI>
[[gnu::always_inline]] inline void piece(cycle_t& x) {
  constexpr int D = HI == 8 ? -E : 8 - E;  // the instruction starts D clocks into the cycle
  core& c = x.c;
  slot_t s;
  // What the entry holds at stage LO.
  s.w = c.oc[E];
  if constexpr (LO <= 5) s.d = &DEC[op_of(s.w)];
  if constexpr (LO == 0) s.pc = c.pc[E];
  if constexpr (LO >= 1) {
    copy_word(s.a, c.a[E]);
    copy_word(s.b, c.b[E]);
  }
  if constexpr (LO >= 1 && LO <= 3) s.p = c.pc[E];
  if constexpr (LO >= 1 && LO <= 2) s.pcr = s.p;
  if constexpr (LO == 3) s.pcr = c.pcr_3;
  if constexpr (LO == 4) s.pcr = c.pcr_4;
  if constexpr (LO >= 4) s.npc = c.pc[E];
  if constexpr (LO <= 1) {
    s.prev_pop = x.pop_er[E];
    s.prev_psh = x.psh_er[E];
  } else {
    s.pop_f = x.pop_er[E];
  }
  if constexpr (LO >= 6) s.psh_f = x.psh_er[E];
  // The stages.
  if constexpr (LO <= 0 && HI > 0) stage0(x, E, s);
  if constexpr (LO <= 1 && HI > 1) stage1<D>(x, E, s);
  if constexpr (LO <= 2 && HI > 2) stage2<D>(x, E, s);
  if constexpr (LO <= 3 && HI > 3) {
    const from_3_t o =
        STAGES_3_ON<(HI > 5 ? 5 : HI - 1)>[op_of(s.w)](c, *x.th.st[E], s.a, s.b, s.w, s.p, s.pcr);
    copy_word(s.a, o.a);
    s.npc = o.npc;
    if constexpr (HI > 5) s.psh_f = o.psh_f;
  } else {
    if constexpr (LO <= 4 && HI > 4) stage4(x, s);
    if constexpr (LO <= 5 && HI > 5) stage5(x, E, s);
  }
  // The push of the slot at stage 5 in the cycle's last clock, for the state objects.
  if constexpr (D == 2)
    x.last.psh_5 = s.d->psh ? static_cast<uint8_t>(1u << oc_sa(static_cast<uint16_t>(s.w))) : 0;
  // What the entry holds at stage HI (8: the thread's next instruction at stage 0).
  if constexpr (LO >= 6) {
    retire(x, E);  // stage 7, the fetch was in the cycle before
    return;
  }
  // (What the piece read from the entry and left as it was is not written back.)
  if constexpr (HI <= 3) {
    if constexpr (LO == 0) c.pc[E] = s.p;
  } else if constexpr (LO <= 3) {
    c.pc[E] = s.npc;
  }
  if constexpr (LO <= 4) copy_word(c.a[E], s.a);
  if constexpr (LO == 0) copy_word(c.b[E], s.b);
  if constexpr (HI >= 2 && LO <= 1) x.pop_er[E] = s.pop_f;
  if constexpr (HI >= 6) x.psh_er[E] = s.psh_f;
  if constexpr (HI == 3) c.pcr_3 = s.pcr;
  if constexpr (HI == 4) c.pcr_4 = s.pcr;
}

}  // namespace

bool cycle_ok(const core& c) {
  if (!calm_clock_stages::calm(c) || !calm_clock_stages::ids_in_order(c)) return false;
  uint32_t any = 0;
  for (uint32_t p : c.pc) any |= p;
  return any <= PC_MSK && !may_write_vect(c.oc[0]) && !may_write_vect(c.oc[1]);
}

void threads_t::set(core& c) {
  uint64_t v;
  std::memcpy(&v, c.id, sizeof v);
  if (v == ids) return;
  ids = v;
  for (int e = 0; e < 8; ++e) {
    thd[e] = c.id[e] & THD_MSK;
    st[e] = &c.stacks[thd[e]];
  }
}

namespace {

// The first half of a cycle: the rest of each instruction in flight, oldest first, each one's
// fetch and stage 7 before the instruction two after it.
[[gnu::always_inline]] inline void first_half(cycle_t& x) {
  piece<7, 7, 8>(x);
  piece<6, 6, 8>(x);
  piece<5, 5, 8>(x);
  piece<4, 4, 8>(x);
  fetch<5, true>(x);
  piece<3, 3, 8>(x);
  fetch<4, true>(x);
  piece<2, 2, 8>(x);
  fetch<3, true>(x);
  piece<1, 1, 8>(x);
  fetch<2, true>(x);
  piece<0, 0, 8>(x);
  fetch<1, true>(x);
}

// The second half from its third step on: the threads' next instructions as far as the next
// boundary. After whole cycles (WHOLE), each thread's stage 7 is made first, which they leave to
// this (see below).
template <bool WHOLE>
[[gnu::always_inline]] inline void second_half_from_6(cycle_t& x) {
  if constexpr (WHOLE) retire(x, 6);
  piece<6, 0, 6>(x);
  fetch<7, false>(x);
  if constexpr (WHOLE) retire(x, 5);
  piece<5, 0, 5>(x);
  fetch<6, false>(x);
  if constexpr (WHOLE) retire(x, 4);
  piece<4, 0, 4>(x);
  if constexpr (WHOLE) retire(x, 3);
  piece<3, 0, 3>(x);
  if constexpr (WHOLE) retire(x, 2);
  piece<2, 0, 2>(x);
  if constexpr (WHOLE) retire(x, 1);
  piece<1, 0, 1>(x);
}

template <bool WHOLE>
[[gnu::always_inline]] inline void second_half(cycle_t& x) {
  piece<7, 0, 7>(x);
  fetch<0, true>(x);
  second_half_from_6<WHOLE>(x);
}

// The boundary the second half reaches: its clock count and error sets.
inline void end_cycle(cycle_t& x) {
  x.c.time_2 = x.t0 + THREADS;
  x.c.pop_er = gathered(x.pop_er);
  x.c.psh_er = gathered(x.psh_er);
  x.last.ran = true;
}

// The fetch of a whole cycle's instruction in entry E; its stage 7 is left to the second half
// (the snapshots and the stack history stay the thread's word and counter in its entry, and its
// stacks, until its next instruction starts).
template <int E>
[[gnu::always_inline]] inline void fetch_whole(cycle_t& x) {
  x.c.oc[E] = ctrl_ring_stages::fetch(x.c.main_mem, x.c.pc[E]);
}

// Whether any of the words in entries 1 to 7 may write VECT.
inline bool vect_ahead(const core& c) {
  bool any = false;
  for (int e = 1; e < 8; ++e) any |= may_write_vect(c.oc[e]);
  return any;
}

// The program counter that the boundary after the second half shows in pc_0 of the thread in
// entry e: its next instruction's, which stage 7 takes from the entry.
inline uint32_t pc_0_after(const cycle_t& x, int e) { return x.c.pc[e]; }

}  // namespace

[[gnu::flatten]] void cycle(core& c, const threads_t& th, last_clock_t& last,
                            const run_stop_t* tell, uint64_t clock) {
  cycle_t x{c, last, th, c.time_2, tell, clock, {}, {}};
  spread(c.pop_er, x.pop_er);
  spread(c.psh_er, x.psh_er);
  first_half(x);
  second_half<false>(x);
  end_cycle(x);
}

// Between the first half of the first cycle and the second half of the last, the second half of
// one cycle and the first half of the next are one piece per instruction: each thread's next
// instruction whole, in the ring's order (stages 0 to 5, the fetch deferred as always), which
// leaves the entries as the two halves would. It may run as long as the next cycle could run in
// the engine too: no word of the instructions it starts may write VECT (so no request is made,
// the clocks stay calm), no stop is due at the boundary inside it. The word of entry 0 is fetched
// only after the first of them, which the second half starts in the same way: a word there that
// may write VECT ends the whole cycles with the rest of that second half.
[[gnu::flatten]] uint64_t cycles(core& c, const threads_t& th, last_clock_t& last,
                                 const run_stop_t* tell, uint64_t clock, uint64_t n, int bp_e,
                                 uint32_t bp_addr) {
  cycle_t x{c, last, th, c.time_2, tell, clock, {}, {}};
  spread(c.pop_er, x.pop_er);
  spread(c.psh_er, x.psh_er);
  first_half(x);
  uint64_t done = 1;
  for (; done < n; ++done) {
    if (vect_ahead(c) || (bp_e >= 0 && pc_0_after(x, bp_e) == bp_addr)) break;
    whole_at<7>(x);
    fetch<0, true>(x);
    if (may_write_vect(c.oc[0])) {
      second_half_from_6<true>(x);
      end_cycle(x);
      return done;
    }
    whole_at<6>(x);
    fetch<7, true>(x);
    whole_at<5>(x);
    fetch_whole<6>(x);
    whole_at<4>(x);
    fetch_whole<5>(x);
    whole_at<3>(x);
    fetch_whole<4>(x);
    whole_at<2>(x);
    fetch_whole<3>(x);
    whole_at<1>(x);
    fetch_whole<2>(x);
    whole_at<0>(x);
    fetch_whole<1>(x);
    x.t0 += THREADS;
    x.clock += THREADS;
  }
  if (done == 1)
    second_half<false>(x);
  else
    second_half<true>(x);
  end_cycle(x);
  return done;
}

void finish(core& c, last_clock_t& last) {
  if (!last.ran) return;
  last.ran = false;
  using rbus_regs_stages::m8;
  ctrl_ring_state& cn = c.ctrl_st;
  cn.id_async_1 = c.id[2];
  cn.time_async_1 = c.time_2;
  cn.oc_async_5 = c.oc[6];
  cn.pc_async_0 = c.pc[1];
  cn.pc_async_2 = c.pc[3];
  cn.pc_async_3 = c.pc[4];
  cn.pcr_async_2 = c.pcr_3;
  cn.pcr_async_3 = c.pcr_4;

  data_ring_state& dn = c.data_st;
  copy_word(dn.a_async_0, c.a[1]);
  copy_word(dn.b_async_0, c.b[1]);
  copy_word(dn.a_async_3, c.a[4]);
  copy_word(dn.a_async_4, c.a[5]);
  copy_word(dn.a_async_5, c.a[6]);
  dn.id_async_0 = c.id[1] & THD_MSK;
  dn.id_async_1 = c.id[2] & THD_MSK;
  dn.id_async_5 = c.id[6] & THD_MSK;
  dn.id_async_7 = c.id[0] & THD_MSK;
  dn.cls_async_0 = m8(data_ring_stages::cls_of(false, false, c.oc[1]));
  dn.pop_async_1 = m8(data_ring_stages::pop_of(false, false, c.oc[2]));
  dn.psh_async_5 = last.psh_5;
  const op_dec_t& d4 = DEC[op_of(c.oc[4])];
  dn.wr_len_async_3 = d4.wr_len;
  dn.wr_addr_async_3 = d4.wr_len == 0
                           ? 0
                           : data_ring_stages::mem_addr(d4.addr, c.oc[4],
                                                        static_cast<uint32_t>(c.b[4].val), c.pcr_4);
  dn.wr_data_async_3 = d4.wr_len == 0 ? 0 : static_cast<uint32_t>(c.a[4].val);

  // The flag sets as the last clock's commit stored them; its stage-1 slot's write and errors.
  rbus_regs_state& rn = c.rbus_st;
  rn.armed_async = m8(c.armed);
  rn.insvc_async = m8(c.insvc);
  rn.clt_pend_async = m8(c.clt_pend);
  rn.irq_pend_async = m8(c.irq_pend);
  rn.clt_sr_async = m8(c.clt_sr);
  rn.irq_sr_async = m8(c.irq_sr);
  rn.clt_async = m8(c.clt);
  rn.irq_async = m8(c.irq);
  rn.rbus_rd_data_async_2 = c.rbus_rd_data_3;
  rn.id_async_7 = c.id[0] & THD_MSK;
  rn.rec_async_1 = true;
  rn.quiet_async =
      !last.flags && !DEC[op_of(c.oc[2])].rbus_1 && !reg_rd(op_of(c.oc[3])) && last.errors_1 == 0;
  uint8_t addr = 0;
  const bool wr = !rn.quiet_async && rbus_regs_stages::decode_write(c.oc[2], c.b[2], addr);
  rn.wr_async_1 = wr;
  rn.wr_addr_async_1 = wr ? addr : 0;
  rn.wr_data_async_1 = wr ? static_cast<uint32_t>(c.a[2].val) : 0;
  rn.errors_async_1 = rn.quiet_async ? 0 : last.errors_1;
}

}  // namespace run_engine
