// The adapter's messages and session: the request table, responses and events, initialize,
// launch (assembly, stimulus, UART input), restart, the end of a session and the threads.
#include "dap_server.h"

#include <filesystem>
#include <sstream>

#include "diagnostics.h"
#include "stim_script.h"

// Turns client messages into handler calls and their results into responses and events. Text
// enters at handle_text(), and handle() looks the command up in this table, checks the session's
// state and calls the handler, which fills a body or throws dap_error. A handler whose stop or end
// event must follow the response leaves it in pending_stop_, and handle() runs that after
// answering. Launch and restart both go through start_program(), which replaces core_ and st_ and
// sets launched_, the flag that opens the entries marked true.
const dap_server::request_t dap_server::REQUESTS[] = {
    {"initialize", false, &dap_server::on_initialize},
    {"launch", false, &dap_server::on_launch},
    {"configurationDone", false, &dap_server::on_configuration_done},
    {"restart", true, &dap_server::on_restart},
    {"disconnect", false, &dap_server::on_disconnect},
    {"terminate", false, &dap_server::on_terminate},
    {"threads", true, &dap_server::on_threads},
    {"setBreakpoints", true, &dap_server::on_set_breakpoints},
    {"setFunctionBreakpoints", true, &dap_server::on_set_function_breakpoints},
    {"setInstructionBreakpoints", true, &dap_server::on_set_instruction_breakpoints},
    {"dataBreakpointInfo", true, &dap_server::on_data_breakpoint_info},
    {"setDataBreakpoints", true, &dap_server::on_set_data_breakpoints},
    {"setExceptionBreakpoints", true, &dap_server::on_set_exception_breakpoints},
    {"continue", true, &dap_server::on_continue},
    {"next", true, &dap_server::on_next},
    {"stepIn", true, &dap_server::on_step_in},
    {"stepOut", true, &dap_server::on_step_out},
    {"pause", true, &dap_server::on_pause},
    {"stepBack", true, &dap_server::on_step_back},
    {"reverseContinue", true, &dap_server::on_reverse_continue},
    {"goToClock", true, &dap_server::on_go_to_clock},
    {"stackTrace", true, &dap_server::on_stack_trace},
    {"scopes", true, &dap_server::on_scopes},
    {"variables", true, &dap_server::on_variables},
    {"setVariable", true, &dap_server::on_set_variable},
    {"evaluate", true, &dap_server::on_evaluate},
    {"readMemory", true, &dap_server::on_read_memory},
    {"writeMemory", true, &dap_server::on_write_memory},
    {"disassemble", true, &dap_server::on_disassemble},
    {"loadedSources", true, &dap_server::on_loaded_sources},
};

// The taps keep this as their context, so the server has to stay at one address for as long as it
// lives. Their callbacks run when take_output() looks at the FIFOs.
dap_server::dap_server(sink_t send_i) : send_(std::move(send_i)) {
  uart_tap_.ctx = lcd_tap_.ctx = this;
  uart_tap_.word = [](void* self_i, uint32_t word_i) {
    // Bytes gather here until flush_output() sends them as one event. Just the low eight bits of a
    // word count: 0x141 adds 0x41, the letter A.
    static_cast<dap_server*>(self_i)->out_buf_.push_back(static_cast<char>(word_i & 0xff));
  };
  lcd_tap_.word = [](void* self_i, uint32_t word_i) {
    dap_server& s = *static_cast<dap_server*>(self_i);
    s.flush_output();  // the console lines keep their place among the program's output
    s.output("console", "LCD " + hex_str(word_i) + "\n");
  };
}

dap_server::~dap_server() = default;

// ---- Messages ---------------------------------------------------------------------------------

namespace {

// Texts from the sources need not be UTF-8: a stray byte becomes U+FFFD rather than an error.
nlohmann::json safe(nlohmann::json j) {
  // A plain dump() throws on invalid UTF-8. After this round trip the value holds valid text, so
  // whatever the sink does to write it cannot fail on a stray byte.
  return nlohmann::json::parse(j.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace));
}

}  // namespace

// Answers even a malformed request: a missing or wrongly typed seq becomes 0 and a missing command
// an empty string.
void dap_server::respond(const json& request_i, bool success_i, const std::string& message_i,
                         json body_i) {
  // Responses and events draw on one counter, so seq follows the order of sending. If initialize
  // was answered with 1 and a launch gives two warnings and no other output, the warnings get 2
  // and 3, the launch response 4 and the initialized event 5.
  json r{{"seq", seq_++},
         {"type", "response"},
         {"request_seq", request_i.contains("seq") && request_i["seq"].is_number_integer()
                             ? request_i["seq"]
                             : json(0)},
         {"success", success_i},
         {"command", request_i.contains("command") && request_i["command"].is_string()
                         ? request_i["command"]
                         : json("")}};
  if (!success_i) r["message"] = message_i;
  if (!body_i.is_null()) r["body"] = std::move(body_i);
  send_(safe(std::move(r)));
}

void dap_server::event(const std::string& name_i, json body_i) {
  json e{{"seq", seq_++}, {"type", "event"}, {"event", name_i}};
  if (!body_i.is_null()) e["body"] = std::move(body_i);
  send_(safe(std::move(e)));
}

void dap_server::output(const std::string& category_i, const std::string& text_i) {
  // Empty text sends no event and uses no sequence number, so flush_output() may be called at
  // every stop whether or not the program wrote anything.
  if (!text_i.empty()) event("output", {{"category", category_i}, {"output", text_i}});
}

void dap_server::handle_text(const std::string& body_i) {
  // With exceptions turned off, a parse failure yields a discarded value. It has no request to
  // answer, hence an output event instead of a response.
  json msg = json::parse(body_i, nullptr, false);
  if (msg.is_discarded()) {
    output("stderr", "zarn dap: a message that is not JSON was ignored\n");
    return;
  }
  handle(msg);
}

// Asked twice for a request: by the reader as it arrives, to raise the asked count, and by
// handle(), to raise the served count. Both must use this one list, since a command counted just
// on arrival would leave the counts unequal and stop later runs at their first look. It reads no
// member, so the reader thread can call it.
bool dap_server::stops_run(const std::string& command_i) {
  return command_i == "pause" || command_i == "disconnect" || command_i == "terminate" ||
         command_i == "restart";
}

void dap_server::handle_bad_header(const std::string& why_i) {
  output("stderr", "zarn dap: a message with an unreadable header was dropped: " + why_i + "\n");
}

// The checks run from general to particular: command, known name, initialize, launch, arguments. A
// "threads" request sent first of all is therefore told that initialize is missing, not that there
// is no program.
void dap_server::handle(const json& request_i) {
  if (!request_i.is_object() || dap_field(request_i, "type") != "request") return;
  const json cmd = dap_field(request_i, "command");
  if (!cmd.is_string()) return respond(request_i, false, "a request without a command", nullptr);
  const std::string name = cmd.get<std::string>();
  const request_t* req = nullptr;
  for (const request_t& r : REQUESTS)
    if (name == r.name) req = &r;
  if (req == nullptr) return respond(request_i, false, "unknown request '" + name + "'", nullptr);
  if (!initialized_ && name != "initialize")
    return respond(request_i, false, "not initialized: 'initialize' comes first", nullptr);
  if (req->needs_program && !launched_)
    return respond(request_i, false, "no program: 'launch' comes first", nullptr);
  // The run it stopped (if any) has ended: it is served, and stops no later run.
  if (stops_run(name) && pauses_served_ < pauses_asked_->load(std::memory_order_relaxed))
    ++pauses_served_;
  json args = request_i.value("arguments", json::object());
  if (args.is_null()) args = json::object();
  if (!args.is_object()) return respond(request_i, false, "arguments must be an object", nullptr);
  // Stays null unless the handler fills it, and respond() then leaves the body member out.
  json body;
  // Runs report their stop in an event that must follow the response: they leave it here.
  pending_stop_ = nullptr;
  // dap_error is not a std::exception and needs its own clause; json::exception is one, so it has
  // to be caught before the general clause to get the "bad arguments" text.
  try {
    (this->*req->fn)(args, body);
  } catch (const dap_error& e) {
    // A handler may have set its stop before it threw; a failed request must not be followed by a
    // stopped event.
    pending_stop_ = nullptr;
    return respond(request_i, false, e.message, nullptr);
  } catch (const json::exception& e) {
    pending_stop_ = nullptr;
    return respond(request_i, false, std::string("bad arguments: ") + e.what(), nullptr);
  } catch (const std::exception& e) {
    pending_stop_ = nullptr;
    return respond(request_i, false, e.what(), nullptr);
  }
  respond(request_i, true, "", std::move(body));
  if (pending_stop_) {
    // Moved to a local first, so the function being run is not the member itself. A moved-from
    // std::function has no specified state, hence the explicit reset.
    auto then = std::move(pending_stop_);
    pending_stop_ = nullptr;
    then();
  }
  // The client sets its breakpoints after this event, so it comes once the program is in memory.
  if (name == "launch") event("initialized", nullptr);
}

// ---- Session ----------------------------------------------------------------------------------

void dap_server::on_initialize(const json&, json& body) {
  initialized_ = true;
  json filters = json::array();
  const char* const FILTERS[][2] = {{"stack-error", "Stack errors"},
                                    {"error-register", "Error register set"},
                                    {"interrupt", "Interrupts"},
                                    {"halt", "Halts"}};
  // The inner braces make an object of each pair, such as {"filter": "halt", "label": "Halts"}.
  for (const auto& f : FILTERS) filters.push_back({{"filter", f[0]}, {"label", f[1]}});
  body = {{"supportsConfigurationDoneRequest", true},
          {"supportsFunctionBreakpoints", true},
          {"supportsConditionalBreakpoints", true},
          {"supportsHitConditionalBreakpoints", true},
          {"supportsLogPoints", true},
          {"supportsInstructionBreakpoints", true},
          {"supportsDataBreakpoints", true},
          {"supportsStepBack", true},
          {"supportsSetVariable", true},
          {"supportsEvaluateForHovers", true},
          {"supportsReadMemoryRequest", true},
          {"supportsWriteMemoryRequest", true},
          {"supportsDisassembleRequest", true},
          {"supportsLoadedSourcesRequest", true},
          {"supportsRestartRequest", true},
          {"supportsTerminateRequest", true},
          {"supportsSteppingGranularity", false},
          {"supportsGotoTargetsRequest", false},
          {"exceptionBreakpointFilters", filters}};
}

namespace {

// Missing and null count as the same: an error if required, otherwise an empty string, which
// callers take as "not given".
std::string string_arg(const nlohmann::json& a, const char* name, bool required) {
  if (!a.contains(name) || a[name].is_null()) {
    if (required) throw dap_error{std::string("missing argument '") + name + "'"};
    return "";
  }
  if (!a[name].is_string()) throw dap_error{std::string("'") + name + "' must be a string"};
  return a[name].get<std::string>();
}

uint64_t count_arg(const nlohmann::json& a, const char* name, uint64_t dflt) {
  if (!a.contains(name) || a[name].is_null()) return dflt;
  // The parser stores non-negative integers as unsigned, but a value built in code may be signed,
  // so both forms pass. -1 and 2.5 are refused.
  if (!a[name].is_number_unsigned() &&
      !(a[name].is_number_integer() && a[name].get<int64_t>() >= 0))
    throw dap_error{std::string("'") + name + "' must be a whole number"};
  return a[name].get<uint64_t>();
}

}  // namespace

// Works in two stages. Arguments, the program's path and the stimulus script are checked before
// core_ is replaced, so a restart refused there leaves the present program usable. Once assembly
// has begun the old program is gone, and a failure clears launched_.
void dap_server::start_program(const json& a) {
  const std::string program = string_arg(a, "program", true);
  const std::string stimulus = string_arg(a, "stimulus", false);
  const std::string uart_in = string_arg(a, "uartIn", false);
  std::vector<std::string> dirs;
  if (a.contains("includeDirs")) {
    if (!a["includeDirs"].is_array()) throw dap_error{"'includeDirs' must be a list of folders"};
    for (const json& d : a["includeDirs"]) {
      if (!d.is_string()) throw dap_error{"'includeDirs' must be a list of folders"};
      dirs.push_back(d.get<std::string>());
    }
  }
  if (!dap_field(a, "stopOnEntry").is_null() && !dap_field(a, "stopOnEntry").is_boolean())
    throw dap_error{"'stopOnEntry' must be true or false"};
  // The default is kept in bytes, so it is shifted down to MiB here, and the chosen figure is
  // shifted back up for set_history().
  const uint64_t mib = count_arg(a, "historyMiB", debugger::DEFAULT_HISTORY >> 20);
  if (mib > 65536) throw dap_error{"'historyMiB' is at most 65536"};
  const uint64_t cycles = count_arg(a, "cycles", 0);
  // Keeps the product cycles * THREADS, used for the clock limit, from wrapping around.
  if (cycles > UINT64_MAX / THREADS) throw dap_error{"'cycles' is too large"};
  std::error_code ec;
  // The error_code overload returns false on a file system error instead of throwing, so an
  // unreadable path and a folder get the same message.
  if (!std::filesystem::is_regular_file(program, ec))
    throw dap_error{"cannot open '" + program + "'"};
  stim_script script;
  std::string error;
  if (!stimulus.empty() && stim_load(stimulus, script, error)) throw dap_error{error};

  core_ = std::make_unique<core>();
  core_->main_mem.include_dirs = dirs;
  core_->main_mem.out_files_f = false;  // a debugging session writes no MIF or SPI files
  st_ = std::make_unique<sim_state>();
  session_prepare(*st_);
  st_->key_poll = key_poll;
  st_->rd_file = program;
  st_->dbg.set_history(*core_, mib << 20);
  st_->dbg.hit_hook = hit_hook;
  st_->dbg.hit_hook_ctx = this;
  st_->dbg.log_sink = log_sink;
  st_->dbg.log_sink_ctx = this;
  // These streams are not sent to the client; the diagnostics are taken from main_mem in
  // structured form.
  std::ostringstream out, err;
  const bool ok = session_line(*core_, *st_, "cfg", out, err, 0);
  const main_mem& m = core_->main_mem;
  // Sent before the result is looked at, so the warnings reach the client even when assembly
  // fails.
  for (const main_mem::zsm_diag_t& w : m.zsm_warnings)
    output("console", warning_line(w, program) + "\n");
  if (!ok) {
    asm_error_t e;
    e.file = m.zsm_error.file;
    e.line = m.zsm_error.line;
    e.pass = m.zsm_error.pass;
    e.message = m.zsm_error.message;
    launched_ = false;
    // An empty assembler message means the command failed for some other reason, and its own text
    // is reported, put on one line.
    throw dap_error{e.message.empty() ? text_one_line(st_->cmd_prev) : error_line(e, program)};
  }
  std::error_code cwd_ec;
  lines_.build(m, std::filesystem::current_path(cwd_ec).string());
  // Applied after assembly has succeeded, although the script was read earlier to catch its
  // errors.
  if (!stimulus.empty()) st_->dbg.stim_load(*core_, std::move(script));
  if (!uart_in.empty()) {
    stim_event e;
    e.kind = stim_kind::uart_rx;
    e.bytes = uart_in;
    st_->dbg.apply(*core_, e);
  }
  // A cycle is one clock for each thread: with 8 threads, cycles = 1000 stops runs 8000 clocks
  // from here. Zero means no limit.
  clock_limit_ = cycles == 0 ? UINT64_MAX : st_->dbg.clock() + cycles * THREADS;
  uart_tap_.start(core_->uart_tx_fifo);
  lcd_tap_.start(core_->lcd_fifo);
  log_sent_ = st_->dbg.log().size();
  // Set last, so a launch that throws on the way does not open the requests that need a program.
  launched_ = true;
}

void dap_server::on_launch(const json& a, json&) {
  // Kept because stopOnEntry is not acted on until configurationDone, and because a restart may
  // bring no arguments of its own.
  launch_args_ = a;
  bps_.clear();
  start_program(a);
  configured_ = false;
}

void dap_server::on_configuration_done(const json&, json&) {
  configured_ = true;
  // After a failed launch this request still succeeds, but there is nothing to run.
  if (!launched_) return;
  // A missing stopOnEntry reads as null, which is not equal to true, so the program runs.
  if (dap_field(launch_args_, "stopOnEntry") == true) {
    pending_stop_ = [this] { stopped("entry", 0, "clock " + std::to_string(st_->dbg.clock())); };
    return;
  }
  json none = json::object(), ignored;
  // With no threadId the selected thread is kept. on_continue() just leaves the run in
  // pending_stop_, so the response goes out before it starts.
  on_continue(none, ignored);
}

void dap_server::on_restart(const json& a, json&) {
  // The restart request carries the new launch arguments nested in a member that is itself called
  // "arguments".
  const json args =
      a.contains("arguments") && a["arguments"].is_object() ? a["arguments"] : launch_args_;
  start_program(args);
  // Stored after start_program() returns, so a refused restart keeps the earlier arguments.
  launch_args_ = args;
  // The client's breakpoints stay: placed again in the program as it now assembles.
  replace_bps();
  if (dap_field(launch_args_, "stopOnEntry") == true) {
    pending_stop_ = [this] { stopped("entry", 0, "clock " + std::to_string(st_->dbg.clock())); };
    return;
  }
  json none = json::object(), ignored;
  on_continue(none, ignored);
}

void dap_server::on_disconnect(const json&, json&) {
  done_ = true;
  // Requests that need a program are refused from now on, while initialize and launch are still
  // accepted.
  launched_ = false;
}

void dap_server::on_terminate(const json&, json&) {
  // Sends the event after the response and leaves the program loaded.
  pending_stop_ = [this] { event("terminated", nullptr); };
}

// ---- Threads ----------------------------------------------------------------------------------

bool dap_thread_halted(const core& c, uint32_t t) {
  t &= THD_MSK;
  // Both the opcode in the thread's slot and the word at its pc must be hlt, so a thread whose hlt
  // has been overwritten in memory does not count as halted. A pending or current clear or
  // interrupt also rules it out.
  return !c.clt_pend.test(t) && !c.irq_pend.test(t) && !c.clt_0[t] && !c.irq_0[t] &&
         (c.oc_0[t] & 0xFF) == OP_HLT && c.main_mem.mem[c.pc_0[t] & MEM_ADDR_MSK] == OP_HLT;
}

std::string dap_thread_name(const core& c, uint32_t t) {
  t &= THD_MSK;
  std::string at = c.main_mem.symbols.addr_text(c.pc_0[t] & PC_MSK);
  // An address without a symbol text is shown in hex.
  if (at.empty()) at = hex_str(c.pc_0[t] & PC_MSK);
  return "thread " + std::to_string(t) + " " + at + (dap_thread_halted(c, t) ? " (halted)" : "");
}

void dap_server::on_threads(const json&, json& body) {
  json threads = json::array();
  // Ids start at 1 but names use the hardware number: index 2 gets id 3 and a name beginning
  // "thread 2".
  for (uint32_t t = 0; t < THREADS; ++t)
    threads.push_back({{"id", t + 1}, {"name", dap_thread_name(*core_, t)}});
  body = {{"threads", threads}};
}
