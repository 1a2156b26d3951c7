// The expression reader: any text (of a "p" command, a condition or a log text) parsed against a
// small program's labels, and when it parses, evaluated for every thread and shown in every
// radix. An evaluation must read the machine only (the receive FIFO keeps its words) and give
// the same outcome twice. The first byte chooses whether a write's names are known (bit 0) and
// whether the text is read as a log text with expressions in braces (bit 1).
#include <fstream>
#include <memory>

#include "../fuzz_scratch.h"
#include "console_linux.h"
#include "core.h"
#include "expr.h"
#include "expr_text.h"

namespace {

const char* const PROG = R"(@N := 5
pc := @main
@main {
@loop
  s0 := @buf
  s1 := @other
  P0--
  (s0 != 0) ? pc := @loop
}
@other {
@loop
  pc := @loop
}
{
@inner hlt
}
@buf mem[4] :b= (1, 2, 3, 4, 5, 6, 7, 8)
)";

// A core with the program assembled and some state to read: stacks, memory, a FIFO word.
std::unique_ptr<core> make_core() {
  if (!fuzz_scratch::make("/tmp/zarn_fuzz_expr_XXXXXX")) return nullptr;
  const std::string src = fuzz_scratch::dir() + "/prog.zsm";
  std::ofstream(src, std::ios::binary) << PROG;
  auto c = std::make_unique<core>();
  c->main_mem.out_files_f = false;
  {
    cout_capture report;
    if (c->cfg(src, false)) return nullptr;
  }
  for (uint32_t t = 0; t < 8; ++t) {
    for (uint32_t k = 0; k <= t; ++k)
      c->stacks[t].psh(static_cast<int32_t>(k), core::to_alu_t(t * 0x11111111u));
    c->pc_0[t] = 4 * t;
  }
  c->uart_rx_fifo.psh(0x41);
  c->io_rd_reg = 0x80000000u;
  return c;
}

// A log text: parsed, then written twice for every thread with the same outcome.
int log_text(const core& c, const std::string& text, bool write) {
  expr_text t;
  std::string error;
  if (t.parse(text, {&c.main_mem.symbols, write}, error)) {
    if (error.empty()) __builtin_trap();
    return 0;
  }
  expr_context ctx;
  ctx.c = &c;
  for (uint32_t k = 0; k < 8; ++k) {
    ctx.thread = k;
    uint64_t faults_a = 0, faults_b = 0;
    if (t.write(ctx, faults_a) != t.write(ctx, faults_b) || faults_a != faults_b) __builtin_trap();
  }
  return 0;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const std::unique_ptr<core> c = make_core();
  if (c == nullptr || size == 0) return 0;
  const bool write = (data[0] & 1) != 0;
  const std::string text(reinterpret_cast<const char*>(data) + 1, size - 1);
  if ((data[0] & 2) != 0) return log_text(*c, text, write);
  expr e;
  std::string error;
  if (e.parse(text, {&c->main_mem.symbols, write}, error)) {
    if (error.empty() || !e.empty()) __builtin_trap();  // a failure says why and leaves nothing
    return 0;
  }
  const uint32_t rx_level = c->uart_rx_fifo.level();
  expr_context ctx;
  ctx.c = c.get();
  ctx.clock = size;
  ctx.old_v = -1;
  ctx.new_v = 0x7fffffff;
  ctx.addr = 0x3fff;
  for (uint32_t t = 0; t < 8; ++t) {
    ctx.thread = t;
    const expr_result a = e.eval(ctx);
    const expr_result b = e.eval(ctx);
    if (a.value != b.value || a.fault != b.fault) __builtin_trap();
    if (a.fault != expr_fault::none && e.fault_text(a).empty()) __builtin_trap();
    for (const char* radix : {"HEX", "UNS", "INT", "BIN", "OCT"})
      if (expr_value_text(a.value, radix).empty()) __builtin_trap();
  }
  if (c->uart_rx_fifo.level() != rx_level) __builtin_trap();
  return 0;
}
