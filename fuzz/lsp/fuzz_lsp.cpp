// The language server on a byte stream from the fuzzer, as it would arrive on standard input:
// the protocol reader takes the messages out of it, fed in pieces of a size the first byte
// chooses, and the server handles each one, assembling what the messages open and change. It
// runs in a private temporary working directory (removed at exit), where the assembler finds
// relative names and includes, while the server takes that folder to be /zarn_fuzz, so that the
// inputs can name open documents there by URI ("file:///zarn_fuzz/lib.zsm"); the server writes
// no file. Every message the server sends must be one frame holding a JSON object.
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>

#include "../fuzz_scratch.h"
#include "jsonrpc.h"
#include "server.h"

namespace {

bool make_scratch_dir() {
  if (!fuzz_scratch::make("/tmp/zarn_fuzz_lsp_XXXXXX")) return false;
  // A file on disk for the includes of the documents to find.
  std::ofstream(fuzz_scratch::dir() + "/inc.zsm") << "`define IO 3\n@put { pc := P7 }\n";
  return true;
}

void check_frame(const std::string& frame_i) {
  lsp_reader r;
  r.feed(frame_i.data(), frame_i.size());
  std::string body, why;
  if (r.next(body, why) != lsp_reader::status_t::message || r.buffered() != 0) __builtin_trap();
  const nlohmann::json msg = nlohmann::json::parse(body, nullptr, false);
  if (!msg.is_object()) __builtin_trap();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const bool ready = make_scratch_dir();
  if (!ready || size == 0) return 0;
  const std::filesystem::path home = std::filesystem::current_path();
  std::filesystem::current_path(fuzz_scratch::dir());
  {
    lsp_options options;
    options.cwd = "/zarn_fuzz";
    lsp_server server(options, check_frame);
    lsp_reader reader;
    const size_t piece = size_t{data[0]} + 1;
    for (size_t at = 1; at < size && !server.done(); at += piece) {
      reader.feed(reinterpret_cast<const char*>(data) + at, std::min(piece, size - at));
      server.receive(reader);
      server.flush();
    }
  }
  std::filesystem::current_path(home);
  return 0;
}
