// The file around the sections: the header, the checksum, zlib, and the files themselves.
#include "save_state.h"

#include <zlib.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <new>

#include "out_files.h"
#include "state_sections.h"

namespace {

// Contents and files beyond these sizes are not save states of this core (a state with its
// program takes well under a megabyte before compression).
constexpr uint32_t MAX_CONTENTS = 64u << 20;
constexpr uint64_t MAX_FILE = STATE_HEADER_BYTES + MAX_CONTENTS;

// The sections of format 1, each with the version this build writes and reads. A section whose
// flags have SECTION_OPTIONAL set may be skipped by a reader that does not know its tag: that is
// how later builds add to a format, as the threads' call chains are added.
constexpr uint16_t SECTION_OPTIONAL = 1;
struct section_t {
  char tag[5];
  uint16_t version;
};
constexpr section_t CORE_SECTION{"CORE", 1}, PROG_SECTION{"PROG", 1}, SESS_SECTION{"SESS", 1},
    CALL_SECTION{"CALL", 1};

// The member list as text, for its signature: any change of a name, a type or the order of the
// list changes it.
#define ZARN_CORE_MEMBER(name, type, index, description) "core " #name " " #type ";"
#define ZARN_FIFO_MEMBER(name, type) "fifo " #name " " #type ";"
#define ZARN_STACKS_MEMBER(name, type) "stacks " #name " " #type ";"
#define ZARN_MAIN_MEM_MEMBER(name, type) "main_mem " #name " " #type ";"
#define ZARN_CTRL_RING_NEXT(name, type) "ctrl " #name " " #type ";"
#define ZARN_DATA_RING_NEXT(name, type) "data " #name " " #type ";"
#define ZARN_RBUS_REGS_NEXT(name, type) "rbus " #name " " #type ";"
constexpr char MEMBER_LIST_TEXT[] =
#include "core_members.def"
    ;

// zlib's working memory for saves, kept by each thread from one to the next: a deflate stream
// asks for about 260 KB, which the allocator would hand back to the system at its end and fault in
// afresh at the next save. One stream at a time takes it from the start; what does not fit
// comes from the heap.
class zlib_memory {
 public:
  static void use(z_stream& s_o) {
    thread_local zlib_memory m;
    m.used_ = 0;
    s_o.zalloc = &alloc;
    s_o.zfree = &release;
    s_o.opaque = &m;
  }

 private:
  static constexpr size_t SIZE = 320u << 10, ALIGN = 64;
  std::unique_ptr<unsigned char[]> mem_ = std::make_unique<unsigned char[]>(SIZE);
  size_t used_ = 0;

  static voidpf alloc(voidpf opaque_i, uInt items_i, uInt size_i) {
    auto& m = *static_cast<zlib_memory*>(opaque_i);
    const size_t n = (size_t{items_i} * size_i + ALIGN - 1) / ALIGN * ALIGN;
    if (n > SIZE - m.used_) return std::calloc(items_i, size_i);
    void* p = m.mem_.get() + m.used_;
    m.used_ += n;
    return p;
  }
  static void release(voidpf opaque_i, voidpf p_i) {
    const auto& m = *static_cast<const zlib_memory*>(opaque_i);
    const auto* p = static_cast<const unsigned char*>(p_i);
    if (p < m.mem_.get() || p >= m.mem_.get() + SIZE) std::free(p_i);
  }
};

// compress2 with that memory: the same stream and the same results.
int z_compress(uint8_t* out_o, uLongf& out_len_io, const uint8_t* in_i, size_t in_len_i) {
  z_stream s{};
  zlib_memory::use(s);
  int z = deflateInit(&s, Z_BEST_SPEED);
  if (z != Z_OK) return z;
  s.next_in = const_cast<Bytef*>(in_i);
  s.avail_in = static_cast<uInt>(in_len_i);
  s.next_out = out_o;
  s.avail_out = static_cast<uInt>(out_len_io);
  z = deflate(&s, Z_FINISH);
  out_len_io = s.total_out;
  deflateEnd(&s);
  return z == Z_STREAM_END ? Z_OK : (z == Z_OK ? Z_BUF_ERROR : z);
}

uint32_t crc_of(const uint8_t* p_i, size_t n_i) {
  return static_cast<uint32_t>(crc32(0L, p_i, static_cast<uInt>(n_i)));
}

template <class F>
void put_section(state_writer& w, const section_t& s, F body, uint16_t flags = 0) {
  w.bytes(s.tag, 4);
  w.u16(s.version);
  w.u16(flags);
  const size_t at = w.out.size();
  w.u32(0);
  body();
  w.put_u32(at, static_cast<uint32_t>(w.out.size() - at - 4));
}

std::string hex(uint32_t v_i) {
  char buf[16];
  std::snprintf(buf, sizeof buf, "0x%x", v_i);
  return buf;
}

call_stacks& call_state(saved_state& s) { return s.session.calls.emplace(); }

// Decodes the sections of the contents into state_o; true with a message on a bad one.
bool get_sections(const uint8_t* p_i, size_t n_i, saved_state& state_o, std::string& error_o) {
  state_reader r(p_i, n_i);
  bool core = false, prog = false, sess = false, calls = false;
  while (r.left() > 0) {
    const uint8_t* tag = r.bytes(4);
    const uint16_t version = r.u16(), flags = r.u16();
    const uint32_t length = r.u32();
    const uint8_t* body = r.bytes(length);
    if (r.bad) {
      error_o = "a section runs past the end of the contents";
      return true;
    }
    const std::string name(reinterpret_cast<const char*>(tag), 4);
    const section_t* known = nullptr;
    bool* seen = nullptr;
    for (auto [s, f] : {std::pair{&CORE_SECTION, &core},
                        {&PROG_SECTION, &prog},
                        {&SESS_SECTION, &sess},
                        {&CALL_SECTION, &calls}})
      if (name == s->tag) known = s, seen = f;
    if (known == nullptr) {
      if ((flags & SECTION_OPTIONAL) != 0) continue;
      error_o = "an unknown section '" + name + "' that this build cannot do without";
      return true;
    }
    if (version != known->version) {
      error_o = "the " + name + " section is of version " + std::to_string(version) +
                ", this build reads version " + std::to_string(known->version);
      return true;
    }
    if (*seen) {
      error_o = "the " + name + " section stands twice";
      return true;
    }
    *seen = true;
    state_reader s(body, length);
    const bool bad = known == &CORE_SECTION   ? get_machine(s, *state_o.machine, error_o)
                     : known == &PROG_SECTION ? get_program(s, state_o.program, error_o)
                     : known == &SESS_SECTION ? get_session(s, state_o.session, error_o)
                                              : get_calls(s, call_state(state_o), error_o);
    if (bad) return true;
    if (s.left() != 0) {
      error_o = "the " + name + " section holds more than its fields";
      return true;
    }
  }
  for (auto [s, f] : {std::pair{&CORE_SECTION, core}, {&PROG_SECTION, prog}, {&SESS_SECTION, sess}})
    if (!f) {
      error_o = std::string("the ") + s->tag + " section is missing";
      return true;
    }
  return false;
}

// The header's checks, in the order that says most about a file: what it is, which format and
// core, then whether it is whole. Sets the contents' lengths and checksum.
bool check_header(state_reader& r, size_t size_i, uint32_t& length_o, uint32_t& packed_o,
                  uint32_t& crc_o, std::string& error_o) {
  const uint8_t* magic = r.bytes(sizeof STATE_MAGIC);
  if (magic == nullptr || std::memcmp(magic, STATE_MAGIC, sizeof STATE_MAGIC) != 0) {
    error_o = "not a save state (it does not begin with \"ZARNSAVE\")";
    return true;
  }
  const uint16_t format = r.u16();
  r.u16();
  const uint32_t core_version = r.u32(), signature = r.u32();
  length_o = r.u32();
  packed_o = r.u32();
  crc_o = r.u32();
  if (r.bad) {
    error_o = "truncated: the header ends after " + std::to_string(size_i) + " bytes";
  } else if (format != STATE_FORMAT) {
    error_o = "save-state format " + std::to_string(format) + ", this build reads format " +
              std::to_string(STATE_FORMAT);
  } else if (core_version != VER) {
    error_o = "a state of core version " + hex(core_version) + ", this build simulates version " +
              hex(VER);
  } else if (signature != state_members_signature()) {
    error_o = "a state of a core with other members (signature " + hex(signature) +
              ", this build " + hex(state_members_signature()) + ")";
  } else if (packed_o > r.left()) {
    error_o = "truncated: " + std::to_string(size_i) + " bytes of " +
              std::to_string(STATE_HEADER_BYTES + uint64_t{packed_o});
  } else if (packed_o < r.left()) {
    error_o = "altered: bytes follow the contents";
  } else if (length_o > MAX_CONTENTS) {
    error_o = "altered: the header gives contents of " + std::to_string(length_o) + " bytes";
  } else {
    return false;
  }
  return true;
}

}  // namespace

uint32_t state_members_signature() {
  static const uint32_t sig =
      crc_of(reinterpret_cast<const uint8_t*>(MEMBER_LIST_TEXT), sizeof MEMBER_LIST_TEXT - 1);
  return sig;
}

std::vector<uint8_t> state_pack(const std::vector<uint8_t>& contents_i) {
  uLongf packed = compressBound(static_cast<uLong>(contents_i.size()));
  state_writer f;
  f.out.resize(STATE_HEADER_BYTES + packed);
  // With room for the bound, only memory can run out.
  if (z_compress(f.out.data() + STATE_HEADER_BYTES, packed, contents_i.data(), contents_i.size()) !=
      Z_OK)
    throw std::bad_alloc();
  f.out.resize(STATE_HEADER_BYTES + packed);
  state_writer h;
  h.bytes(STATE_MAGIC, sizeof STATE_MAGIC);
  h.u16(STATE_FORMAT);
  h.u16(0);
  h.u32(VER);
  h.u32(state_members_signature());
  h.u32(static_cast<uint32_t>(contents_i.size()));
  h.u32(static_cast<uint32_t>(packed));
  h.u32(crc_of(contents_i.data(), contents_i.size()));
  std::memcpy(f.out.data(), h.out.data(), STATE_HEADER_BYTES);
  return std::move(f.out);
}

std::vector<uint8_t> state_encode(const core& core_i, const state_session& session_i) {
  state_writer w;
  w.out.reserve(64 << 10);
  put_section(w, CORE_SECTION, [&] { put_machine(w, core_i); });
  put_section(w, PROG_SECTION, [&] { put_program(w, core_i.main_mem); });
  put_section(w, SESS_SECTION, [&] { put_session(w, session_i); });
  if (session_i.calls)  // optional: a reader without it loses only the chains
    put_section(
        w, CALL_SECTION, [&] { put_calls(w, *session_i.calls); }, SECTION_OPTIONAL);
  return state_pack(w.out);
}

bool state_decode(const uint8_t* data_i, size_t size_i, saved_state& state_o,
                  std::string& error_o) {
  state_reader r(data_i, size_i);
  uint32_t length = 0, packed = 0, crc = 0;
  if (check_header(r, size_i, length, packed, crc, error_o)) return true;
  std::vector<uint8_t> contents(length);
  uLongf got = length;
  const int z = uncompress(contents.data(), &got, r.bytes(packed), packed);
  if (z != Z_OK || got != length) {
    error_o = "altered: the contents do not decompress to the length the header gives";
    return true;
  }
  if (crc_of(contents.data(), contents.size()) != crc) {
    error_o = "altered: the checksum of the contents does not match";
    return true;
  }
  saved_state s;
  if (get_sections(contents.data(), contents.size(), s, error_o)) return true;
  state_o = std::move(s);
  return false;
}

void state_install(const saved_state& state_i, core& core_o) {
  state_i.machine->load(core_o);
  state_i.program.load(core_o.main_mem);
}

bool state_save(const std::string& path_i, const core& core_i, const state_session& session_i,
                std::string& error_o) {
  const std::vector<uint8_t> bytes = state_encode(core_i, session_i);
  // Written whole or not at all, as every output file: a failed save leaves any earlier file as
  // it was. A save state has no stream form, so "-" names a file here.
  out_files out;
  std::FILE* f = out.open(path_i == "-" ? "./-" : path_i);
  bool bad = f == nullptr;
  if (!bad) bad = std::fwrite(bytes.data(), 1, bytes.size(), f) != bytes.size();
  if (!bad) bad = out.close();
  if (bad) error_o = path_i + ": cannot write the save state: " + std::strerror(errno);
  return bad;
}

bool state_load(const std::string& path_i, saved_state& state_o, std::string& error_o) {
  std::error_code ec;
  const auto status = std::filesystem::status(path_i, ec);
  if (ec || !std::filesystem::exists(status)) {
    error_o = path_i + ": no such file";
    return true;
  }
  if (!std::filesystem::is_regular_file(status)) {
    error_o = path_i + ": not a regular file";
    return true;
  }
  const uintmax_t size = std::filesystem::file_size(path_i, ec);
  if (ec || size > MAX_FILE) {
    error_o = path_i + ": not a save state (" + std::to_string(size) + " bytes)";
    return true;
  }
  std::ifstream in(path_i, std::ios::binary);
  std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)),
                             std::istreambuf_iterator<char>());
  if (!in.good() && !in.eof()) {
    error_o = path_i + ": cannot read the file";
    return true;
  }
  if (state_decode(bytes.data(), bytes.size(), state_o, error_o)) {
    error_o = path_i + ": " + error_o;
    return true;
  }
  return false;
}
