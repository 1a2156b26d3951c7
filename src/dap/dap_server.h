// `zarn dap`: a debug adapter for ZSM programs. It translates the requests of a debugger client
// into calls of the simulator's debugger engine (its points, runs, history and call chains) and
// the engine's answers into responses and events; it keeps no second copy of points or state.
//
// Entry point: dap_server::handle() takes one request as a JSON value; every response and event
// goes, in order, to the sink given to the constructor. interrupt() may be called from another
// thread (the reader of the input) to stop a run under way, as a "pause" request does.
//
// Names a client can rely on:
//   - Thread ids 1..8 are the hardware threads 0..7 (the protocol's ids must be greater than 0);
//     a thread is named "thread 2 @uart.echo", with " (halted)" once it has halted.
//   - Frame ids are thread id * 1024 + depth (0 for the innermost frame).
//   - Exception breakpoint filters: "stack-error" (a pop of an empty or push to a full stack),
//     "error-register" (the ERROR register becomes non-zero), "interrupt" (a thread enters its
//     interrupt service), "halt" (a thread reaches hlt).
//   - Scopes of a frame: "Stacks" (s0..s7, each with level, pop_er, psh_er and its entries
//     top first as [0], [1], ...), "Thread" (pc_0, pc_label, text, armed, insvc, clt_pend,
//     irq_pend), "Registers" (the register view's names, the value a read returns) and "Labels"
//     (every label with the memory word at its address). Values are decimal, as `zarn run
//     --state` writes them.
//   - Custom request "goToClock", arguments { "clock": N }: the core put at clock N of the
//     session (back through the history or forward), with a stopped event of reason "goto".
//   - Console (evaluate with context "repl"): an expression, or a simulator command line when
//     it begins with ">" (">1000 clk", ">bl"); "quit" is refused.
//   - Data breakpoint ids: "mem:ADDR:LEN" for memory, "reg:ADDR" for a register-bus register.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "core.h"
#include "dap_lines.h"
#include "debugger.h"
#include "run_request.h"
#include "sim.h"
#include "slot_text.h"

// A member of a request's arguments (or of any object), null when it is missing.
inline const nlohmann::json& dap_field(const nlohmann::json& j_i, const char* name_i) {
  static const nlohmann::json NONE;
  if (!j_i.is_object()) return NONE;
  const auto it = j_i.find(name_i);
  return it == j_i.end() ? NONE : *it;
}

// A request that cannot be served as asked: answered with success false and the message.
struct dap_error {
  std::string message;
};

class dap_server {
 public:
  using json = nlohmann::json;
  using sink_t = std::function<void(const json& message_i)>;

  explicit dap_server(sink_t send_i);
  ~dap_server();
  dap_server(const dap_server&) = delete;
  dap_server& operator=(const dap_server&) = delete;

  // One message from the client. Requests get a response (success false with a message for an
  // unknown command, bad arguments, a request before "initialize" or one that needs a program
  // before "launch"); anything else is ignored.
  void handle(const json& request_i);
  // A message body as text: a body that is not JSON is answered as an error event.
  void handle_text(const std::string& body_i);
  // Stops the run under way at its next poll (any thread may call it).
  // Every request that stops a run (stops_run) counts here as it arrives, before its turn comes;
  // a run stops while more have arrived than were served.
  void interrupt() { pauses_asked_->fetch_add(1, std::memory_order_relaxed); }
  // "pause", and the requests that end or restart the session: they stop a run under way.
  static bool stops_run(const std::string& command_i);
  // The count interrupt() adds to, for a reader that may outlive the server.
  std::shared_ptr<std::atomic<uint64_t>> pause_counter() const { return pauses_asked_; }
  // A message header that could not be read (the framing's reason): told on the console.
  void handle_bad_header(const std::string& why_i);
  // After "disconnect": the session is over (a later request finds no program).
  bool done() const { return done_; }

  // For tests: the core and the engine's state.
  core& c() { return *core_; }
  sim_state& st() { return *st_; }

 private:
  struct request_t {
    const char* name;
    bool needs_program;  // only after a successful launch
    void (dap_server::*fn)(const json& args_i, json& body_o);
  };
  static const request_t REQUESTS[];

  // One breakpoint as the client set it: the engine's points it stands for and its hit
  // condition (none: every hit stops).
  struct client_bp_t {
    int64_t id = 0;
    std::string origin;  // "source FILE", "function", "instruction", "data", "exception"
    json asked;          // as the client gave it (a source breakpoint with its "path")
    std::vector<uint32_t> points;
    enum class hit_t : uint8_t { none, eq, ge, mod } hit = hit_t::none;
    uint64_t hit_n = 0;
  };
  // The kinds of variables reference (dap_vars.cpp): the four scopes, then a stack's entries.
  static constexpr int64_t var_stacks = 0;
  static constexpr int64_t var_thread_state = 1;
  static constexpr int64_t var_registers = 2;
  static constexpr int64_t var_labels = 3;
  static int64_t var_kind(int64_t ref_i);
  static uint32_t var_thread(int64_t ref_i);
  // A register-bus register's name as the register view writes it, without its blanks.
  static std::string reg_name(uint32_t reg_i);
  // The server whose run is under way, for the simulator's console commands, whose poll takes
  // no context: a ">run" typed in the console stops on pause as a continue does.
  static dap_server* running_;

  sink_t send_;
  int64_t seq_ = 1;
  bool initialized_ = false;
  bool launched_ = false;
  bool configured_ = false;
  bool done_ = false;
  std::shared_ptr<std::atomic<uint64_t>> pauses_asked_ = std::make_shared<std::atomic<uint64_t>>(0);
  uint64_t pauses_served_ = 0;
  uint32_t poll_count_ = 0;
  std::string out_buf_;  // UART output not yet sent
  std::chrono::steady_clock::time_point out_next_;
  std::function<void()> pending_stop_;  // what a request sends after its response (a stop)

  std::unique_ptr<core> core_;
  std::unique_ptr<sim_state> st_;
  dap_lines lines_;
  slot_dis dis_;
  json launch_args_;
  uint64_t clock_limit_ = UINT64_MAX;  // the session clock a run may not pass
  int64_t next_bp_id_ = 1;
  std::vector<client_bp_t> bps_;
  // The program's output not yet sent: UART bytes into out_buf_, LCD words as console lines.
  fifo_tap uart_tap_, lcd_tap_;
  size_t log_sent_ = 0;  // log lines already sent

  // ---- Messages (dap_server.cpp)
  void respond(const json& request_i, bool success_i, const std::string& message_i, json body_i);
  void event(const std::string& name_i, json body_i);
  void output(const std::string& category_i, const std::string& text_i);

  // ---- Session (dap_server.cpp)
  void on_initialize(const json& a, json& body);
  void on_launch(const json& a, json& body);
  void on_configuration_done(const json& a, json& body);
  void on_restart(const json& a, json& body);
  void on_disconnect(const json& a, json& body);
  void on_terminate(const json& a, json& body);
  void on_threads(const json& a, json& body);
  // Assembles the program of the launch arguments and applies their stimulus; a dap_error with
  // the assembler's error line when it fails.
  void start_program(const json& a);

  // ---- Runs (dap_run.cpp)
  void on_continue(const json& a, json& body);
  void on_next(const json& a, json& body);
  void on_step_in(const json& a, json& body);
  void on_step_out(const json& a, json& body);
  void on_pause(const json& a, json& body);
  void on_step_back(const json& a, json& body);
  void on_reverse_continue(const json& a, json& body);
  void on_go_to_clock(const json& a, json& body);
  // The thread of a request's threadId (1..8), selected for the console's commands too; without
  // one the selected thread, unless required_i.
  uint32_t thread_arg(const json& a, bool required_i = false);
  dbg_stop run(run_request r);
  void stopped(const std::string& reason_i, int32_t thread_i, const std::string& text_i,
               const std::vector<int64_t>& hit_ids_i = {});
  void stopped_by(const dbg_stop& stop_i, const char* step_reason_i);
  // After going back or forward in the history: the counts again, then the stop.
  void arrived(const std::string& reason_i, int32_t thread_i, const std::string& text_i);
  // Output the program produced since the last look, and log lines.
  void flush_output();
  void take_output();
  bool pause_wanted() const;
  static bool poll(void* self_i);
  static bool key_poll();

  // ---- Points (dap_points.cpp)
  void on_set_breakpoints(const json& a, json& body);
  void on_set_function_breakpoints(const json& a, json& body);
  void on_set_instruction_breakpoints(const json& a, json& body);
  void on_data_breakpoint_info(const json& a, json& body);
  void on_set_data_breakpoints(const json& a, json& body);
  void on_set_exception_breakpoints(const json& a, json& body);
  // Drops the client's breakpoints of one origin with their points.
  void drop_bps(const std::string& origin_i);
  // The breakpoints of one origin in place of those it had; their answers.
  json set_bps(const std::string& origin_i, std::vector<json> asked_i);
  // The engine's points of a breakpoint from what the client asked; its answer (verified, or why
  // not).
  json place_bp(client_bp_t& b_io);
  // A point per address (proto_i with the breakpoint's condition and log message), and the hit
  // condition; the answer.
  json add_points(client_bp_t& b_io, const std::vector<uint32_t>& addrs_i,
                  const dbg_point& proto_i);
  // Every breakpoint placed again in the program now in memory (after a restart), each told in
  // a breakpoint event.
  void replace_bps();
  const client_bp_t* bp_of_point(uint32_t id_i) const;
  static bool hit_hook(const core& c, const dbg_hit& h, bool stops, void* self);
  static void log_sink(const dbg_log_line& line, void* self);

  // ---- Views (dap_vars.cpp)
  void on_stack_trace(const json& a, json& body);
  void on_scopes(const json& a, json& body);
  void on_variables(const json& a, json& body);
  void on_set_variable(const json& a, json& body);
  void on_evaluate(const json& a, json& body);
  json source_of(uint32_t addr_i) const;
  std::string console_line(const std::string& line_i, bool& ok_o);
  bool eval_expr(const std::string& text_i, uint32_t thread_i, int64_t& value_o,
                 std::string& error_o) const;

  // ---- Memory (dap_memory.cpp)
  // The address of a request's memoryReference (a number or a label) and offset.
  uint32_t memory_arg(const json& a);
  void on_read_memory(const json& a, json& body);
  void on_write_memory(const json& a, json& body);
  void on_disassemble(const json& a, json& body);
  void on_loaded_sources(const json& a, json& body);
};

// A thread is at its hlt with no clear or interrupt coming for it.
bool dap_thread_halted(const core& core_i, uint32_t thread_i);
// "thread 2 @uart.echo", with " (halted)" for a halted thread.
std::string dap_thread_name(const core& core_i, uint32_t thread_i);

// Serves the protocol on the two file descriptors until the input ends or the client
// disconnects; a reader thread takes the input so that "pause" reaches a run under way. Returns
// the exit status.
int dap_serve(int in_fd_i, int out_fd_i);
