// Diagnostics: every error and warning of an assembly of the open buffer, on its file, line and
// the token its message names; included files, open or not; no output file written.
#include <gtest/gtest.h>

#include <filesystem>

#include "lsp_rig.h"
#include "test_util.h"

namespace {

using lsp_rig::json;

// [severity, code, line, start, end] of each diagnostic.
using diag_t = std::tuple<int, std::string, int, int, int>;
std::vector<diag_t> brief(const json& diags) {
  std::vector<diag_t> v;
  for (const json& d : diags) {
    const std::vector<int> s = lsp_rig::span(d["range"]);
    v.emplace_back(d["severity"].get<int>(), d["code"].get<std::string>(), s[0], s[1], s[2]);
  }
  return v;
}

TEST(LspDiagnostics, TheBufferNotTheFile) {
  zsm_test::scratch_dir dir;
  zsm_test::write_file("main.zsm", "hlt\n");  // the file on disk assembles
  lsp_rig::client c;
  c.initialize();
  const std::string doc = lsp_rig::uri("main.zsm");
  c.open(doc,
         "0x00 pc := @main\n"
         "@main {\n"
         "  s0 := 0x100000000        // too wide\n"
         "  pc := @nowhere\n"
         "}\n");
  const json d = c.diagnostics(doc);
  EXPECT_EQ(brief(d), (std::vector<diag_t>{{1, "LBL_1", 3, 8, 16}, {2, "PRE_5", 2, 8, 19}}));
  EXPECT_EQ(d[0]["message"], "No LH key match for RH label: @nowhere");
  EXPECT_EQ(d[1]["message"], "Value does not fit in 32 bits: 0x100000000");
  EXPECT_EQ(d[0]["source"], "zarn");

  c.change(doc, "0x00 pc := @main\n@main {\n  s0 := 0x100000000\n  pc := @main\n}\n", 2);
  EXPECT_EQ(brief(c.diagnostics(doc)), (std::vector<diag_t>{{2, "PRE_5", 2, 8, 19}}));
  EXPECT_EQ(c.got.back()["params"]["version"], 2);
  // No MIF bank, no SPI image.
  for (const auto& e : std::filesystem::directory_iterator("."))
    EXPECT_EQ(e.path().filename(), "main.zsm");
}

// Where each kind of error stands: on the token its message names (a label the layout names by
// its alias is found by its name), or on the whole line.
TEST(LspDiagnostics, ErrorsOnTheirTokens) {
  zsm_test::scratch_dir dir;
  const struct {
    const char* line;  // the second line of a program after "0x00 hlt"
    const char* code;
    int start, end;
  } cases[] = {
      {"  pc := (@nowhere)", "LBL_1", 9, 17},
      {"  s0 := `UNDEF", "PRE_4", 8, 14},
      {"`include \"missing.zsm\"", "PRE_0", 10, 21},
      {"0x00 @first nop", "LBL_3", 5, 11},  // a second definition of @first
      {"  s0 := := 1", "LBL_3", 2, 12},     // the encoder's refusal: the line
      {"  x */", "PRE_0", 2, 6},
  };
  for (const auto& k : cases) {
    lsp_rig::client c;
    c.initialize();
    const std::string doc = lsp_rig::uri("t.zsm");
    c.open(doc, std::string("@first hlt\n") + k.line + "\n");
    EXPECT_EQ(brief(c.diagnostics(doc)), (std::vector<diag_t>{{1, k.code, 1, k.start, k.end}}))
        << k.line << "\n"
        << c.diagnostics(doc).dump();
  }
}

// Columns count UTF-16 code units unless the client chose UTF-8.
TEST(LspDiagnostics, ColumnsInTheClientsEncoding) {
  zsm_test::scratch_dir dir;
  for (const auto& [encodings, start] :
       {std::pair<json, int>{json::array(), 18}, {json::array({"utf-8", "utf-16"}), 20}}) {
    lsp_rig::client c;
    c.initialize({{"general", {{"positionEncodings", encodings}}}});
    const std::string doc = lsp_rig::uri("u.zsm");
    c.open(doc, "@a {\n  pc := /* \xc3\xbcn\xc3\xaf */ @nowhere\n}\n");
    EXPECT_EQ(brief(c.diagnostics(doc)), (std::vector<diag_t>{{1, "LBL_1", 1, start, start + 8}}));
  }
}

// An included file's diagnostics go to its own URI, from the disk or from its open buffer; an
// open document that another's assembly includes is assembled as part of that one.
TEST(LspDiagnostics, IncludedFiles) {
  zsm_test::scratch_dir dir;
  zsm_test::write_file("lib.zsm", "@libfn {\n  pc := @nolib\n}\n");
  lsp_rig::client c;
  c.initialize();
  const std::string main_doc = lsp_rig::uri("main.zsm");
  const std::string lib_doc = lsp_rig::uri("lib.zsm");
  c.open(main_doc, "0x00 pc := @libfn\n`include \"lib.zsm\"\n");
  EXPECT_EQ(c.diagnostics(main_doc), json::array());
  EXPECT_EQ(brief(c.diagnostics(lib_doc)), (std::vector<diag_t>{{1, "LBL_1", 1, 8, 14}}));

  // Opened, the buffer stands for the file; the main document's assembly speaks for it.
  c.open(lib_doc, "@libfn {\n  pc := @libfn\n}\n");
  EXPECT_EQ(c.diagnostics(lib_doc), json::array());
  c.change(lib_doc, "@libfn {\n  pc := @main\n}\n", 2);
  EXPECT_EQ(brief(c.diagnostics(lib_doc)), (std::vector<diag_t>{{1, "LBL_1", 1, 8, 13}}));
  // One assembly only: the main document's report is about the library's line.
  EXPECT_EQ(c.diagnostics(main_doc), json::array());

  // Closed, the file on disk counts again.
  c.notify("textDocument/didClose", {{"textDocument", {{"uri", lib_doc}}}});
  const json d = c.diagnostics(lib_doc);
  ASSERT_EQ(d.size(), 1u);
  EXPECT_EQ(d[0]["message"], "No LH key match for RH label: @nolib");
}

// A library opened before the program that includes it is assembled alone until the program's
// assembly takes it over; then its own (here failing) assembly's diagnostics go.
TEST(LspDiagnostics, IncluderTakesOver) {
  zsm_test::scratch_dir dir;
  lsp_rig::client c;
  c.initialize();
  const std::string main_doc = lsp_rig::uri("main.zsm");
  const std::string lib_doc = lsp_rig::uri("lib.zsm");
  c.open(lib_doc, "@libfn {\n  pc := @main\n}\n");
  ASSERT_EQ(c.diagnostics(lib_doc).size(), 1u);
  c.open(main_doc, "@main pc := @libfn\n`include \"lib.zsm\"\n");
  EXPECT_EQ(c.diagnostics(lib_doc), json::array());
  EXPECT_EQ(c.diagnostics(main_doc), json::array());
  // Closing the program leaves the library to itself again.
  c.notify("textDocument/didClose", {{"textDocument", {{"uri", main_doc}}}});
  EXPECT_EQ(c.diagnostics(lib_doc).size(), 1u);
}

}  // namespace

namespace {

// Every statement that cannot be encoded is a diagnostic of its own: the first error as the
// assembly found it, the others marked as found after it; each hint is related information
// where it points.
TEST(LspDiagnostics, EveryStatementErrorWithItsHints) {
  zsm_test::scratch_dir dir;
  lsp_rig::client c;
  c.initialize();
  const std::string doc = lsp_rig::uri("three.zsm");
  c.open(doc,
         "@loop nop\n"
         "  s9 := 1\n"
         "  s0 := mem[count]\n"
         "  pc := @loop\n"
         "  mem[@loop] := 5\n");
  const json d = c.diagnostics(doc);
  EXPECT_EQ(brief(d), (std::vector<diag_t>{
                          {1, "LBL_3", 1, 2, 9}, {1, "LBL_3", 2, 2, 18}, {1, "LBL_3", 4, 2, 17}}))
      << d.dump();
  ASSERT_EQ(d.size(), 3u);
  EXPECT_EQ(d[0]["source"], "zarn");
  EXPECT_EQ(d[0]["message"], "Error Parse : No pattern match");
  for (const int i : {1, 2}) {
    EXPECT_EQ(d[i]["source"], "zarn (found after the first error)");
    EXPECT_EQ(d[i]["message"], "Error Parse : No pattern match (found after the first error)");
  }
  // [line, start, end] and text of each hint.
  std::vector<std::tuple<int, int, int, std::string>> notes;
  for (const json& one : d) {
    for (const json& r : one.value("relatedInformation", json::array())) {
      EXPECT_EQ(r["location"]["uri"], doc);
      const std::vector<int> s = lsp_rig::span(r["location"]["range"]);
      notes.emplace_back(s[0], s[1], s[2], r["message"].get<std::string>().substr(0, 24));
    }
  }
  EXPECT_EQ(notes, (std::vector<std::tuple<int, int, int, std::string>>{
                       {1, 2, 4, "there is no stack s9: th"},
                       {2, 12, 17, "a memory operand needs a"},
                       {4, 16, 17, "memory is written from a"}}));

  // A hint that points elsewhere: the label nearest in spelling, at its definition.
  c.change(doc, "@loop nop\n  pc := @lop\n", 2);
  const json n = c.diagnostics(doc);
  ASSERT_EQ(n.size(), 1u);
  EXPECT_EQ(lsp_rig::span(n[0]["relatedInformation"][0]["location"]["range"]),
            (std::vector<int>{0, 0, 5}));
  EXPECT_EQ(n[0]["relatedInformation"][0]["message"],
            "did you mean @loop? It is defined at three.zsm:1");
  // Mended, nothing is left.
  c.change(doc, "@loop nop\n  pc := @loop\n", 3);
  EXPECT_EQ(c.diagnostics(doc), json::array());
}

}  // namespace
