// The language server's diagnostics after a change of the generated assembler benchmark program
// (zsm_program.h, some 5000 lines): each iteration hands the server one didChange message with
// the whole text of a file, as an editor sends it, and runs until its publishDiagnostics has been
// sent. Two texts alternate, so that every change is a real one.
#include <benchmark/benchmark.h>

#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>

#include "server.h"
#include "zsm_program.h"

namespace {

using json = nlohmann::json;

std::string read_text(const std::filesystem::path& p) {
  std::ifstream f(p, std::ios::binary);
  std::ostringstream s;
  s << f.rdbuf();
  return s.str();
}

std::string uri_of(const std::string& name) {
  return lsp_paths::uri_of_key((zsm_program::bench_dir() / name).string());
}

std::string message(const std::string& method, const json& params) {
  return json{{"jsonrpc", "2.0"}, {"method", method}, {"params", params}}.dump();
}

// The change of `name` (open, with the others of `open_too`) that every iteration sends: its text
// with one line edited, and as it was, by turns.
void run_changes(benchmark::State& state, const std::string& name,
                 const std::vector<std::string>& open_too, const std::string& line,
                 const std::string& edited) {
  const std::filesystem::path old = std::filesystem::current_path();
  std::filesystem::current_path(zsm_program::bench_dir());
  size_t published = 0;
  bool clean = true;
  lsp_server server(lsp_options{}, [&](const std::string& frame) {
    if (frame.find("\"textDocument/publishDiagnostics\"") == std::string::npos) return;
    ++published;
    clean = clean && frame.find("\"diagnostics\":[]") != std::string::npos;
  });
  server.receive(R"({"jsonrpc":"2.0","id":1,"method":"initialize","params":{}})");
  std::vector<std::string> names = open_too;
  names.push_back(name);
  for (const std::string& n : names) {
    server.receive(message(
        "textDocument/didOpen",
        {{"textDocument",
          {{"uri", uri_of(n)}, {"languageId", "zsm"}, {"version", 1}, {"text", read_text(n)}}}}));
  }
  server.flush();
  const std::string text = read_text(name);
  std::string changed = text;
  changed.replace(changed.find(line), line.size(), edited);
  std::string bodies[2];
  for (int k = 0; k < 2; ++k) {
    bodies[k] = message("textDocument/didChange",
                        {{"textDocument", {{"uri", uri_of(name)}, {"version", k + 2}}},
                         {"contentChanges", {{{"text", k == 0 ? changed : text}}}}});
  }
  published = 0;
  size_t n = 0;
  for (auto _ : state) {
    server.receive(bodies[n++ % 2]);
    server.flush();
  }
  std::filesystem::current_path(old);
  if (published < n) state.SkipWithError("a change published no diagnostics");
  if (!clean) state.SkipWithError("the generated program did not assemble cleanly");
}

void BM_LspDiagnosticsAfterChange(benchmark::State& state) {
  run_changes(state, "main.zsm", {}, "  s0 := 10\n", "  s0 := 11\n");
}
BENCHMARK(BM_LspDiagnosticsAfterChange)->Unit(benchmark::kMillisecond);

// Every file open, and the change in an included one: the program is assembled again from the
// buffers alone.
void BM_LspDiagnosticsAfterIncludeChange(benchmark::State& state) {
  std::vector<std::string> all{"main.zsm"};
  for (int f = 0; f < zsm_program::FILES; ++f)
    if (f != 3) all.push_back("lib_" + std::to_string(f) + ".zsm");
  run_changes(state, "lib_3.zsm", all, "// subroutine 3\n", "// subroutine three\n");
}
BENCHMARK(BM_LspDiagnosticsAfterIncludeChange)->Unit(benchmark::kMillisecond);

}  // namespace
