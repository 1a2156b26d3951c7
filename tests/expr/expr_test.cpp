// The expression language as tables: values (every form of number, precedence and
// associativity, wrapping, every name of the machine), the errors of parsing with their columns,
// the faults of evaluation, and that evaluating reads the machine without changing it.
#include "expr.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <memory>

#include "console_linux.h"
#include "diff_rig.h"
#include "expr_text.h"

namespace {

namespace fs = std::filesystem;

// Labels in nested and bare scopes, a constant, two labels of the same last name, a UTF-8 name.
const char* const PROG = R"(@N := 5
pc := @main
@main {
@loop
  s0 := @data
  s1 := @other
  s2 := @größe
  pc := @loop
}
@other {
@loop
  pc := @loop
}
{
@hidden hlt
}
@größe hlt

0x100 nop
@data mem[8] :b= (0x11, 0x22, 0x33, 0x44, 0x55, 0x66, 0x77, 0x88)
)";

constexpr int64_t I64_MIN = INT64_MIN;

class Expr : public ::testing::Test {
 protected:
  void SetUp() override {
    dir = fs::path(::testing::TempDir()) / ("zarn_expr_test_" + std::to_string(getpid()));
    fs::create_directories(dir);
    std::ofstream(dir / "prog.zsm") << PROG;
    c = std::make_unique<core>();
    c->main_mem.out_files_f = false;
    {
      cout_capture report;
      ASSERT_FALSE(c->cfg((dir / "prog.zsm").string(), false)) << report.str();
    }
    // Thread 3's state: stack 0 holds the word -1, stack 1 the entries 30, 20, 10 (top first).
    ::stacks& s = c->stacks[3];
    s.psh(0, core::to_alu_t(0xffffffffu));
    for (uint32_t v : {10u, 20u, 30u}) s.psh(1, core::to_alu_t(v));
    c->pc_0[3] = 0x44;
    c->main_mem.wr(0x3fff, 1, 0xab);
    c->main_mem.wr(0, 4, 0x0012cdef);
    c->io_rd_reg = 0x1234;
    c->error_reg = 6;
    c->spi_rd_reg = 7;
    c->spdif_l_rd_reg = 0xfffe;
    c->spdif_r_rd_reg = 9;
    c->pitch_rd_reg = 10;
    c->volume_rd_reg = 11;
    c->enc_rd_reg = 12;
    c->time_2 = 777;
    c->uart_tx_reg = 0x41;
    c->lcd_wr_reg = 0x1ff;
    c->armed.set(1);
    c->insvc.set(2);
    c->uart_rx_fifo.psh(0x99);
    c->uart_rx_fifo.psh(0x98);
    ctx.c = c.get();
    ctx.thread = 3;
    ctx.clock = 123456789012;
  }
  void TearDown() override { fs::remove_all(dir); }

  // The value of a text, or the message of its failure (of parsing or evaluation).
  std::string eval(const std::string& text, bool write = false) {
    expr e;
    std::string error;
    if (e.parse(text, {&c->main_mem.symbols, write}, error)) return "parse: " + error;
    int64_t v = 0;
    if (e.eval(ctx, v, error)) return "eval: " + error;
    return std::to_string(v);
  }
  uint32_t addr(const std::string& name) const {
    uint32_t v = 0;
    std::string msg;
    EXPECT_FALSE(c->main_mem.symbols.eval(name, v, msg)) << msg;
    return v;
  }

  fs::path dir;
  std::unique_ptr<core> c;
  expr_context ctx;
};

struct value_case {
  const char* text;
  int64_t value;
};

// Numbers, operators, precedence, associativity and the wrapping of 64-bit arithmetic.
TEST_F(Expr, Values) {
  const value_case cases[] = {
      {"0", 0},
      {"12", 12},
      {"0x1F", 31},
      {"0X1f", 31},
      {"0b101", 5},
      {"0B11", 3},
      {"-12", -12},
      {"+5", 5},
      {"0xffffffff", 0xffffffff},
      {"18446744073709551615", -1},
      {"0x8000000000000000", I64_MIN},
      {"1 + 2 * 3", 7},
      {"(1 + 2) * 3", 9},
      {"10 - 4 - 3", 3},
      {"100 / 10 / 5", 2},
      {"2 * 3 % 4", 2},
      {"7 % 4", 3},
      {"-7 / 2", -3},
      {"-7 % 2", -1},
      {"1 << 2 + 1", 8},
      {"1 + 2 << 1", 6},
      {"8 >> 1 == 4", 1},
      {"1 < 2 == 1", 1},
      {"2 > 1 != 0", 1},
      {"3 & 6 == 6", 1},
      {"6 ^ 3 & 5", 7},
      {"1 | 2 ^ 3", 1},
      {"4 | 1 == 1", 5},
      {"1 || 0 && 0", 1},
      {"0 && 1 || 1", 1},
      {"2 && 3", 1},
      {"0 || 0", 0},
      {"1 | 2 && 0", 0},
      {"3 <= 3", 1},
      {"3 < 3", 0},
      {"4 >= 5", 0},
      {"4 > 3", 1},
      {"2 != 2", 0},
      {"-1 < 0", 1},
      {"0xffffffff > 0", 1},
      {"!0", 1},
      {"!5", 0},
      {"!!7", 1},
      {"~0", -1},
      {"-~0", 1},
      {"- -3", 3},
      {"2 * -3", -6},
      {"1 - -1", 2},
      {"~1 & 0xff", 0xfe},
      {"-(2 + 3) * 2", -10},
      {"1 << 63", I64_MIN},
      {"1 << 64", 0},
      {"1 << -1", 0},
      {"-8 >> 1", -4},
      {"-1 >> 100", -1},
      {"5 >> 64", 0},
      {"0x7fffffffffffffff + 1", I64_MIN},
      {"(0 - 0x7fffffffffffffff - 1) / -1", I64_MIN},
      {"(0 - 0x7fffffffffffffff - 1) % -1", 0},
      {"0xffffffff * 0xffffffff", static_cast<int64_t>(0xfffffffe00000001)},
      {"sx(0xffffffff)", -1},
      {"sx(0x7fffffff)", 0x7fffffff},
      {"sx(0x180000000)", INT32_MIN},
      {"SX(0x80) + 1", 0x81},
      {"0 && 1 / 0", 0},
      {"1 || 1 % 0", 1},
      {"((((1))))", 1},
      {"3 >= 3", 1},
  };
  for (const value_case& k : cases) EXPECT_EQ(eval(k.text), std::to_string(k.value)) << k.text;
}

// Each operator beside an operator of the level above and of the level below its own, with
// operands that tell the two readings apart: an operator one level off reads them the other way.
TEST_F(Expr, PrecedenceOfEveryOperator) {
  const value_case cases[] = {
      {"1 || 0 && 0", 1}, {"0 && 0 | 1", 0},  {"1 | 0 ^ 1", 1},   {"1 ^ 0 & 0", 1},
      {"0 & 0 == 0", 0},  {"0 & 0 != 1", 0},  {"0 == 0 < 0", 1},  {"0 == 0 <= 1", 0},
      {"0 == 0 > 1", 1},  {"0 == 0 >= 0", 0}, {"0 != 2 < 2", 0},  {"0 < 1 << 1", 1},
      {"0 <= 0 << 1", 1}, {"1 > 0 << 1", 1},  {"0 >= 0 << 1", 1}, {"0 < 2 >> 1", 1},
      {"0 << 0 + 1", 0},  {"0 << 1 - 1", 0},  {"0 >> 0 + 1", 0},  {"1 + 0 * 0", 1},
      {"1 - 0 * 0", 1},   {"1 + 0 / 2", 1},   {"1 + 0 % 1", 1},   {"7 - 2 * 3", 1},
      {"8 >> 1 + 1", 2},  {"1 + 6 / 2", 4},   {"1 + 7 % 4", 4},   {"0 == 1 >= 0", 0},
  };
  for (const value_case& k : cases) EXPECT_EQ(eval(k.text), std::to_string(k.value)) << k.text;
}

// Every name of the machine and every register, for thread 3.
TEST_F(Expr, Names) {
  const auto vect = int64_t{0x2 | (0x4 << 8) | (int64_t{VER} << 16)};
  const value_case cases[] = {
      {"t", 3},
      {"T + 1", 4},
      {"pc", 0x44},
      {"PC", 0x44},
      {"clock", 123456789012},
      {"s0", 0xffffffff},
      {"sx(s0)", -1},
      {"s0 == -1", 0},
      {"sx(s0) == -1", 1},
      {"s1", 30},
      {"s1[0]", 30},
      {"s1[1]", 20},
      {"s1[1 + 1]", 10},
      {"S1[2]", 10},
      {"s7", 0},
      {"lvl0", 1},
      {"lvl1", 3},
      {"LVL2", 0},
      {"mem8[0x3fff]", 0xab},
      {"mem16[0x3fff]", 0xefab},
      {"mem32[-1]", 0x12cdefab},
      {"mem32[0x4000]", 0x12cdef},
      {"mem8[@data + 1]", 0x22},
      {"mem16[@data]", 0x2211},
      {"mem32[@data]", 0x44332211},
      {"mem32[@data + 4]", 0x88776655},
      {"MEM8[@data]", 0x11},
      {"VECT", vect},
      {"TIME", 777},
      {"ERROR", 6},
      {"IO", 0x1234},
      {"io", 0x1234},
      {"U_TX", 0x41},
      {"U_RX", 0x99},
      {"SPI", 7},
      {"SPD_L", 0xfffe},
      {"SPD_R", 9},
      {"PTCH", 10},
      {"VOL", 11},
      {"TUNER", 0},
      {"LCD", 0x1ff},
      {"ENC", 12},
      {"@data", 0x101},
      {"@data+4", 0x105},
      {"@data-1", 0x100},
      {"@main", addr("@main")},
      {"@main.loop", addr("@main.loop")},
      {"@other.loop + 0", addr("@other.loop")},
      {"@hidden", addr("@hidden")},
      {"@{3}.hidden", addr("@hidden")},
      {"@größe", addr("@größe")},
      {"@N * 2", 10},
  };
  for (const value_case& k : cases) EXPECT_EQ(eval(k.text), std::to_string(k.value)) << k.text;
  EXPECT_NE(addr("@main.loop"), addr("@other.loop"));  // the program has what the table needs
  // Another thread, another clock: the same tree reads them.
  expr e;
  std::string error;
  ASSERT_FALSE(e.parse("t * 1000 + lvl1 * 100 + pc + clock", {&c->main_mem.symbols}, error));
  EXPECT_EQ(e.eval(ctx).value, 3000 + 300 + 0x44 + 123456789012);
  ctx.thread = 5;
  ctx.clock = 1;
  c->pc_0[5] = 0x10;
  EXPECT_EQ(e.eval(ctx).value, 5000 + 0x10 + 1);
  // Without a machine, its names read 0.
  ctx.c = nullptr;
  EXPECT_EQ(e.eval(ctx).value, 5000 + 1);
}

// The names of a write, known only where the parser is told a write is at hand.
TEST_F(Expr, WriteNames) {
  ctx.old_v = 7;
  ctx.new_v = 7;
  ctx.addr = 0x200;
  EXPECT_EQ(eval("old == new && addr == 0x200", true), "1");
  EXPECT_EQ(eval("new - old + ADDR", true), "512");
  expr e;
  std::string error;
  ASSERT_FALSE(e.parse("old + 1", {nullptr, true}, error));
  EXPECT_TRUE(e.uses_write());
  ASSERT_FALSE(e.parse("t + 1", {nullptr, true}, error));
  EXPECT_FALSE(e.uses_write());
  ASSERT_FALSE(e.parse("new != 0 && t == 1", {nullptr, true}, error));
  EXPECT_TRUE(e.uses_write());  // a later name of no write keeps it
  for (const char* name : {"old", "new", "addr"}) {
    EXPECT_EQ(eval(std::string("1 + ") + name),
              std::string("parse: known only in a write's condition: `") + name + "` at column 5");
  }
}

struct error_case {
  const char* text;
  const char* message;
};

// Every error of parsing, with its token and column.
TEST_F(Expr, ParseErrors) {
  const error_case cases[] = {
      {"", "empty expression"},
      {"   ", "empty expression"},
      {"1 + cnt", "unknown name `cnt` at column 5"},
      {"cnt", "unknown name `cnt` at column 1"},
      {"s8", "unknown name `s8` at column 1"},
      {"s", "unknown name `s` at column 1"},
      {"lvl8", "unknown name `lvl8` at column 1"},
      {"s01", "unknown name `s01` at column 1"},
      {"mem64[0]", "unknown name `mem64` at column 1"},
      {"1 +", "unexpected end at column 4"},
      {"1 + )", "unexpected `)` at column 5"},
      {"*2", "unexpected `*` at column 1"},
      {"1 2", "unexpected `2` at column 3"},
      {"1 = 2", "unexpected `=` at column 3"},
      {"(1) (2)", "unexpected `(` at column 5"},
      {"1, 2", "unexpected `,` at column 2"},
      {"(1 + 2", "expected `)` at column 7"},
      {"mem8[1", "expected `]` at column 7"},
      {"mem8[1 + 2)", "expected `]`, found `)` at column 11"},
      {"sx(1]", "expected `)`, found `]` at column 5"},
      {"s1[0", "expected `]` at column 5"},
      {"mem8 1", "expected `[` after `mem8` at column 1"},
      {"mem32", "expected `[` after `mem32` at column 1"},
      {"sx 1", "expected `(` after `sx` at column 1"},
      {"1 $ 2", "unknown character `$` at column 3"},
      {"1 + \"", "unknown character `\"` at column 5"},
      {"1 +\x01", "unknown character `\\x01` at column 4"},
      {"1 + é", "unknown character `é` at column 5"},
      {"1 +\x7f", "unknown character `\\x7f` at column 4"},
      {"@data\x7f", "unknown character `\\x7f` at column 6"},  // no byte of a label
      {"@größe + cnt", "unknown name `cnt` at column 10"},
      {"0x", "bad number `0x` at column 1"},
      {"0b", "bad number `0b` at column 1"},
      {"0b102", "bad number `0b102` at column 1"},
      {"12ab", "bad number `12ab` at column 1"},
      {"0xg1", "bad number `0xg1` at column 1"},
      {"1x5", "bad number `1x5` at column 1"},  // a radix only after a leading 0
      {"2b1", "bad number `2b1` at column 1"},
      {"18446744073709551616", "number too large `18446744073709551616` at column 1"},
      {"0x10000000000000000", "number too large `0x10000000000000000` at column 1"},
      {"2 * @nowhere", "unknown label `@nowhere` at column 5"},
      {"@", "unknown label `@` at column 1"},
  };
  for (const error_case& k : cases)
    EXPECT_EQ(eval(k.text), std::string("parse: ") + k.message) << k.text;
  // The symbol table's own words follow: candidates of an ambiguous or unknown name.
  EXPECT_EQ(eval("1+@loop").rfind("parse: ambiguous label `@loop` at column 3:", 0), 0u)
      << eval("1+@loop");
  EXPECT_NE(eval("@loop").find("@main.loop"), std::string::npos);
  // Without a program, no label is known.
  expr e;
  std::string error;
  EXPECT_TRUE(e.parse("@data", {}, error));
  EXPECT_EQ(error, "unknown label `@data` at column 1");
  EXPECT_TRUE(e.empty());  // a failed parse leaves nothing to evaluate
  EXPECT_TRUE(e.parse("1 + 2 + cnt", {}, error));
  EXPECT_TRUE(e.empty());  // also where it had read a part
}

// Nesting is limited (the parser and the evaluator recurse), far beyond what anyone writes.
TEST_F(Expr, Nesting) {
  const auto nested = [](int n) { return std::string(n, '(') + "1" + std::string(n, ')'); };
  EXPECT_EQ(eval(nested(60)), "1");
  EXPECT_EQ(eval(std::string(60, '-') + "1"), "1");
  EXPECT_EQ(eval(nested(1000)), "parse: too deeply nested `(` at column 101");
  EXPECT_EQ(eval(std::string(1000, '!') + "0").rfind("parse: too deeply nested", 0), 0u);
  std::string sum = "0";
  for (int i = 0; i < 200; ++i) sum += "+1";
  EXPECT_EQ(eval(sum), "200");
  for (int i = 0; i < 200; ++i) sum += "+1";
  EXPECT_EQ(eval(sum).rfind("parse: too deeply nested `+` at column", 0), 0u);
  // The depth at its bound: 249 additions make a tree 250 deep, one more is refused, and so is
  // the deepest tree taken as the right side of an operator.
  std::string edge = "0";
  for (int i = 0; i < 249; ++i) edge += "+1";
  EXPECT_EQ(eval(edge), "249");
  EXPECT_EQ(eval(edge + "+1"), "parse: too deeply nested `+` at column 500");
  EXPECT_EQ(eval("1 + (" + edge + ")"), "parse: too deeply nested `+` at column 3");
}

// What can go wrong in an evaluation, with the token and column of the operator at fault.
TEST_F(Expr, Faults) {
  const error_case cases[] = {
      {"1 / 0", "division by zero `/` at column 3"},
      {"5 % (2 - 2)", "division by zero `%` at column 3"},
      {"1 && 1 / 0", "division by zero `/` at column 8"},
      {"(1 / 0) + 1", "division by zero `/` at column 4"},
      {"s1[32]", "stack index out of range `s1` at column 1"},
      {"1 + s1[-1]", "stack index out of range `s1` at column 5"},
      {"s1[1 / 0]", "division by zero `/` at column 6"},
      {"1 / 0 || 2 % 0", "division by zero `/` at column 3"},  // the first fault, not the last
      {"1 % 0 && 2 / 0", "division by zero `%` at column 3"},
  };
  for (const error_case& k : cases)
    EXPECT_EQ(eval(k.text), std::string("eval: ") + k.message) << k.text;
  expr e;
  std::string error;
  ASSERT_FALSE(e.parse("100 / mem8[0x3000]", {}, error));
  const expr_result r = e.eval(ctx);
  EXPECT_EQ(r.fault, expr_fault::div_zero);
  EXPECT_EQ(r.value, 0);
  c->main_mem.wr(0x3000, 1, 4);  // parsed once, evaluated again on the new state
  EXPECT_EQ(e.eval(ctx).fault, expr_fault::none);
  EXPECT_EQ(e.eval(ctx).value, 25);
  EXPECT_EQ(e.fault_text(e.eval(ctx)), "");  // no fault, no message
  // A fault's value is 0, whatever the operators above it make of the 0 at the fault.
  for (const char* text : {"!(1 / 0)", "~(1 / 0)", "!s1[40]", "(1 / 0) == 0"}) {
    ASSERT_FALSE(e.parse(text, {}, error)) << text;
    const expr_result f = e.eval(ctx);
    EXPECT_NE(f.fault, expr_fault::none) << text;
    EXPECT_EQ(f.value, 0) << text;
  }
}

// Names only read: a register peeks (the receive FIFO keeps its words), memory and stacks stay.
TEST_F(Expr, ReadsWithoutChanging) {
  const core before = *c;
  expr e;
  std::string error;
  ASSERT_FALSE(e.parse(
      "U_RX + U_RX + U_TX + LCD + VECT + TIME + ERROR + IO + SPI + SPD_L + SPD_R + PTCH + VOL + "
      "TUNER + ENC + s0 + s1[2] + lvl1 + mem32[@data] + pc + t + clock",
      {&c->main_mem.symbols}, error))
      << error;
  for (int i = 0; i < 3; ++i) e.eval(ctx);
  diff_rig::differ d;
  diff_rig::same(d, *c, before, true, 0xff);
  EXPECT_FALSE(d.bad) << d.out.str();
  EXPECT_EQ(c->uart_rx_fifo.level(), 2u);
  EXPECT_EQ(eval("U_RX"), "153");  // still the first word
}

TEST(ExprText, ValuesInEveryRadix) {
  struct text_case {
    int64_t value;
    const char* radix;
    const char* text;
  };
  const text_case cases[] = {
      {0, "HEX", "0"},
      {0, "INT", "0"},
      {0x2a, "HEX", "0x2a"},
      {42, "UNS", "42"},
      {42, "INT", "42"},
      {-1, "INT", "-1"},
      {-1, "HEX", "0xffffffffffffffff"},
      {-1, "UNS", "18446744073709551615"},
      {0xffffffff, "INT", "4294967295"},
      {INT64_MIN, "INT", "-9223372036854775808"},
      {5, "BIN", "0b101"},
      {8, "OCT", "10"},
  };
  for (const text_case& k : cases)
    EXPECT_EQ(expr_value_text(k.value, k.radix), k.text) << k.value << " " << k.radix;
  EXPECT_EQ(expr_value_text(-1, "BIN"), "0b" + std::string(64, '1'));
}

TEST(ExprText, Columns) {
  EXPECT_EQ(expr_column("abc", 0), 1u);
  EXPECT_EQ(expr_column("abc", 2), 3u);
  EXPECT_EQ(expr_column("ö+x", 3), 3u);  // two bytes, one character
}

}  // namespace

namespace {

// Texts with expressions in braces: what they write, and their errors with the column in the
// whole text.
TEST_F(Expr, LogTexts) {
  const struct {
    const char* text;
    const char* out;
  } cases[] = {
      {"", ""},
      {"plain", "plain"},
      {"t{t}", "t3"},
      {"{t}{t}", "33"},
      {"s1={s1} top={s1[0]:x} lvl={lvl1}", "s1=30 top=0x1e lvl=3"},
      {"{mem8[@data]:x}/{-1}", "0x11/-1"},
      {"{{braces}} {{{t}}}", "{braces} {3}"},
      {"a {1/(t-3)} b {t}", "a ? b 3"},
      {"{ t : x }", "0x3"},
  };
  for (const auto& k : cases) {
    expr_text e;
    std::string error;
    ASSERT_FALSE(e.parse(k.text, {&c->main_mem.symbols, false}, error)) << k.text << ": " << error;
    uint64_t faults = 0;
    EXPECT_EQ(e.write(ctx, faults), k.out) << k.text;
    EXPECT_EQ(faults, std::string(k.out).find('?') != std::string::npos ? 1u : 0u) << k.text;
    EXPECT_EQ(e.text(), k.text);
  }
  expr_text e;  // braces inside an expression pair up
  std::string error;
  ASSERT_FALSE(e.parse("{@{3}.hidden}", {&c->main_mem.symbols, false}, error)) << error;
  uint64_t faults = 0;
  EXPECT_EQ(e.write(ctx, faults), std::to_string(addr("@hidden")));
  EXPECT_FALSE(e.uses_write());
  ASSERT_FALSE(e.parse("{old}", {nullptr, true}, error));
  EXPECT_TRUE(e.uses_write());

  const struct {
    const char* text;
    const char* message;
  } errors[] = {
      {"a{", "unclosed `{` at column 2"},
      {"ab}", "unmatched `}` at column 3"},
      {"x {} y", "empty `{}` at column 3"},
      {"x { } y", "empty `{}` at column 3"},
      {"n={cnt}", "unknown name `cnt` at column 4"},
      {"ok {t} then {t +}", "unexpected end at column 17"},
      {"é{cnt}", "unknown name `cnt` at column 3"},
      {"{old}", "known only in a write's condition: `old` at column 2"},
      {"{t:y}", "unknown character `:` at column 3"},  // the one format is :x
  };
  for (const auto& k : errors) {
    EXPECT_TRUE(e.parse(k.text, {&c->main_mem.symbols, false}, error)) << k.text;
    EXPECT_EQ(error, k.message) << k.text;
  }
}

// A condition's messages count from where its text starts in what the user wrote.
TEST(ExprText, ColumnsFromWhereTheTextStarts) {
  expr e;
  std::string error;
  EXPECT_TRUE(e.parse("1 + cnt", {nullptr, false, 10}, error));
  EXPECT_EQ(error, "unknown name `cnt` at column 14");
  ASSERT_FALSE(e.parse("1 / 0", {nullptr, false, 10}, error));
  int64_t v = 0;
  EXPECT_TRUE(e.eval(expr_context(), v, error));
  EXPECT_EQ(error, "division by zero `/` at column 12");
}

}  // namespace
