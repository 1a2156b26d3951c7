// The core section: the member list walked leaf by leaf, then a check that the state read is
// one the core can be in (the ring's thread order, program counters, stack levels), so that a
// file made by hand cannot send the model outside its arrays.
#include <bitset>
#include <type_traits>

#include "core_members.h"
#include "state_sections.h"

namespace {

template <class T>
void put_leaf(state_writer& w, const T& v) {
  if constexpr (std::is_array_v<T>) {
    for (const auto& e : v) put_leaf(w, e);
  } else if constexpr (has_members<T>) {
    visit_members([&w](const char*, const auto& m) { put_leaf(w, m); }, v);
  } else if constexpr (std::is_same_v<T, alu_t>) {
    w.u32(static_cast<uint32_t>(v.val));
    w.u8(static_cast<uint8_t>(v.flg.to_ulong()));
  } else if constexpr (std::is_same_v<T, std::bitset<8>>) {
    w.u8(static_cast<uint8_t>(v.to_ulong()));
  } else if constexpr (std::is_same_v<T, bool>) {
    w.u8(v ? 1 : 0);
  } else {
    static_assert(std::is_integral_v<T> && (sizeof(T) == 1 || sizeof(T) == 4));
    if constexpr (sizeof(T) == 1)
      w.u8(static_cast<uint8_t>(v));
    else
      w.u32(static_cast<uint32_t>(v));
  }
}

// Reads a leaf as put_leaf wrote it; false for a value no member of its type holds (a flag other
// than 0 or 1, ALU flags beyond their four bits).
template <class T>
bool get_leaf(state_reader& r, T& v) {
  if constexpr (std::is_array_v<T>) {
    bool ok = true;
    for (auto& e : v) ok = get_leaf(r, e) && ok;
    return ok;
  } else if constexpr (has_members<T>) {
    bool ok = true;
    visit_members([&](const char*, auto& m) { ok = get_leaf(r, m) && ok; }, v);
    return ok;
  } else if constexpr (std::is_same_v<T, alu_t>) {
    v.val = static_cast<int32_t>(r.u32());
    const uint8_t f = r.u8();
    v.flg = alu_flags(f);
    return f < (1u << ALU_F_W);
  } else if constexpr (std::is_same_v<T, std::bitset<8>>) {
    v = std::bitset<8>(r.u8());
    return true;
  } else if constexpr (std::is_same_v<T, bool>) {
    const uint8_t b = r.u8();
    v = b != 0;
    return b <= 1;
  } else if constexpr (sizeof(T) == 1) {
    v = static_cast<T>(r.u8());
    return true;
  } else {
    v = static_cast<T>(r.u32());
    return true;
  }
}

// The first member that holds what no run of the core leaves there, or null.
const char* impossible_member(const core_state& s) {
  constexpr uint32_t thd_msk = static_cast<uint32_t>(THD_MSK);
  for (uint32_t k = 0; k < 8; ++k)
    if (uint32_t{s.id[k]} != ((uint32_t{s.id[0]} - k) & thd_msk)) return "id";
  if ((s.time_2 & thd_msk) != uint32_t{s.id[2]}) return "time_2";
  for (uint32_t k = 0; k < 8; ++k)
    if (s.pc[k] >= PC_DEPTH || s.pc_0[k] >= PC_DEPTH) return "pc";
  for (const ::stacks& st : s.stacks)
    for (uint32_t k = 0; k < STACKS; ++k)
      if (st.level[k] > STK_DEPTH || st.level_hist[k] > STK_DEPTH) return "stacks";
  for (const ::fifo* f : {&s.uart_tx_fifo, &s.uart_rx_fifo, &s.lcd_fifo})
    if (f->level() > FIFO_DEPTH) return "fifo";
  const auto thread = [](uint8_t t) { return t > thd_msk; };
  if (thread(s.ctrl_st.id_async_1)) return "ctrl_st";
  const data_ring_state& d = s.data_st;
  if (thread(d.id_async_0) || thread(d.id_async_1) || thread(d.id_async_5) ||
      thread(d.id_async_7) || d.wr_len_async_3 > 4)
    return "data_st";
  if (thread(s.rbus_st.id_async_7) || s.rbus_st.wr_addr_async_1 > RBUS_MSK) return "rbus_st";
  return nullptr;
}

}  // namespace

void put_machine(state_writer& w, const core& c) {
  visit_core_members(
      [&w](const char*, member_index, const char*, const auto& m) { put_leaf(w, m); }, c);
}

bool get_machine(state_reader& r, core_state& s, std::string& error_o) {
  const char* bad = nullptr;
  visit_core_members(
      [&](const char* name, member_index, const char*, auto& m) {
        if (!get_leaf(r, m) && bad == nullptr) bad = name;
      },
      s);
  if (r.bad) {
    error_o = "the core section ends early";
    return true;
  }
  if (bad == nullptr) bad = impossible_member(s);
  if (bad != nullptr) {
    error_o = std::string("the core's member '") + bad + "' holds a value no core can hold";
    return true;
  }
  return false;
}
