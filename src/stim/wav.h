// WAV files for the S/PDIF inputs and for recording an output register, read and written through
// libsndfile. A sample is held in a register as its signed value at the file's own width, sign-
// extended to 32 bits (a 16-bit file gives -32768 to 32767), so a program that copies an input
// register to an output register writes back exactly the samples it was given.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

class wav_in {
 public:
  wav_in();
  ~wav_in();
  wav_in(wav_in&&) noexcept;
  wav_in& operator=(wav_in&&) noexcept;

  // A mono or stereo WAV file of 16- or 24-bit PCM; true on failure with error_o set to
  // "FILE: error: REASON".
  bool open(const std::string& path_i, std::string& error_o);
  // The same for a file held in memory (which must outlive the reader), named name_i in errors.
  bool open_memory(const void* data_i, size_t size_i, const std::string& name_i,
                   std::string& error_o);

  // The next frame; a mono file gives its sample on both channels. False at the end.
  bool next(uint32_t& left_o, uint32_t& right_o);

  int channels() const;
  int bits() const;  // 16 or 24
  int rate() const;  // samples per second
  uint64_t frames() const;

 private:
  struct impl;
  std::unique_ptr<impl> p_;
  bool check(const std::string& name_i, std::string& error_o);
};

class wav_out {
 public:
  wav_out();
  ~wav_out();
  wav_out(const wav_out&) = delete;
  wav_out& operator=(const wav_out&) = delete;

  // A mono WAV file of bits_i-bit PCM (16 or 24) at rate_i samples per second.
  bool open(const std::string& path_i, int rate_i, int bits_i, std::string& error_o);
  // The same written to path_i, named name_i in messages (the file that path_i will become).
  bool open(const std::string& path_i, const std::string& name_i, int rate_i, int bits_i,
            std::string& error_o);
  // One sample: the low bits of value_i as a signed number.
  void put(uint32_t value_i);
  // Writes what is buffered and closes the file; true when any write failed.
  bool close(std::string& error_o);

 private:
  struct impl;
  std::unique_ptr<impl> p_;
  bool flush();
};
