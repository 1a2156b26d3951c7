// Save states: a state saved at clock N and loaded into a fresh core runs on exactly as the core
// it came from (stimulus in flight, UART bytes waiting, the program's notes), and every kind of
// bad file is refused with a message that says what is wrong, leaving what was loaded before.
#include "save_state.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <cstring>
#include <filesystem>
#include <functional>
#include <memory>

#include "console_linux.h"
#include "diff_rig.h"
#include "stim_player.h"
#include "test_util.h"

namespace {

namespace fs = std::filesystem;

const fs::path DEMO = fs::path(ZARN_TEST_DATA).parent_path().parent_path() / "demo";

// The demo's pitch input swept while a long UART message arrives: far more bytes than the
// receive FIFO holds, so that most of them wait.
const char* const STIM = R"(0 PTCH 100 every 50 times 1000 step 7
10 U_RX "0123456789abcdef0123456789abcdef0123456789abcdef0123456789abcdef" 1 2 3
11 U_RX "0123456789abcdef0123456789abcdef0123456789abcdef0123456789abcdef"
20 VOL 9 every 333
700 isr 3
)";

struct machine {
  std::unique_ptr<core> c = std::make_unique<core>();
  std::optional<stim_player> player;
  uint64_t clock = 0;

  void run(uint64_t clocks) { clock = stim_run(*c, *player, clock, clocks); }
  state_session session() const {
    state_session s;
    s.clock = clock;
    s.stim = player->rest();
    s.stim_waiting = player->pending();
    return s;
  }
};

// The demo assembled, its receive FIFO filled to the brim so that bytes wait, a few words in the
// transmit FIFO, and the stimulus playing from reset.
machine demo() {
  machine m;
  m.c->main_mem.out_files_f = false;
  cout_capture quiet;
  EXPECT_FALSE(m.c->cfg((DEMO / "theremin.zsm").string(), false));
  for (uint32_t k = 0; k < FIFO_DEPTH; ++k) m.c->uart_rx_fifo.psh(static_cast<int32_t>(k & 0x7f));
  for (int32_t k = 0; k < 5; ++k) m.c->uart_tx_fifo.psh('a' + k);  // not yet taken by the outside
  stim_script s;
  std::string error;
  EXPECT_FALSE(stim_parse(STIM, "sweep.stim", s, error)) << error;
  m.player.emplace(s, 0);
  return m;
}

// A machine from a decoded state, as a front end makes it.
machine loaded(const saved_state& s) {
  machine m;
  state_install(s, *m.c);
  m.clock = s.session.clock;
  m.player.emplace(*s.session.stim, s.session.clock);
  m.player->set_pending(s.session.stim_waiting);
  return m;
}

saved_state decode(const std::vector<uint8_t>& bytes) {
  saved_state s;
  std::string error;
  EXPECT_FALSE(state_decode(bytes.data(), bytes.size(), s, error)) << error;
  return s;
}

void expect_same(const core& a, const core& b, const std::string& what) {
  diff_rig::differ d;
  diff_rig::same(d, a, b, true, 0xff);
  EXPECT_FALSE(d.bad) << what << ": " << d.out.str();
}

TEST(SaveState, LoadedStateRunsOnAsTheStraightRun) {
  for (uint64_t n : {0, 5, 1234, 4000}) {
    machine a = demo();
    a.run(n);
    if (n >= 1234) {
      EXPECT_FALSE(a.player->pending().uart.empty()) << n;  // bytes wait
      EXPECT_FALSE(a.c->uart_tx_fifo.empty()) << n;
    }
    machine b = loaded(decode(state_encode(*a.c, a.session())));
    expect_same(*a.c, *b.c, "just loaded at " + std::to_string(n));
    for (uint64_t m : {1, 7, 800, 3000}) {
      a.run(m);
      b.run(m);
      expect_same(*a.c, *b.c,
                  "loaded at " + std::to_string(n) + ", then " + std::to_string(a.clock));
      EXPECT_EQ(a.player->remaining(), b.player->remaining());
      EXPECT_EQ(a.player->pending().uart, b.player->pending().uart);
    }
  }
}

TEST(SaveState, TheProgramComesBackWithItsNotesAndSymbols) {
  machine a = demo();
  a.run(100);
  machine b = loaded(decode(state_encode(*a.c, a.session())));
  const main_mem &ma = a.c->main_mem, &mb = b.c->main_mem;
  for (uint32_t addr = 0; addr < MEM_DEPTH; ++addr) {
    ASSERT_EQ(ma.addr_to_zsm_sym(addr, "HEX"), mb.addr_to_zsm_sym(addr, "HEX")) << addr;
    ASSERT_EQ(ma.file[addr], mb.file[addr]) << addr;
    ASSERT_EQ(ma.eolc[addr], mb.eolc[addr]) << addr;
    ASSERT_EQ(ma.line[addr], mb.line[addr]) << addr;
    ASSERT_EQ(ma.use_f[addr], mb.use_f[addr]) << addr;
    ASSERT_EQ(ma.lit_f[addr], mb.lit_f[addr]) << addr;
    ASSERT_EQ(ma.symbols.addr_scope[addr], mb.symbols.addr_scope[addr]) << addr;
  }
  EXPECT_EQ(ma.symbols.rows(), mb.symbols.rows());
  EXPECT_EQ(ma.symbols.files, mb.symbols.files);
  EXPECT_EQ(ma.symbols.addr_text(0x123), mb.symbols.addr_text(0x123));
  EXPECT_EQ(ma.crc, mb.crc);
  // The same state twice gives the same bytes.
  EXPECT_EQ(state_encode(*a.c, a.session()), state_encode(*b.c, b.session()));
}

TEST(SaveState, AFreshDemoStateTakesAFewKiB) {
  machine a = demo();
  EXPECT_LT(state_encode(*a.c, a.session()).size(), 12u << 10);
}

// Everything the assembler noted about memory, copied out, so that a change made through a
// shared array shows against it.
std::string notes_text(const main_mem& m) {
  std::string out;
  for (uint32_t a = 0; a < MEM_DEPTH; ++a) {
    out += std::to_string(m.use_f[a]) + std::to_string(m.lit_f[a]) + std::to_string(m.bytes[a]) +
           m.file[a] + ":" + std::to_string(m.line[a]) + " " + m.eolc[a] + " " +
           std::to_string(m.symbols.addr_scope[a]) + "\n";
  }
  for (const std::string& r : m.symbols.rows()) out += r + "\n";
  return out;
}

// A fork: the state and the notes into another core without a file, as Core.fork makes it.
machine forked(const machine& a) {
  saved_state s;
  s.machine->save(*a.c);
  s.program = program_notes(a.c->main_mem);
  s.session = a.session();
  return loaded(s);
}

TEST(SaveState, AForkSharesTheNotesAndNothingElse) {
  zsm_test::scratch_dir dir;
  zsm_test::write_file("other.zsm", "  nop // another program\n@far nop\n  pc := @far\n");
  machine a = demo();
  a.run(100);
  const std::string notes = notes_text(a.c->main_mem);
  machine b = forked(a);
  const main_mem& mb = b.c->main_mem;
  EXPECT_TRUE(mb.file.shares_with(a.c->main_mem.file) && mb.eolc.shares_with(a.c->main_mem.eolc));
  EXPECT_EQ(notes_text(mb), notes);
  EXPECT_FALSE(mb.symbols.addr_scope.blank());  // the demo has scopes
  EXPECT_TRUE(mb.symbols.addr_scope.shares_with(a.c->main_mem.symbols.addr_scope));

  // A run and a write of memory in the fork leave the original as it was.
  const auto before = std::make_unique<core>(*a.c);
  b.run(500);
  b.c->main_mem.wr(0, 4, 0xdeadbeef);
  expect_same(*before, *a.c, "the original after the fork ran");

  // An assembly into the original leaves the fork's program as it was, and so does a note
  // written into the fork for the original.
  {
    cout_capture quiet;
    ASSERT_FALSE(a.c->cfg("other.zsm", false));
  }
  EXPECT_EQ(a.c->main_mem.eolc[0], "another program");
  EXPECT_EQ(notes_text(mb), notes);
  b.c->main_mem.file[0] = "changed.zsm";
  EXPECT_EQ(a.c->main_mem.file[0], "other.zsm");

  // A state loaded into the fork leaves the original's new program as it was.
  const std::string other_notes = notes_text(a.c->main_mem);
  machine c = demo();
  state_install(decode(state_encode(*c.c, c.session())), *b.c);
  EXPECT_EQ(notes_text(mb), notes);
  EXPECT_EQ(notes_text(a.c->main_mem), other_notes);
}

// ---- Bad files ------------------------------------------------------------------------------

constexpr size_t HEADER = STATE_HEADER_BYTES;

void put32(std::vector<uint8_t>& b, size_t at, uint32_t v) {
  for (size_t k = 0; k < 4; ++k) b[at + k] = static_cast<uint8_t>(v >> (8 * k));
}
uint32_t get32(const std::vector<uint8_t>& b, size_t at) {
  uint32_t v = 0;
  for (size_t k = 0; k < 4; ++k) v |= uint32_t{b[at + k]} << (8 * k);
  return v;
}

// The file with its contents changed and its header made to fit them again (lengths, checksum),
// as someone who knows the format would alter a file.
std::vector<uint8_t> repack(const std::vector<uint8_t>& file,
                            const std::function<void(std::vector<uint8_t>&)>& change) {
  std::vector<uint8_t> contents(get32(file, 20));
  uLongf n = contents.size();
  EXPECT_EQ(uncompress(contents.data(), &n, file.data() + HEADER, get32(file, 24)), Z_OK);
  change(contents);
  return state_pack(contents);
}

// Where each section of the contents starts (its 12-byte head: tag, version, flags, length).
size_t section_at(const std::vector<uint8_t>& contents, const char* tag) {
  for (size_t at = 0; at + 12 <= contents.size(); at += 12 + get32(contents, at + 8))
    if (std::memcmp(&contents[at], tag, 4) == 0) return at;
  ADD_FAILURE() << "no section " << tag;
  return 0;
}

// A section's body cut to `length` bytes, or padded to it with zero bytes.
void resize_section(std::vector<uint8_t>& c, const char* tag, uint32_t length) {
  const size_t at = section_at(c, tag), old = get32(c, at + 8);
  const auto end = c.begin() + static_cast<long>(at + 12 + old);
  if (length < old) {
    c.erase(c.begin() + static_cast<long>(at + 12 + length), end);
  } else {
    c.insert(end, length - old, 0);
  }
  put32(c, at + 8, length);
}

// Offsets in the core section's body, as the member list lays it out.
constexpr size_t ID_AT = 0, CLA_I_AT = 170;

TEST(SaveState, EveryBadFileIsRefusedWithWhatIsWrongAndNothingChanges) {
  machine a = demo();
  a.run(900);
  const std::vector<uint8_t> good = state_encode(*a.c, a.session());
  using bytes_t = std::vector<uint8_t>;
  const auto with = [&](auto f) {
    bytes_t b = good;
    f(b);
    return b;
  };
  const auto in_contents = [&](auto f) { return repack(good, f); };
  const auto section_head = [](bytes_t& c, const char* tag, size_t field, uint32_t v) {
    const size_t at = section_at(c, tag);
    if (field == 4) {
      c[at + 4] = static_cast<uint8_t>(v);
    } else {
      put32(c, at + field, v);
    }
  };
  const struct {
    const char* what;
    bytes_t file;
    const char* message;
  } cases[] = {
      {"empty", {}, "not a save state"},
      {"text", {'h', 'e', 'l', 'l', 'o', '\n'}, "not a save state"},
      {"header cut", bytes_t(good.begin(), good.begin() + 20), "truncated: the header ends"},
      {"contents cut", bytes_t(good.begin(), good.end() - 9), "truncated: "},
      {"bytes after", with([](bytes_t& b) { b.push_back(0); }), "altered: bytes follow"},
      {"compressed byte", with([](bytes_t& b) { b[b.size() / 2] ^= 0x55; }), "altered: the "},
      {"checksum", with([](bytes_t& b) { b[28] ^= 1; }), "altered: the checksum"},
      {"length", with([](bytes_t& b) { put32(b, 20, get32(b, 20) + 1); }), "do not decompress"},
      {"huge length", with([](bytes_t& b) { put32(b, 20, 0xfffffff0u); }), "contents of"},
      {"format", with([](bytes_t& b) { b[8] = 2; }),
       "save-state format 2, this build reads format 1"},
      {"core version", with([](bytes_t& b) { put32(b, 12, VER + 1); }), "a state of core version"},
      {"members", with([](bytes_t& b) { b[16] ^= 1; }), "a core with other members"},
      {"section version", in_contents([&](bytes_t& c) { section_head(c, "CORE", 4, 2); }),
       "the CORE section is of version 2, this build reads version 1"},
      {"section past end", in_contents([&](bytes_t& c) { section_head(c, "SESS", 8, 1u << 30); }),
       "runs past the end"},
      {"unknown section", in_contents([](bytes_t& c) {
         c.insert(c.end(), {'X', 'T', 'R', 'A', 1, 0, 0, 0, 0, 0, 0, 0});
       }),
       "unknown section 'XTRA'"},
      {"section twice", in_contents([](bytes_t& c) {
         const size_t at = section_at(c, "SESS");
         const bytes_t sess(c.begin() + static_cast<long>(at), c.end());
         c.insert(c.end(), sess.begin(), sess.end());
       }),
       "the SESS section stands twice"},
      {"section missing", in_contents([](bytes_t& c) { c.resize(section_at(c, "SESS")); }),
       "the SESS section is missing"},
      {"core cut", in_contents([](bytes_t& c) { resize_section(c, "CORE", 100); }),
       "the core section ends early"},
      {"core longer", in_contents([](bytes_t& c) {
         resize_section(c, "CORE", get32(c, section_at(c, "CORE") + 8) + 1);
       }),
       "the CORE section holds more than its fields"},
      {"thread order", in_contents([](bytes_t& c) { c[section_at(c, "CORE") + 12 + ID_AT] = 9; }),
       "member 'id' holds a value no core can hold"},
      {"flag", in_contents([](bytes_t& c) { c[section_at(c, "CORE") + 12 + CLA_I_AT] = 2; }),
       "member 'cla_i' holds a value no core can hold"},
      {"program cut", in_contents([](bytes_t& c) { resize_section(c, "PROG", 1000); }),
       "the program section ends early"},
      {"session clocks",
       in_contents([](bytes_t& c) { c[section_at(c, "SESS") + 12 + 15] = 1; }),  // reset after now
       "the session section holds"},
  };
  // What a good load left must stay as it is through every refusal.
  saved_state s = decode(good);
  const std::vector<uint8_t> before = good;
  for (const auto& k : cases) {
    std::string error;
    EXPECT_TRUE(state_decode(k.file.data(), k.file.size(), s, error)) << k.what;
    EXPECT_NE(error.find(k.message), std::string::npos) << k.what << ": " << error;
    machine m = loaded(s);
    EXPECT_EQ(state_encode(*m.c, m.session()), before) << k.what;
  }
  // A section that a later build may add, marked optional, is passed over.
  const bytes_t later = repack(good, [](bytes_t& c) {
    c.insert(c.end(), {'L', 'A', 'T', 'R', 1, 0, 1, 0, 2, 0, 0, 0, 7, 7});
  });
  std::string error;
  EXPECT_FALSE(state_decode(later.data(), later.size(), s, error)) << error;
}

// A member that no run of the core leaves as it stands (one the model would index with, or read
// as a count) makes the core section bad and names the member.
TEST(SaveState, StatesNoRunLeavesAreRefused) {
  const struct {
    const char* member;
    std::function<void(core&)> change;
  } cases[] = {
      {"id", [](core& c) { std::swap(c.id[3], c.id[4]); }},
      {"time_2", [](core& c) { ++c.time_2; }},
      {"pc", [](core& c) { c.pc[5] = PC_DEPTH; }},
      {"pc", [](core& c) { c.pc_0[2] = 0xffffffffu; }},
      {"stacks", [](core& c) { c.stacks[6].level[7] = STK_DEPTH + 1; }},
      {"stacks", [](core& c) { c.stacks[1].level_hist[0] = 1000; }},
      {"fifo", [](core& c) { c.lcd_fifo.wr_ptr = c.lcd_fifo.rd_ptr + FIFO_DEPTH + 1; }},
      {"ctrl_st", [](core& c) { c.ctrl_st.id_async_1 = 8; }},
      {"data_st", [](core& c) { c.data_st.id_async_7 = 200; }},
      {"data_st", [](core& c) { c.data_st.wr_len_async_3 = 5; }},
      {"rbus_st", [](core& c) { c.rbus_st.id_async_7 = 9; }},
      {"rbus_st", [](core& c) { c.rbus_st.wr_addr_async_1 = 16; }},
  };
  for (const auto& k : cases) {
    machine a = demo();
    a.run(50);
    k.change(*a.c);
    const std::vector<uint8_t> b = state_encode(*a.c, a.session());
    saved_state out;
    std::string error;
    EXPECT_TRUE(state_decode(b.data(), b.size(), out, error)) << k.member;
    EXPECT_EQ(error,
              std::string("the core's member '") + k.member + "' holds a value no core can hold");
  }
}

// A stimulus that a stimulus file cannot give (a command's change, a register that no input
// is) makes the session section bad.
TEST(SaveState, OnlyStimulusFileEventsStandInASession) {
  machine a = demo();
  for (auto change : std::initializer_list<std::function<void(stim_line&)>>{
           [](stim_line& l) { l.first.kind = stim_kind::mem_wr; },
           [](stim_line& l) { l.first.target = RBUS_TUNER; }, [](stim_line& l) { l.times = 0; },
           [](stim_line& l) { l.every = 0, l.times = 5; },
           [](stim_line& l) { l.first.clock = UINT64_MAX - 10, l.every = 5, l.times = 4; }}) {
    state_session s = a.session();
    change(s.stim->lines[0]);
    const std::vector<uint8_t> b = state_encode(*a.c, s);
    saved_state out;
    std::string error;
    EXPECT_TRUE(state_decode(b.data(), b.size(), out, error));
    EXPECT_NE(error.find("a stimulus no stimulus file gives"), std::string::npos) << error;
  }
}

// The threads' call chains, where a session follows them, come back frame by frame; a frame no
// call makes is refused.
TEST(SaveState, CallChainsComeBackInTheirOwnSection) {
  machine a = demo();
  state_session s = a.session();
  call_stacks& calls = s.calls.emplace();
  calls.threads[3].frames = {{call_frame::kind_t::call, 2, 0x40, 0x100, 0x44},
                             {call_frame::kind_t::irq, 7, 0x104, 0x20, 0x104}};
  calls.threads[3].pending = thread_calls::pending_t::ret;
  calls.threads[3].next.stack = 2;
  saved_state out = decode(state_encode(*a.c, s));
  ASSERT_TRUE(out.session.calls);
  for (uint32_t t = 0; t < 8; ++t) {
    const thread_calls &want = calls.threads[t], &got = out.session.calls->threads[t];
    ASSERT_EQ(got.frames.size(), want.frames.size()) << t;
    for (size_t k = 0; k < want.frames.size(); ++k) {
      EXPECT_EQ(got.frames[k].kind, want.frames[k].kind);
      EXPECT_EQ(got.frames[k].stack, want.frames[k].stack);
      EXPECT_EQ(got.frames[k].site, want.frames[k].site);
      EXPECT_EQ(got.frames[k].entry, want.frames[k].entry);
      EXPECT_EQ(got.frames[k].ret, want.frames[k].ret);
    }
    EXPECT_EQ(got.pending, want.pending) << t;
    EXPECT_EQ(got.next.stack, want.next.stack) << t;
  }
  EXPECT_FALSE(decode(state_encode(*a.c, a.session())).session.calls);  // none followed, none kept
  calls.threads[0].frames = {{call_frame::kind_t::call, 9, 0, 0, 0}};
  const std::vector<uint8_t> bad = state_encode(*a.c, s);
  saved_state t;
  std::string error;
  EXPECT_TRUE(state_decode(bad.data(), bad.size(), t, error));
  EXPECT_EQ(error, "the call-chain section holds a frame no call makes");
}

// The member list is what the core section follows: a change of the list changes the signature
// and with it what a file must hold. Whoever changes the list raises STATE_FORMAT and puts the
// new signature here.
TEST(SaveState, TheFormatFollowsTheMemberList) {
  EXPECT_EQ(STATE_FORMAT, 1);
  EXPECT_EQ(state_members_signature(), 0xc48e4fd9u) << std::hex << state_members_signature();
}

// ---- Files ------------------------------------------------------------------------------------

TEST(SaveState, FilesAreWrittenWholeAndReadWithTheirName) {
  zsm_test::scratch_dir dir;
  machine a = demo();
  a.run(300);
  std::string error;
  ASSERT_FALSE(state_save("a.state", *a.c, a.session(), error)) << error;
  saved_state s;
  ASSERT_FALSE(state_load("a.state", s, error)) << error;
  expect_same(*a.c, *loaded(s).c, "from the file");
  // Only the file itself is left: nothing beside it.
  EXPECT_EQ(std::distance(fs::directory_iterator("."), fs::directory_iterator()), 1);
  // Another save over it replaces it whole.
  a.run(10);
  ASSERT_FALSE(state_save("a.state", *a.c, a.session(), error)) << error;
  ASSERT_FALSE(state_load("a.state", s, error)) << error;
  EXPECT_EQ(s.session.clock, 310u);

  EXPECT_TRUE(state_save("no/such/dir/a.state", *a.c, a.session(), error));
  EXPECT_NE(error.find("no/such/dir/a.state: cannot write the save state"), std::string::npos)
      << error;
  EXPECT_TRUE(state_load("missing.state", s, error));
  EXPECT_EQ(error, "missing.state: no such file");
  fs::create_directory("d");
  EXPECT_TRUE(state_load("d", s, error));
  EXPECT_EQ(error, "d: not a regular file");
  zsm_test::write_file("t.zsm", "nop\n");
  EXPECT_TRUE(state_load("t.zsm", s, error));
  EXPECT_EQ(error, "t.zsm: not a save state (it does not begin with \"ZARNSAVE\")");
  EXPECT_EQ(s.session.clock, 310u);  // as the last good load left it
}

}  // namespace
