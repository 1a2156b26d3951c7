// The WAV reader on random bytes held in memory: a file is refused with a message or read to its
// end, frame by frame, with samples inside the range of the file's own width.
#include <string>

#include "wav.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  wav_in w;
  std::string error;
  if (w.open_memory(data, size, "f.wav", error)) {
    if (error.rfind("f.wav: error: ", 0) != 0) __builtin_trap();
    return 0;
  }
  if (w.bits() != 16 && w.bits() != 24) __builtin_trap();
  const int64_t lo = -(int64_t{1} << (w.bits() - 1));
  const int64_t hi = (int64_t{1} << (w.bits() - 1)) - 1;
  uint32_t l = 0, r = 0;
  for (uint64_t n = 0; n < (uint64_t{1} << 20) && w.next(l, r); ++n) {
    for (const uint32_t v : {l, r}) {
      const int64_t s = static_cast<int32_t>(v);
      if (s < lo || s > hi) __builtin_trap();
    }
  }
  return 0;
}
