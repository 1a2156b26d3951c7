// The state tree: every member of the core that `--state` and state() show, read in one place by
// walking the member list, each member placed as the table below says.
#include "state_tree.h"

#include <bitset>
#include <iterator>
#include <type_traits>

#include "core_members.h"
#include "number_text.h"

namespace {

using tv = tree_view;

// Where the tree shows each member of the list: within each part of the tree (the values beside
// the clock count, those at the top, the flags in each thread, the FIFOs) in this order.
constexpr tree_place PLACES[] = {
    {"time_2", tv::clock},
    {"error_reg", tv::value},
    {"armed", tv::thread_flag},
    {"insvc", tv::thread_flag},
    {"clt_pend", tv::thread_mask},
    {"irq_pend", tv::thread_mask},
    {"pc_0", tv::thread_pc},
    {"stacks", tv::stacks},
    {"uart_tx_fifo", tv::fifo, "uart_tx"},
    {"uart_rx_fifo", tv::fifo, "uart_rx"},
    {"lcd_fifo", tv::fifo, "lcd"},
    // Shown through what they feed.
    {"io_wr_reg", tv::registers},
    {"io_rd_reg", tv::registers},
    {"uart_tx_reg", tv::registers},
    {"uart_rx_reg", tv::registers},
    {"spi_wr_reg", tv::registers},
    {"spi_rd_reg", tv::registers},
    {"spdif_l_rd_reg", tv::registers},
    {"spdif_r_rd_reg", tv::registers},
    {"pitch_rd_reg", tv::registers},
    {"volume_rd_reg", tv::registers},
    {"tuner_wr_reg", tv::registers},
    {"lcd_wr_reg", tv::registers},
    {"enc_rd_reg", tv::registers},
    {"clt_0", tv::text},
    {"irq_0", tv::text},
    {"oc_0", tv::text},
    {"main_mem", tv::memory},
    // The rings' stages, their requests and next values.
    {"id", tv::hidden},
    {"oc", tv::hidden},
    {"pc", tv::hidden},
    {"pcr_3", tv::hidden},
    {"pcr_4", tv::hidden},
    {"a", tv::hidden},
    {"b", tv::hidden},
    {"rbus_rd_data_3", tv::hidden},
    {"pop_er", tv::hidden},
    {"psh_er", tv::hidden},
    {"cla_i", tv::hidden},
    {"xsr_i", tv::hidden},
    {"isr_i", tv::hidden},
    {"clt", tv::hidden},
    {"irq", tv::hidden},
    {"clt_sr", tv::hidden},
    {"irq_sr", tv::hidden},
    {"ctrl_st", tv::hidden},
    {"data_st", tv::hidden},
    {"rbus_st", tv::hidden},
};

// The member's place; a member without one stops the build here (a throw is no constant).
constexpr size_t place_of(std::string_view member_i) {
  for (size_t p = 0; p < std::size(PLACES); ++p)
    if (PLACES[p].member == member_i) return p;
  throw "a member of the core has no place in the state tree";
}

// Every member of the list has a place (place_of above), and the table holds no other: as many
// places as members, so that each member has exactly one.
constexpr std::string_view MEMBERS[] = {
#define ZARN_CORE_MEMBER(name, type, index, description) #name,
#include "core_members.def"
};
static_assert(std::size(MEMBERS) == std::size(PLACES),
              "the state tree places a member the list does not hold, or one twice");

// The parts of the tree that hold several values, each in the table's order.
constexpr bool at_clock(tree_view v) { return v == tv::clock; }
constexpr bool at_top(tree_view v) {
  return v == tv::value || v == tv::thread_mask || v == tv::thread_flag;
}
constexpr bool in_thread(tree_view v) { return v == tv::thread_flag; }
constexpr bool in_fifos(tree_view v) { return v == tv::fifo; }

// How many places of a part come before place p_i (all of them for the end of the table).
template <class Part>
constexpr size_t rank_in(Part part_i, size_t p_i = std::size(PLACES)) {
  size_t n = 0;
  for (size_t p = 0; p < p_i; ++p) n += part_i(PLACES[p].view) ? 1 : 0;
  return n;
}
static_assert(rank_in([](tree_view v) { return v == tv::thread_pc; }) == 1,
              "each thread shows one program counter");

template <class T>
uint64_t number_of(const T& v) {
  if constexpr (std::is_same_v<T, std::bitset<8>>)
    return v.to_ulong();
  else
    return static_cast<uint64_t>(v);
}

void stack_of(const stacks& st_i, uint32_t k_i, state_tree::stack_t& s_o) {
  const uint32_t level = st_i.level[k_i];
  s_o.stack = k_i;
  s_o.level = level;
  s_o.pop_er = st_i.pop_er.test(k_i);
  s_o.psh_er = st_i.psh_er.test(k_i);
  s_o.entries.resize(level);
  for (uint32_t i = 0; i < level; ++i)
    s_o.entries[i] = st_i.mem[k_i][state_entry_slot(level, i)].val;
}

// One member into the tree, as its place says; what the list says it is indexed by must fit.
template <size_t P, member_index I, class M>
void show(const core& c, const M& m, state_tree& s) {
  constexpr tv v = PLACES[P].view;
  static_assert((v == tv::thread_mask || v == tv::thread_flag || v == tv::thread_pc ||
                 v == tv::stacks) == (I == member_index::thread) ||
                    v == tv::text || v == tv::hidden,
                "a member by thread is shown by thread, and only such a member");
  if constexpr (at_clock(v)) s.clock_values[rank_in(at_clock, P)] = {P, number_of(m)};
  if constexpr (at_top(v)) s.values[rank_in(at_top, P)] = {P, number_of(m)};
  if constexpr (in_fifos(v)) s.fifos[rank_in(in_fifos, P)] = {P, m.level()};
  for (uint32_t t = 0; t < THREADS; ++t) {
    state_tree::thread_t& th = s.threads[t];
    if constexpr (in_thread(v)) th.flags[rank_in(in_thread, P)] = {P, m.test(t) ? 1u : 0u};
    if constexpr (v == tv::thread_pc) {
      const uint32_t pc = m[t] & PC_MSK;
      th.pc = {P, pc};
      th.pc_label = c.main_mem.symbols.addr_text(pc);
    }
    if constexpr (v == tv::stacks)
      for (uint32_t k = 0; k < STACKS; ++k) stack_of(m[t], k, th.stacks[k]);
  }
}

}  // namespace

std::span<const tree_place> state_tree_places() { return PLACES; }

void state_tree_of(core& core_io, slot_dis& dis_io, uint64_t clocks_i, bool halted_i,
                   state_tree& tree_o) {
  const core& c = core_io;
  state_tree& s = tree_o;
  s.clocks = clocks_i;
  s.halted = halted_i;
  s.clock_values.assign(rank_in(at_clock), {});
  s.values.assign(rank_in(at_top), {});
  s.fifos.assign(rank_in(in_fifos), {});
  for (uint32_t t = 0; t < THREADS; ++t) {
    state_tree::thread_t& th = s.threads[t];
    th.thread = t;
    th.flags.assign(rank_in(in_thread), {});
    th.text = &dis_io.thread_text(c, t);
    th.text_labels = slot_dis::thread_text_labels(c, t);
  }
#define ZARN_CORE_MEMBER(name, type, index, description) \
  show<place_of(#name), member_index::index>(c, c.name, s);
#include "core_members.def"
  for (uint8_t a = 0; a < 15; ++a) {
    state_tree::register_t& r = s.registers[a];
    r.address = a;
    r.name = reg_name(a);
    r.rd = core_io.rbus_regs_rd(a, false);
    r.io = core_io.rbus_regs_io(a);
  }
}

void state_tree_frames(const core& core_i, const call_stacks& calls_i, state_tree& tree_io) {
  for (uint32_t t = 0; t < THREADS; ++t)
    tree_io.threads[t].frames = thread_frames(core_i, calls_i.threads[t], t);
}
