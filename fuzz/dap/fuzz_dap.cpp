// The debug adapter on a byte stream from the fuzzer, as it would arrive on standard input: the
// shared framing takes the messages out of it, fed in pieces of a size the first byte chooses,
// and the adapter's dispatcher handles each one. It runs in a private temporary working directory
// (removed at exit) that holds a small program, p.zsm with its include inc.zsm, and a stimulus
// file, s.stim, for the inputs to launch. Before every message a pause is asked for, so that any
// run the message starts stops at its first look at the pause flag. Every message the adapter
// sends must be a JSON object of the protocol, numbered one after another, that frames and reads
// back whole.
#include <fstream>
#include <nlohmann/json.hpp>

#include "../fuzz_scratch.h"
#include "dap_server.h"
#include "framing.h"

namespace {

bool make_scratch_dir() {
  if (!fuzz_scratch::make("/tmp/zarn_fuzz_dap_XXXXXX")) return false;
  const std::string d = fuzz_scratch::dir();
  std::ofstream(d + "/inc.zsm") << "`define IO 3\n@put {\n  reg[`IO] := P0\n  pc := P7\n}\n";
  std::ofstream(d + "/p.zsm") << "0x00 pc := @main\n0x04 hlt\n0x08 hlt\n0x0c hlt\n0x10 hlt\n"
                                 "0x14 hlt\n0x18 hlt\n0x1c pc := @main\n"
                                 "@main {\n  s0 := 3\n@loop\n  s0 := mem[@count]\n  P0++\n"
                                 "  mem[@count] := P0\n  s0 := 7\n  s7 := pc := @put\n"
                                 "  P1\n  pc := @loop\n}\n"
                                 "@count mem[1] := (0)\n@text mem[4] :b= (\"abc\", 0)\n"
                                 "`include \"inc.zsm\"\n";
  std::ofstream(d + "/s.stim") << "0 IO 5\n3cy U_RX \"hi\"\n5cy isr 1\n";
  return true;
}

struct checker_t {
  int64_t seq = 0;
  void take(const nlohmann::json& msg_i) {
    if (!msg_i.is_object() || !msg_i.contains("seq") || !msg_i["seq"].is_number_integer())
      __builtin_trap();
    if (msg_i["seq"].get<int64_t>() != ++seq) __builtin_trap();
    const nlohmann::json type = msg_i.value("type", nlohmann::json());
    if (type == "response") {
      if (!msg_i.contains("success") || !msg_i["success"].is_boolean()) __builtin_trap();
      if (!msg_i["success"].get<bool>() && !msg_i.value("message", nlohmann::json()).is_string())
        __builtin_trap();
    } else if (type == "event") {
      if (!msg_i.value("event", nlohmann::json()).is_string()) __builtin_trap();
    } else {
      __builtin_trap();
    }
    const std::string body = msg_i.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
    const std::string frame = frame_message(body);
    frame_reader r;
    r.feed(frame.data(), frame.size());
    std::string back, why;
    if (r.next(back, why) != frame_reader::status_t::message || back != body || r.buffered() != 0)
      __builtin_trap();
    if (!nlohmann::json::parse(back, nullptr, false).is_object()) __builtin_trap();
  }
};

// Hands every message the reader holds to the server, a pause asked for before each.
void serve_buffered(dap_server& server_io, frame_reader& reader_io) {
  const auto pauses = server_io.pause_counter();
  std::string body, why;
  for (;;) {
    const frame_reader::status_t st = reader_io.next(body, why);
    if (st == frame_reader::status_t::partial || server_io.done()) return;
    pauses->fetch_add(1, std::memory_order_relaxed);
    if (st == frame_reader::status_t::bad_header) {
      server_io.handle_bad_header(why);
    } else {
      server_io.handle_text(body);
    }
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const bool ready = make_scratch_dir();
  if (!ready || size == 0) return 0;
  const fuzz_scratch::inside in_scratch;
  checker_t check;
  dap_server server([&](const nlohmann::json& msg) { check.take(msg); });
  frame_reader reader;
  const size_t piece = size_t{data[0]} + 1;
  for (size_t at = 1; at < size && !server.done(); at += piece) {
    reader.feed(reinterpret_cast<const char*>(data) + at, std::min(piece, size - at));
    serve_buffered(server, reader);
  }
  return 0;
}
