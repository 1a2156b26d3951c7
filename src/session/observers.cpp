// The run's observers that write files: the slot trace and the value change dump.
#include "observers.h"

#include <string>

#include "number_text.h"
#include "pkg.h"
#include "points.h"

// ---- Trace ------------------------------------------------------------------------------------

namespace {

// The stages at which a slot makes its accesses, as the lines held count them back from the
// newest (stage 1).
constexpr size_t HELD = 4;

// A register by the register view's name, by its number where the view has none.
std::string reg_text(uint32_t addr) {
  const std::string name = reg_name(addr);
  return name.empty() ? std::to_string(addr) : name;
}

}  // namespace

std::string access_note(const data_access& a, bool memory_i, bool write_i, uint64_t clock_i,
                        const symbol_table& syms_i) {
  const std::string where = memory_i ? data_text(a.addr, syms_i) : reg_text(a.addr);
  return std::string("  [") + (write_i ? "write " : "read ") + where + " " + hex_str(a.data) +
         ", clock " + std::to_string(clock_i) + "]";
}

// The accesses of the next clock, clock_i + 1, added to the lines of the slots that make them
// (a slot at stage s passed stage 0 s clocks ago: the line s from the newest). Slots that passed
// stage 0 before the trace began have no line.
void trace_writer::add_accesses(const core& c, uint64_t clock_i) {
  next_accesses(c, true, true, acc_);
  const symbol_table& syms = c.main_mem.symbols;
  const auto note = [&](const data_access& a, size_t stage, bool memory, bool write) {
    if (!a.on || held_.size() < stage) return;
    held_[held_.size() - stage] += access_note(a, memory, write, clock_i + 1, syms);
  };
  note(acc_.reg_wr, 1, false, true);
  note(acc_.reg_rd, 2, false, false);
  note(acc_.mem_wr, 3, true, true);
  note(acc_.mem_rd, 4, true, false);
}

void trace_writer::slot(const core& core_i, uint64_t clock_i) {
  add_accesses(core_i, clock_i);
  // The slot at stage 4 makes its last access in the next clock: its line is complete.
  if (held_.size() == HELD) {
    std::fputs(held_.front().c_str(), out_);
    std::fputc('\n', out_);
    held_.erase(held_.begin());
  }
  const uint32_t pc = core_i.pc[0] & PC_MSK;
  const symbol_table& syms = core_i.main_mem.symbols;
  std::string note;  // the label of a target, beside its number
  std::string hex = "-";
  std::string labels;
  const std::string* text = nullptr;
  static const std::string CLEAR = "clear";
  static const std::string INTERRUPT = "interrupt";
  if (core_i.clt[0]) {
    text = &CLEAR;  // a clear wins over an interrupt sampled in the same pass
  } else if (core_i.irq[0]) {
    text = &INTERRUPT;
  } else {
    uint32_t len = 0;
    const uint64_t bytes = slot_dis::slot_bytes(core_i, core_i.oc[0], pc, len);
    hex = bytes_to_hex(bytes, len);
    text = &dis_.text(bytes, len);
    note = main_mem::target_note(syms, bytes, pc);
    for (const symbol_t* s : syms.labels_at(pc)) labels += s->qname + ":\n";
  }
  char head[64];
  std::snprintf(head, sizeof head, "%llu %u %04x %-12s ", static_cast<unsigned long long>(clock_i),
                static_cast<unsigned>(core_i.id[0]), pc, hex.c_str());
  held_.push_back(labels + head + *text + note);
}

void trace_writer::finish() {
  for (const std::string& line : held_) {
    std::fputs(line.c_str(), out_);
    std::fputc('\n', out_);
  }
  held_.clear();
}

// ---- Value change dump ------------------------------------------------------------------------

namespace {

// The value of a signal that has none: an empty stack's top, dumped as "x".
constexpr uint64_t NO_VALUE = uint64_t{1} << 32;

// Every dumped signal, in declaration order: scope (-1 top, 0-7 stage, 8-15 thread), name,
// width and value. The header and every sample walk the same list.
template <class F>
void visit_signals(const core& c, F&& f) {
  f(-1, "time_2", 32, c.time_2);
  f(-1, "error_reg", 32, c.error_reg);
  f(-1, "armed", 8, static_cast<uint32_t>(c.armed.to_ulong()));
  f(-1, "insvc", 8, static_cast<uint32_t>(c.insvc.to_ulong()));
  f(-1, "clt_pend", 8, static_cast<uint32_t>(c.clt_pend.to_ulong()));
  f(-1, "irq_pend", 8, static_cast<uint32_t>(c.irq_pend.to_ulong()));
  f(-1, "io_wr_reg", 32, c.io_wr_reg);
  f(-1, "uart_tx_reg", 32, c.uart_tx_reg);
  f(-1, "spi_wr_reg", 32, c.spi_wr_reg);
  f(-1, "tuner_wr_reg", 32, c.tuner_wr_reg);
  f(-1, "lcd_wr_reg", 32, c.lcd_wr_reg);
  for (int s = 0; s < 8; ++s) {
    f(s, "id", 3, uint32_t{c.id[s]});
    f(s, "pc", PC_W, c.pc[s] & PC_MSK);
    f(s, "oc", 32, c.oc[s]);
  }
  static const char* LEVELS[8] = {"level_0", "level_1", "level_2", "level_3",
                                  "level_4", "level_5", "level_6", "level_7"};
  static const char* TOPS[8] = {"top_0", "top_1", "top_2", "top_3",
                                "top_4", "top_5", "top_6", "top_7"};
  for (int t = 0; t < 8; ++t) {
    const stacks& st = c.stacks[t];
    f(8 + t, "pc_0", PC_W, c.pc_0[t] & PC_MSK);
    for (int k = 0; k < 8; ++k) f(8 + t, LEVELS[k], 6, st.level[k]);
    for (int k = 0; k < 8; ++k) {
      f(8 + t, TOPS[k], 32, st.level[k] == 0 ? NO_VALUE : static_cast<uint32_t>(st.top(k).val));
    }
  }
}

// Identifier codes from the printable characters "!" to "~".
std::string vcd_code(size_t n) {
  std::string s;
  do {
    s += static_cast<char>('!' + n % 94);
    n /= 94;
  } while (n != 0);
  return s;
}

}  // namespace

// The core's signals, then with memory those of the clock's memory accesses (scope 16).
template <class F>
void vcd_writer::visit(const core& c, F&& f) const {
  visit_signals(c, f);
  if (!memory_) return;
  const auto access = [&](const data_access& a, const char* const names[5]) {
    f(16, names[0], 1, uint32_t{a.on});
    f(16, names[1], static_cast<uint32_t>(MEM_ADDR_W), a.addr);
    f(16, names[2], 32, a.data);
    f(16, names[3], 3, uint32_t{a.len});
    f(16, names[4], 3, static_cast<uint32_t>(a.thread));
  };
  static const char* const WRITE[5] = {"wr", "wr_addr", "wr_data", "wr_len", "wr_thread"};
  static const char* const READ[5] = {"rd", "rd_addr", "rd_data", "rd_len", "rd_thread"};
  access(acc_.mem_wr, WRITE);
  access(acc_.mem_rd, READ);
}

void vcd_writer::write_value(const var_t& var_i, uint64_t value_i) {
  if (value_i == NO_VALUE) {
    std::fprintf(out_, "bx %s\n", var_i.code.c_str());
    return;
  }
  char bits[40];
  int n = 0;
  for (int i = static_cast<int>(var_i.width) - 1; i >= 0; --i) {
    const bool one = ((value_i >> i) & 1) != 0;
    if (one || n != 0 || i == 0) bits[n++] = one ? '1' : '0';  // leading zeros are implied
  }
  bits[n] = '\0';
  std::fprintf(out_, "b%s %s\n", bits, var_i.code.c_str());
}

void vcd_writer::header(const core& core_i) {
  std::fprintf(out_, "$version zarn %s $end\n$timescale 1ns $end\n$scope module zarn $end\n",
               ZARN_VERSION);
  int scope = -1;
  vars_.clear();
  acc_ = {};
  visit(core_i, [&](int sc, const char* name, uint32_t width, uint64_t value) {
    if (sc != scope) {
      if (scope >= 0) std::fputs("$upscope $end\n", out_);
      if (sc == 16) {
        std::fputs("$scope module mem $end\n", out_);
      } else {
        std::fprintf(out_, "$scope module %s%d $end\n", sc < 8 ? "stage" : "thread", sc & 7);
      }
      scope = sc;
    }
    vars_.push_back({vcd_code(vars_.size()), width, value});
    std::fprintf(out_, "$var wire %u %s %s $end\n", width, vars_.back().code.c_str(), name);
  });
  if (scope >= 0) std::fputs("$upscope $end\n", out_);
  std::fputs("$upscope $end\n$enddefinitions $end\n#0\n$dumpvars\n", out_);
  for (const var_t& v : vars_) write_value(v, v.last);
  std::fputs("$end\n", out_);
  now_.resize(vars_.size());
}

void vcd_writer::sample(const core& core_i, uint64_t time_i) {
  size_t i = 0;
  visit(core_i, [&](int, const char*, uint32_t, uint64_t value) { now_[i++] = value; });
  bool stamped = false;
  for (size_t k = 0; k < vars_.size(); ++k) {
    if (now_[k] == vars_[k].last) continue;
    if (!stamped) std::fprintf(out_, "#%llu\n", static_cast<unsigned long long>(time_i));
    stamped = true;
    vars_[k].last = now_[k];
    write_value(vars_[k], now_[k]);
  }
}

// ---- As observers -------------------------------------------------------------------------------

run_observer trace_writer::observer() {
  run_observer o;
  o.ctx = this;
  o.slot = [](void* ctx, const core& c, uint64_t clock) {
    static_cast<trace_writer*>(ctx)->slot(c, clock);
  };
  return o;
}

run_observer vcd_writer::observer() {
  run_observer o;
  o.ctx = this;
  o.clocked = [](void* ctx, const core& c, uint64_t clock) {
    static_cast<vcd_writer*>(ctx)->sample(c, clock);
  };
  if (memory_) {
    o.slot = [](void* ctx, const core& c, uint64_t) {
      auto& w = *static_cast<vcd_writer*>(ctx);
      next_accesses(c, true, false, w.acc_);
    };
  }
  return o;
}
