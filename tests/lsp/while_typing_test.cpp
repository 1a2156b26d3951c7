// While a document has an error: hover, definition, references, symbols and completion answer
// from the last text that assembled, its lines matched to the lines now, or from what the failed
// assembly's label passes produced; and the places a document's URI may name.
#include <gtest/gtest.h>

#include <set>

#include "line_map.h"
#include "lsp_rig.h"
#include "test_util.h"

namespace {

using lsp_rig::json;

const char* const PROGRAM =
    "0x00 pc := @main\n"           // 0
    "@main {\n"                    // 1
    "@loop\n"                      // 2
    "  P0--\n"                     // 3
    "  (s0 != 0) ? pc := @loop\n"  // 4
    "  pc := @main\n"              // 5
    "}\n";                         // 6

// [line, start, end] of each location.
std::vector<std::vector<int>> lines_of(const json& locations) {
  std::vector<std::vector<int>> v;
  for (const json& l : locations) v.push_back(lsp_rig::span(l["range"]));
  return v;
}

class LspWhileTyping : public ::testing::Test {
 protected:
  zsm_test::scratch_dir dir;
  lsp_rig::client c;
  std::string doc;
  void SetUp() override {
    doc = lsp_rig::uri("main.zsm");
    c.initialize();
    c.open(doc, PROGRAM);
    ASSERT_EQ(c.diagnostics(doc), json::array());
  }
  std::string hover(int line, int character) {
    const json h = c.result("textDocument/hover", c.at(doc, line, character));
    return h.is_null() ? "" : h["contents"]["value"].get<std::string>();
  }
};

// Lines put in above and an error on another line: the answers of the last good text, at the
// lines where its text stands now.
TEST_F(LspWhileTyping, HoverAndDefinitionWithAnErrorElsewhere) {
  const struct {
    const char* name;
    std::string text;
  } edits[] = {
      // A second @main on a new first line: the labels are never named.
      {"duplicate label", std::string("@main nop\n// moved\n") + PROGRAM},
      // An open string below: the pre-passes stop.
      {"open string", std::string("// one\n// two\n") + PROGRAM + "  s0 := \"open\n"},
  };
  int version = 1;
  for (const auto& e : edits) {
    SCOPED_TRACE(e.name);
    c.change(doc, e.text, ++version);
    ASSERT_EQ(c.diagnostics(doc).size(), 1u);
    // "@loop" of the jump, now on line 6.
    EXPECT_EQ(hover(6, 22),
              "**@main.loop** label at 0x0002, defined at main.zsm:5 (as an earlier text had it)"
              "\n\n```zsm\n0x0005  81 00 fa           (s0 != 0) ? pc -= 0x6 <@main.loop>\n```\n"
              "(as an earlier text had it)");
    const json range = c.result("textDocument/hover", c.at(doc, 6, 22))["range"];
    EXPECT_EQ(lsp_rig::span(range), (std::vector<int>{6, 20, 25}));
    EXPECT_EQ(lines_of(c.result("textDocument/definition", c.at(doc, 6, 22))),
              (std::vector<std::vector<int>>{{4, 0, 5}}));
    json params = c.at(doc, 2, 12);  // @main of the first line, now the third
    params["context"] = {{"includeDeclaration", true}};
    EXPECT_EQ(lines_of(c.result("textDocument/references", params)),
              (std::vector<std::vector<int>>{{3, 0, 5}, {2, 11, 16}, {7, 8, 13}}));
    // A line written since has no answer from the earlier text.
    EXPECT_EQ(hover(0, 2), "");
    EXPECT_TRUE(c.result("textDocument/definition", c.at(doc, 0, 2)).is_null());
    const json s = c.result("textDocument/documentSymbol", {{"textDocument", {{"uri", doc}}}});
    ASSERT_EQ(s.size(), 1u);
    EXPECT_EQ(s[0]["name"], "@main");
    EXPECT_EQ(s[0]["range"]["start"]["line"], 3);
    EXPECT_EQ(s[0]["range"]["end"]["line"], 8);
    EXPECT_EQ(s[0]["children"][0]["range"]["start"]["line"], 4);
  }
  // The line that opens a block edited: the block goes from the outline, what it holds stays.
  std::string edited = std::string(PROGRAM) + "  s0 := \"open\n";
  edited.replace(edited.find("@main {"), 7, "@main  {");
  c.change(doc, edited, ++version);
  const json s = c.result("textDocument/documentSymbol", {{"textDocument", {{"uri", doc}}}});
  ASSERT_EQ(s.size(), 1u);
  EXPECT_EQ(s[0]["name"], "@loop");
  EXPECT_EQ(s[0]["range"]["start"]["line"], 2);
  // Mended, the text now answers again, without the remark.
  c.change(doc, std::string("// one\n") + PROGRAM, ++version);
  EXPECT_EQ(c.diagnostics(doc), json::array());
  EXPECT_EQ(hover(5, 22).substr(0, 54), "**@main.loop** label at 0x0002, defined at main.zsm:4\n");
}

// Stopped after naming the labels, the failed assembly's own table answers on every line, the
// new ones too; memory still comes from the last good text.
TEST_F(LspWhileTyping, LabelsOfTheFailedAssemblyWhereNewer) {
  c.change(doc, std::string(PROGRAM) + "@new\n  pc := @nowhere\n", 2);
  ASSERT_EQ(c.diagnostics(doc).size(), 1u);
  EXPECT_EQ(hover(7, 1).substr(0, 30), "**@new** label (no address: th");
  EXPECT_EQ(lines_of(c.result("textDocument/definition", c.at(doc, 4, 22))),
            (std::vector<std::vector<int>>{{2, 0, 5}}));
}

// A label visible both in its scope and at the top level is offered once: the inner one.
TEST_F(LspWhileTyping, CompletionOffersEachNameOnce) {
  c.change(doc, std::string(PROGRAM) + "@loop nop\n", 2);
  ASSERT_EQ(c.diagnostics(doc), json::array());
  const json r = c.result("textDocument/completion", c.at(doc, 4, 22));
  std::multiset<std::string> names;
  std::string detail;
  for (const json& i : r["items"]) {
    names.insert(i["label"]);
    if (i["label"] == "@loop") detail = i["detail"];
  }
  EXPECT_EQ(names, (std::multiset<std::string>{"@loop", "@main"}));
  EXPECT_EQ(detail.substr(0, 10), "@main.loop");
  // While an error stops the labels, a line being written takes the scope of the line above.
  std::string text = std::string(PROGRAM) + "@loop nop\n@loop nop\n";
  text.insert(text.find("  pc := @main"), "  pc := @lo\n");
  c.change(doc, text, 3);
  ASSERT_EQ(c.diagnostics(doc).size(), 1u);
  names.clear();
  const json typing = c.result("textDocument/completion", c.at(doc, 5, 11));
  for (const json& i : typing["items"]) {
    names.insert(i["label"]);
    if (i["label"] == "@loop") detail = i["detail"];
  }
  EXPECT_EQ(names, (std::multiset<std::string>{"@loop", "@main"}));
  EXPECT_EQ(detail.substr(0, 10), "@main.loop");
}

// "file://localhost/..." names the same file as "file:///...": its includes are found beside it
// although the server runs elsewhere.
TEST(LspUris, LocalhostFindsIncludesBesideTheDocument) {
  zsm_test::scratch_dir dir;
  std::filesystem::create_directories("proj");
  std::filesystem::create_directories("elsewhere");
  zsm_test::write_file("proj/lib.zsm", "@lib hlt\n");
  const std::string path = (std::filesystem::current_path() / "proj/main.zsm").string();
  lsp_options o;
  o.cwd = (std::filesystem::current_path() / "elsewhere").string();
  lsp_rig::client c(o);
  c.initialize();
  const std::string doc = "file://localhost" + path;
  c.open(doc, "pc := @lib\n`include \"lib.zsm\"\n");
  EXPECT_EQ(c.diagnostics(doc), json::array());
  const json d = c.result("textDocument/definition", c.at(doc, 0, 8));
  ASSERT_EQ(d.size(), 1u);
  EXPECT_EQ(d[0]["uri"],
            lsp_paths::uri_of_key((std::filesystem::current_path() / "proj/lib.zsm").string()));
}

// The line difference: shared lines matched in order, edited ones without a counterpart.
TEST(LspLineMap, SharedLinesInOrder) {
  const lsp_text old_text("a\nb\nc\nd\ne\nf");
  const struct {
    const char* now;
    std::vector<uint32_t> to_old;  // for lines now 1..
  } cases[] = {
      {"a\nb\nc\nd\ne\nf", {1, 2, 3, 4, 5, 6}},
      {"x\na\nb\nc\nd\ne\nf", {0, 1, 2, 3, 4, 5, 6}},
      {"a\nb\nX\nd\ne\nf", {1, 2, 0, 4, 5, 6}},
      {"a\nX\nc\nd\nY\nf\nZ", {1, 0, 3, 4, 0, 6, 0}},  // edits apart
      {"e\nf", {5, 6}},
      {"", {0}},
  };
  for (const auto& k : cases) {
    const lsp_line_map m(old_text, lsp_text(k.now));
    std::vector<uint32_t> got;
    for (uint32_t l = 1; l <= k.to_old.size(); ++l) got.push_back(m.to_old(l));
    EXPECT_EQ(got, k.to_old) << k.now;
    for (uint32_t l = 1; l <= k.to_old.size(); ++l) {
      if (k.to_old[l - 1] != 0) {
        EXPECT_EQ(m.to_now(k.to_old[l - 1]), l) << k.now;
      }
    }
  }
  // A long text with edits at both ends and in the middle.
  std::string a, b;
  for (int i = 0; i < 3000; ++i) a += "line " + std::to_string(i) + "\n";
  b = "new\n" + a;
  b.replace(b.find("line 1500\n"), 10, "changed\n");
  b += "tail\n";
  const lsp_line_map m{lsp_text(a), lsp_text(b)};
  EXPECT_EQ(m.to_old(1), 0u);
  EXPECT_EQ(m.to_old(2), 1u);
  EXPECT_EQ(m.to_old(1502), 0u);
  EXPECT_EQ(m.to_old(1503), 1502u);
  EXPECT_EQ(m.to_now(3000), 3001u);
  EXPECT_EQ(m.to_old_above(1502), 1500u);
}

}  // namespace
