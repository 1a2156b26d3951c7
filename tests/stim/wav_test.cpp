// WAV files both ways: samples of 16 and 24 bits sign-extended to the register's 32 bits, the
// two channels of a stereo file, files longer than one read-ahead, files held in memory, and the
// files refused with their reasons.
#include "wav.h"

#include <gtest/gtest.h>
#include <sndfile.h>
#include <sys/resource.h>

#include <csignal>
#include <vector>

#include "test_util.h"

namespace {

// A file of the given format through libsndfile itself, with frames of samples given as the
// library's left-justified integers.
void make_file(const char* path, int format, int channels, const std::vector<int>& samples) {
  SF_INFO info{};
  info.samplerate = 8000;
  info.channels = channels;
  info.format = format;
  SNDFILE* f = sf_open(path, SFM_WRITE, &info);
  ASSERT_NE(f, nullptr) << sf_strerror(nullptr);
  const auto n = static_cast<sf_count_t>(samples.size()) / channels;
  EXPECT_EQ(sf_writef_int(f, samples.data(), n), n);
  sf_close(f);
}

std::vector<std::pair<uint32_t, uint32_t>> read_all(wav_in& in) {
  std::vector<std::pair<uint32_t, uint32_t>> out;
  uint32_t l = 0, r = 0;
  while (in.next(l, r)) out.emplace_back(l, r);
  return out;
}

TEST(Wav, StereoSixteenBitsSignExtendedPerChannel) {
  zsm_test::scratch_dir dir;
  make_file("s.wav", SF_FORMAT_WAV | SF_FORMAT_PCM_16, 2,
            {1 << 16, -(1 << 16), 0x7fff << 16, INT32_MIN});
  wav_in in;
  std::string error;
  ASSERT_FALSE(in.open("s.wav", error)) << error;
  EXPECT_EQ(in.channels(), 2);
  EXPECT_EQ(in.bits(), 16);
  EXPECT_EQ(in.rate(), 8000);
  EXPECT_EQ(in.frames(), 2u);
  const std::vector<std::pair<uint32_t, uint32_t>> want = {{1, 0xffffffff}, {0x7fff, 0xffff8000}};
  EXPECT_EQ(read_all(in), want);
  // The same bytes held in memory.
  const std::string bytes = zsm_test::read_file("s.wav");
  wav_in mem;
  ASSERT_FALSE(mem.open_memory(bytes.data(), bytes.size(), "in memory", error)) << error;
  EXPECT_EQ(read_all(mem), want);
}

// What wav_out writes, wav_in reads back: every sample of a file longer than one read-ahead, at
// either width, with a mono file's sample on both channels.
TEST(Wav, WrittenSamplesReadBackAtEitherWidth) {
  zsm_test::scratch_dir dir;
  for (const int bits : {16, 24}) {
    std::vector<uint32_t> samples;
    for (uint32_t k = 0; k < 5000; ++k) samples.push_back(k * 2654435761u);
    samples.back() = bits == 16 ? 0x8000 : 0x800000;  // the most negative sample
    wav_out out;
    std::string error;
    ASSERT_FALSE(out.open("m.wav", 44100, bits, error)) << error;
    for (const uint32_t s : samples) out.put(s);
    ASSERT_FALSE(out.close(error)) << error;
    wav_in in;
    ASSERT_FALSE(in.open("m.wav", error)) << error;
    EXPECT_EQ(in.bits(), bits);
    EXPECT_EQ(in.channels(), 1);
    EXPECT_EQ(in.rate(), 44100);
    EXPECT_EQ(in.frames(), samples.size());
    const auto got = read_all(in);
    ASSERT_EQ(got.size(), samples.size()) << bits;
    const uint32_t sign = 1u << (bits - 1);
    for (size_t k = 0; k < samples.size(); ++k) {
      const uint32_t low = samples[k] & ((1u << bits) - 1);
      const uint32_t want = (low ^ sign) - sign;  // sign-extended
      ASSERT_EQ(got[k].first, want) << bits << " " << k;
      ASSERT_EQ(got[k].second, want) << bits << " " << k;
    }
  }
}

TEST(Wav, RefusedFilesSayWhy) {
  zsm_test::scratch_dir dir;
  make_file("a.aiff", SF_FORMAT_AIFF | SF_FORMAT_PCM_16, 1, {0, 0});
  make_file("three.wav", SF_FORMAT_WAV | SF_FORMAT_PCM_16, 3, {0, 0, 0});
  make_file("u8.wav", SF_FORMAT_WAV | SF_FORMAT_PCM_U8, 1, {0});
  make_file("f.wav", SF_FORMAT_WAV | SF_FORMAT_FLOAT, 1, {0});
  make_file("x.wav", SF_FORMAT_WAVEX | SF_FORMAT_PCM_24, 1, {256});  // taken
  zsm_test::write_file("junk.wav", std::string(100, 'x'));
  const struct {
    const char* file;
    const char* error;  // after "FILE: error: "; "" for none
  } cases[] = {
      {"a.aiff", "not a WAV file"},
      {"three.wav", "3 channels (mono or stereo only)"},
      {"u8.wav", "not 16- or 24-bit PCM"},
      {"f.wav", "not 16- or 24-bit PCM"},
      {"x.wav", ""},
  };
  for (const auto& k : cases) {
    wav_in in;
    std::string error;
    EXPECT_EQ(in.open(k.file, error), *k.error != '\0') << k.file;
    if (*k.error != '\0') {
      EXPECT_EQ(error, std::string(k.file) + ": error: " + k.error);
    }
  }
  wav_in in;
  std::string error;
  EXPECT_TRUE(in.open("junk.wav", error));
  EXPECT_EQ(error.rfind("junk.wav: error: ", 0), 0u) << error;
  EXPECT_TRUE(in.open("none.wav", error));
  EXPECT_EQ(error.rfind("none.wav: error: ", 0), 0u) << error;
  uint32_t l = 0, r = 0;
  EXPECT_FALSE(in.next(l, r));  // a refused file reads nothing
}

// A file in memory cut short: what is there is read, and nothing beyond it.
TEST(Wav, AFileInMemoryCutShortReadsWhatItHolds) {
  zsm_test::scratch_dir dir;
  std::vector<int> samples;
  for (int k = 0; k < 100; ++k) samples.push_back((k + 1) << 16);
  make_file("m.wav", SF_FORMAT_WAV | SF_FORMAT_PCM_16, 1, samples);
  const std::string whole = zsm_test::read_file("m.wav");
  const std::string cut = whole.substr(0, whole.size() - 100);  // 50 frames missing
  wav_in in;
  std::string error;
  ASSERT_FALSE(in.open_memory(cut.data(), cut.size(), "cut", error)) << error;
  const auto got = read_all(in);
  ASSERT_EQ(got.size(), 50u);
  for (size_t k = 0; k < got.size(); ++k) EXPECT_EQ(got[k].first, k + 1) << k;
  wav_in header_only;
  EXPECT_TRUE(header_only.open_memory(whole.data(), 20, "short", error));
  EXPECT_EQ(error.rfind("short: error: ", 0), 0u) << error;
}

// A failed write is reported when the file is closed, naming the file it was to become: here
// the file may not grow past a few kilobytes.
TEST(Wav, AFailedWriteIsReportedAtTheClose) {
  zsm_test::scratch_dir dir;
  wav_out out;
  std::string error;
  ASSERT_FALSE(out.open("part.wav", "rec.wav", 8000, 16, error)) << error;
  rlimit old{};
  ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &old), 0);
  const auto old_handler = std::signal(SIGXFSZ, SIG_IGN);
  rlimit small = old;
  small.rlim_cur = 4096;
  ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
  for (uint32_t k = 0; k < 10000; ++k) out.put(k);
  const bool failed = out.close(error);
  setrlimit(RLIMIT_FSIZE, &old);
  std::signal(SIGXFSZ, old_handler);
  EXPECT_TRUE(failed);
  EXPECT_EQ(error, "rec.wav: error: writing the WAV file failed");
}

}  // namespace
