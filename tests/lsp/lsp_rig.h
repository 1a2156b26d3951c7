// A client for the language server tests: it sends messages as JSON, keeps every message the
// server sends (read back through the protocol reader), and finds responses and diagnostics.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "jsonrpc.h"
#include "server.h"

namespace lsp_rig {

using json = nlohmann::json;

class client {
 public:
  explicit client(const lsp_options& options_i = {})
      : server(options_i, [this](const std::string& frame_i) { take(frame_i); }) {}

  std::vector<json> got;  // every message from the server, in order
  lsp_server server;

  void send(const json& msg_i) { server.receive(msg_i.dump()); }
  void notify(const std::string& method_i, const json& params_i) {
    send({{"jsonrpc", "2.0"}, {"method", method_i}, {"params", params_i}});
  }
  // The response to a request (null when none came).
  json request(const std::string& method_i, const json& params_i) {
    const int id = ++last_id_;
    send({{"jsonrpc", "2.0"}, {"id", id}, {"method", method_i}, {"params", params_i}});
    for (const json& m : got)
      if (m.contains("id") && m["id"] == id) return m;
    return nullptr;
  }
  json result(const std::string& method_i, const json& params_i) {
    const json r = request(method_i, params_i);
    EXPECT_TRUE(r.contains("result")) << r.dump();
    return r.contains("result") ? r["result"] : json();
  }
  void initialize(const json& capabilities_i = json::object()) {
    result("initialize", {{"capabilities", capabilities_i}});
    notify("initialized", json::object());
  }
  void open(const std::string& uri_i, const std::string& text_i, int version_i = 1) {
    notify("textDocument/didOpen",
           {{"textDocument",
             {{"uri", uri_i}, {"languageId", "zsm"}, {"version", version_i}, {"text", text_i}}}});
  }
  void change(const std::string& uri_i, const std::string& text_i, int version_i) {
    notify("textDocument/didChange", {{"textDocument", {{"uri", uri_i}, {"version", version_i}}},
                                      {"contentChanges", {{{"text", text_i}}}}});
  }
  // The diagnostics last published for the URI after everything sent was assembled; null when
  // none were ever published.
  json diagnostics(const std::string& uri_i) {
    server.flush();
    json last;
    for (const json& m : got)
      if (m.value("method", "") == "textDocument/publishDiagnostics" && m["params"]["uri"] == uri_i)
        last = m["params"]["diagnostics"];
    return last;
  }
  // textDocument and position parameters; line and character from 0.
  static json at(const std::string& uri_i, int line_i, int character_i) {
    return {{"textDocument", {{"uri", uri_i}}},
            {"position", {{"line", line_i}, {"character", character_i}}}};
  }

 private:
  int last_id_ = 0;
  lsp_reader reader_;
  void take(const std::string& frame_i) {
    reader_.feed(frame_i.data(), frame_i.size());
    std::string body, why;
    ASSERT_EQ(reader_.next(body, why), lsp_reader::status_t::message) << why;
    got.push_back(json::parse(body));
  }
};

// The file URI of a name in the working directory.
inline std::string uri(const std::string& name_i) {
  return lsp_paths::uri_of_key((std::filesystem::current_path() / name_i).lexically_normal());
}

// A range as [line, start character, end character] of a one-line range.
inline std::vector<int> span(const json& range_i) {
  EXPECT_EQ(range_i["start"]["line"], range_i["end"]["line"]);
  return {range_i["start"]["line"].get<int>(), range_i["start"]["character"].get<int>(),
          range_i["end"]["character"].get<int>()};
}

}  // namespace lsp_rig
