// WAV input and output through libsndfile. Samples pass as libsndfile's 32-bit integers, which
// hold a sample of any width left-justified; the registers hold it right-justified.
#include "wav.h"

#include <sndfile.h>

#include <algorithm>
#include <cstring>
#include <vector>

namespace {

constexpr sf_count_t CHUNK = 4096;  // frames read or written at a time

// A read position over bytes that the caller owns. The callbacks below get it as their user
// pointer and keep pos between 0 and size.
struct memory_file {
  const unsigned char* data = nullptr;
  sf_count_t size = 0;
  sf_count_t pos = 0;
};

sf_count_t mem_length(void* user) { return static_cast<memory_file*>(user)->size; }

// The range is tested before the sum is formed, and a refused seek leaves pos as it was. With size
// 100 and pos 40, SEEK_CUR takes offsets from -40 to 60; standing exactly at the end is allowed.
sf_count_t mem_seek(sf_count_t offset, int whence, void* user) {
  auto* m = static_cast<memory_file*>(user);
  sf_count_t base = whence == SEEK_CUR ? m->pos : whence == SEEK_END ? m->size : 0;
  if (offset < -base || offset > m->size - base) return -1;
  m->pos = base + offset;
  return m->pos;
}

// Cut to what is left: with size 100 and pos 90, a request for 64 bytes gives 10, and the next one
// gives 0.
sf_count_t mem_read(void* ptr, sf_count_t count, void* user) {
  auto* m = static_cast<memory_file*>(user);
  const sf_count_t n = count < 0 ? 0 : std::min(count, m->size - m->pos);
  if (n > 0) std::memcpy(ptr, m->data + m->pos, static_cast<size_t>(n));
  m->pos += n;
  return n;
}

// The memory file is opened for reading only; this fills the write entry of the callback table and
// reports no bytes written.
sf_count_t mem_write(const void*, sf_count_t, void*) { return 0; }

sf_count_t mem_tell(void* user) { return static_cast<memory_file*>(user)->pos; }

// The 0 for any other sample format is what check turns into an error.
int width_of(int format) {
  switch (format & SF_FORMAT_SUBMASK) {
    case SF_FORMAT_PCM_16:
      return 16;
    case SF_FORMAT_PCM_24:
      return 24;
    default:
      return 0;
  }
}

}  // namespace

// ---- Input ------------------------------------------------------------------------------------

struct wav_in::impl {
  SNDFILE* sf = nullptr;
  SF_INFO info{};
  // libsndfile keeps a pointer to this, so its address must not change. It lies in the
  // heap-allocated impl, which stays put when a wav_in is moved.
  memory_file mem;
  std::vector<int> buf;  // frames read ahead, interleaved
  size_t pos = 0;        // next sample in buf
  int bits = 0;
  ~impl() {
    if (sf != nullptr) sf_close(sf);
  }
};

// Defaulted here rather than in the header because unique_ptr needs the complete impl to delete
// it.
wav_in::wav_in() = default;
wav_in::~wav_in() = default;
wav_in::wav_in(wav_in&&) noexcept = default;
wav_in& wav_in::operator=(wav_in&&) noexcept = default;

// The null handle is tested first, since `info` means something only after a successful open. Any
// failure drops p_, which leaves the reader as if never opened: next returns false and the getters
// return 0.
bool wav_in::check(const std::string& name_i, std::string& error_o) {
  if (p_->sf == nullptr) {
    error_o = name_i + ": error: " + sf_strerror(nullptr);
  } else if ((p_->info.format & SF_FORMAT_TYPEMASK) != SF_FORMAT_WAV &&
             (p_->info.format & SF_FORMAT_TYPEMASK) != SF_FORMAT_WAVEX) {
    error_o = name_i + ": error: not a WAV file";
  } else if (p_->info.channels != 1 && p_->info.channels != 2) {
    error_o = name_i + ": error: " + std::to_string(p_->info.channels) +
              " channels (mono or stereo only)";
  } else if ((p_->bits = width_of(p_->info.format)) == 0) {
    error_o = name_i + ": error: not 16- or 24-bit PCM";
  } else {
    return false;
  }
  p_.reset();
  return true;
}

bool wav_in::open(const std::string& path_i, std::string& error_o) {
  p_ = std::make_unique<impl>();
  p_->sf = sf_open(path_i.c_str(), SFM_READ, &p_->info);
  return check(path_i, error_o);
}

bool wav_in::open_memory(const void* data_i, size_t size_i, const std::string& name_i,
                         std::string& error_o) {
  p_ = std::make_unique<impl>();
  p_->mem = {static_cast<const unsigned char*>(data_i), static_cast<sf_count_t>(size_i), 0};
  SF_VIRTUAL_IO io{mem_length, mem_seek, mem_read, mem_write, mem_tell};
  p_->sf = sf_open_virtual(&io, SFM_READ, &p_->info, &p_->mem);
  return check(name_i, error_o);
}

bool wav_in::next(uint32_t& left_o, uint32_t& right_o) {
  if (!p_) return false;
  const size_t ch = static_cast<size_t>(p_->info.channels);
  // The buffer holds whole frames, so this is true only once all of them are used up.
  if (p_->pos + ch > p_->buf.size()) {
    p_->buf.resize(static_cast<size_t>(CHUNK) * ch);
    const sf_count_t got = sf_readf_int(p_->sf, p_->buf.data(), CHUNK);
    // Shrunk to the frames that really came, so that stale samples are never given out. An error
    // or the end leaves it empty.
    p_->buf.resize(static_cast<size_t>(got > 0 ? got : 0) * ch);
    p_->pos = 0;
    if (p_->buf.empty()) return false;
  }
  // check lets only 16 and 24 bits through, so the shift is 16 or 8. A 16-bit sample of -2 arrives
  // as -131072, and the signed shift brings it back to -2, or 0xfffffffe in the register.
  const int shift = 32 - p_->bits;  // left-justified to the sample's own width
  left_o = static_cast<uint32_t>(p_->buf[p_->pos] >> shift);
  // For mono ch - 1 is 0, the sample just given as left; for stereo it is 1.
  right_o = static_cast<uint32_t>(p_->buf[p_->pos + ch - 1] >> shift);
  p_->pos += ch;
  return true;
}

int wav_in::channels() const { return p_ ? p_->info.channels : 0; }
int wav_in::bits() const { return p_ ? p_->bits : 0; }
int wav_in::rate() const { return p_ ? p_->info.samplerate : 0; }
uint64_t wav_in::frames() const {
  return p_ && p_->info.frames > 0 ? static_cast<uint64_t>(p_->info.frames) : 0;
}

// ---- Output -----------------------------------------------------------------------------------

struct wav_out::impl {
  SNDFILE* sf = nullptr;
  std::string path;
  int bits = 16;
  std::vector<int> buf;
  // Stays set once a write fails. put returns nothing, so close is where the caller learns of it.
  bool failed = false;
  ~impl() {
    if (sf != nullptr) sf_close(sf);
  }
};

wav_out::wav_out() = default;
wav_out::~wav_out() = default;

bool wav_out::open(const std::string& path_i, int rate_i, int bits_i, std::string& error_o) {
  return open(path_i, path_i, rate_i, bits_i, error_o);
}

bool wav_out::open(const std::string& path_i, const std::string& name_i, int rate_i, int bits_i,
                   std::string& error_o) {
  p_ = std::make_unique<impl>();
  p_->path = name_i;
  // Any width but 24 becomes 16, which keeps the shift in put within range.
  p_->bits = bits_i == 24 ? 24 : 16;
  SF_INFO info{};
  info.samplerate = rate_i;
  info.channels = 1;
  info.format = SF_FORMAT_WAV | (p_->bits == 24 ? SF_FORMAT_PCM_24 : SF_FORMAT_PCM_16);
  p_->sf = sf_open(path_i.c_str(), SFM_WRITE, &info);
  if (p_->sf != nullptr) return false;
  error_o = name_i + ": error: " + sf_strerror(nullptr);
  p_.reset();
  return true;
}

// Callers must have checked p_. An empty buffer returns false even after an earlier failure, so
// close looks at `failed` itself.
bool wav_out::flush() {
  if (p_->buf.empty()) return false;
  const auto n = static_cast<sf_count_t>(p_->buf.size());
  // The file is mono, so samples and frames are the same number. A short write counts as a
  // failure.
  p_->failed |= sf_writef_int(p_->sf, p_->buf.data(), n) != n;
  p_->buf.clear();
  return p_->failed;
}

// Bits above the file's width fall off in the shift: at 16 bits, 0x0001fffe becomes 0xfffe0000,
// the sample -2. Without an open file the value is dropped.
void wav_out::put(uint32_t value_i) {
  if (!p_) return;
  // The low bits as a sample of the file's width, left-justified in libsndfile's integer.
  p_->buf.push_back(static_cast<int>(value_i << (32 - p_->bits)));
  if (p_->buf.size() >= static_cast<size_t>(CHUNK)) flush();
}

// Needed to get the last partial chunk into the file, as the destructor of impl closes the handle
// without flushing. A second call finds p_ empty and returns false.
bool wav_out::close(std::string& error_o) {
  if (!p_) return false;
  flush();
  const bool close_failed = sf_close(p_->sf) != 0;
  // Cleared so that the destructor run by p_.reset() does not close the handle again.
  p_->sf = nullptr;
  const bool failed = p_->failed || close_failed;
  if (failed) error_o = p_->path + ": error: writing the WAV file failed";
  p_.reset();
  return failed;
}
