// `zarn lsp`: a language server for ZSM over standard input and output. Every open document is
// assembled through the assembler's own passes, as the base file with its includes (unless
// another open document's assembly includes it, which then speaks for it), with the open
// buffers in place of the files; nothing is written. From that come the diagnostics, published
// after every open, change and save, and the answers to definition, references, hover, document
// symbol and completion requests.
//
// A message that cannot be read, an unknown method or bad parameters get the protocol's error
// response and the server goes on; the end of the input ends it.
#pragma once

#include <functional>
#include <map>
#include <memory>
#include <nlohmann/json.hpp>
#include <set>
#include <stdexcept>
#include <string>
#include <vector>

#include "analysis.h"
#include "documents.h"
#include "jsonrpc.h"
#include "params.h"

struct lsp_options {
  std::vector<std::string> include_dirs;  // the assembler's "-I" folders
  std::string cwd;                        // where relative paths start; "" for the working dir
};

class lsp_server {
 public:
  using json = nlohmann::json;
  // Every message the server sends, framed, goes to send_i.
  lsp_server(const lsp_options& options_i, std::function<void(const std::string&)> send_i);
  ~lsp_server();

  // One message body as the reader took it from the input.
  void receive(const std::string& body_i);
  // Every complete message the reader holds, in order, until "exit".
  void receive(lsp_reader& reader_io);
  // A header that could not be read (the reader's reason).
  void receive_bad_header(const std::string& why_i);
  // Assembles what changed and publishes the diagnostics; the loop calls it when the input has
  // nothing more for the moment, and every request that reads an assembly first.
  void flush();
  bool done() const { return done_; }
  // After "exit": 0 when "shutdown" came first, else 1.
  int exit_code() const { return shutdown_ ? 0 : 1; }

 private:
  // The methods: name, request or notification, and the function that serves it.
  struct method_t {
    const char* name;
    bool request;  // a request gets a response; a notification none
    void (lsp_server::*fn)(const nlohmann::json& params_i, nlohmann::json& result_o);
  };
  static const method_t METHODS[];
  static const method_t* find_method(const std::string& name_i);
  // Parameters missing, of the wrong types or that make no sense: answered as bad parameters.
  using bad_params = lsp_bad_params;
  // A document's version: a whole number; else keep_i.
  static int64_t version_of(const nlohmann::json& doc_i, int64_t keep_i);

  lsp_options options_;
  std::function<void(const std::string&)> send_;
  lsp_paths paths_;
  lsp_documents docs_;
  lsp_columns cols_;
  std::map<std::string, std::unique_ptr<lsp_unit>> units_;  // by the key of their root
  std::set<std::string> touched_;    // keys whose diagnostics may have changed
  std::set<std::string> published_;  // keys whose last published diagnostics were not empty
  bool initialized_ = false;
  bool shutdown_ = false;
  bool done_ = false;

  void send(const json& msg_i);
  void respond(const json& id_i, json result_i);
  void respond_error(const json& id_i, int code_i, const std::string& message_i);
  void dispatch(const json& msg_i);

  // Units: which open document's assembly speaks for which.
  lsp_unit* unit_for(const std::string& key_i);
  void mark_affected(const std::string& key_i);
  void adopt_orphans();
  void settle_owners(const lsp_unit& unit_i);
  void publish();

  // Places between the protocol and the units.
  struct place_t {
    std::string key;
    uint32_t line = 0;  // from 1
    size_t col = 0;     // byte column
  };
  place_t place_of(const json& params_i);
  json range_of(const lsp_loc& loc_i);
  json location_of(const lsp_loc& loc_i);
  std::string uri_of(const std::string& key_i) const;
  json outline_json(const lsp_outline& e_i);

  // The methods, one function each (server.cpp holds the table).
  void on_initialize(const json& params_i, json& result_o);
  void on_initialized(const json& params_i, json& result_o);
  void on_shutdown(const json& params_i, json& result_o);
  void on_exit(const json& params_i, json& result_o);
  void on_did_open(const json& params_i, json& result_o);
  void on_did_change(const json& params_i, json& result_o);
  void on_did_save(const json& params_i, json& result_o);
  void on_did_close(const json& params_i, json& result_o);
  void on_definition(const json& params_i, json& result_o);
  void on_references(const json& params_i, json& result_o);
  void on_hover(const json& params_i, json& result_o);
  void on_document_symbol(const json& params_i, json& result_o);
  void on_completion(const json& params_i, json& result_o);
};

// Runs a server on two file descriptors until "exit" or the end of the input; returns the exit
// status (0 at the end of the input).
int lsp_serve(int in_fd_i, int out_fd_i, const lsp_options& options_i);
