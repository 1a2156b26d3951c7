// Paths of files the front ends read and write.
#include "paths.h"

#include <filesystem>

bool same_file(const std::string& a_i, const std::string& b_i) {
  namespace fs = std::filesystem;
  // Decided by spelling before the file system is asked, so even the same device path given twice
  // yields false.
  if (a_i.starts_with("/dev/") || b_i.starts_with("/dev/")) return false;
  std::error_code ec;
  const bool a_exists = fs::exists(a_i, ec);
  if (a_exists != fs::exists(b_i, ec)) return false;
  if (a_exists) return fs::is_regular_file(a_i, ec) && fs::equivalent(a_i, b_i, ec);
  // Neither exists here: the leading part that does exist is resolved, the rest is normalized as
  // text.
  return fs::weakly_canonical(a_i, ec) == fs::weakly_canonical(b_i, ec);
}
