// The terminal layer: raw key input with key codes, and the escape sequences for clearing the
// screen, placing the cursor and choosing a colour. The only unit that knows the terminal.
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <iostream>
#include <sstream>
#include <vector>

// Key codes: the bytes of one key, first byte most significant (Up is 0x1b5b41); 0 is no key.
void kbd_mode(bool new_i, bool block_i);
int64_t kbd_rdbuf();
int64_t kbd_getkey();
bool kbd_hit();
void kbd_wait();
void ms_sleep(uint32_t ms_i);
void con_cls();
void con_xy(int16_t x_i, int16_t y_i);
void con_font(char font_i);
// The terminal's size in columns and rows; false when standard output is no terminal or does
// not tell.
bool con_size(int16_t& w_o, int16_t& h_o);

// The key codes the bindings compare against (xterm sequences; modifier 2 Shift, 3 Alt, 5 Ctrl).
inline constexpr int64_t KEY_ENTER = 0x0a;
inline constexpr int64_t KEY_ESC = 0x1b;
inline constexpr int64_t KEY_BACKSPACE = 0x7f;
inline constexpr int64_t KEY_UP = 0x1b5b41;
inline constexpr int64_t KEY_DOWN = 0x1b5b42;
inline constexpr int64_t KEY_RIGHT = 0x1b5b43;
inline constexpr int64_t KEY_LEFT = 0x1b5b44;
inline constexpr int64_t KEY_END = 0x1b5b46;
inline constexpr int64_t KEY_HOME = 0x1b5b48;
inline constexpr int64_t KEY_DELETE = 0x1b5b337e;
inline constexpr int64_t KEY_PGUP = 0x1b5b357e;
inline constexpr int64_t KEY_PGDN = 0x1b5b367e;
inline constexpr int64_t KEY_F1 = 0x1b4f50;
inline constexpr int64_t KEY_F2 = 0x1b4f51;
inline constexpr int64_t KEY_F3 = 0x1b4f52;
inline constexpr int64_t KEY_F4 = 0x1b4f53;
inline constexpr int64_t KEY_F5 = 0x1b5b31357e;
inline constexpr int64_t KEY_F6 = 0x1b5b31377e;
inline constexpr int64_t KEY_F7 = 0x1b5b31387e;
inline constexpr int64_t KEY_F8 = 0x1b5b31397e;
inline constexpr int64_t KEY_S_F1 = 0x1b5b313b3250;
inline constexpr int64_t KEY_S_F2 = 0x1b5b313b3251;
inline constexpr int64_t KEY_S_F3 = 0x1b5b313b3252;
inline constexpr int64_t KEY_S_F4 = 0x1b5b313b3253;
inline constexpr int64_t KEY_S_F5 = 0x1b5b31353b327e;
inline constexpr int64_t KEY_S_F6 = 0x1b5b31373b327e;
inline constexpr int64_t KEY_A_UP = 0x1b5b313b3341;
inline constexpr int64_t KEY_A_DOWN = 0x1b5b313b3342;
inline constexpr int64_t KEY_A_RIGHT = 0x1b5b313b3343;
inline constexpr int64_t KEY_A_LEFT = 0x1b5b313b3344;
inline constexpr int64_t KEY_A_HOME = 0x1b5b313b3348;
inline constexpr int64_t KEY_A_PGUP = 0x1b5b353b337e;
inline constexpr int64_t KEY_A_PGDN = 0x1b5b363b337e;
inline constexpr int64_t KEY_C_RIGHT = 0x1b5b313b3543;
inline constexpr int64_t KEY_C_LEFT = 0x1b5b313b3544;
// Not a key: kbd_getkey returns it once after the program was stopped (Ctrl-Z) and continued, or
// after the terminal changed its size (SIGWINCH), so that the caller, which redraws after every
// key, repaints the whole screen. It matches no binding.
inline constexpr int64_t KEY_REDRAW = -1;

// True once after each continue from a stop or change of size (and clears the mark); kbd_getkey
// takes the same mark.
bool con_redraw_pending();

// While one lives (and the terminal's signal handlers are on: the interactive program), the
// interrupt key stops the run under way instead of ending the program, so that the session and
// its history stay; con_interrupted() then tells once. Outside of it the key ends the program
// as before.
class con_run_interrupt {
 public:
  con_run_interrupt();
  ~con_run_interrupt();
  con_run_interrupt(const con_run_interrupt&) = delete;
  con_run_interrupt& operator=(const con_run_interrupt&) = delete;

 private:
  bool on_ = false;
};
// The interrupt key was pressed during a run since the last call (and clears the mark).
bool con_interrupted();

// Splits the bytes of terminal reads into keys, one code per key, so that keys that arrive
// together (a paste, typing during a redraw) are all kept. A byte other than ESC is one key (NUL,
// which no key sends, is dropped); ESC "[" parameters and a final byte, ESC "O" and one byte, and
// ESC with one other byte (Esc twice stays two keys) are one key each (Home and End also from their
// other usual sequences, ESC "[1~" "[7~" "OH" and ESC "[4~" "[8~" "OF"); a sequence that ends with
// the read is held until more bytes come or end_held() gives it up. A sequence is at most SEQ_MAX
// bytes, so a code never needs more than 64 bits: the bytes of a longer one are dropped up to its
// end and it yields the code of its first SEQ_MAX bytes, which matches no binding. The Linux
// console's F1-F5, ESC "[[" and one byte, are one key too. With use_terminal, the function keys
// of that terminal's description also give the codes of the key table.
class key_decoder {
 public:
  static constexpr uint32_t SEQ_MAX = 8;

  // Takes the function keys of terminal term_i (a $TERM name; null or unknown: none) as well as
  // the xterm sequences of the key table.
  void use_terminal(const char* term_i);

  void put(uint8_t byte_i);
  void put(const uint8_t* bytes_i, size_t n_i);
  int64_t take();  // the oldest complete key, 0 if none
  bool ready() const { return !keys.empty(); }
  bool held() const { return seq_len != 0; }
  void end_held();  // the held bytes become one key as they stand (a lone ESC is 27)

 private:
  enum class seq_st : uint8_t { none, esc, csi, ss3, csi_linux };
  struct alias_t {
    uint64_t seq;
    int64_t key;
  };
  void start(uint8_t byte_i);
  void add(uint8_t byte_i);
  void finish();
  std::vector<alias_t> term_aliases;  // the codes of the terminal's function keys (use_terminal)
  std::deque<int64_t> keys;
  uint8_t seq[SEQ_MAX] = {};
  uint32_t seq_len = 0;
  seq_st st = seq_st::none;
};

// One step of kbd_rdbuf over any byte source: the next queued key; else one read_i (returning the
// count of bytes put into the buffer, 0 or less for none) and its first complete key; a held
// sequence is given up as a key when a read finds nothing more. 0 when there is no key.
int64_t key_next(key_decoder& dec_io, const std::function<long(uint8_t*, size_t)>& read_i);

// Sends everything written to std::cout into a string while it lives (views and tests); the
// stream's number format, width and fill are put back with its buffer.
class cout_capture {
 public:
  cout_capture() : old(std::cout.rdbuf(buf.rdbuf())) { fmt.copyfmt(std::cout); }
  ~cout_capture() {
    std::cout.copyfmt(fmt);
    std::cout.rdbuf(old);
  }
  cout_capture(const cout_capture&) = delete;
  cout_capture& operator=(const cout_capture&) = delete;
  std::string str() const { return buf.str(); }

 private:
  std::ostringstream buf;
  std::streambuf* old;
  std::ios fmt{nullptr};
};
