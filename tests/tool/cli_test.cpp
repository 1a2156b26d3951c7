// Pieces of the headless tool that its scripts cannot pin down: the option value parsers at their
// limits, reading the failure back out of a report, the halt test, and a run loop whose
// observers do not change what the core does.
#include "cli.h"

#include <gtest/gtest.h>

#include <cstdio>

#include "core_rig.h"

namespace {

TEST(ZarnCli, ParseCount) {
  struct {
    const char* text;
    bool error;
    uint64_t value;
  } const cases[] = {
      {"0", false, 0},
      {"100000", false, 100000},
      {"0x10", false, 16},
      {"0XfF", false, 255},
      {"18446744073709551615", false, UINT64_MAX},
      {"0xffffffffffffffff", false, UINT64_MAX},
      {"18446744073709551616", true, 0},  // one past 2^64 - 1
      {"0x10000000000000000", true, 0},
      {"", true, 0},
      {"0x", true, 0},
      {"-1", true, 0},
      {"+1", true, 0},
      {"12x", true, 0},
      {" 1", true, 0},
      {"0b101", false, 5},  // binary, as every count takes it
  };
  for (const auto& c : cases) {
    uint64_t v = 7;
    EXPECT_EQ(parse_count(c.text, v), c.error) << c.text;
    EXPECT_EQ(v, c.error ? 7 : c.value) << c.text;
  }
}

TEST(ZarnCli, ParseWord) {
  struct {
    const char* text;
    bool error;
    uint32_t value;
  } const cases[] = {
      {"65", false, 65},
      {"-1", false, 0xFFFFFFFF},
      {"+7", false, 7},
      {"-0", false, 0},
      {"0x41", false, 0x41},
      {"0b1010", false, 10},
      {"4294967295", false, 0xFFFFFFFF},
      {"0xffffffff", false, 0xFFFFFFFF},
      {"-2147483648", false, 0x80000000},
      {"-0x80000000", false, 0x80000000},
      {"4294967296", true, 0},
      {"-2147483649", true, 0},
      {"0b2", true, 0},
      {"-", true, 0},
      {"0x", true, 0},
      {"1.5", true, 0},
  };
  for (const auto& c : cases) {
    uint32_t v = 7;
    EXPECT_EQ(parse_word(c.text, v), c.error) << c.text;
    EXPECT_EQ(v, c.error ? 7 : c.value) << c.text;
  }
}

// Reports shaped as the assembler prints them.
std::string report(const std::string& error_part) {
  return "\n **********************\n * ZARN ZSM Assembler *\n **********************\n"
         "\n Input file    : a.zsm\n" +
         error_part +
         "\n\n Core Version  : 0x1304\n Elapsed time  : 0.001s\n\n *********************";
}

TEST(ZarnCli, ReportToError) {
  struct {
    std::string error_part;
    std::string line;  // the stderr line, with "a.zsm" as the base file
  } const cases[] = {
      {"\nError LBL_1 : No LH key match for RH label: @x\nError file  : lib/b.zsm\n"
       "Error line  : 12\nError code  : pc := @x \nError eolc  : jump",
       "lib/b.zsm:12: error: LBL_1: No LH key match for RH label: @x"},
      // The encoder's own prefix stays part of the message.
      {"\nError LBL_3 : Error Parse : No pattern match\nError file  : a.zsm\nError line  : 1\n"
       "Error code  : frob \nError eolc  : ",
       "a.zsm:1: error: LBL_3: Error Parse : No pattern match"},
      {"\nError MEM : Opcode collision addr: 0x1f0\nError file  : a.zsm\nError line  : 40\n"
       "Error code  : 0x1f0 nop \nError eolc  : ",
       "a.zsm:40: error: MEM: Opcode collision addr: 0x1f0"},
      // No record at fault: the base file names the place.
      {"\nError PRE_0 : Unable to open base file: a.zsm",
       "a.zsm: error: PRE_0: Unable to open base file: a.zsm"},
      // Two messages of one line, as pre-pass 2 may leave them.
      {"\nError PRE_2 : Unsupported ASCII escape char: qMissing ASCII close char\nError file  : "
       "a.zsm\nError line  : 3\nError code  : x\nError eolc  : ",
       "a.zsm:3: error: PRE_2: Unsupported ASCII escape char: qMissing ASCII close char"},
  };
  for (const auto& c : cases) {
    asm_error_t e;
    ASSERT_FALSE(report_to_error(report(c.error_part), e)) << c.error_part;
    EXPECT_EQ(error_line(e, "a.zsm"), c.line);
  }
  asm_error_t e;
  EXPECT_TRUE(report_to_error(report("\n Files         : 1\n MIF write     : OK"), e));
  // An output-file problem is not an assembly error and has no pass prefix of that form.
  EXPECT_TRUE(report_to_error(report("\n MIF write     : \nMIF Error : Unable to open"), e));
}

// A machine whose every thread halts at its clear vector once the reset clears have run.
TEST(ZarnCli, AllHalted) {
  rig::machine m;
  EXPECT_FALSE(all_halted(*m.c));  // clears pending after reset
  m.clocks(3 * 8);
  EXPECT_TRUE(all_halted(*m.c));

  struct {
    const char* what;
    void (*poke)(core&);
  } const spoilers[] = {
      {"pending clear", [](core& c) { c.clt_pend[3] = true; }},
      {"pending interrupt", [](core& c) { c.irq_pend[5] = true; }},
      {"sampled clear", [](core& c) { c.clt_sr[4] = true; }},
      {"interrupt slot", [](core& c) { c.irq[6] = true; }},
      {"clear-all input", [](core& c) { c.cla_i = true; }},
      {"a word that is no halt", [](core& c) { c.oc[2] = OP_NOP; }},
      // The slot still holds hlt, but its next fetch reads what a store just left there.
      {"a halt overwritten", [](core& c) { c.main_mem.mem[c.pc[7] & MEM_ADDR_MSK] = OP_NOP; }},
  };
  for (const auto& s : spoilers) {
    rig::machine k;
    k.clocks(3 * 8);
    s.poke(*k.c);
    EXPECT_FALSE(all_halted(*k.c)) << s.what;
  }
}

// The traced and dumped loop clocks the core exactly as the plain one does, and both honour
// --until-halt and --cycles.
TEST(ZarnCli, ObservedRunMatchesPlainRun) {
  auto build = [] {
    auto m = std::make_unique<rig::machine>();
    // Thread 2 counts stack 1 up five times, writes each count to the UART, then halts.
    m->boot(2, 0x40);
    m->put(0x40, rig::prog({rig::ins(OP_LIT_BS, rig::stk(rig::s(1), 0), 5),
                            rig::ins(OP_REG_8W, rig::stk(rig::s(1), 0), RBUS_UART_TX),
                            rig::ins(OP_SUB_8S, rig::stk(rig::P(1), rig::P(1)), 1),
                            rig::ins(OP_JMP_8NZ, rig::stk(rig::s(1), 0), -9), rig::ins(OP_HLT)}));
    return m;
  };
  std::FILE* sink = std::tmpfile();
  ASSERT_NE(sink, nullptr);
  auto plain = build();
  auto seen = build();
  run_cfg_t cfg;
  cfg.uart_out = sink;
  cfg.until_halt = true;
  const run_result_t a = run_core(*plain->c, cfg);
  const long plain_bytes = std::ftell(sink);
  trace_writer trace(sink);
  vcd_writer vcd(sink);
  cfg.trace = &trace;
  cfg.vcd = &vcd;
  const run_result_t b = run_core(*seen->c, cfg);
  EXPECT_TRUE(a.halted);
  EXPECT_LT(a.cycles, 100u);
  EXPECT_EQ(a.cycles, b.cycles);
  EXPECT_EQ(plain_bytes, 5);  // the counts 5 down to 1
  EXPECT_EQ(plain->c->time_2, seen->c->time_2);
  for (int t = 0; t < THREADS; ++t) {
    EXPECT_EQ(plain->c->pc_0[t], seen->c->pc_0[t]) << t;
    EXPECT_EQ(plain->c->stacks[t].level[1], seen->c->stacks[t].level[1]) << t;
  }
  EXPECT_EQ(plain->c->error_reg, seen->c->error_reg);

  auto capped = build();
  cfg = run_cfg_t{};
  cfg.uart_out = sink;
  cfg.cycles = 3;
  const run_result_t c = run_core(*capped->c, cfg);
  EXPECT_EQ(c.cycles, 3u);
  EXPECT_FALSE(c.halted);
  EXPECT_EQ(capped->c->time_2, 7u + 24u);
  std::fclose(sink);
}

// Input longer than the receive FIFO is fed as the program makes room, in order and complete.
TEST(ZarnCli, UartInputBeyondTheFifo) {
  rig::machine m;
  m.boot(0, 0x40);
  // 0x40 read the receive register; negative (empty): drop it at 0x4b; else send it back.
  m.put(0x40, rig::prog({rig::ins(OP_REG_8R, rig::stk(rig::s(0), 0), RBUS_UART_RX),
                         rig::ins(OP_JMP_8LZ, rig::stk(rig::s(0), 0), 5),
                         rig::ins(OP_REG_8W, rig::stk(rig::P(0), 0), RBUS_UART_TX),
                         rig::ins(OP_JMP_8, 0, -11), rig::ins(OP_POP, 0x01),
                         rig::ins(OP_JMP_8, 0, -15)}));
  std::string in;
  for (int i = 0; i < 2500; ++i) in += static_cast<char>('a' + i % 26);
  std::FILE* sink = std::tmpfile();
  ASSERT_NE(sink, nullptr);
  run_cfg_t cfg;
  cfg.uart_in = in;
  cfg.uart_out = sink;
  cfg.cycles = 20000;
  run_core(*m.c, cfg);
  std::rewind(sink);
  std::string out(in.size() + 1, '\0');
  out.resize(std::fread(out.data(), 1, out.size(), sink));
  std::fclose(sink);
  EXPECT_EQ(out, in);
}

}  // namespace
