// A private temporary working directory for the fuzz targets that assemble (the assembler writes
// its output files to the working directory), removed at exit; and the removal of the SPI files
// that every new image leaves, so that the folder stays small.
#pragma once

#include <stdlib.h>

#include <cstdlib>
#include <filesystem>
#include <string>

namespace fuzz_scratch {

inline std::string& dir() {
  static std::string d;
  return d;
}

inline void remove_dir() {
  std::error_code ec;
  if (!dir().empty()) std::filesystem::remove_all(dir(), ec);
}

// Makes the directory from a mkdtemp template ("/tmp/name_XXXXXX"); false on failure.
inline bool make(std::string tmpl_i) {
  if (mkdtemp(tmpl_i.data()) == nullptr) return false;
  dir() = tmpl_i;
  std::atexit(remove_dir);
  return true;
}

// The working directory is the scratch directory while one lives.
class inside {
 public:
  inside() : home_(std::filesystem::current_path()) { std::filesystem::current_path(dir()); }
  ~inside() { std::filesystem::current_path(home_); }
  inside(const inside&) = delete;
  inside& operator=(const inside&) = delete;

 private:
  std::filesystem::path home_;
};

inline void remove_spi_files() {
  std::error_code ec;
  for (const auto& e : std::filesystem::directory_iterator(".", ec))
    if (e.path().extension() == ".spi") std::filesystem::remove(e.path(), ec);
}

}  // namespace fuzz_scratch
