// Definitions, references, hovers, document symbols and completion, on a program with scopes
// that reuse a label name, a constant, a scope that no label opens and an included file.
#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <set>
#include <sstream>

#include "lsp_rig.h"
#include "test_util.h"

namespace {

using lsp_rig::json;

const char* const PROGRAM =
    "@N := 3                        // a constant\n"  // 0
    "0x00 pc := @main\n"                              // 1
    "@main {\n"                                       // 2
    "  s0 := @N\n"                                    // 3
    "@loop\n"                                         // 4
    "  P0--\n"                                        // 5
    "  (s0 != 0) ? pc := @loop\n"                     // 6
    "  s7 := pc := @sub\n"                            // 7
    "  pc := @main\n"                                 // 8
    "}\n"                                             // 9
    "@sub {\n"                                        // 10
    "@loop\n"                                         // 11
    "  (s0 == 0) ? pc := @loop\n"                     // 12
    "  pc := P7\n"                                    // 13
    "}\n"                                             // 14
    "{\n"                                             // 15
    "@inner\n"                                        // 16
    "  pc := @inner\n"                                // 17
    "}\n"                                             // 18
    "`include \"lib.zsm\"\n";                         // 19

class LspNavigation : public ::testing::Test {
 protected:
  zsm_test::scratch_dir dir;
  lsp_rig::client c;
  std::string doc, lib;
  void SetUp() override {
    zsm_test::write_file("lib.zsm", "@text mem[2] :b= (1, 2)\n");
    doc = lsp_rig::uri("main.zsm");
    lib = lsp_rig::uri("lib.zsm");
    c.initialize();
    c.open(doc, PROGRAM);
    ASSERT_EQ(c.diagnostics(doc), json::array());
  }
  // [uri, line, start, end] of each location.
  using where_t = std::tuple<std::string, int, int, int>;
  std::vector<where_t> places(const json& locations) {
    std::vector<where_t> v;
    if (locations.is_null()) return v;
    for (const json& l : locations) {
      const std::vector<int> s = lsp_rig::span(l["range"]);
      v.emplace_back(l["uri"].get<std::string>(), s[0], s[1], s[2]);
    }
    return v;
  }
};

TEST_F(LspNavigation, DefinitionThroughScopes) {
  const struct {
    int line, character;
    std::vector<where_t> to;
  } cases[] = {
      {6, 22, {{doc, 4, 0, 5}}},    // @loop in @main: its own, not @sub's
      {12, 20, {{doc, 11, 0, 5}}},  // @loop in @sub
      {12, 23, {{doc, 11, 0, 5}}},  // the end of the word counts
      {7, 16, {{doc, 10, 0, 4}}},   // a call
      {3, 9, {{doc, 0, 0, 2}}},     // a constant
      {17, 10, {{doc, 16, 0, 6}}},  // in a scope that no label opens
      {4, 1, {{doc, 4, 0, 5}}},     // a definition is its own
      {19, 12, {{lib, 0, 0, 0}}},   // an include's file name
      {5, 3, {}},                   // no label
      {0, 30, {}},                  // a comment
  };
  for (const auto& k : cases) {
    EXPECT_EQ(places(c.result("textDocument/definition", c.at(doc, k.line, k.character))), k.to)
        << k.line << ":" << k.character;
  }
}

TEST_F(LspNavigation, References) {
  json params = c.at(doc, 4, 2);
  params["context"] = {{"includeDeclaration", true}};
  EXPECT_EQ(places(c.result("textDocument/references", params)),
            (std::vector<where_t>{{doc, 4, 0, 5}, {doc, 6, 20, 25}}));
  params = c.at(doc, 1, 13);  // @main, from a use
  params["context"] = {{"includeDeclaration", false}};
  EXPECT_EQ(places(c.result("textDocument/references", params)),
            (std::vector<where_t>{{doc, 1, 11, 16}, {doc, 8, 8, 13}}));
}

TEST_F(LspNavigation, Hover) {
  // A statement: address, bytes and the disassembler's text, with the label of its target.
  json h = c.result("textDocument/hover", c.at(doc, 6, 4));
  const std::string jump = h["contents"]["value"];
  EXPECT_EQ(jump, "```zsm\n0x0008  81 00 fa           (s0 != 0) ? pc -= 0x6 <@main.loop>\n```");
  EXPECT_EQ(h["contents"]["kind"], "markdown");
  // A label: its address and definition, then the statement of the line.
  h = c.result("textDocument/hover", c.at(doc, 6, 22));
  EXPECT_EQ(h["contents"]["value"].get<std::string>().substr(0, 58),
            "**@main.loop** label at 0x0005, defined at main.zsm:5\n\n```");
  EXPECT_EQ(lsp_rig::span(h["range"]), (std::vector<int>{6, 20, 25}));
  h = c.result("textDocument/hover", c.at(doc, 3, 10));
  EXPECT_EQ(h["contents"]["value"].get<std::string>().substr(0, 46),
            "**@N** constant 0x3 (3), defined at main.zsm:1");
  // A data line: one row per value, in the included file too.
  h = c.result("textDocument/hover", c.at(lib, 0, 8));
  EXPECT_EQ(h["contents"]["value"],
            "```zsm\n0x0017  01                 mem[1] :b= 0x1\n"
            "0x0018  02                 mem[1] :b= 0x2\n```");
  EXPECT_TRUE(c.result("textDocument/hover", c.at(doc, 9, 0)).is_null());  // a lone brace

  // While the program does not assemble, a label still has its definition, not its address;
  // the statement is as the last text that assembled had it.
  const std::string earlier =
      "\n\n```zsm\n0x0008  81 00 fa           (s0 != 0) ? pc -= 0x6 <@main.loop>\n```\n"
      "(as an earlier text had it)";
  c.change(doc, std::string(PROGRAM) + "  s0 := := 1\n", 2);
  h = c.result("textDocument/hover", c.at(doc, 6, 22));
  EXPECT_EQ(h["contents"]["value"],
            "**@main.loop** label (no address: the assembly stopped before the layout), "
            "defined at main.zsm:5" +
                earlier);
  // Stopped before the labels were named, the last text that assembled answers.
  c.change(doc, std::string(PROGRAM) + "  s0 := \"open\n", 3);
  h = c.result("textDocument/hover", c.at(doc, 6, 22));
  EXPECT_EQ(h["contents"]["value"],
            "**@main.loop** label at 0x0005, defined at main.zsm:5 (as an earlier text had it)" +
                earlier);
}

TEST_F(LspNavigation, DocumentSymbols) {
  const json s = c.result("textDocument/documentSymbol", {{"textDocument", {{"uri", doc}}}});
  // name, kind, first and last line, children.
  std::function<std::string(const json&)> tree = [&](const json& list) {
    std::ostringstream out;
    for (const json& e : list) {
      out << e["name"].get<std::string>() << ":" << e["kind"] << ":" << e["range"]["start"]["line"]
          << "-" << e["range"]["end"]["line"];
      if (!e["children"].empty()) out << "(" << tree(e["children"]) << ")";
      out << " ";
    }
    return out.str();
  };
  EXPECT_EQ(tree(s),
            "@N:14:0-0 @main:12:2-9(@loop:13:4-4 ) @sub:12:10-14(@loop:13:11-11 ) "
            "{3}:3:15-18(@inner:13:16-16 ) ");
  EXPECT_EQ(s[1]["detail"], "@main 0x0002");
  EXPECT_EQ(lsp_rig::span(s[1]["selectionRange"]), (std::vector<int>{2, 0, 5}));
  const json l = c.result("textDocument/documentSymbol", {{"textDocument", {{"uri", lib}}}});
  EXPECT_EQ(tree(l), "@text:13:0-0 ");
}

// The names visible at a line: its scope's, every enclosing scope's (the inner hiding the
// outer) and the constants; the edit replaces the label being written.
TEST_F(LspNavigation, Completion) {
  // Half-written, the reference fails the assembly; the scopes are known all the same.
  std::string text = PROGRAM;
  text.replace(text.find("pc := @loop\n"), 12, "pc := @lo\n");
  c.change(doc, text, 2);
  const json r = c.result("textDocument/completion", c.at(doc, 6, 24));
  std::map<std::string, std::string> items;
  for (const json& i : r["items"]) {
    items[i["label"]] = i["detail"];
    EXPECT_EQ(lsp_rig::span(i["textEdit"]["range"]), (std::vector<int>{6, 20, 23}));
    EXPECT_EQ(i["textEdit"]["newText"], i["label"]);
  }
  EXPECT_EQ(items, (std::map<std::string, std::string>{{"@loop", "@main.loop"},
                                                       {"@main", "@main"},
                                                       {"@sub", "@sub"},
                                                       {"@text", "@text"},
                                                       {"@N", "@N = 0x3"}}));
  // With the program whole again, every label carries its address.
  c.change(doc, PROGRAM, 3);
  const json inner = c.result("textDocument/completion", c.at(doc, 17, 8));
  std::set<std::string> names;
  for (const json& i : inner["items"]) names.insert(i["label"]);
  EXPECT_EQ(names, (std::set<std::string>{"@inner", "@main", "@sub", "@text", "@N"}));
  EXPECT_EQ(inner["items"][0]["detail"], "@{3}.inner 0x0015");
  EXPECT_EQ(lsp_rig::span(inner["items"][0]["textEdit"]["range"]), (std::vector<int>{17, 8, 8}));
}

}  // namespace
