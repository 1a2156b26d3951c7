// The language server's base protocol: messages framed by a header of "Name: value" fields, each
// ended by CRLF, an empty line and then Content-Length bytes of JSON; and the JSON-RPC error
// codes of its answers.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

// Error codes of a response.
inline constexpr int LSP_PARSE_ERROR = -32700;
inline constexpr int LSP_INVALID_REQUEST = -32600;
inline constexpr int LSP_METHOD_NOT_FOUND = -32601;
inline constexpr int LSP_INVALID_PARAMS = -32602;
inline constexpr int LSP_INTERNAL_ERROR = -32603;
inline constexpr int LSP_SERVER_NOT_INITIALIZED = -32002;

// Takes bytes as they arrive and hands out the bodies of complete messages. A header that cannot
// be read is given out as an error, and reading goes on after that header's empty line, so a
// damaged message costs that message only.
class lsp_reader {
 public:
  enum class status_t : uint8_t { message, partial, bad_header };
  // The largest body taken: more is refused as a bad header rather than buffered.
  static constexpr size_t BODY_MAX = size_t{64} << 20;
  // A header longer than this without its empty line is refused.
  static constexpr size_t HEADER_MAX = 8192;

  void feed(const char* data_i, size_t size_i);
  // The next message's body into body_o; partial when more bytes are needed; bad_header with a
  // reason in error_o when a header had to be dropped.
  status_t next(std::string& body_o, std::string& error_o);
  // Bytes received but not yet handed out.
  size_t buffered() const { return buf_.size() - pos_; }

 private:
  std::string buf_;
  size_t pos_ = 0;  // start of the first byte not yet handed out
  void consume(size_t n_i);
};

// One message ready to send: its header and the body.
std::string lsp_frame(const std::string& body_i);
