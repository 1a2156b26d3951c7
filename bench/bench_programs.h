// The benchmark programs, shared by the core's and the headless tool's benchmarks so that both
// measure the same work. Each keeps all eight threads busy without stack or opcode errors.
#pragma once

#include <memory>

#include "core_rig.h"

namespace bench_programs {

using namespace rig;

inline constexpr uint32_t CODE = 0x400;

// Every thread jumps from its clear vector to `code_of(t)`.
template <typename F>
std::unique_ptr<machine> boot_all(F code_of) {
  auto m = std::make_unique<machine>();
  for (uint32_t t = 0; t < 8; ++t) m->boot(t, code_of(t));
  return m;
}

// (1) Arithmetic with immediates and a conditional jump, one shared loop.
inline std::unique_ptr<machine> alu_loop() {
  auto m = boot_all([](uint32_t) { return CODE; });
  const uint32_t loop = CODE + 9;
  m->put(CODE, prog({ins(OP_LIT_BU, stk(s(0), s(0)), 0), ins(OP_LIT_BU, stk(s(2), s(2)), 0),
                     ins(OP_LIT_BS, stk(s(1), s(1)), 0xff),
                     ins(OP_ADD_8S, stk(P(0), s(0)), 3),       // loop: s0 += 3
                     ins(OP_XOR_16, stk(P(2), s(0)), 0x5a5a),  // s2 = s0 ^ 0x5a5a
                     ins(OP_MUL_8S, stk(P(2), s(2)), -7),      // s2 *= -7
                     ins(OP_JMP_8NE, stk(s(0), s(1)), loop - (loop + 13)),
                     ins(OP_JMP_8, 0, CODE - (loop + 15))}));
  return m;
}

// (2) Word, half and byte memory traffic and literals, each thread on its own data.
inline std::unique_ptr<machine> mem_loop() {
  auto code_of = [](uint32_t t) { return CODE + 0x100 * t; };
  auto m = boot_all(code_of);
  for (uint32_t t = 0; t < 8; ++t) {
    const uint32_t at = code_of(t);
    const uint32_t loop = at + 4;
    const uint32_t data = at + 0x80;  // a word inside the thread's own block
    const bytes_t body = prog({
        ins(OP_LIT, stk(s(0), s(0)), 0x12345678),                // loop + 0
        ins(OP_MEM_W, stk(P(0), s(1))),                          // + 6
        ins(OP_MEM_8R, stk(s(0), s(1)), 4),                      // + 8
        ins(OP_MEM_16WH, stk(P(0), s(1)), 8),                    // + 11
        ins(OP_LIT_HS, stk(s(0), s(0)), 0x8001),                 // + 15
        ins(OP_MEM_I16W, stk(P(0), s(1)), data - (loop + 23)),   // + 19
        ins(OP_MEM_I8RBU, stk(s(0), s(1)), data - (loop + 26)),  // + 23
        ins(OP_MEM_RHS, stk(P(0), s(1))),                        // + 26
        ins(OP_POP, 0x01),                                       // + 28
        ins(OP_JMP_8, 0, -32),                                   // + 30, back to loop
    });
    m->put(at, prog({ins(OP_LIT_HU, stk(s(1), s(1)), 0x2000 + 0x100 * t), body}));
  }
  return m;
}

// (3) Register-bus writes and reads, with every thread requesting interrupts of the others.
inline std::unique_ptr<machine> rbus_irq() {
  auto m = boot_all([](uint32_t) { return CODE; });
  m->put(CODE, prog({ins(OP_LIT_BU, stk(s(1), s(1)), 0x41), ins(OP_LIT_BU, stk(s(4), s(4)), 0),
                     ins(OP_REG_8W, stk(s(1), s(0)), RBUS_UART_TX),  // loop + 0
                     ins(OP_REG_8W, stk(s(1), s(0)), RBUS_LCD),      // + 3
                     ins(OP_REG_8R, stk(s(0), s(0)), RBUS_TIME),     // + 6
                     ins(OP_REG_8R, stk(P(0), s(0)), RBUS_IO),       // + 9
                     ins(OP_LIT, stk(s(2), s(2)), 0x00fe0000),       // + 12
                     ins(OP_REG_8W, stk(P(2), s(0)), RBUS_VECT),     // + 18
                     ins(OP_POP, 0x01),                              // + 21
                     ins(OP_JMP_8, 0, -25)}));                       // + 23
  const uint32_t handler = 0x600;
  for (uint32_t t = 0; t < 8; ++t) {
    const uint32_t v = IRQ_BASE + 4 * t;
    m->put(v, ins(OP_JMP_16, 0, static_cast<int64_t>(handler) - (v + 3)));
  }
  m->put(handler,
         prog({ins(OP_REG_8R, stk(P(4), s(0)), RBUS_UART_RX), ins(OP_IRT, stk(s(0), P(7)))}));
  return m;
}

}  // namespace bench_programs
