// The race finder's per-byte tables. Only bytes a followed access touched have an entry, so that
// the tables (and their copies in the history) stay as small as the program's shared data.
#include "race_finder.h"

void race_finder::clear() {
  slot_.clear();
  bytes_.clear();
}

// Creates the byte's entry on first use. The reference holds only until the next call, since a new
// entry may move the whole vector.
race_finder::byte_t& race_finder::at(uint32_t addr) {
  if (slot_.empty()) slot_.assign(MEM_DEPTH, 0);
  uint16_t& s = slot_[addr & MEM_ADDR_MSK];
  if (s == 0) {
    bytes_.emplace_back();
    s = static_cast<uint16_t>(bytes_.size());
  }
  return bytes_[s - 1u];
}

race_access race_finder::access_of(const entry_t& e) {
  // Halving drops the write bit: orders 88 and 89 both give clock 44.
  return {e.order / 2, e.thread, e.pc, e.value};
}

void race_finder::read(const data_access& a, uint32_t pc, uint64_t clock, const uint8_t* follow) {
  const auto t = static_cast<uint32_t>(a.thread) & THD_MSK;
  for (uint32_t i = 0; i < a.len; ++i) {
    const uint32_t b = (a.addr + i) & MEM_ADDR_MSK;
    if (follow[b] != 0) at(b).rd[t] = {2 * clock, pc, a.data, a.thread};
  }
}

bool race_finder::write(const data_access& a, uint32_t pc, uint64_t clock, const uint8_t* follow,
                        race_found& found) {
  const auto t = static_cast<uint32_t>(a.thread) & THD_MSK;
  const entry_t now{2 * clock + 1, pc, a.data, a.thread};
  bool any = false;
  uint32_t last = 0;
  for (uint32_t i = 0; i < a.len; ++i) {
    const uint32_t b = (a.addr + i) & MEM_ADDR_MSK;
    if (follow[b] == 0) continue;
    byte_t& e = at(b);
    // Another thread wrote the byte after this thread last read it.
    const entry_t& r = e.rd[t];
    const entry_t& other = e.wr.thread != a.thread ? e.wr : e.wr_other;
    // A read in clock 40 has order 80 and a write in clock 44 has order 89, so the read is stale.
    // A write in the read's own clock (81) counts too.
    if (r.order != 0 && other.order > r.order) {
      if (!any) {
        found.addr = b;
        found.read = access_of(r);
        found.other = access_of(other);
      }
      any = true;
      last = i;
    }
    // Moves only when the writer changes, so a thread writing twice in a row keeps the other
    // thread's write.
    if (e.wr.thread != a.thread) e.wr_other = e.wr;
    e.wr = now;
  }
  // Spans gaps: for a write of 4 bytes with bytes 1 and 3 racing, the length is 3. The mask
  // handles a write that wraps past the end of memory.
  if (any) found.len = static_cast<uint8_t>(last - ((found.addr - a.addr) & MEM_ADDR_MSK) + 1);
  return any;
}

std::shared_ptr<const race_finder::tables> race_finder::save() const {
  // Null stands for no entries, and load() turns it back into a clear.
  if (bytes_.empty()) return nullptr;
  return std::make_shared<const tables>(tables{slot_, bytes_});
}

void race_finder::load(const std::shared_ptr<const tables>& t) {
  if (!t) {
    clear();
    return;
  }
  slot_ = t->slot;
  bytes_ = t->bytes;
}

uint64_t race_finder::bytes(const tables& t) {
  return t.slot.size() * sizeof(uint16_t) + t.bytes.size() * sizeof(byte_t);
}
