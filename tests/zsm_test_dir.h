// A temporary working directory for assembler tests: created under /tmp, entered for the life of
// the object (include names and output files are relative to the working directory), then left
// and removed with everything in it.
#pragma once

#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

class zsm_test_dir {
 public:
  zsm_test_dir() {
    std::string tmpl = (std::filesystem::temp_directory_path() / "zsm_XXXXXX").string();
    if (mkdtemp(tmpl.data()) == nullptr) ADD_FAILURE() << "mkdtemp failed";
    path_ = tmpl;
    old_ = std::filesystem::current_path();
    std::filesystem::current_path(path_);
  }
  ~zsm_test_dir() {
    std::error_code ec;
    std::filesystem::current_path(old_, ec);
    std::filesystem::remove_all(path_, ec);
  }
  zsm_test_dir(const zsm_test_dir&) = delete;
  zsm_test_dir& operator=(const zsm_test_dir&) = delete;

  // Writes `text` byte for byte (no line feed is added).
  void write(const std::string& name, const std::string& text) const {
    std::ofstream(path_ / name, std::ios::binary) << text;
  }
  std::string read(const std::string& name) const {
    std::ifstream in(path_ / name, std::ios::binary);
    std::ostringstream os;
    os << in.rdbuf();
    return os.str();
  }
  const std::filesystem::path& path() const { return path_; }

 private:
  std::filesystem::path path_;
  std::filesystem::path old_;
};
