// The language server's base protocol: messages in the shared Content-Length framing, and the
// JSON-RPC error codes of its answers.
#pragma once

#include <string>

#include "framing.h"

// Error codes of a response.
inline constexpr int LSP_PARSE_ERROR = -32700;
inline constexpr int LSP_INVALID_REQUEST = -32600;
inline constexpr int LSP_METHOD_NOT_FOUND = -32601;
inline constexpr int LSP_INVALID_PARAMS = -32602;
inline constexpr int LSP_INTERNAL_ERROR = -32603;
inline constexpr int LSP_SERVER_NOT_INITIALIZED = -32002;

using lsp_reader = frame_reader;

// One message ready to send: its header and the body.
inline std::string lsp_frame(const std::string& body_i) { return frame_message(body_i); }
