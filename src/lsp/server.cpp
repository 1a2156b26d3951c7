// The server: the method table, the lifecycle, the open documents and their units, the
// diagnostics, and the loop over standard input and output.
#include "server.h"

#include <algorithm>
#include <filesystem>
#include <iostream>

#include "jsonrpc.h"

using json = nlohmann::json;

// Each row holds the name, whether it is a request, and the handler. dispatch compares the flag
// with the presence of an id, so a wrong flag makes a method unreachable in its proper form.
const lsp_server::method_t lsp_server::METHODS[] = {
    {"initialize", true, &lsp_server::on_initialize},
    {"initialized", false, &lsp_server::on_initialized},
    {"shutdown", true, &lsp_server::on_shutdown},
    {"exit", false, &lsp_server::on_exit},
    {"textDocument/didOpen", false, &lsp_server::on_did_open},
    {"textDocument/didChange", false, &lsp_server::on_did_change},
    {"textDocument/didSave", false, &lsp_server::on_did_save},
    {"textDocument/didClose", false, &lsp_server::on_did_close},
    {"textDocument/definition", true, &lsp_server::on_definition},
    {"textDocument/references", true, &lsp_server::on_references},
    {"textDocument/hover", true, &lsp_server::on_hover},
    {"textDocument/documentSymbol", true, &lsp_server::on_document_symbol},
    {"textDocument/completion", true, &lsp_server::on_completion},
};

// The comparison is exact, including case; null means that the table has no such method.
const lsp_server::method_t* lsp_server::find_method(const std::string& name_i) {
  for (const method_t& m : METHODS)
    if (name_i == m.name) return &m;
  return nullptr;
}

namespace {

// The overload with an error code does not throw when the current directory cannot be read; the
// root directory stands in then.
std::string working_dir(const std::string& cwd_i) {
  if (!cwd_i.empty()) return cwd_i;
  std::error_code ec;
  const std::filesystem::path p = std::filesystem::current_path(ec);
  return ec ? "/" : p.string();
}

// Written to standard error, so that log text does not mix with the frames sent to the client.
void log_line(const std::string& text_i) { std::cerr << "zarn lsp: " << text_i << "\n"; }

}  // namespace

lsp_server::lsp_server(const lsp_options& options_i, std::function<void(const std::string&)> send_i)
    : options_(options_i), send_(std::move(send_i)), paths_(working_dir(options_i.cwd)) {}

lsp_server::~lsp_server() = default;

// ---- Messages ---------------------------------------------------------------------------------

void lsp_server::send(const json& msg_i) {
  // Texts from the sources need not be UTF-8: a stray byte becomes U+FFFD rather than an error.
  send_(lsp_frame(msg_i.dump(-1, ' ', false, json::error_handler_t::replace)));
}

// A null result is still sent as a member: JSON-RPC tells success from failure by which of
// "result" and "error" is there.
void lsp_server::respond(const json& id_i, json result_i) {
  send(json{{"jsonrpc", "2.0"}, {"id", id_i}, {"result", std::move(result_i)}});
}

void lsp_server::respond_error(const json& id_i, int code_i, const std::string& message_i) {
  send(json{
      {"jsonrpc", "2.0"}, {"id", id_i}, {"error", {{"code", code_i}, {"message", message_i}}}});
}

// Without a readable message there is no id to answer to, so the error carries a null one.
void lsp_server::receive_bad_header(const std::string& why_i) {
  respond_error(nullptr, LSP_PARSE_ERROR, "unreadable message header: " + why_i);
}

// Handles whatever complete messages the reader holds and returns at the first partial one. An
// exit among them sets done_, and the messages after it are not taken.
void lsp_server::receive(lsp_reader& reader_io) {
  std::string body, why;
  while (!done_) {
    const lsp_reader::status_t st = reader_io.next(body, why);
    if (st == lsp_reader::status_t::partial) return;
    if (st == lsp_reader::status_t::bad_header) {
      receive_bad_header(why);
    } else {
      receive(body);
    }
  }
}

void lsp_server::receive(const std::string& body_i) {
  // With exceptions turned off, bad JSON comes back as a discarded value, which the next test
  // catches.
  const json msg = json::parse(body_i, nullptr, false);
  if (msg.is_discarded()) {
    respond_error(nullptr, LSP_PARSE_ERROR, "the message is not JSON");
    return;
  }
  dispatch(msg);
}

// Checks a message from the outside in: its shape, its id, its method, the state of the server,
// and only then runs the handler. Requests get one answer on every path; notifications that pass
// the shape checks get none.
void lsp_server::dispatch(const json& msg_i) {
  if (!msg_i.is_object()) {
    respond_error(nullptr, LSP_INVALID_REQUEST, "a message is a JSON object");
    return;
  }
  const auto id_it = msg_i.find("id");
  const bool has_id = id_it != msg_i.end();
  // A fraction or an explicit null is refused here. The answer cannot repeat such an id and
  // carries null.
  if (has_id && !id_it->is_number_integer() && !id_it->is_string()) {
    respond_error(nullptr, LSP_INVALID_REQUEST, "an id is a number or a string");
    return;
  }
  const json id = has_id ? *id_it : json(nullptr);
  const auto method_it = msg_i.find("method");
  if (method_it == msg_i.end() && has_id && (msg_i.contains("result") || msg_i.contains("error")))
    return;  // a response: the server asks nothing of the client
  if (method_it == msg_i.end() || !method_it->is_string()) {
    respond_error(id, LSP_INVALID_REQUEST, "a request has a method name");
    return;
  }
  const std::string name = method_it->get<std::string>();
  const method_t* m = find_method(name);
  // The form must fit too: "textDocument/hover" without an id is dropped, and "initialized" with
  // one is answered as an unknown method.
  if (m == nullptr || m->request != has_id) {
    // Unknown notifications, and the optional "$/" ones, are dropped.
    if (has_id) respond_error(id, LSP_METHOD_NOT_FOUND, "unknown method: " + name);
    return;
  }
  // An exit passes in every state, so the client can end the server before initializing it as well
  // as after shutdown.
  if (name != "exit") {
    if (!initialized_ && name != "initialize") {
      if (has_id) respond_error(id, LSP_SERVER_NOT_INITIALIZED, "not initialized yet");
      return;
    }
    // After shutdown even a second initialize lands here, and the message then names the shutdown
    // first.
    if (shutdown_ || (initialized_ && name == "initialize")) {
      if (has_id)
        respond_error(id, LSP_INVALID_REQUEST, shutdown_ ? "shut down" : "initialized already");
      return;
    }
  }
  // Declared on its own because params may refer to it until the handler is done.
  const json none = json::object();
  const auto params_it = msg_i.find("params");
  const json& params = params_it == msg_i.end() ? none : *params_it;
  // A request is answered with the error; a notification has no answer, so the log says it.
  const auto fail = [&](int code_i, const std::string& text_i) {
    if (has_id) {
      respond_error(id, code_i, text_i);
    } else {
      log_line(name + ": " + text_i);
    }
  };
  json result;
  // The order of the handlers matters: json::exception is itself a std::exception and would be
  // reported as an internal error if the general case stood first.
  try {
    (this->*(m->fn))(params, result);
  } catch (const bad_params& e) {
    fail(LSP_INVALID_PARAMS, std::string("bad parameters: ") + e.what());
    return;
  } catch (const json::exception&) {
    // Every read names what it reads; this is a last resort, without the library's own text.
    fail(LSP_INVALID_PARAMS, "bad parameters: a parameter has the wrong type");
    return;
  } catch (const std::exception& e) {
    fail(LSP_INTERNAL_ERROR, e.what());
    return;
  }
  if (has_id) respond(id, std::move(result));
}

// Keeps keep_i when the version is missing, null or not an integer: an opened document starts at
// 0, a changed one keeps what it had.
int64_t lsp_server::version_of(const json& doc_i, int64_t keep_i) {
  const auto it = doc_i.find("version");
  return it != doc_i.end() && it->is_number_integer() ? it->get<int64_t>() : keep_i;
}

// ---- Lifecycle --------------------------------------------------------------------------------

void lsp_server::on_initialize(const json& params_i, json& result_o) {
  // UTF-8 columns when the client offers them, else the protocol's UTF-16.
  const json caps = params_i.value("capabilities", json::object());
  // value() throws on anything but an object, so each level is tested first; a client with odd
  // capabilities gets UTF-16 columns instead of an error.
  const json general = caps.is_object() ? caps.value("general", json::object()) : json::object();
  const json encodings =
      general.is_object() ? general.value("positionEncodings", json::array()) : json::array();
  cols_.utf8 = encodings.is_array() &&
               std::find(encodings.begin(), encodings.end(), json("utf-8")) != encodings.end();
  // From here on dispatch lets the other methods through and refuses another initialize.
  initialized_ = true;
  // Sync kind 1 asks for the whole text with each change, though on_did_change takes ranges as
  // well. includeText asks for the text on saving, which on_did_save puts in place of the buffer.
  result_o = {{"capabilities",
               {{"positionEncoding", cols_.utf8 ? "utf-8" : "utf-16"},
                {"textDocumentSync",
                 {{"openClose", true}, {"change", 1}, {"save", {{"includeText", true}}}}},
                {"definitionProvider", true},
                {"referencesProvider", true},
                {"hoverProvider", true},
                {"documentSymbolProvider", true},
                {"completionProvider", {{"triggerCharacters", {"@"}}}}}},
              {"serverInfo", {{"name", "zarn lsp"}, {"version", ZARN_VERSION}}}};
}

void lsp_server::on_initialized(const json&, json&) {}

// Only sets the flag; dispatch then turns away everything but exit.
void lsp_server::on_shutdown(const json&, json& result_o) {
  shutdown_ = true;
  result_o = nullptr;
}

// Ends both the loop of lsp_serve and the one over buffered messages in receive.
void lsp_server::on_exit(const json&, json&) { done_ = true; }

// ---- Documents --------------------------------------------------------------------------------

void lsp_server::on_did_open(const json& params_i, json&) {
  const lsp_param doc = lsp_param(params_i)["textDocument"];
  const std::string uri = doc["uri"].text();
  lsp_text text(doc["text"].text());
  const std::string key = paths_.key_of_uri(uri);
  // The entry is made only after the URI and the text have been read, so a malformed message
  // leaves no half-filled document behind.
  lsp_document& d = docs_.open[key];
  d.uri = uri;
  d.version = version_of(doc.raw(), 0);
  d.text = std::move(text);
  // Units that read this file from disk so far must be assembled again with the buffer.
  mark_affected(key);
  adopt_orphans();
}

void lsp_server::on_did_change(const json& params_i, json&) {
  const lsp_param params(params_i);
  const lsp_param doc = params["textDocument"];
  const std::string key = paths_.key_of_uri(doc["uri"].text());
  const auto it = docs_.open.find(key);
  if (it == docs_.open.end()) {
    log_line("change of a document that is not open: " + key);
    return;
  }
  lsp_document& d = it->second;
  // The changes apply in order: each range counts in the text that the changes before it left, not
  // in the text before the message.
  for (const lsp_param& c : params["contentChanges"].items()) {
    std::string text = c["text"].text();
    if (!c.has("range")) {
      d.text = lsp_text(std::move(text));
      continue;
    }
    const lsp_param r = c["range"];
    // Lines of the text count from 0 as the client's do, so the index is used without the shift
    // that place_of makes.
    const auto offset = [&](const lsp_param& pos) {
      const uint64_t line = pos["line"].index();
      const size_t col = cols_.to_byte(d.text.line(line), pos["character"].index());
      return d.text.offset(line, col);
    };
    // Both offsets are worked out before the replacement starts, so start and end refer to the
    // same text.
    d.text.replace(offset(r["start"]), offset(r["end"]), text);
  }
  d.version = version_of(doc.raw(), d.version);
  mark_affected(key);
}

// A file that is not open is still marked, since a unit may include it from disk.
void lsp_server::on_did_save(const json& params_i, json&) {
  const lsp_param params(params_i);
  const std::string key = paths_.key_of_uri(params["textDocument"]["uri"].text());
  const auto it = docs_.open.find(key);
  if (it != docs_.open.end() && params.has("text"))
    it->second.text = lsp_text(params["text"].text());
  mark_affected(key);
}

void lsp_server::on_did_close(const json& params_i, json&) {
  const std::string key = paths_.key_of_uri(lsp_param(params_i)["textDocument"]["uri"].text());
  // Erased first, or adopt_orphans below would give the closed document a unit again.
  docs_.open.erase(key);
  const auto it = units_.find(key);
  if (it != units_.end()) {
    // The files this unit reported on are noted before it goes, so that publish sends them lists
    // without its diagnostics.
    for (const lsp_diag& d : it->second->diags) touched_.insert(d.at.key);
    units_.erase(it);
  }
  touched_.insert(key);
  mark_affected(key);  // who read the buffer reads the file now
  adopt_orphans();
}

// ---- Units ------------------------------------------------------------------------------------

lsp_unit* lsp_server::unit_for(const std::string& key_i) {
  // A document's own unit comes before one that merely includes it. The pointer belongs to units_
  // and is good only until the unit is erased, which flush may do.
  const auto own = units_.find(key_i);
  if (own != units_.end()) return own->second.get();
  for (auto& [root, u] : units_)
    if (u->reads.count(key_i) != 0) return u.get();
  return nullptr;
}

// Only flags the units; the work waits for flush, so ten changes in a row can cost one assembly.
void lsp_server::mark_affected(const std::string& key_i) {
  for (auto& [root, u] : units_)
    if (root == key_i || u->reads.count(key_i) != 0) u->dirty = true;
}

// Every open document that no assembly reads gets one of its own.
void lsp_server::adopt_orphans() {
  for (const auto& [key, doc] : docs_.open)
    if (unit_for(key) == nullptr)
      units_.emplace(key, std::make_unique<lsp_unit>(key, options_.include_dirs));
}

// A document that this unit's assembly includes needs no assembly of its own, unless it
// includes this unit's root in turn.
void lsp_server::settle_owners(const lsp_unit& unit_i) {
  // When "main" includes "part" and both are open, assembling "main" drops the unit of "part", and
  // unit_for then finds "part" through the reads of "main".
  for (const std::string& key : unit_i.reads) {
    if (key == unit_i.root) continue;
    const auto it = units_.find(key);
    // A unit that reads this root in turn stays, so files that include each other can each keep
    // their own.
    if (it == units_.end() || it->second->reads.count(unit_i.root) != 0) continue;
    for (const lsp_diag& d : it->second->diags) touched_.insert(d.at.key);
    touched_.insert(key);
    units_.erase(it);
  }
}

// Assembles one dirty unit per pass and starts over, until no unit is dirty and no open document
// lacks one. Only then is anything published, so the client does not see states in between.
void lsp_server::flush() {
  for (bool again = true; again;) {
    again = false;
    for (auto& [root, u] : units_) {
      if (!u->dirty) continue;
      // Noted before and after the assembly: a file whose only error was just fixed appears in the
      // old list alone, and would otherwise keep showing it.
      for (const lsp_diag& d : u->diags) touched_.insert(d.at.key);
      // The loop ends only because assembling clears the dirty flag; a unit left dirty would be
      // picked again on the next pass.
      u->assemble(docs_, paths_);
      for (const lsp_diag& d : u->diags) touched_.insert(d.at.key);
      touched_.insert(root);
      settle_owners(*u);  // erases other units only
      again = true;
      break;  // units_ may have changed
    }
    if (!again) {
      // A document whose includer no longer reads it stands on its own again.
      const size_t before = units_.size();
      // Runs only when nothing is dirty, since the reads of a unit still to be assembled are out
      // of date. A new unit calls for another pass.
      adopt_orphans();
      again = units_.size() != before;
    }
  }
  publish();
}

// Sends each touched file one full list, gathered from all units, because a publication replaces
// the one before it.
void lsp_server::publish() {
  for (const std::string& key : touched_) {
    json list = json::array();
    std::set<std::string> seen;  // two assemblies that include one file report it twice
    for (const auto& [root, u] : units_) {
      for (const lsp_diag& d : u->diags) {
        if (d.at.key != key) continue;
        json one = {{"range", range_of(d.at)},
                    {"severity", d.error ? 1 : 2},
                    {"source", d.later ? "zarn (found after the first error)" : "zarn"},
                    {"code", d.pass},
                    {"message", d.message}};
        // The first push_back creates the array, so a diagnostic without notes has no such member.
        for (const lsp_diag::note_t& n : d.notes)
          one["relatedInformation"].push_back(
              {{"location", location_of(n.at)}, {"message", n.message}});
        // Two reports count as the same only if their whole JSON agrees, notes included. Bytes
        // that are not UTF-8 are replaced, as dump would throw on them.
        if (seen.insert(one.dump(-1, ' ', false, json::error_handler_t::replace)).second)
          list.push_back(std::move(one));
      }
    }
    const lsp_document* doc = docs_.find(key);
    // An empty list is worth sending only to clear an earlier one or for an open document. A
    // closed file whose errors are gone gets one empty list, leaves published_, and is skipped the
    // next time.
    if (list.empty() && published_.count(key) == 0 && doc == nullptr) continue;
    json params = {{"uri", uri_of(key)}, {"diagnostics", list}};
    // Only an open document has a version; it tells the client which text the ranges belong to.
    if (doc != nullptr) params["version"] = doc->version;
    send(json{{"jsonrpc", "2.0"},
              {"method", "textDocument/publishDiagnostics"},
              {"params", std::move(params)}});
    if (list.empty()) {
      published_.erase(key);
    } else {
      published_.insert(key);
    }
  }
  touched_.clear();
  docs_.forget_disk();
}

// ---- The loop ---------------------------------------------------------------------------------

int lsp_serve(int in_fd_i, int out_fd_i, const lsp_options& options_i) {
  const sigpipe_ignored no_sigpipe;
  // The output is declared before the server, whose callback refers to it, and so outlives it.
  frame_output out(out_fd_i);
  lsp_server server(options_i, [&](const std::string& frame) { out.write(frame); });
  frame_input in(in_fd_i);
  // Changes that arrive together are assembled once, when nothing else is waiting.
  const auto idle = [&] { server.flush(); };
  std::string body, why;
  while (!server.done()) {
    // Once the client is gone, what was read already is still served, but nothing more is read.
    const frame_input::status_t st =
        out.ok() ? in.next(body, why, idle) : in.next_buffered(body, why);
    // The input can end without an exit message; the loop then stops with done() still false.
    if (st == frame_input::status_t::end) break;
    if (st == frame_input::status_t::bad_header) {
      server.receive_bad_header(why);
    } else {
      server.receive(body);
    }
  }
  // After an exit nobody waits for diagnostics, and with a failed output they could not be
  // delivered.
  if (!server.done() && out.ok()) server.flush();  // what the last messages changed
  // The server's own exit code counts only after an exit message; an input that just ended gives
  // 0.
  return server.done() ? server.exit_code() : 0;
}
