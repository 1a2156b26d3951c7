#include "console_linux.h"

#include <gtest/gtest.h>

#include <iomanip>
#include <string>
#include <vector>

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
      {[] { con_font('b'); }, "\033[1;30;48m"},
      {[] { con_font('e'); }, "\033[1;31;48m"},
      {[] { con_font('h'); }, "\033[0;34;47m"},
      {[] { con_font('i'); }, "\033[1;37;44m"},
      {[] { con_font('n'); }, "\033[0;34;48m"},
      {[] { con_font('o'); }, "\033[1;30;47m"},
      {[] { con_font('s'); }, "\033[1;37;40m"},
      {[] { con_font('x'); }, "\033[0;30;48m"},
      {[] { con_font('N'); }, "\033[0;30;48m"},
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
  EXPECT_EQ(cap.str(), "\033[11;16H\033[0;34;48m");
}
}  // namespace
