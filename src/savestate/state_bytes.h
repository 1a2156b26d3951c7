// The byte layer of save-state files: numbers little-endian whatever the host, strings as a
// 32-bit length and their bytes. The reader never reads past its end: the first read that would
// sets `bad` and gives zeros from then on, so a section is decoded in full and checked once.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

class state_writer {
 public:
  std::vector<uint8_t> out;

  void u8(uint8_t v_i) { out.push_back(v_i); }
  void u16(uint16_t v_i) { le(v_i, 2); }
  void u32(uint32_t v_i) { le(v_i, 4); }
  void u64(uint64_t v_i) { le(v_i, 8); }
  void bytes(const void* p_i, size_t n_i) {
    const auto* p = static_cast<const uint8_t*>(p_i);
    out.insert(out.end(), p, p + n_i);
  }
  void str(const std::string& s_i) {
    u32(static_cast<uint32_t>(s_i.size()));
    bytes(s_i.data(), s_i.size());
  }
  // Sets a 32-bit number written earlier at offset at_i (a section's length).
  void put_u32(size_t at_i, uint32_t v_i) {
    for (size_t k = 0; k < 4; ++k) out[at_i + k] = static_cast<uint8_t>(v_i >> (8 * k));
  }

 private:
  void le(uint64_t v_i, size_t n_i) {
    for (size_t k = 0; k < n_i; ++k) out.push_back(static_cast<uint8_t>(v_i >> (8 * k)));
  }
};

class state_reader {
 public:
  state_reader(const uint8_t* p_i, size_t n_i) : p_(p_i), left_(n_i) {}

  bool bad = false;  // a read went past the end

  size_t left() const { return left_; }
  uint8_t u8() { return static_cast<uint8_t>(le(1)); }
  uint16_t u16() { return static_cast<uint16_t>(le(2)); }
  uint32_t u32() { return static_cast<uint32_t>(le(4)); }
  uint64_t u64() { return le(8); }
  // n_i bytes; null (and bad) when fewer are left.
  const uint8_t* bytes(size_t n_i) {
    if (!take(n_i)) return nullptr;
    const uint8_t* at = p_;
    p_ += n_i;
    left_ -= n_i;
    return at;
  }
  std::string str() {
    const uint32_t n = u32();
    const uint8_t* at = bytes(n);
    return at != nullptr ? std::string(reinterpret_cast<const char*>(at), n) : std::string();
  }
  // A count of items of at least min_bytes_i bytes each: bad when the rest cannot hold them, so
  // that no count read from a file reserves more than the file could fill.
  uint32_t count(size_t min_bytes_i) {
    const uint32_t n = u32();
    if (min_bytes_i != 0 && n > left_ / min_bytes_i) {
      bad = true;
      return 0;
    }
    return n;
  }

 private:
  const uint8_t* p_;
  size_t left_;

  bool take(size_t n_i) {
    if (bad || n_i > left_) {
      bad = true;
      left_ = 0;
      return false;
    }
    return true;
  }
  uint64_t le(size_t n_i) {
    const uint8_t* at = bytes(n_i);
    uint64_t v = 0;
    if (at != nullptr)
      for (size_t k = 0; k < n_i; ++k) v |= uint64_t{at[k]} << (8 * k);
    return v;
  }
};
