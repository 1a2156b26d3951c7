#include "console_linux.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <iomanip>
#include <random>
#include <string>
#include <vector>

#include "term_keys.h"

namespace {
std::vector<int64_t> decode(const std::string& bytes_i, bool end_i = true) {
  key_decoder dec;
  dec.put(reinterpret_cast<const uint8_t*>(bytes_i.data()), bytes_i.size());
  if (end_i) dec.end_held();
  std::vector<int64_t> keys;
  while (dec.ready()) keys.push_back(dec.take());
  return keys;
}

struct key_case {
  const char* bytes;
  int64_t code;
};

const key_case KEY_TABLE[] = {
    {"\n", KEY_ENTER},         {"\x1b", KEY_ESC},          {"\x7f", KEY_BACKSPACE},
    {"\x1b[A", KEY_UP},        {"\x1b[B", KEY_DOWN},       {"\x1b[C", KEY_RIGHT},
    {"\x1b[D", KEY_LEFT},      {"\x1b[F", KEY_END},        {"\x1b[H", KEY_HOME},
    {"\x1b[3~", KEY_DELETE},   {"\x1b[5~", KEY_PGUP},      {"\x1b[6~", KEY_PGDN},
    {"\x1bOP", KEY_F1},        {"\x1bOQ", KEY_F2},         {"\x1bOR", KEY_F3},
    {"\x1bOS", KEY_F4},        {"\x1b[15~", KEY_F5},       {"\x1b[17~", KEY_F6},
    {"\x1b[18~", KEY_F7},      {"\x1b[19~", KEY_F8},       {"\x1b[1;2P", KEY_S_F1},
    {"\x1b[1;2Q", KEY_S_F2},   {"\x1b[1;2R", KEY_S_F3},    {"\x1b[1;2S", KEY_S_F4},
    {"\x1b[1;3A", KEY_A_UP},   {"\x1b[1;3B", KEY_A_DOWN},  {"\x1b[1;3C", KEY_A_RIGHT},
    {"\x1b[1;3D", KEY_A_LEFT}, {"\x1b[1;3H", KEY_A_HOME},  {"\x1b[5;3~", KEY_A_PGUP},
    {"\x1b[6;3~", KEY_A_PGDN}, {"\x1b[1;5C", KEY_C_RIGHT}, {"\x1b[1;5D", KEY_C_LEFT},
};

TEST(KeyDecoder, EveryKeyOfTheTableIsOneCode) {
  std::string all;
  std::vector<int64_t> want;
  for (const key_case& c : KEY_TABLE) {
    EXPECT_EQ(decode(c.bytes), std::vector<int64_t>{c.code}) << c.bytes + 1;
    // The code is the bytes side by side, first byte most significant.
    uint64_t packed = 0;
    for (const char* p = c.bytes; *p; ++p) packed = (packed << 8) | static_cast<uint8_t>(*p);
    EXPECT_EQ(static_cast<int64_t>(packed), c.code);
    if (c.code != KEY_ESC) {  // a lone Esc followed by more bytes is another key
      all += c.bytes;
      want.push_back(c.code);
    }
  }
  // All of them in one read, as a paste or fast typing during a redraw delivers them.
  EXPECT_EQ(decode(all), want);
}

TEST(KeyDecoder, SeveralKeysInOneRead) {
  const struct {
    std::string bytes;
    std::vector<int64_t> keys;
  } cases[] = {
      {"5 t\n", {'5', ' ', 't', KEY_ENTER}},
      {"ab", {'a', 'b'}},
      {"1\x1b[A\x1b[A2", {'1', KEY_UP, KEY_UP, '2'}},
      {"\x1b\x1b", {KEY_ESC, KEY_ESC}},  // Esc twice stays two keys
      {"\x1bx", {0x1b78}},               // Esc and one other byte: one key (Alt+x)
      {"\x1b\n", {0x1b0a}},
      {"\t\x01\r", {9, 1, 13}},
      {std::string("a\0b", 3), {'a', 'b'}},  // NUL is no key
      // NUL after ESC is no part of a sequence: Esc, then the key after the NUL.
      {std::string("\x1b\0a", 3), {KEY_ESC, 'a'}},
      // The other usual sequences of Home and End.
      {"\x1b[1~\x1b[7~\x1bOH", {KEY_HOME, KEY_HOME, KEY_HOME}},
      {"\x1b[4~\x1b[8~\x1bOF", {KEY_END, KEY_END, KEY_END}},
  };
  for (const auto& c : cases) EXPECT_EQ(decode(c.bytes), c.keys) << c.bytes;
}

TEST(KeyDecoder, HighBytesAndGarbage) {
  const struct {
    std::string bytes;
    std::vector<int64_t> keys;
  } cases[] = {
      // Every byte at or above 0x80 is a key of its own (a UTF-8 letter gives two).
      {"\xc3\xa4", {0xc3, 0xa4}},
      {"\xff", {0xff}},
      {"\x1b\xff", {0x1bff}},
      // A byte that cannot continue a sequence ends it and is a key of its own.
      {"\x1b[1\n", {0x1b5b31, KEY_ENTER}},
      {"\x1b[\x1b[A", {0x1b5b, KEY_UP}},
      {"\x1b[1\xe4x", {0x1b5b31, 0xe4, 'x'}},
      {"\x1bO\x1b", {0x1b4f, KEY_ESC}},
      {std::string("\x1b[\0A", 4), {0x1b5b, 'A'}},
      // Intermediate bytes stay inside the sequence.
      {"\x1b[ q", {0x1b5b2071}},
      // Overlong: bounded to its first 8 bytes, the rest dropped up to the final byte.
      {"\x1b[1;2;3;4;5;6~a", {0x1b5b313b323b333b, 'a'}},
      {"\x1b[" + std::string(1000, '9') + "~z", {0x1b5b393939393939, 'z'}},
      // A cut sequence given up at the end of input is one key as it stands.
      {"\x1b[1;", {0x1b5b313b}},
      {"\x1bO", {0x1b4f}},
  };
  for (const auto& c : cases) EXPECT_EQ(decode(c.bytes), c.keys) << c.bytes.substr(1);
}

TEST(KeyDecoder, HeldSequenceWaitsForItsRest) {
  key_decoder dec;
  const std::string first = "x\x1b[1;", rest = "3A";
  dec.put(reinterpret_cast<const uint8_t*>(first.data()), first.size());
  EXPECT_EQ(dec.take(), 'x');
  EXPECT_TRUE(dec.held());
  EXPECT_EQ(dec.take(), 0);
  dec.put(reinterpret_cast<const uint8_t*>(rest.data()), rest.size());
  EXPECT_FALSE(dec.held());
  EXPECT_EQ(dec.take(), KEY_A_UP);
  EXPECT_EQ(dec.take(), 0);
}

// key_next over a list of reads; an empty string is a read that finds nothing.
std::vector<int64_t> run_reads(const std::vector<std::string>& reads_i, size_t calls_i) {
  key_decoder dec;
  size_t next = 0;
  auto rd = [&](uint8_t* buf, size_t n) -> long {
    if (next >= reads_i.size()) return 0;
    const std::string& r = reads_i[next++];
    if (r.size() > n) return -1;
    std::copy(r.begin(), r.end(), buf);
    return static_cast<long>(r.size());
  };
  std::vector<int64_t> keys;
  for (size_t i = 0; i < calls_i; ++i) keys.push_back(key_next(dec, rd));
  return keys;
}

// The function keys of terminals that send them otherwise than xterm, from their descriptions
// (the program takes the name from $TERM), each one key with no byte left over; the xterm
// sequences still work beside them.
TEST(KeyDecoder, FunctionKeysOfTheTerminal) {
  const struct {
    const char* term;
    std::vector<key_case> keys;
  } terminals[] = {
      {"linux",
       {{"\x1b[[A", KEY_F1},
        {"\x1b[[C", KEY_F3},
        {"\x1b[[E", KEY_F5},
        {"\x1b[17~", KEY_F6},
        {"\x1b[19~", KEY_F8},
        {"\x1b[23~", KEY_S_F1},
        {"\x1b[25~", KEY_S_F3},
        {"\x1b[29~", KEY_S_F6}}},
      {"rxvt",
       {{"\x1b[11~", KEY_F1},
        {"\x1b[14~", KEY_F4},
        {"\x1b[19~", KEY_F8},
        {"\x1b[24~", KEY_S_F2},
        {"\x1b[28~", KEY_S_F5}}},
      {"rxvt-unicode-256color", {{"\x1b[13~", KEY_F3}, {"\x1b[26~", KEY_S_F4}}},
      {"screen", {{"\x1bOP", KEY_F1}, {"\x1b[18~", KEY_F7}}},
      {"tmux-256color", {{"\x1bOR", KEY_F3}, {"\x1b[1;2S", KEY_S_F4}, {"\x1b[17;2~", KEY_S_F6}}},
      {"xterm", {{"\x1b[1;2P", KEY_S_F1}, {"\x1b[15;2~", KEY_S_F5}}},
  };
  const char* const saved = std::getenv("TERM");
  const std::string saved_term = saved != nullptr ? saved : "";
  for (const auto& t : terminals) {
    key_decoder dec;
    setenv("TERM", t.term, 1);
    dec.use_terminal(std::getenv("TERM"));
    for (const key_case& k : t.keys) {
      dec.put(reinterpret_cast<const uint8_t*>(k.bytes), std::strlen(k.bytes));
      EXPECT_EQ(dec.take(), k.code) << t.term << " " << std::quoted(k.bytes);
      EXPECT_FALSE(dec.ready() || dec.held()) << t.term << " " << std::quoted(k.bytes);
    }
    for (const key_case& k : KEY_TABLE) {
      dec.put(reinterpret_cast<const uint8_t*>(k.bytes), std::strlen(k.bytes));
      dec.end_held();
      EXPECT_EQ(dec.take(), k.code) << t.term << " xterm " << std::quoted(k.bytes);
    }
  }
  if (saved != nullptr)
    setenv("TERM", saved_term.c_str(), 1);
  else
    unsetenv("TERM");
}

// Without a description the Linux console's F3 is still one key (of no binding): no stray "C"
// reaches the command line. Unknown names and none give no table.
TEST(KeyDecoder, LinuxSequencesWithoutADescription) {
  EXPECT_EQ(decode("\x1b[[Cx"), (std::vector<int64_t>{0x1b5b5b43, 'x'}));
  EXPECT_EQ(decode("\x1b[["), (std::vector<int64_t>{0x1b5b5b}));
  EXPECT_EQ(decode("\x1b[[\n"), (std::vector<int64_t>{0x1b5b5b, KEY_ENTER}));
  EXPECT_EQ(decode("\x1b[1[A"), (std::vector<int64_t>{0x1b5b315b, 'A'}));  // '[' ends a CSI
  EXPECT_TRUE(term_keys("no-such-terminal").empty());
  EXPECT_TRUE(term_keys("").empty());
  EXPECT_TRUE(term_keys(nullptr).empty());
  key_decoder dec;
  dec.use_terminal("no-such-terminal");
  dec.put(reinterpret_cast<const uint8_t*>("\x1b[[A"), 4);
  EXPECT_EQ(dec.take(), 0x1b5b5b41);
}

TEST(KeyNext, OneKeyPerCallAndHeldSequences) {
  // Keys of one read come out one per call before the next read is made.
  EXPECT_EQ(run_reads({"5 t\n"}, 5), (std::vector<int64_t>{'5', ' ', 't', KEY_ENTER, 0}));
  // A sequence split across two reads is one key.
  EXPECT_EQ(run_reads({"\x1b[1", "5~"}, 3), (std::vector<int64_t>{0, KEY_F5, 0}));
  // A lone Esc is given up as 27 when the next read finds nothing.
  EXPECT_EQ(run_reads({"\x1b", ""}, 3), (std::vector<int64_t>{0, KEY_ESC, 0}));
  EXPECT_EQ(run_reads({"\x1b", "", "\x1b", "[A"}, 4),
            (std::vector<int64_t>{0, KEY_ESC, 0, KEY_UP}));
  // A failed read counts as no bytes.
  EXPECT_EQ(run_reads({std::string(100, 'a')}, 1), (std::vector<int64_t>{0}));
}

TEST(Console, ScreenSequences) {
  const struct {
    void (*write)();
    std::string seq;
  } cases[] = {
      {[] { con_cls(); }, "\033c"},
      {[] { con_xy(0, 0); }, "\033[1;1H"},
      {[] { con_xy(85, 35); }, "\033[36;86H"},
      {[] { con_xy(127, 51); }, "\033[52;128H"},
      {[] { con_font('b'); }, "\033[1;30;49m"},
      {[] { con_font('e'); }, "\033[1;31;49m"},
      {[] { con_font('h'); }, "\033[0;34;47m"},
      {[] { con_font('i'); }, "\033[1;37;44m"},
      {[] { con_font('n'); }, "\033[0;34;49m"},
      {[] { con_font('o'); }, "\033[1;30;47m"},
      {[] { con_font('s'); }, "\033[1;37;40m"},
      {[] { con_font('x'); }, "\033[0;30;49m"},
      {[] { con_font('N'); }, "\033[0;30;49m"},
  };
  for (const auto& c : cases) {
    cout_capture cap;
    c.write();
    EXPECT_EQ(cap.str(), c.seq);
  }
}

TEST(Console, NumbersIgnoreTheStreamFormat) {
  cout_capture cap;
  std::cout << std::hex << std::uppercase << std::setfill('0') << std::setw(9);
  con_xy(15, 10);
  std::cout << std::setw(9);
  con_font('n');
  EXPECT_EQ(cap.str(), "\033[11;16H\033[0;34;49m");
}
}  // namespace

namespace {
// Random byte streams weighted towards the bytes of sequences.
std::string random_bytes(std::mt19937& rng_io, size_t n_i) {
  static const char pool[] = "\x1b\x1b\x1b[[[O;0123456789~ABCDHPQRS\n\x7f\x80\xff\t a";
  std::string s;
  for (size_t i = 0; i < n_i; ++i) {
    s.push_back(rng_io() % 4 == 0 ? static_cast<char>(rng_io() & 0xff)
                                  : pool[rng_io() % (sizeof pool - 1)]);
  }
  return s;
}

TEST(KeyDecoder, RandomStreamsSplitAnywhere) {
  std::mt19937 rng(5);
  for (int round = 0; round < 2000; ++round) {
    const std::string s = random_bytes(rng, rng() % 40);
    const std::vector<int64_t> whole = decode(s);
    for (int64_t k : whole) {
      // A key is one byte other than NUL, or a sequence of 2 to 8 bytes starting with ESC.
      ASSERT_GT(k, 0);
      int top = 0;
      while (top < 56 && (static_cast<uint64_t>(k) >> (top + 8)) != 0) top += 8;
      EXPECT_TRUE(top == 0 || (static_cast<uint64_t>(k) >> top) == 0x1b) << std::hex << k;
    }
    // The same keys whatever reads the bytes come in, as long as no read finds nothing between.
    key_decoder dec;
    std::vector<int64_t> parts;
    for (size_t at = 0; at < s.size();) {
      const size_t n = std::min<size_t>(1 + rng() % 9, s.size() - at);
      dec.put(reinterpret_cast<const uint8_t*>(s.data() + at), n);
      at += n;
      while (dec.ready()) parts.push_back(dec.take());
    }
    dec.end_held();
    while (dec.ready()) parts.push_back(dec.take());
    EXPECT_EQ(parts, whole);
  }
}
}  // namespace

// The terminal is given back on the signals that end or stop the program: run in a child whose
// terminal is a fresh pseudo-terminal, and look at its settings from outside.
namespace {
struct pty {
  int master = -1;
  int slave = -1;  // held open by the test so the settings can be read after the child is gone
  std::string name;
  pty() {
    master = posix_openpt(O_RDWR | O_NOCTTY);
    if (master < 0 || grantpt(master) != 0 || unlockpt(master) != 0) return;
    name = ptsname(master);
    slave = open(name.c_str(), O_RDWR | O_NOCTTY);
  }
  ~pty() {
    if (slave >= 0) close(slave);
    if (master >= 0) close(master);
  }
  bool ok() const { return slave >= 0; }
  // In the child: a new session with this terminal as its controlling terminal and stdin.
  void take_as_stdin() const {
    setsid();
    const int fd = open(name.c_str(), O_RDWR);
    dup2(fd, STDIN_FILENO);
  }
};

bool canonical(int fd_i) {
  termios t{};
  tcgetattr(fd_i, &t);
  return (t.c_lflag & ICANON) != 0 && (t.c_lflag & ECHO) != 0;
}

TEST(ConsoleSignals, EndingSignalsGiveTheTerminalBack) {
  for (int sig : {SIGINT, SIGTERM, SIGHUP, SIGQUIT}) {
    pty p;
    ASSERT_TRUE(p.ok());
    ASSERT_TRUE(canonical(p.slave));
    const pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      const rlimit no_core{0, 0};
      setrlimit(RLIMIT_CORE, &no_core);
      p.take_as_stdin();
      kbd_mode(true, false);
      if (canonical(STDIN_FILENO)) _exit(3);
      raise(sig);
      _exit(4);
    }
    int st = 0;
    ASSERT_EQ(waitpid(pid, &st, 0), pid);
    EXPECT_TRUE(WIFSIGNALED(st) && WTERMSIG(st) == sig) << sig << " status " << st;
    EXPECT_TRUE(canonical(p.slave)) << sig;
  }
}

// Exit codes of the job-control shell in the child: 0 when all went well.
int stop_and_continue(const pty& p_i) {
  p_i.take_as_stdin();
  alarm(10);
  signal(SIGTTOU, SIG_IGN);  // the program runs in a group of its own, as a shell's job
  const pid_t job = fork();
  if (job == 0) {
    setpgid(0, 0);
    kbd_mode(true, false);
    raise(SIGTSTP);  // Ctrl-Z; returns once continued
    if (canonical(STDIN_FILENO)) _exit(5);
    if (!con_redraw_pending()) _exit(6);
    _exit(0);
  }
  setpgid(job, job);
  int st = 0;
  if (waitpid(job, &st, WUNTRACED) != job || !WIFSTOPPED(st)) return 10;
  const bool restored = canonical(STDIN_FILENO);
  kill(job, SIGCONT);
  if (waitpid(job, &st, 0) != job || !WIFEXITED(st)) return 12;
  if (!restored) return 11;
  return WEXITSTATUS(st);
}

TEST(ConsoleSignals, StopGivesTheTerminalBackAndContinueTakesItAgain) {
  pty p;
  ASSERT_TRUE(p.ok());
  const pid_t pid = fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) _exit(stop_and_continue(p));
  int st = 0;
  ASSERT_EQ(waitpid(pid, &st, 0), pid);
  ASSERT_TRUE(WIFEXITED(st)) << st;
  EXPECT_EQ(WEXITSTATUS(st), 0) << "5: not raw after continue, 6: no redraw, 10: no stop, "
                                   "11: not restored while stopped";
}
}  // namespace
