// What the client shows of a stopped machine: the call stack of a thread with each frame's
// source line, the scopes and variables of the state tree (stacks, thread state, registers,
// labels with their memory words), changes to them, and expressions and console commands.
#include <algorithm>
#include <filesystem>
#include <sstream>

#include "dap_server.h"
#include "expr.h"
#include "frame_follow.h"
#include "state_tree.h"
#include "stim_event.h"

namespace {

// A variables reference: 1 + thread * REF_THREAD + kind; kinds below REF_STACK are the
// scopes, REF_STACK + K the entries of stack K.
constexpr int64_t REF_THREAD = 64;
// Kinds 0 to 3 are the scopes, so 8 leaves room before the stacks. Stack 3 of thread 2 has kind 8
// + 3 = 11 and reference 1 + 2 * 64 + 11 = 140.
constexpr int64_t REF_STACK = 8;
// A frame id is (thread + 1) * FRAME_THREAD + frame index: frame 5 of thread 2 is 3 * 1024 + 5 =
// 3077. Dividing gives the thread back as long as the index stays below 1024.
constexpr int64_t FRAME_THREAD = 1024;

// The index is the kind that on_scopes puts into the reference, so the order must match the var_
// kinds that on_variables tests.
const char* const SCOPE_NAMES[] = {"Stacks", "Thread", "Registers", "Labels"};

// In the debug adapter protocol a reference of 0 means that the variable has no children to open.
nlohmann::json var(const std::string& name, const std::string& value, int64_t ref = 0) {
  return {{"name", name}, {"value", value}, {"variablesReference", ref}};
}

std::string flag(bool b) { return b ? "true" : "false"; }

// Stack entries and registers are shown as signed decimals; label words go through std::to_string
// on an unsigned value instead.
std::string word(int32_t v) { return std::to_string(v); }

// PREFIX N SUFFIX ("s3", "[2]"), built in steps: g++ 12 warns wrongly of the one-expression form.
std::string numbered(const char* prefix, uint64_t n, const char* suffix = "") {
  std::string s(prefix);
  s += std::to_string(n);
  s += suffix;
  return s;
}

}  // namespace

// Subtracting 1 undoes the offset that keeps reference 0 free: 140 gives 139 % 64 = 11, which is
// stack 3.
int64_t dap_server::var_kind(int64_t ref_i) { return (ref_i - 1) % REF_THREAD; }

// The quotient is the thread: 139 / 64 = 2. Callers check the range of the reference first, as the
// mask would fold a larger one onto some other thread.
uint32_t dap_server::var_thread(int64_t ref_i) {
  return static_cast<uint32_t>((ref_i - 1) / REF_THREAD) & THD_MSK;
}

// Blanks in the table's names are dropped, so that what the client sends back can be compared as a
// whole. Numbers from 15 up have no name and give an empty string.
std::string dap_server::reg_name(uint32_t r_i) {
  std::string n = r_i < 15 ? REG_NAMES[r_i] : std::string();
  n.erase(std::remove(n.begin(), n.end(), ' '), n.end());
  return n;
}

// Gives null where the byte at the address has no file or its line is 0, so callers must test the
// result before they index it.
nlohmann::json dap_server::source_of(uint32_t addr_i) const {
  const main_mem& m = core_->main_mem;
  const uint32_t a = addr_i & MEM_ADDR_MSK;
  if (m.file[a].empty() || m.line[a] == 0) return nullptr;
  const std::string path = lines_.key_of(m.file[a]);
  const size_t slash = path.find_last_of('/');
  return {{"source",
           {{"name", slash == std::string::npos ? path : path.substr(slash + 1)}, {"path", path}}},
          {"line", m.line[a]}};
}

void dap_server::on_stack_trace(const json& a, json& body) {
  const uint32_t t = thread_arg(a);
  const call_stacks& calls = sim_frames(*core_, *st_);
  const std::vector<frame_view> frames = thread_frames(*core_, calls.threads[t], t);
  const uint64_t start =
      dap_field(a, "startFrame").is_number_unsigned() ? a["startFrame"].get<uint64_t>() : 0;
  // A missing count and a count of 0 both mean all frames, as the protocol defines it.
  uint64_t levels = dap_field(a, "levels").is_number_unsigned() ? a["levels"].get<uint64_t>() : 0;
  if (levels == 0) levels = frames.size();
  json out = json::array();
  for (uint64_t k = start; k < frames.size() && k < start + levels; ++k) {
    const frame_view& f = frames[k];
    // The name is the place where the frame stands, by label or else by address; frames other than
    // the top one add how the next was entered, as in "loop (called sub)".
    std::string name = f.at_label.empty() ? hex_str(f.at) : f.at_label;
    if (std::string(f.kind) != "top") {
      const std::string entry = f.entry_label.empty() ? hex_str(f.entry) : f.entry_label;
      name += std::string(f.kind) == "irq" ? " (interrupt into " + entry + ")"
                                           : " (called " + entry + ")";
    }
    // The id takes k, the index in the whole stack and not in the requested page, so a frame keeps
    // its id however the client pages. Line and column 0 stand for a frame without source and are
    // replaced below where there is one.
    json fr{{"id", (t + 1) * FRAME_THREAD + static_cast<int64_t>(k)},
            {"name", name},
            {"line", 0},
            {"column", 0},
            {"instructionPointerReference", hex_str(f.at)}};
    if (json src = source_of(f.at); !src.is_null()) {
      fr["source"] = src["source"];
      fr["line"] = src["line"];
      fr["column"] = 1;
    }
    out.push_back(std::move(fr));
  }
  // The total counts the frames outside the page too, which tells the client whether to ask for
  // more.
  body = {{"stackFrames", out}, {"totalFrames", frames.size()}};
}

// Valid ids start at FRAME_THREAD because the thread is stored plus one; an id outside the
// threads' range is an error, not an empty list.
void dap_server::on_scopes(const json& a, json& body) {
  const json id = dap_field(a, "frameId");
  if (!id.is_number_integer() || id.get<int64_t>() < FRAME_THREAD ||
      id.get<int64_t>() >= FRAME_THREAD * (THREADS + 1))
    throw dap_error{"no frame " + id.dump()};
  // The division drops the frame index (3077 / 1024 - 1 = 2), so all frames of a thread share the
  // same scopes.
  const int64_t t = id.get<int64_t>() / FRAME_THREAD - 1;
  json scopes = json::array();
  // The labels alone are marked expensive, since listing them reads a memory word per label; a
  // client may then wait until the user opens them.
  for (int64_t k = 0; k < 4; ++k) {
    scopes.push_back({{"name", SCOPE_NAMES[k]},
                      {"variablesReference", 1 + t * REF_THREAD + k},
                      {"expensive", k == 3}});
  }
  body = {{"scopes", scopes}};
}

// Builds a fresh state tree for each request and lists the part that the kind selects, so nothing
// is kept between requests that a step could make stale.
void dap_server::on_variables(const json& a, json& body) {
  const json refj = dap_field(a, "variablesReference");
  // The largest reference allowed, REF_THREAD * THREADS, still decodes to the last thread, so the
  // index into the tree's threads stays in range. Kinds that name nothing pass this test and end
  // in the error of the last branch.
  if (!refj.is_number_integer() || refj.get<int64_t>() < 1 ||
      refj.get<int64_t>() > REF_THREAD * THREADS)
    throw dap_error{"no variables " + refj.dump()};
  const int64_t ref = refj.get<int64_t>();
  const uint32_t t = var_thread(ref);
  const int64_t kind = var_kind(ref);
  state_tree tree;
  state_tree_of(*core_, dis_, st_->dbg.stim_clock(), core_->halted(), tree);
  const state_tree::thread_t& th = tree.threads[t];
  json vars = json::array();
  if (kind == var_stacks) {
    for (uint32_t s = 0; s < STACKS; ++s) {
      const state_tree::stack_t& sk = th.stacks[s];
      std::string v = "level " + std::to_string(sk.level);
      // Entry 0 is the top of the stack; an empty stack shows its level alone.
      if (!sk.entries.empty()) v += ", top " + word(sk.entries.front());
      if (sk.pop_er) v += ", pop error";
      if (sk.psh_er) v += ", push error";
      vars.push_back(var(numbered("s", s), v, 1 + t * REF_THREAD + REF_STACK + s));
    }
  } else if (kind >= REF_STACK && kind < REF_STACK + STACKS) {
    const state_tree::stack_t& sk = th.stacks[kind - REF_STACK];
    vars.push_back(var("level", std::to_string(sk.level)));
    vars.push_back(var("pop_er", flag(sk.pop_er)));
    vars.push_back(var("psh_er", flag(sk.psh_er)));
    for (size_t i = 0; i < sk.entries.size(); ++i) {
      json v = var(numbered("[", i, "]"), word(sk.entries[i]));
      // An expression such as "s3[2]", which the client can send back to on_evaluate to read the
      // same entry.
      v["evaluateName"] =
          numbered("s", static_cast<uint64_t>(kind - REF_STACK)) + numbered("[", i, "]");
      // As unsigned, a negative entry becomes 2^31 or more, so one comparison tests both ends of
      // the address range before the value is offered as an address.
      const uint32_t u = static_cast<uint32_t>(sk.entries[i]);
      if (u <= MEM_ADDR_MSK) v["memoryReference"] = hex_str(u);
      vars.push_back(std::move(v));
    }
  } else if (kind == var_thread_state) {
    const uint32_t pc = static_cast<uint32_t>(th.pc.value);
    vars.push_back(var("pc_0", std::to_string(pc)));
    vars.back()["memoryReference"] = hex_str(pc);
    vars.push_back(var("pc_label", th.pc_label));
    vars.push_back(var("text", th.text != nullptr ? *th.text : std::string()));
    vars.push_back(var("text_labels", th.text_labels));
    // These flags come straight from the core, not from the tree.
    vars.push_back(var("armed", flag(core_->armed.test(t))));
    vars.push_back(var("insvc", flag(core_->insvc.test(t))));
    vars.push_back(var("clt_pend", flag(core_->clt_pend.test(t))));
    vars.push_back(var("irq_pend", flag(core_->irq_pend.test(t))));
    vars.push_back(var("halted", flag(dap_thread_halted(*core_, t))));
  } else if (kind == var_registers) {
    // The registers are not per thread: the same list appears under whichever thread is opened.
    for (const state_tree::register_t& r : tree.registers) {
      json v = var(r.name, word(r.rd));
      v["evaluateName"] = r.name;
      vars.push_back(std::move(v));
    }
  } else if (kind == var_labels) {
    const main_mem& m = core_->main_mem;
    for (const symbol_t& s : m.symbols.syms) {
      if (s.kind != symbol_t::kind_t::label || s.removed) continue;
      // The address is masked to the memory's size, and the word is made unsigned so that it
      // prints without a sign.
      const uint32_t w = static_cast<uint32_t>(m.rd(s.value & MEM_ADDR_MSK, 4));
      json v = var(s.qname, std::to_string(w));
      v["evaluateName"] = "mem32[" + s.qname + "]";
      v["memoryReference"] = hex_str(s.value & MEM_ADDR_MSK);
      vars.push_back(std::move(v));
    }
  } else {
    throw dap_error{"no variables " + refj.dump()};
  }
  body = {{"variables", vars}};
}

// Returns true on failure, with the reason in error_o, from the parser or from the evaluation; the
// handlers turn that into a dap_error. Stack and other per-thread names are read for thread_i.
bool dap_server::eval_expr(const std::string& text_i, uint32_t thread_i, int64_t& value_o,
                           std::string& error_o) const {
  expr e;
  expr_scope scope;
  scope.syms = &core_->main_mem.symbols;
  if (e.parse(text_i, scope, error_o)) return true;
  expr_context ctx;
  ctx.c = core_.get();
  ctx.thread = thread_i & THD_MSK;
  ctx.clock = st_->dbg.clock();
  return e.eval(ctx, value_o, error_o);
}

// The new value is itself an expression, evaluated for the thread in the reference. The change is
// then described as a stimulus event and handed to the debugger, rather than written into the core
// here.
void dap_server::on_set_variable(const json& a, json& body) {
  const json refj = dap_field(a, "variablesReference");
  if (!refj.is_number_integer() || refj.get<int64_t>() < 1 ||
      refj.get<int64_t>() > REF_THREAD * THREADS)
    throw dap_error{"no variables " + refj.dump()};
  const std::string name = dap_field(a, "name").is_string() ? a["name"].get<std::string>() : "";
  const std::string text = dap_field(a, "value").is_string() ? a["value"].get<std::string>() : "";
  const int64_t ref = refj.get<int64_t>();
  const uint32_t t = var_thread(ref);
  const int64_t kind = var_kind(ref);
  int64_t v = 0;
  std::string error;
  if (eval_expr(text, t, v, error)) throw dap_error{error};
  // Keeps the low 32 bits of the 64-bit result: -1 becomes 0xffffffff and 2^32 + 5 becomes 5.
  const uint32_t w = static_cast<uint32_t>(v);
  stim_event e;
  e.value = w;
  if (kind >= REF_STACK && kind < REF_STACK + STACKS) {
    const uint32_t s = static_cast<uint32_t>(kind - REF_STACK);
    uint32_t i = 0;
    // Names such as "level" or "pop_er" do not match the pattern and are refused. The index must
    // lie below the present level, so an entry can be changed but not added.
    if (std::sscanf(name.c_str(), "[%u]", &i) != 1 || i >= core_->stacks[t].level[s])
      throw dap_error{"no entry " + name + " on stack s" + std::to_string(s)};
    e.kind = stim_kind::stk_set;
    e.threads = static_cast<uint8_t>(1u << t);
    // Packs stack and entry into one number, the stack in the low three bits: entry 2 of stack 3
    // is 3 + 8 * 2 = 19.
    e.target = s + 8 * i;
  } else if (kind == var_registers) {
    // 16 marks a name that matched no register.
    uint32_t r = 16;
    for (uint32_t k = 0; k < 15; ++k)
      if (reg_name(k) == name) r = k;
    if (r == RBUS_ERROR) {
      e.kind = stim_kind::err_wr;
    } else if (r < 16 && stim_input_reg(*core_, r) != nullptr) {
      e.kind = stim_kind::reg_in;
      e.target = r;
    } else {
      throw dap_error{"register " + name + " cannot be set: only the inputs and ERROR can"};
    }
  } else if (kind == var_labels) {
    const symbol_t* s = core_->main_mem.symbols.find(name, error);
    if (s == nullptr) throw dap_error{error};
    e.kind = stim_kind::mem_wr;
    e.target = s->value & MEM_ADDR_MSK;
    // Lowest byte first: 0x12345678 is written as 78 56 34 12.
    for (uint32_t k = 0; k < 4; ++k) e.bytes += static_cast<char>((w >> (8 * k)) & 0xff);
  } else {
    throw dap_error{"'" + name + "' cannot be set"};
  }
  st_->dbg.apply(*core_, e);
  // The reply uses the format of the listing, so 0xffffffff reads 4294967295 for a label and -1
  // for a stack entry or register.
  body = {{"value", kind == var_labels ? std::to_string(w) : word(static_cast<int32_t>(w))}};
}

// Runs one session command and returns what it printed, output before errors. The command word is
// the last token, after its arguments, hence the tests of tokens.back().
std::string dap_server::console_line(const std::string& line_i, bool& ok_o) {
  const std::vector<std::string> tokens = main_mem::str_to_tokens(line_i);
  if (!tokens.empty() && tokens.back() == "quit") {
    ok_o = false;
    return "quit is not for the console: end the session from the editor";
  }
  const uint64_t before = st_->dbg.clock();
  std::ostringstream out, err;
  ok_o = session_line(*core_, *st_, line_i, out, err, 0);
  std::string text = out.str() + err.str();
  // Either command may change the program, so the file and line index that source_of relies on is
  // built again. The error_code overload keeps a failing current_path from throwing.
  if (!tokens.empty() && (tokens.back() == "cfg" || tokens.back() == "load")) {
    std::error_code ec;
    lines_.build(core_->main_mem, std::filesystem::current_path(ec).string());
  }
  // A changed clock is how a command that ran or went back is told from one that just printed.
  if (st_->dbg.clock() != before) {
    // The machine moved: its output on the way, then a stop so that the views are read again.
    if (st_->dbg.clock() > before) {
      take_output();
      flush_output();
    }
    // Done for both directions: after a move back the taps must start from the FIFOs as they are
    // now, and there is no new output to send first.
    uart_tap_.start(core_->uart_tx_fifo);
    lcd_tap_.start(core_->lcd_fifo);
    // Stored, not sent here, so the stop can follow the reply to the command; the clock in its
    // text is read when the function is called.
    pending_stop_ = [this] { stopped("goto", -1, "clock " + std::to_string(st_->dbg.clock())); };
  }
  return text;
}

void dap_server::on_evaluate(const json& a, json& body) {
  if (!a.contains("expression") || !a["expression"].is_string())
    throw dap_error{"'expression' must be a string"};
  const std::string text = a["expression"].get<std::string>();
  const std::string context =
      a.contains("context") && a["context"].is_string() ? a["context"].get<std::string>() : "";
  // Without a frame the session's current thread is used. An id outside the range also falls back
  // to it, where on_scopes would refuse.
  uint32_t t = static_cast<uint32_t>(st_->thd);
  if (a.contains("frameId") && a["frameId"].is_number_integer()) {
    const int64_t f = a["frameId"].get<int64_t>();
    if (f >= FRAME_THREAD && f < FRAME_THREAD * (THREADS + 1))
      t = static_cast<uint32_t>(f / FRAME_THREAD - 1);
  }
  const std::string trimmed = str_trim(text);
  // A leading '>' marks a command in the console alone; in a watch or hover the text goes on to
  // the expression evaluator.
  if (context == "repl" && !trimmed.empty() && trimmed[0] == '>') {
    bool ok = false;
    running_ = this;  // a pause stops a run the command makes
    std::string out = console_line(str_trim(trimmed.substr(1)), ok);
    running_ = nullptr;
    // A failed command whose text carries one of these marks is still returned as a result; other
    // failures, such as the refusal of quit, become an error reply.
    if (!ok && out.find("<?>") == std::string::npos && out.find("<OK>") == std::string::npos)
      throw dap_error{out};
    while (!out.empty() && out.back() == '\n') out.pop_back();
    body = {{"result", out}, {"variablesReference", 0}};
    return;
  }
  int64_t v = 0;
  std::string error;
  if (eval_expr(text, t, v, error)) throw dap_error{error};
  body = {{"result", std::to_string(v)}, {"type", "int"}, {"variablesReference", 0}};
  // The result is offered as a memory address when the expression starts with '@' and has more
  // after it, and the value lies within the address range; other results stay plain numbers.
  if (v >= 0 && v <= MEM_ADDR_MSK && trimmed.size() > 1 && trimmed[0] == '@')
    body["memoryReference"] = hex_str(static_cast<uint64_t>(v));
}
