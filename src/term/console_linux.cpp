// The terminal layer. Keys come from standard input in raw, unechoed mode and are split into one
// code per key by key_decoder; the screen sequences go into std::cout with the views' text.
#include "console_linux.h"

#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <ctime>
#include <string>

#include "term_keys.h"

// ---------------------------------------------------------------------------------------------
// Key decoder

namespace {
constexpr uint8_t ESC = 0x1b;
// The byte classes of a control sequence after ESC "[": parameters and intermediates, then the
// final byte that ends it.
bool csi_middle(uint8_t b) { return b >= 0x20 && b <= 0x3f; }
bool csi_final(uint8_t b) { return b >= 0x40 && b <= 0x7e; }

// Home and End have other sequences in widespread terminals (the VT220 style that terminal
// multiplexers and the Linux console send, rxvt, and xterm's application mode); they are taken
// as the codes of the key table so that the two keys work everywhere.
struct key_alias {
  uint64_t seq;
  int64_t key;
};
constexpr key_alias ALIASES[] = {
    {0x1b5b317e, KEY_HOME}, {0x1b5b377e, KEY_HOME}, {0x1b4f48, KEY_HOME},
    {0x1b5b347e, KEY_END},  {0x1b5b387e, KEY_END},  {0x1b4f46, KEY_END},
};
}  // namespace

void key_decoder::put(const uint8_t* bytes_i, size_t n_i) {
  for (size_t i = 0; i < n_i; ++i) put(bytes_i[i]);
}

void key_decoder::put(uint8_t byte_i) {
  switch (st) {
    case seq_st::none:
      start(byte_i);
      break;
    case seq_st::esc:
      if (byte_i == '[') {
        add(byte_i);
        st = seq_st::csi;
      } else if (byte_i == 'O') {
        add(byte_i);
        st = seq_st::ss3;
      } else if (byte_i == ESC || byte_i == 0) {
        // Esc pressed twice stays two keys; NUL is no key.
        finish();
        start(byte_i);
      } else {
        add(byte_i);
        finish();
      }
      break;
    case seq_st::csi:
      if (byte_i == '[' && seq_len == 2) {
        add(byte_i);
        st = seq_st::csi_linux;
      } else if (csi_final(byte_i)) {
        add(byte_i);
        finish();
      } else if (csi_middle(byte_i)) {
        add(byte_i);
      } else {
        // Not part of a sequence: the sequence ends before it and the byte starts a new key.
        finish();
        start(byte_i);
      }
      break;
    case seq_st::ss3:
    case seq_st::csi_linux:
      if (byte_i >= 0x20 && byte_i <= 0x7e) {
        add(byte_i);
        finish();
      } else {
        finish();
        start(byte_i);
      }
      break;
  }
}

int64_t key_decoder::take() {
  if (keys.empty()) return 0;
  const int64_t key = keys.front();
  keys.pop_front();
  return key;
}

void key_decoder::end_held() {
  if (seq_len != 0) finish();
}

void key_decoder::start(uint8_t byte_i) {
  if (byte_i == 0) return;
  if (byte_i == ESC) {
    seq[0] = ESC;
    seq_len = 1;
    st = seq_st::esc;
  } else {
    keys.push_back(byte_i);
  }
}

// Bytes past SEQ_MAX are dropped, so the sequence still ends where it ends.
void key_decoder::add(uint8_t byte_i) {
  if (seq_len < SEQ_MAX) seq[seq_len++] = byte_i;
}

void key_decoder::finish() {
  uint64_t code = 0;
  for (uint32_t i = 0; i < seq_len; ++i) code = (code << 8) | seq[i];
  // The first byte is ESC, so the top bit is clear and the code is positive.
  int64_t key = static_cast<int64_t>(code);
  for (const key_alias& a : ALIASES) {
    if (a.seq == code) key = a.key;
  }
  for (const alias_t& a : term_aliases) {
    if (a.seq == code) key = a.key;
  }
  keys.push_back(key);
  seq_len = 0;
  st = seq_st::none;
}

void key_decoder::use_terminal(const char* term_i) {
  term_aliases.clear();
  for (const term_key& k : term_keys(term_i)) {
    // Kept only when the decoder reads the sequence as one key that starts with ESC.
    key_decoder one;
    one.put(reinterpret_cast<const uint8_t*>(k.seq.data()), k.seq.size());
    one.end_held();
    const int64_t code = one.take();
    if (code > 0xff && !one.ready() && k.seq.size() <= SEQ_MAX) {
      term_aliases.push_back({static_cast<uint64_t>(code), k.key});
    }
  }
}

int64_t key_next(key_decoder& dec_io, const std::function<long(uint8_t*, size_t)>& read_i) {
  if (dec_io.ready()) return dec_io.take();
  uint8_t buf[64];
  const long n = read_i(buf, sizeof buf);
  if (n > 0) {
    dec_io.put(buf, static_cast<size_t>(n) < sizeof buf ? static_cast<size_t>(n) : sizeof buf);
  } else {
    // Nothing more came: what is held was the whole key (a lone Esc, or a cut sequence).
    dec_io.end_held();
  }
  return dec_io.take();
}

// ---------------------------------------------------------------------------------------------
// Terminal modes and signals

namespace {
bool saved_taken = false;
termios saved_attr{};
termios raw_attr{};
volatile sig_atomic_t saved_ok = 0;  // saved_attr holds the terminal's settings
volatile sig_atomic_t raw_on = 0;    // raw_attr is in force and belongs back after a stop
volatile sig_atomic_t redraw_f = 0;  // continued or resized: the screen is to be drawn anew
key_decoder decoder;

// The signals that end the program: the terminal's settings go back first.
constexpr int END_SIGS[] = {SIGINT, SIGTERM, SIGHUP, SIGQUIT};
constexpr size_t N_END = sizeof END_SIGS / sizeof END_SIGS[0];
bool handlers_on = false;
struct sigaction old_end[N_END];
struct sigaction old_tstp;
struct sigaction old_cont;
struct sigaction old_winch;
struct sigaction tstp_act;

void restore_saved() {
  if (saved_ok) tcsetattr(STDIN_FILENO, TCSANOW, &saved_attr);
}

void set_default(int sig_i) {
  struct sigaction dfl {};
  dfl.sa_handler = SIG_DFL;
  sigemptyset(&dfl.sa_mask);
  sigaction(sig_i, &dfl, nullptr);
}

// Async-signal-safe only: tcsetattr, sigaction, raise, sigprocmask.
void on_end(int sig_i) {
  restore_saved();
  set_default(sig_i);
  raise(sig_i);  // blocked while here; ends the program by the default action on return
}

void on_tstp(int) {
  const int e = errno;
  restore_saved();
  set_default(SIGTSTP);
  raise(SIGTSTP);
  sigset_t s;
  sigemptyset(&s);
  sigaddset(&s, SIGTSTP);
  sigprocmask(SIG_UNBLOCK, &s, nullptr);  // stops here until continued
  sigaction(SIGTSTP, &tstp_act, nullptr);
  // Raw mode again here too: in an orphaned process group the stop is discarded and no SIGCONT
  // follows.
  if (raw_on && saved_ok) tcsetattr(STDIN_FILENO, TCSANOW, &raw_attr);
  redraw_f = 1;
  errno = e;
}

void on_cont(int) {
  const int e = errno;
  if (raw_on && saved_ok) tcsetattr(STDIN_FILENO, TCSANOW, &raw_attr);
  redraw_f = 1;
  errno = e;
}

void on_winch(int) { redraw_f = 1; }

sigset_t handler_mask() {
  sigset_t m;
  sigemptyset(&m);
  for (int sig : END_SIGS) sigaddset(&m, sig);
  sigaddset(&m, SIGTSTP);
  sigaddset(&m, SIGCONT);
  sigaddset(&m, SIGWINCH);
  return m;
}

// SA_RESTART: a stop in the middle of a screen write or a read must not fail that call.
struct sigaction handler_action(void (*fn_i)(int)) {
  struct sigaction act {};
  act.sa_handler = fn_i;
  act.sa_mask = handler_mask();
  act.sa_flags = SA_RESTART;
  return act;
}

// A signal that was ignored when the program started (nohup, no job control) stays ignored.
void install(int sig_i, const struct sigaction& act_i, struct sigaction& old_o) {
  sigaction(sig_i, nullptr, &old_o);
  if (old_o.sa_handler == SIG_IGN) return;
  sigaction(sig_i, &act_i, nullptr);
}

void install_handlers() {
  if (handlers_on) return;
  handlers_on = true;
  for (size_t i = 0; i < N_END; ++i) install(END_SIGS[i], handler_action(on_end), old_end[i]);
  tstp_act = handler_action(on_tstp);
  install(SIGTSTP, tstp_act, old_tstp);
  install(SIGCONT, handler_action(on_cont), old_cont);
  install(SIGWINCH, handler_action(on_winch), old_winch);
}

void remove_handlers() {
  if (!handlers_on) return;
  handlers_on = false;
  for (size_t i = 0; i < N_END; ++i) sigaction(END_SIGS[i], &old_end[i], nullptr);
  sigaction(SIGTSTP, &old_tstp, nullptr);
  sigaction(SIGCONT, &old_cont, nullptr);
  sigaction(SIGWINCH, &old_winch, nullptr);
}

volatile sig_atomic_t interrupted_f = 0;  // the interrupt key during a run
struct sigaction run_old_int;

void on_run_int(int) { interrupted_f = 1; }

long read_stdin(uint8_t* buf_o, size_t n_i) {
  return static_cast<long>(::read(STDIN_FILENO, buf_o, n_i));
}
}  // namespace

void kbd_mode(bool new_i, bool block_i) {
  if (!saved_taken) {
    saved_taken = true;
    saved_ok = tcgetattr(STDIN_FILENO, &saved_attr) == 0;
  }
  if (new_i) {
    raw_attr = saved_attr;
    raw_attr.c_lflag &= static_cast<tcflag_t>(~(ICANON | ECHO));
    raw_attr.c_cc[VMIN] = block_i ? 1 : 0;
    raw_attr.c_cc[VTIME] = 0;
    if (saved_ok) tcsetattr(STDIN_FILENO, TCSANOW, &raw_attr);
    raw_on = 1;
    install_handlers();
    // The function keys as this terminal sends them, besides the xterm ones.
    decoder.use_terminal(std::getenv("TERM"));
  } else {
    raw_on = 0;
    remove_handlers();
    restore_saved();
  }
}

con_run_interrupt::con_run_interrupt() {
  if (!handlers_on) return;
  on_ = true;
  interrupted_f = 0;
  const struct sigaction act = handler_action(on_run_int);
  sigaction(SIGINT, &act, &run_old_int);
}

con_run_interrupt::~con_run_interrupt() {
  if (on_) sigaction(SIGINT, &run_old_int, nullptr);
}

bool con_interrupted() {
  if (interrupted_f == 0) return false;
  interrupted_f = 0;
  return true;
}

bool con_redraw_pending() {
  const bool pending = redraw_f != 0;
  redraw_f = 0;
  return pending;
}

// ---------------------------------------------------------------------------------------------
// Keys

int64_t kbd_rdbuf() { return key_next(decoder, read_stdin); }

int64_t kbd_getkey() {
  std::cout.flush();
  for (;;) {
    if (con_redraw_pending()) return KEY_REDRAW;
    const int64_t key = kbd_rdbuf();
    if (key != 0) return key;
    ms_sleep(1);
  }
}

bool kbd_hit() { return kbd_rdbuf() != 0; }

void kbd_wait() {
  while (kbd_getkey() == KEY_REDRAW) {
  }
}

void ms_sleep(uint32_t ms_i) {
  timespec ts{};
  ts.tv_sec = static_cast<time_t>(ms_i / 1000u);
  ts.tv_nsec = static_cast<long>(ms_i % 1000u) * 1000000L;
  while (nanosleep(&ts, &ts) != 0 && errno == EINTR) {
  }
}

// ---------------------------------------------------------------------------------------------
// Screen

// Unformatted writes: no number format, width or fill left in the stream can change a sequence.
namespace {
void put_seq(const std::string& seq_i) {
  std::cout.write(seq_i.data(), static_cast<std::streamsize>(seq_i.size()));
}
}  // namespace

void con_cls() { put_seq("\033c"); }

bool con_size(int16_t& w_o, int16_t& h_o) {
  winsize ws{};
  if (ioctl(STDOUT_FILENO, TIOCGWINSZ, &ws) != 0 || ws.ws_col == 0 || ws.ws_row == 0) return false;
  w_o = static_cast<int16_t>(ws.ws_col > INT16_MAX ? INT16_MAX : ws.ws_col);
  h_o = static_cast<int16_t>(ws.ws_row > INT16_MAX ? INT16_MAX : ws.ws_row);
  return true;
}

void con_xy(int16_t x_i, int16_t y_i) {
  put_seq("\033[" + std::to_string(y_i + 1) + ";" + std::to_string(x_i + 1) + "H");
}

void con_font(char font_i) {
  const char* seq = "\033[0;30;49m";
  switch (font_i) {
    case 'b':
      seq = "\033[1;30;49m";
      break;
    case 'e':
      seq = "\033[1;31;49m";
      break;
    case 'h':
      seq = "\033[0;34;47m";
      break;
    case 'i':
      seq = "\033[1;37;44m";
      break;
    case 'n':
      seq = "\033[0;34;49m";
      break;
    case 'o':
      seq = "\033[1;30;47m";
      break;
    case 's':
      seq = "\033[1;37;40m";
      break;
    default:
      break;
  }
  put_seq(seq);
}
