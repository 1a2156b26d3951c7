// The base protocol and the lifecycle: framing, damaged and malformed messages, unknown methods
// and bad parameters, each answered without ending the server; shutdown, exit and the end of
// the input.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>

#include "lsp_rig.h"
#include "test_util.h"

namespace {

using lsp_rig::json;

// What a reader hands out for an input: bodies, and "!reason" for each dropped header.
std::vector<std::string> read_all(lsp_reader& r, const std::string& input, bool byte_by_byte) {
  std::vector<std::string> out;
  const auto drain = [&] {
    std::string body, why;
    for (;;) {
      const lsp_reader::status_t st = r.next(body, why);
      if (st == lsp_reader::status_t::partial) return;
      out.push_back(st == lsp_reader::status_t::message ? body : "!" + why);
    }
  };
  if (byte_by_byte) {
    for (const char c : input) {
      r.feed(&c, 1);
      drain();
    }
  } else {
    r.feed(input.data(), input.size());
    drain();
  }
  return out;
}

TEST(LspReader, FramesAndRecovers) {
  const std::string too_long = "X-Pad: " + std::string(lsp_reader::HEADER_MAX, 'a');
  const struct {
    std::string input;
    std::vector<std::string> out;
    size_t left;  // bytes still buffered at the end
  } cases[] = {
      {"Content-Length: 2\r\n\r\n{}", {"{}"}, 0},
      {"Content-Length: 2\r\n\r\n{}\r\nContent-Length: 4\r\n\r\n[1,2]", {"{}", "[1,2"}, 1},
      {"content-LENGTH:3 \r\nContent-Type: application/vscode-jsonrpc; charset=utf-8\r\n\r\nabc",
       {"abc"},
       0},
      // The other field first: the length still counts, and the type is no damaged message.
      {"Content-Type: application/vscode-jsonrpc; charset=utf-8\r\nContent-Length: 2\r\n\r\n{}",
       {"{}"},
       0},
      {"Content-Length: 0\r\n\r\n", {""}, 0},
      {"Content-Length: 5\r\n\r\n{}", {}, 23},
      // A header without a length: its body is dropped up to the next header.
      {"Content-Type: x\r\n\r\n{\"a\":1}Content-Length: 2\r\n\r\n[]",
       {"!header without Content-Length", "!bytes before a header", "[]"},
       0},
      {"Content-Length: -1\r\n\r\nContent-Length: 1\r\n\r\nx", {"!bad Content-Length", "x"}, 0},
      {"Content-Length: 99999999999\r\n\r\n", {"!bad Content-Length"}, 0},
      {"Content-Length: 2x\r\n\r\n", {"!bad Content-Length"}, 0},
      {"Content-Length 2\r\n\r\n{}", {"!header field without a colon"}, 2},
      {too_long, {"!header too long"}, 0},
  };
  for (const auto& c : cases) {
    lsp_reader whole;
    EXPECT_EQ(read_all(whole, c.input, false), c.out) << c.input;
    EXPECT_EQ(whole.buffered(), c.left) << c.input;
    if (c.input == too_long) continue;  // given a byte at a time it is refused sooner
    lsp_reader bytes;
    EXPECT_EQ(read_all(bytes, c.input, true), c.out) << c.input;
  }
  EXPECT_EQ(lsp_frame("{}"), "Content-Length: 2\r\n\r\n{}");
}

// Bad parameters are answered with the parameter they concern, in words.
TEST(LspServer, BadParametersSayWhich) {
  zsm_test::scratch_dir dir;
  lsp_rig::client c;
  c.initialize();
  const json doc = {{"uri", lsp_rig::uri("a.zsm")}};
  const struct {
    const char* method;
    json params;
    const char* message;
  } cases[] = {
      {"textDocument/hover", json::object(), "textDocument is missing"},
      {"textDocument/hover", {{"textDocument", "a.zsm"}}, "textDocument is not an object"},
      {"textDocument/definition",
       {{"textDocument", {{"uri", 5}}}, {"position", {{"line", 0}, {"character", 0}}}},
       "textDocument.uri is not a string"},
      {"textDocument/hover",
       {{"textDocument", doc}, {"position", {{"line", "one"}}}},
       "position.line is not a whole number"},
      {"textDocument/references",
       {{"textDocument", doc}, {"position", {{"line", 1}}}},
       "position.character is missing"},
      {"textDocument/completion",
       {{"textDocument", doc}, {"position", {{"line", 0}, {"character", 0.5}}}},
       "position.character is not a whole number"},
      {"textDocument/documentSymbol", json::array(), "the parameters are not an object"},
  };
  for (const auto& k : cases) {
    const json r = c.request(k.method, k.params);
    EXPECT_EQ(r["error"]["code"], -32602) << r.dump();
    EXPECT_EQ(r["error"]["message"], std::string("bad parameters: ") + k.message) << r.dump();
  }
}

// Every malformed message gets exactly one error response, a notification none, and the server
// answers the next good request.
TEST(LspServer, ErrorsAnswerAndTheServerGoesOn) {
  zsm_test::scratch_dir dir;
  lsp_rig::client c;
  const std::string doc = lsp_rig::uri("a.zsm");
  EXPECT_EQ(c.request("textDocument/hover", c.at(doc, 0, 0))["error"]["code"], -32002);
  c.open(doc, "hlt");  // before initialize: dropped
  c.initialize();
  EXPECT_EQ(c.request("initialize", json::object())["error"]["code"], -32600);

  struct bad_t {
    std::string body;
    int code;
    json id;
  };
  const bad_t bad[] = {
      {"{\"jsonrpc\":\"2.0\",\"id\":1,", -32700, nullptr},
      {"[1,2]", -32600, nullptr},
      {"{\"jsonrpc\":\"2.0\",\"id\":{\"a\":1},\"method\":\"shutdown\"}", -32600, nullptr},
      {"{\"jsonrpc\":\"2.0\",\"id\":7}", -32600, 7},
      {"{\"jsonrpc\":\"2.0\",\"id\":8,\"method\":42}", -32600, 8},
      {"{\"jsonrpc\":\"2.0\",\"id\":\"x\",\"method\":\"no/such\"}", -32601, "x"},
      {"{\"jsonrpc\":\"2.0\",\"id\":9,\"method\":\"textDocument/hover\",\"params\":{}}", -32602, 9},
      {"{\"jsonrpc\":\"2.0\",\"id\":10,\"method\":\"textDocument/hover\",\"params\":"
       "{\"textDocument\":{\"uri\":\"file:///a\"},\"position\":{\"line\":\"one\"}}}",
       -32602, 10},
      {"{\"jsonrpc\":\"2.0\",\"id\":11,\"method\":\"textDocument/hover\",\"params\":"
       "{\"textDocument\":{\"uri\":\"file:///a\"},\"position\":{\"line\":1e300,\"character\":0}}}",
       -32602, 11},
  };
  for (const bad_t& b : bad) {
    const size_t before = c.got.size();
    c.server.receive(b.body);
    ASSERT_EQ(c.got.size(), before + 1) << b.body;
    EXPECT_EQ(c.got.back()["error"]["code"], b.code) << b.body;
    EXPECT_EQ(c.got.back()["id"], b.id) << b.body;
  }
  // Notifications get no answer, also unknown or broken ones.
  const size_t before = c.got.size();
  c.notify("no/such", json::object());
  c.notify("$/cancelRequest", {{"id", 1}});
  c.notify("textDocument/didOpen", {{"textDocument", {{"uri", 3}}}});
  c.notify("textDocument/didChange", {{"textDocument", {{"uri", doc}}}, {"contentChanges", {}}});
  c.server.receive("{\"jsonrpc\":\"2.0\",\"result\":null,\"id\":5}");  // a response
  EXPECT_EQ(c.got.size(), before);

  c.open(doc, "@top hlt");
  EXPECT_EQ(c.diagnostics(doc), json::array());
  const json symbols = c.result("textDocument/documentSymbol", {{"textDocument", {{"uri", doc}}}});
  ASSERT_EQ(symbols.size(), 1u);
  EXPECT_EQ(symbols[0]["name"], "@top");

  EXPECT_TRUE(c.result("shutdown", nullptr).is_null());
  EXPECT_EQ(c.request("textDocument/hover", c.at(doc, 0, 0))["error"]["code"], -32600);
  EXPECT_FALSE(c.server.done());
  c.notify("exit", nullptr);
  EXPECT_TRUE(c.server.done());
  EXPECT_EQ(c.server.exit_code(), 0);
}

TEST(LspServer, ExitWithoutShutdownFails) {
  lsp_rig::client c;
  c.notify("exit", nullptr);
  EXPECT_TRUE(c.server.done());
  EXPECT_EQ(c.server.exit_code(), 1);
}

// The loop on file descriptors: messages split anyhow, a damaged header, and the end of the
// input, which ends the server with status 0 after the diagnostics of what it was sent.
TEST(LspServe, EndOfInputEndsCleanly) {
  zsm_test::scratch_dir dir;
  const std::string doc = lsp_rig::uri("a.zsm");
  const json open = {
      {"jsonrpc", "2.0"},
      {"method", "textDocument/didOpen"},
      {"params",
       {{"textDocument", {{"uri", doc}, {"languageId", "zsm"}, {"version", 3}, {"text", "bad"}}}}}};
  const std::string input =
      lsp_frame(R"({"jsonrpc":"2.0","id":1,"method":"initialize","params":{}})") +
      "Content-Length: x\r\n\r\n" + lsp_frame(open.dump());
  int in[2];
  ASSERT_EQ(pipe(in), 0);
  ASSERT_EQ(write(in[1], input.data(), input.size()), static_cast<ssize_t>(input.size()));
  close(in[1]);
  std::FILE* out = std::tmpfile();
  ASSERT_NE(out, nullptr);
  EXPECT_EQ(lsp_serve(in[0], fileno(out), lsp_options{}), 0);
  close(in[0]);

  std::rewind(out);
  std::string bytes;
  for (int ch; (ch = std::fgetc(out)) != EOF;) bytes += static_cast<char>(ch);
  std::fclose(out);
  lsp_reader r;
  std::vector<json> got;
  for (const std::string& body : read_all(r, bytes, false)) got.push_back(json::parse(body));
  ASSERT_EQ(got.size(), 3u) << bytes;
  EXPECT_EQ(got[0]["id"], 1);
  EXPECT_TRUE(got[0]["result"].contains("capabilities"));
  EXPECT_EQ(got[1]["error"]["code"], -32700);
  EXPECT_EQ(got[2]["method"], "textDocument/publishDiagnostics");
  EXPECT_EQ(got[2]["params"]["version"], 3);
  EXPECT_EQ(got[2]["params"]["diagnostics"].size(), 1u);
}

}  // namespace
