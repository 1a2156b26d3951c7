// Test rig for the processor: a core with zeroed memory and stacks, hand-built instruction bytes,
// and helpers to place programs and step the clock until a thread reaches an instruction.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "core.h"

namespace rig {

using bytes_t = std::vector<uint8_t>;

// Stack operands as the stack byte carries them: s(n) reads stack n, P(n) reads and pops it.
constexpr uint8_t s(int n) { return static_cast<uint8_t>(n & 7); }
constexpr uint8_t P(int n) { return static_cast<uint8_t>((n & 7) | 8); }
// Stack byte from operand A (low nibble) and operand B (high nibble).
constexpr uint8_t stk(uint8_t a, uint8_t b) { return static_cast<uint8_t>(a | (b << 4)); }

// One instruction: operation byte, stack byte (where the instruction has one), then the
// immediate little-endian in the remaining bytes of the instruction's length.
inline bytes_t ins(uint8_t op, uint8_t stack_byte = 0, int64_t imm = 0) {
  const op_info_t& info = OP_TABLE[op];
  bytes_t b{op};
  if (info.len == 1) return b;
  const bool imm_at_1 = info.imm == imm_t::d8 || info.imm == imm_t::d16 || info.imm == imm_t::d24;
  if (!imm_at_1) b.push_back(stack_byte);
  const uint64_t u = static_cast<uint64_t>(imm);
  while (b.size() < info.len)
    b.push_back(static_cast<uint8_t>(u >> (8 * (b.size() - (imm_at_1 ? 1 : 2)))));
  return b;
}

// Several instructions end to end.
inline bytes_t prog(std::initializer_list<bytes_t> parts) {
  bytes_t r;
  for (const auto& p : parts) r.insert(r.end(), p.begin(), p.end());
  return r;
}

struct machine {
  std::unique_ptr<core> c = std::make_unique<core>();

  // Memory and stacks zeroed, the core reset, and every clear vector holding a halt.
  machine() {
    c->main_mem.z();
    for (auto& st : c->stacks) st.z();
    c->rst();
    for (uint32_t t = 0; t < 8; ++t) put(4 * t, ins(OP_HLT));
  }

  uint32_t put(uint32_t addr, const bytes_t& b) {
    for (uint8_t v : b) c->main_mem.wr(addr++, 1, v);
    return addr;
  }

  // Thread t starts at addr: its clear vector jumps there.
  void boot(uint32_t t, uint32_t addr) {
    put(4 * t, ins(OP_JMP_16, 0, static_cast<int64_t>(addr) - (4 * t + 3)));
  }

  void clocks(int n) {
    for (int i = 0; i < n; ++i) c->clk();
  }

  // Clocks until thread t sits at stage 0 in an ordinary slot at addr; false after `limit`.
  bool run_to(uint32_t t, uint32_t addr, int limit = 400) {
    for (int i = 0; i < limit; ++i) {
      if (c->id[0] == t && c->pc[0] == addr && !c->clt[0] && !c->irq[0]) return true;
      c->clk();
    }
    return false;
  }

  alu_t top(uint32_t t, int stk_i) const { return c->stacks[t].top(stk_i); }
  uint32_t level(uint32_t t, int stk_i) const { return c->stacks[t].level[stk_i]; }
  void push(uint32_t t, int stk_i, int32_t v, uint32_t flags = 0) {
    alu_t w;
    w.val = v;
    w.flg = std::bitset<ALU_F_W>(flags);
    c->stacks[t].psh(stk_i, w);
  }
};

}  // namespace rig
