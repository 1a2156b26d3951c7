// A debug adapter driven in memory: requests in as JSON values, responses and events collected
// in order.
#pragma once

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "dap_server.h"

struct dap_rig {
  using json = nlohmann::json;
  std::vector<json> out;  // every message sent, in order
  size_t mark = 0;        // where the messages of the last request begin
  int64_t seq = 1;
  dap_server s{[this](const json& m) { out.push_back(m); }};

  static std::string data(const std::string& name) {
    return std::string(ZARN_TEST_DATA) + "/" + name;
  }

  // The response to one request; its events are in out from mark on.
  json req(const std::string& cmd, json args = json::object()) {
    mark = out.size();
    const int64_t id = seq++;
    s.handle(json{{"seq", id}, {"type", "request"}, {"command", cmd}, {"arguments", args}});
    for (size_t i = mark; i < out.size(); ++i)
      if (out[i].value("type", "") == "response" && out[i].value("request_seq", json()) == id)
        return out[i];
    ADD_FAILURE() << "no response to " << cmd;
    return json::object();
  }
  // The response's body, which must be a success.
  json ok(const std::string& cmd, json args = json::object()) {
    const json r = req(cmd, std::move(args));
    EXPECT_TRUE(r.value("success", false)) << cmd << ": " << r.dump();
    return r.value("body", json::object());
  }
  // The events of the last request with that name.
  std::vector<json> events(const std::string& name) const {
    std::vector<json> e;
    for (size_t i = mark; i < out.size(); ++i)
      if (out[i].value("type", "") == "event" && out[i].value("event", "") == name)
        e.push_back(out[i].value("body", json::object()));
    return e;
  }
  json stopped() const {
    const std::vector<json> e = events("stopped");
    EXPECT_EQ(e.size(), 1u) << "stopped events";
    return e.empty() ? json::object() : e.back();
  }
  // Everything the last request sent as output of a category.
  std::string output(const std::string& category) const {
    std::string t;
    for (const json& e : events("output"))
      if (e["category"] == category) t += e["output"].get<std::string>();
    return t;
  }

  // initialize, launch (stopped at entry unless the arguments say otherwise) and
  // configurationDone.
  void launch(const std::string& program, json args = json::object()) {
    ok("initialize", {{"adapterID", "zsm"}});
    args["program"] = program;
    if (!args.contains("stopOnEntry")) args["stopOnEntry"] = true;
    ok("launch", args);
    EXPECT_EQ(events("initialized").size(), 1u);
  }
  json bp_lines(const std::string& file, const std::vector<json>& bps) {
    return ok("setBreakpoints", {{"source", {{"path", file}}}, {"breakpoints", bps}});
  }
  // The innermost frame of a thread (1..8): its line and instruction address.
  json top_frame(int thread = 1) {
    const json st = ok("stackTrace", {{"threadId", thread}});
    return st["stackFrames"].at(0);
  }
  int64_t eval(const std::string& text, int thread = 1) {
    const json b =
        ok("evaluate", {{"expression", text}, {"context", "watch"}, {"frameId", thread * 1024}});
    return std::stoll(b["result"].get<std::string>());
  }
  uint64_t clock() { return s.st().dbg.clock(); }
};
