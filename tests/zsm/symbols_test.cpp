// The symbol table of a whole assembly: qualified names, scopes, dead blocks, constants, the
// look-ups by name and address, and the texts that name targets with labels.
#include "symbols.h"

#include <gtest/gtest.h>

#include <memory>

#include "core.h"
#include "test_util.h"

namespace {

// Top-level labels, a label in nested scopes, the same name in two sibling scopes, a dead block,
// an anonymous scope, constants, and a second file.
const char* const PROG = R"(@N := 16                        // a constant
@BASE := 0x100
pc := @main
0x04 hlt
@main {
        s0 := @N
@loop
        P0--
        (s0 != 0) ? pc := @loop
        s7 := pc := @helper
        pc := @main
}
`include "lib.zsm"
@unused {
@gone
        nop
}
{
@anon
        s1 := @BASE
        s2 := @main
}
)";

const char* const LIB = R"(@helper {
@loop
        nop
        @inner {
@deep
        hlt
        }
        pc := @inner
        pc := P7
}
)";

class Symbols : public ::testing::Test {
 protected:
  void SetUp() override {
    zsm_test::write_file("prog.zsm", PROG);
    zsm_test::write_file("lib.zsm", LIB);
    c = std::make_unique<core>();
    testing::internal::CaptureStdout();
    const bool err = c->cfg("prog.zsm", false);
    const std::string report = testing::internal::GetCapturedStdout();
    ASSERT_FALSE(err) << report;
  }
  const symbol_table& t() const { return c->main_mem.symbols; }
  zsm_test::scratch_dir dir;
  std::unique_ptr<core> c;
};

TEST_F(Symbols, TableOfTheProgram) {
  const std::vector<std::string> want = {
      "0x0005      label    @main               prog.zsm:5",
      "0x0008      label    @main.loop          prog.zsm:7",
      "0x0013      label    @helper             lib.zsm:1",
      "0x0013      label    @helper.loop        lib.zsm:2",
      "0x0014      label    @helper.inner       lib.zsm:4",
      "0x0014      label    @helper.inner.deep  lib.zsm:5",
      "0x0019      label    @{5}.anon           prog.zsm:19",
      "0x00000010  const    @N                  prog.zsm:1",
      "0x00000100  const    @BASE               prog.zsm:2",
      "-           removed  @unused             prog.zsm:14",
      "-           removed  @unused.gone        prog.zsm:15",
  };
  EXPECT_EQ(t().rows(), want);
  EXPECT_EQ(t().label_count(), 7u);

  // The scopes and references the later front ends need.
  const symbol_t* deep = t().find("@deep", *std::make_unique<std::string>());
  ASSERT_NE(deep, nullptr);
  const scope_t& inner = t().scopes[deep->scope];
  EXPECT_EQ(t().syms[static_cast<size_t>(inner.label)].qname, "@helper.inner");
  EXPECT_EQ(inner.depth, 2u);
  EXPECT_EQ(inner.line, 4u);
  size_t main_loop_refs = 0;
  for (const symbol_ref_t& r : t().refs)
    if (t().syms[r.sym].qname == "@main.loop") ++main_loop_refs;
  EXPECT_EQ(main_loop_refs, 1u);  // the jump back
}

TEST_F(Symbols, NamesInCommands) {
  const struct {
    const char* token;
    uint32_t value;  // when no error
    const char* error;
  } cases[] = {
      {"0x1f", 0x1f, nullptr},
      {"-1", 0xffffffff, nullptr},
      {"0b101", 5, nullptr},
      {"@main", 5, nullptr},
      {"@main+3", 8, nullptr},
      {"@main-0x5", 0, nullptr},
      {"@main.loop", 8, nullptr},
      {"@deep", 0x14, nullptr},        // a unique tail
      {"@inner.deep", 0x14, nullptr},  // a longer tail
      {"@helper.inner.deep", 0x14, nullptr},
      {"@anon", 0x19, nullptr},
      {"@{5}.anon", 0x19, nullptr},
      {"@N", 16, nullptr},
      {"@BASE+1", 0x101, nullptr},
      {"@loop", 0, "ambiguous label @loop: @main.loop @helper.loop"},
      {"@lop", 0, "unknown label @lop; candidates: @main.loop @helper.loop"},
      {"@nothing_like_it", 0, "unknown label @nothing_like_it"},
      {"@gone", 0, "label @unused.gone was removed with its dead block"},
      {"@main+", 0, "not an offset: @main+"},
      {"@main+x", 0, "not an offset: @main+x"},
      {"@main+-1", 0, "not an offset: @main+-1"},
      {"abc", 0, "not a number: abc"},
      {"1e3", 0, "not a number: 1e3"},
      {"0x", 0, "not a number: 0x"},
      {"", 0, "not a number: "},
  };
  for (const auto& k : cases) {
    uint32_t v = 0;
    std::string msg;
    const bool err = t().eval(k.token, v, msg);
    EXPECT_EQ(err, k.error != nullptr) << k.token;
    if (k.error != nullptr) {
      EXPECT_EQ(msg, k.error) << k.token;
    } else {
      EXPECT_EQ(v, k.value) << k.token;
    }
  }
}

TEST_F(Symbols, AddressesAsLabels) {
  const struct {
    uint32_t addr;
    const char* text;
  } cases[] = {
      {0, ""},  // below every label
      {5, "@main"},
      {7, "@main+0x2"},
      {0x13, "@helper.loop"},        // the line is inside @helper: its own label
      {0x14, "@helper.inner.deep"},  // inside @helper.inner
      {0x15, "@helper.inner+0x1"},   // after the inner block, back in @helper
      {0x3000, "@{5}.anon+0x2fe7"},
  };
  for (const auto& k : cases) EXPECT_EQ(t().addr_text(k.addr), k.text) << std::hex << k.addr;
}

// Targets read as the source wrote them, also where several labels share an address; a literal
// only where its line used a label or constant.
TEST_F(Symbols, DisassemblyWithLabels) {
  const main_mem& m = c->main_mem;
  const struct {
    uint32_t addr;
    const char* plain;
    const char* sym;
    const char* note;
  } cases[] = {
      {0x00, "pc += 0x3", "pc := @main", " <@main>"},
      {0x05, "s0 :bs= 0x10", "s0 :bs= @N", " <@N>"},
      {0x0b, "(s0 != 0) ? pc -= 0x6", "(s0 != 0) ? pc := @main.loop", " <@main.loop>"},
      {0x0e, "s7 := pc += 0x2", "s7 := pc := @helper", " <@helper>"},
      {0x14, "hlt", "hlt", ""},
      {0x15, "pc -= 0x3", "pc := @helper.inner", " <@helper.inner>"},
      {0x19, "s1 :hs= 0x100", "s1 :hs= @BASE", " <@BASE>"},
      {0x1d, "s2 :bs= 0x5", "s2 :bs= @main", " <@main>"},
  };
  for (const auto& k : cases) {
    EXPECT_EQ(m.addr_to_zsm(k.addr, "HEX"), k.plain) << std::hex << k.addr;
    EXPECT_EQ(m.addr_to_zsm_sym(k.addr, "HEX"), k.sym) << std::hex << k.addr;
    EXPECT_EQ(main_mem::target_note(m.symbols, m.rd(k.addr, m.bytes[k.addr]), k.addr), k.note)
        << std::hex << k.addr;
  }
  // A literal that only happens to equal a label's address keeps its number.
  auto other = std::make_unique<main_mem>();
  other->symbols = m.symbols;
  other->use_f[0x40] = true;
  other->bytes[0x40] = 3;
  other->wr(0x40, 3, 0x08005e);  // s0 :bs= 0x8, written by hand
  EXPECT_EQ(other->addr_to_zsm_sym(0x40, "HEX"), "s0 :bs= 0x8");
  EXPECT_EQ(main_mem::target_note(other->symbols, 0x08005e, 0x40), "");
  // A jump keeps finding its label by address.
  EXPECT_EQ(main_mem::target_note(other->symbols, 0x0308, 0x40), "");  // 0x45: no label
  EXPECT_EQ(main_mem::target_note(other->symbols, 0xc308, 0x40), " <@main>");
}

// The table goes with the image: a failed assembly keeps the old one, a new image replaces it,
// and a cleared memory has none.
TEST_F(Symbols, InstalledWithTheImage) {
  zsm_test::write_file("bad.zsm", "@a nop\npc := @nowhere\n");
  testing::internal::CaptureStdout();
  EXPECT_TRUE(c->cfg("bad.zsm", false));
  zsm_test::write_file("two.zsm", "@x := 3\n@top nop\n");
  EXPECT_EQ(t().label_count(), 7u);
  EXPECT_FALSE(c->cfg("two.zsm", false));
  testing::internal::GetCapturedStdout();
  EXPECT_EQ(t().rows(), (std::vector<std::string>{"0x0000      label    @top  two.zsm:2",
                                                  "0x00000003  const    @x    two.zsm:1"}));
  c->main_mem.z();
  EXPECT_TRUE(t().syms.empty());
}

// A name that two definitions would share gets a number; a constant yields to a label.
TEST(SymbolsNames, CollisionsAreNumbered) {
  zsm_test::scratch_dir dir;
  zsm_test::write_file("c.zsm", "@f {\n@x nop\n}\n@f.x nop\npc := @f\n");
  auto c = std::make_unique<core>();
  testing::internal::CaptureStdout();
  ASSERT_FALSE(c->cfg("c.zsm", false)) << testing::internal::GetCapturedStdout();
  testing::internal::GetCapturedStdout();
  const symbol_table& t = c->main_mem.symbols;
  ASSERT_EQ(t.syms.size(), 3u);
  EXPECT_EQ(t.syms[1].qname, "@f.x");
  EXPECT_EQ(t.syms[2].qname, "@f.x#2");
  uint32_t v = 0;
  std::string msg;
  EXPECT_FALSE(t.eval("@f.x#2", v, msg));
  EXPECT_EQ(v, 1u);
}

}  // namespace
