// The data notes of the slot trace against the state: every memory write the machine makes is
// in the trace at its clock with its address and value, every read at its clock with the value
// the slot took, and the register write and read of the I/O register likewise.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <memory>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "console_linux.h"
#include "core_decode.h"
#include "number_text.h"
#include "run.h"
#include "test_util.h"

namespace {

constexpr uint32_t IO_IN = 0x777;  // what the I/O input reads
constexpr uint64_t CYCLES = 300;

// One access as a trace line notes it, with the slot whose line it ends.
struct note_t {
  uint64_t line_clock;
  uint32_t thread;
  uint32_t pc;
  bool write;
  bool memory;
  uint32_t addr;
  uint32_t value;
  uint64_t clock;
};

std::unique_ptr<core> assembled() {
  auto c = std::make_unique<core>();
  c->main_mem.out_files_f = false;
  cout_capture quiet;  // the assembler's report
  EXPECT_FALSE(c->cfg("points.zsm", false)) << c->main_mem.zsm_error.message;
  c->io_rd_reg = IO_IN;
  return c;
}

std::string file_text(std::FILE* f) {
  std::fflush(f);
  std::rewind(f);
  std::string s;
  for (int ch; (ch = std::fgetc(f)) != EOF;) s += static_cast<char>(ch);
  return s;
}

// The notes of every line; each line's instruction text tells which it must have: one memory
// access where it names mem[...], one register access where it names reg[...], none else (a
// literal, a clear or interrupt slot, an instruction without data), up to the run's end_i.
std::vector<note_t> notes_of(const std::string& trace, uint64_t end_i) {
  static const std::regex LINE(R"(^(\d+) (\d) ([0-9a-f]{4}) .*)");
  static const std::regex NOTE(
      R"(  \[(write|read) (0x[0-9a-f]+|[A-Z_]+)[^\]]* (0x[0-9a-f]+), clock (\d+)\])");
  std::vector<note_t> notes;
  std::istringstream in(trace);
  for (std::string line; std::getline(in, line);) {
    std::smatch m;
    if (!std::regex_match(line, m, LINE)) continue;
    const uint64_t at = std::stoull(m[1]);
    const auto thread = static_cast<uint32_t>(std::stoul(m[2]));
    const auto pc = static_cast<uint32_t>(std::stoul(m[3], nullptr, 16));
    const std::string text = line.substr(0, line.find("  ["));
    const size_t had = notes.size();
    for (auto it = std::sregex_iterator(line.begin(), line.end(), NOTE);
         it != std::sregex_iterator(); ++it) {
      const std::smatch& n = *it;
      const std::string where = n[2];
      const bool memory = where.rfind("0x", 0) == 0;
      const uint32_t addr = memory ? static_cast<uint32_t>(std::stoul(where, nullptr, 16))
                                   : static_cast<uint32_t>(reg_addr(where));
      notes.push_back({at, thread, pc, n[1] == "write", memory, addr,
                       static_cast<uint32_t>(std::stoul(n[3], nullptr, 16)), std::stoull(n[4])});
    }
    const bool mem = text.find("mem[") != std::string::npos;
    const bool reg = text.find("reg[") != std::string::npos;
    if (at + 5 <= end_i) {
      EXPECT_EQ(notes.size() - had, size_t{mem} + size_t{reg}) << line;
    }
    for (size_t k = had; k < notes.size(); ++k) EXPECT_EQ(notes[k].memory, mem) << line;
  }
  return notes;
}

TEST(TraceData, NotesMatchTheStateClockByClock) {
  zsm_test::scratch_dir dir;
  zsm_test::write_file("points.zsm", zsm_test::read_file(ZARN_TEST_DATA "/points.zsm"));
  auto traced = assembled();
  auto replay = assembled();
  std::FILE* out = std::tmpfile();
  std::FILE* uart = std::tmpfile();
  ASSERT_NE(out, nullptr);
  trace_writer trace(out);
  run_cfg_t cfg;
  cfg.cycles = CYCLES;
  cfg.uart_out = uart;
  cfg.trace = &trace;
  run_core(*traced, cfg);
  std::vector<note_t> notes = notes_of(file_text(out), 8 * CYCLES);
  std::stable_sort(notes.begin(), notes.end(),
                   [](const note_t& a, const note_t& b) { return a.clock < b.clock; });
  std::fclose(out);
  std::fclose(uart);

  // The oracle: the clocks at which an instruction changed memory, and where.
  std::vector<std::pair<uint64_t, uint32_t>> changes;
  size_t next = 0;
  size_t mem_writes = 0, mem_reads = 0, io_writes = 0, io_reads = 0;
  std::vector<uint8_t> before(MEM_DEPTH);
  uint32_t io_before = replay->io_wr_reg;
  for (uint64_t clock = 1; clock <= 8 * CYCLES; ++clock) {
    std::copy(replay->main_mem.mem, replay->main_mem.mem + MEM_DEPTH, before.begin());
    io_before = replay->io_wr_reg;
    replay->clk();
    std::vector<uint32_t> changed;
    for (uint32_t a = 0; a < MEM_DEPTH; ++a)
      if (before[a] != replay->main_mem.mem[a]) changed.push_back(a);
    bool noted_write = false;
    bool noted_io = false;
    for (; next < notes.size() && notes[next].clock <= clock; ++next) {
      const note_t& n = notes[next];
      SCOPED_TRACE("note of line " + std::to_string(n.line_clock) + " at clock " +
                   std::to_string(n.clock));
      ASSERT_EQ(n.clock, clock) << "notes out of clock order";
      const uint8_t op = replay->main_mem.mem[n.pc];
      const core_decode::op_dec_t& d = core_decode::DEC[op];
      if (n.memory && n.write) {
        ++mem_writes;
        noted_write = true;
        EXPECT_EQ(replay->main_mem.rd(n.addr, d.wr_len), n.value);
        for (uint32_t a : changed) EXPECT_LT((a - n.addr) & MEM_ADDR_MSK, d.wr_len) << a;
      } else if (n.memory) {
        ++mem_reads;
        // The value read is on its way to stack A with the slot, at stage 5 now.
        EXPECT_EQ(replay->id[5], n.thread);
        EXPECT_EQ(static_cast<uint32_t>(replay->a[5].val), n.value);
        EXPECT_EQ(before[n.addr], n.value & 0xff);
      } else if (n.write) {
        EXPECT_EQ(n.clock, n.line_clock + 2);
        if (n.addr != RBUS_IO) continue;  // the ERROR register, cleared
        ++io_writes;
        noted_io = true;
        EXPECT_EQ(replay->io_wr_reg, n.value);
      } else {
        EXPECT_EQ(n.clock, n.line_clock + 3);
        if (n.addr != RBUS_IO) continue;  // TIME
        ++io_reads;
        EXPECT_EQ(n.value, IO_IN);
      }
    }
    EXPECT_TRUE(changed.empty() || noted_write) << "memory changed unnoted at clock " << clock;
    EXPECT_TRUE(io_before == replay->io_wr_reg || noted_io) << "IO changed unnoted at " << clock;
  }
  // Lines at the end of the run whose slot had not made its access yet have no note of it.
  EXPECT_EQ(next, notes.size());
  EXPECT_GT(mem_writes, 50u);
  EXPECT_GT(mem_reads, 20u);
  EXPECT_GT(io_writes, 10u);
  EXPECT_GT(io_reads, 10u);
}

}  // namespace
