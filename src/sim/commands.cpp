// The typed commands of the interactive loop. A line is written arguments first and the command
// word last ("5 t", "100 200 wm"); each command sets err_f and may leave a message in cmd_msg.
#include <chrono>
#include <iostream>

#include "console_linux.h"
#include "sim.h"
#include "view_file.h"

namespace {

using args_t = std::vector<std::string>;  // the whole token list, command word last

int32_t num(const std::string& token) { return str_to_int(token, "AUTO"); }

// Fails the command with a message.
void fail(sim_state& st, const char* msg) {
  st.err_f = true;
  st.cmd_msg = msg;
}

// How long a run goes between two looks at the keyboard. The clock is read only every
// POLL_CYCLES cycles and the keyboard only when a millisecond has passed, so a long run is not
// slowed by a system call per cycle and a key still stops it within a few milliseconds.
constexpr uint32_t POLL_CYCLES = 16;
constexpr auto POLL_PERIOD = std::chrono::milliseconds(1);

class key_watch {
 public:
  explicit key_watch(bool (*poll_i)()) : poll_(poll_i), next_(clock::now() + POLL_PERIOD) {}
  // Called once per cycle; true when a key was pressed (the key is consumed).
  bool hit() {
    if (++count_ < POLL_CYCLES) return false;
    count_ = 0;
    const auto now = clock::now();
    if (now < next_) return false;
    next_ = now + POLL_PERIOD;
    return poll_ != nullptr && poll_();
  }

 private:
  using clock = std::chrono::steady_clock;
  bool (*poll_)();
  clock::time_point next_;
  uint32_t count_ = 0;
};

// A batch run's hook: the keyboard watch, asked at every cycle boundary.
bool key_hit(core&, void* keys_i) { return static_cast<key_watch*>(keys_i)->hit(); }

// The notice of a run, shown at once (a long run may follow) where the cursor stands on the
// command line, and cut at the screen edge so that the last row cannot wrap.
void running(const sim_state& st, const std::string& what) {
  const size_t room = st.cursor_x < CON_W ? static_cast<size_t>(CON_W - st.cursor_x) : 0;
  std::cout << what.substr(0, room) << std::flush;
}

// ---- the commands -----------------------------------------------------------------------------

void cmd_cfg(core& c, sim_state& st, const args_t& a) {
  if (a.size() > 2) return fail(st, "too many parameters");
  if (a.size() == 2) st.rd_file = a[0];
  con_cls();
  con_xy(0, 0);
  st.err_f = c.cfg(st.rd_file, false);
  std::cout << "\n\n press any key to continue...";
  kbd_wait();
  sim_follow(c, st);
  con_cls();
}

void cmd_help(core&, sim_state& st, const args_t&) {
  st.err_f = view_file(st.help_fname, CON_H);
  if (st.err_f) {
    st.cmd_msg = "can't read file:" + st.help_fname;
    return;  // the viewer wrote nothing; the screen stays as it is
  }
  con_cls();
}

// Runs f7_cy cycles. A key pressed during the run stops it early (and is consumed), so that a
// count typed by mistake ("-1 cy" is 4294967295 cycles) cannot freeze the program.
void cmd_cy(core& c, sim_state& st, const args_t& a) {
  if (a.size() > 2) return fail(st, "too many parameters");
  if (a.size() == 2) st.f7_cy = static_cast<uint32_t>(num(a[0]));
  running(st, " cy running...");
  key_watch keys(st.key_poll);
  run_stop_t stop;
  stop.clocks = uint64_t{st.f7_cy} * THREADS;
  stop.hook = key_hit;
  stop.hook_ctx = &keys;
  c.run(stop);
  sim_follow(c, st);
}

// Runs until the selected thread's PC equals the breakpoint (tested after every cycle, so at
// least one cycle runs) or a key is pressed.
void cmd_bp(core& c, sim_state& st, const args_t& a) {
  if (a.size() > 2) return fail(st, "too many parameters");
  if (a.size() == 2) st.f8_bp = static_cast<uint32_t>(num(a[0]));
  running(st, " bp running...");
  key_watch keys(st.key_poll);
  run_stop_t stop;
  stop.clocks = UINT64_MAX;  // until the breakpoint or a key
  stop.bp_thd = st.thd;
  stop.bp_addr = st.f8_bp;
  stop.hook = key_hit;
  stop.hook_ctx = &keys;
  c.run(stop);
  sim_follow(c, st);
}

// The thread set of "xsr" and "isr": the selected thread, or 1 << (n AND 31) cut to eight bits.
void cmd_mask(std::bitset<8>& mask_o, sim_state& st, const args_t& a) {
  if (a.size() > 2) return fail(st, "too many parameters");
  if (a.size() == 1) {
    mask_o.reset();
    mask_o.set(static_cast<size_t>(st.thd));
    return;
  }
  const uint32_t shift = static_cast<uint32_t>(num(a[0])) & 31;
  mask_o = std::bitset<8>((uint32_t{1} << shift) & 0xff);
}

// The stack argument of "rs", "ws", "pop" and "psh", checked after the token count.
bool stack_arg(sim_state& st, const args_t& a, size_t count, const char* count_msg,
               int32_t& stk_o) {
  if (a.size() != count) {
    fail(st, count_msg);
    return false;
  }
  stk_o = num(a[0]);
  if (stk_o < 0 || stk_o > 7) {
    fail(st, "stack out of range");
    return false;
  }
  return true;
}

void cmd_rs(core& c, sim_state& st, const args_t& a) {
  int32_t s = 0;
  if (!stack_arg(st, a, 2, "expecting stack", s)) return;
  st.cmd_msg = int_to_str(c.stacks[st.thd].top(s).val, st.radix, 32, true);
}

alu_t word(const std::string& token) {
  alu_t w;
  w.val = num(token);
  return w;
}

void cmd_ws(core& c, sim_state& st, const args_t& a) {
  int32_t s = 0;
  if (!stack_arg(st, a, 3, "expecting stack, data", s)) return;
  ::stacks& stk = c.stacks[st.thd];
  stk.pop(s);
  stk.psh(s, word(a[1]));
  stk.hist_upd();
}

void cmd_pop(core& c, sim_state& st, const args_t& a) {
  int32_t s = 0;
  if (!stack_arg(st, a, 2, "expecting stack", s)) return;
  c.stacks[st.thd].pop(s);
  c.stacks[st.thd].hist_upd();
}

void cmd_psh(core& c, sim_state& st, const args_t& a) {
  int32_t s = 0;
  if (!stack_arg(st, a, 3, "expecting stack, data", s)) return;
  c.stacks[st.thd].psh(s, word(a[1]));
  c.stacks[st.thd].hist_upd();
}

void mem_read(core& c, sim_state& st, const args_t& a, int32_t bytes) {
  if (a.size() != 2) return fail(st, "expecting addr");
  const auto addr = static_cast<uint32_t>(num(a[0]));
  const auto v = static_cast<uint32_t>(c.main_mem.rd(addr, bytes));
  st.cmd_msg = int_to_str(static_cast<int32_t>(v), st.radix, bytes * 8, true);
}

void mem_write(core& c, sim_state& st, const args_t& a, uint32_t bytes) {
  if (a.size() != 3) return fail(st, "expecting addr, data");
  const auto addr = static_cast<uint32_t>(num(a[0]));
  const int64_t data = num(a[1]);  // sign-extended; wr stores the low bytes
  c.main_mem.wr(addr, bytes, static_cast<uint64_t>(data));
}

void fifo_read(::fifo& f, sim_state& st) {
  const uint32_t w = f.top();
  f.pop();
  st.cmd_msg = int_to_str(static_cast<int32_t>(w), st.radix, 32, true);
}

// Gives the terminal back: default colours, the cursor at the start of the line below the screen
// (so the shell does not carry on in colour in the middle of it), the saved settings.
void cmd_quit(core&, sim_state& st, const args_t&) {
  std::cout << "\033[0m";
  con_xy(0, CON_H - 1);
  std::cout << '\n' << std::flush;
  kbd_mode(false, true);
  st.quit_f = true;
}

using handler_t = void (*)(core&, sim_state&, const args_t&);

struct command_t {
  const char* word;
  bool alone;  // recognised only as a line of this single token
  handler_t run;
};

const command_t COMMANDS[] = {
    {"h", true, [](core&, sim_state& st, const args_t&) { st.radix = "HEX"; }},
    {"u", true, [](core&, sim_state& st, const args_t&) { st.radix = "UNS"; }},
    {"i", true, [](core&, sim_state& st, const args_t&) { st.radix = "INT"; }},
    {"r", true, [](core&, sim_state&, const args_t&) { con_cls(); }},
    {"t", false,
     [](core& c, sim_state& st, const args_t& a) {
       if (a.size() != 2) return fail(st, "expecting a thread");
       st.thd = num(a[0]) & THD_MSK;
       sim_follow(c, st);
     }},
    {"g", false,
     [](core&, sim_state& st, const args_t& a) {
       if (a.size() != 2) return fail(st, "expecting an address");
       st.disp_addr = static_cast<uint32_t>(num(a[0])) & MEM_ADDR_MSK;
       st.home_f = false;
     }},
    {"home", true,
     [](core& c, sim_state& st, const args_t&) {
       st.disp_addr = c.pc_0[st.thd];
       st.home_f = true;
     }},
    {"quit", true, cmd_quit},
    {"cfg", false, cmd_cfg},
    {"help", true, cmd_help},
    {"cy", false, cmd_cy},
    {"bp", false, cmd_bp},
    {"cla", true, [](core& c, sim_state&, const args_t&) { c.cla_i = true; }},
    {"xsr", false, [](core& c, sim_state& st, const args_t& a) { cmd_mask(c.xsr_i, st, a); }},
    {"isr", false, [](core& c, sim_state& st, const args_t& a) { cmd_mask(c.isr_i, st, a); }},
    {"rs", false, cmd_rs},
    {"ws", false, cmd_ws},
    {"pop", false, cmd_pop},
    {"psh", false, cmd_psh},
    {"rb", false, [](core& c, sim_state& st, const args_t& a) { mem_read(c, st, a, 1); }},
    {"rh", false, [](core& c, sim_state& st, const args_t& a) { mem_read(c, st, a, 2); }},
    {"rm", false, [](core& c, sim_state& st, const args_t& a) { mem_read(c, st, a, 4); }},
    {"wb", false, [](core& c, sim_state& st, const args_t& a) { mem_write(c, st, a, 1); }},
    {"wh", false, [](core& c, sim_state& st, const args_t& a) { mem_write(c, st, a, 2); }},
    {"wm", false, [](core& c, sim_state& st, const args_t& a) { mem_write(c, st, a, 4); }},
    {"wio", false,
     [](core& c, sim_state& st, const args_t& a) {
       if (a.size() != 2) return fail(st, "too many parameters");
       c.io_rd_reg = static_cast<uint32_t>(num(a[0]));
     }},
    {"wu", false,
     [](core& c, sim_state& st, const args_t& a) {
       if (a.size() != 2) return fail(st, "too many parameters");
       c.uart_rx_fifo.psh(num(a[0]));
     }},
    {"ru", true, [](core& c, sim_state& st, const args_t&) { fifo_read(c.uart_tx_fifo, st); }},
    {"rl", true, [](core& c, sim_state& st, const args_t&) { fifo_read(c.lcd_fifo, st); }},
};

}  // namespace

bool sim_command(core& core_io, sim_state& st_io) {
  const args_t& a = st_io.vtoken;
  if (a.empty()) return false;
  for (const command_t& cmd : COMMANDS) {
    if (a.back() != cmd.word) continue;
    if (cmd.alone && a.size() != 1) return false;
    st_io.err_f = false;
    st_io.cmd_msg.clear();
    cmd.run(core_io, st_io, a);
    return true;
  }
  return false;
}
