// Output files written beside their names and renamed into place when complete.
#include "out_files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>

namespace {

namespace fs = std::filesystem;

// Where a file named path_i really goes: a symbolic link is followed, so that the file it names
// is replaced and the link stays.
std::string final_path(const std::string& path_i) {
  fs::path p(path_i);
  std::error_code ec;
  // As many links as the system follows in one open (a loop fails there, as it would here).
  for (int hops = 0; hops < 40 && fs::is_symlink(p, ec); ++hops) {
    const fs::path target = fs::read_symlink(p, ec);
    if (ec) break;
    p = target.is_absolute() ? target : p.parent_path() / target;
  }
  return p.string();
}

// Whether path_i is written in place: standard output, or something that exists and is no
// regular file (a FIFO, a terminal, /dev/null).
bool streamed(const std::string& path_i) {
  if (path_i == "-") return true;
  struct stat st {};
  return ::stat(path_i.c_str(), &st) == 0 && !S_ISREG(st.st_mode);
}

// The mode the file gets: that of the file it replaces, or what a new file gets from the umask.
mode_t file_mode(const std::string& path_i) {
  struct stat st {};
  if (::stat(path_i.c_str(), &st) == 0) return st.st_mode & 07777;
  const mode_t mask = ::umask(0);
  ::umask(mask);
  return static_cast<mode_t>(0666 & ~mask);
}

// A new empty file beside path_i, named after it; its descriptor, or -1 with errno set.
int make_temp(const std::string& path_i, std::string& temp_o) {
  const fs::path p(path_i);
  const fs::path dir = p.has_parent_path() ? p.parent_path() : fs::path(".");
  // A hidden name that mkstemp completes: ".NAME.XXXXXX".
  std::string leaf(1, '.');
  leaf.append(p.filename().string()).append(".XXXXXX");
  std::string name = (dir / leaf).string();
  const int fd = ::mkstemp(name.data());
  if (fd < 0) return -1;
  if (::fchmod(fd, file_mode(path_i)) != 0) {
    const int err = errno;
    ::close(fd);
    ::unlink(name.c_str());
    errno = err;
    return -1;
  }
  temp_o = name;
  return fd;
}

}  // namespace

out_files::~out_files() {
  for (file_t& f : files_) discard(f);
}

std::FILE* out_files::open(const std::string& path_i) {
  if (path_i == "-") return stdout;
  const std::string path = final_path(path_i);
  if (streamed(path)) {
    std::FILE* f = std::fopen(path.c_str(), "w");
    if (f != nullptr) files_.push_back({f, "", path});
    return f;
  }
  std::string temp;
  const int fd = make_temp(path, temp);
  if (fd < 0) return nullptr;
  std::FILE* f = ::fdopen(fd, "w");
  if (f == nullptr) {
    const int err = errno;
    ::close(fd);
    ::unlink(temp.c_str());
    errno = err;
    return nullptr;
  }
  files_.push_back({f, temp, path});
  return f;
}

std::string out_files::open_path(const std::string& path_i) {
  const std::string path = final_path(path_i);
  if (streamed(path)) return path_i;
  std::string temp;
  const int fd = make_temp(path, temp);
  if (fd < 0) return "";
  ::close(fd);
  files_.push_back({nullptr, temp, path});
  return temp;
}

bool out_files::close() {
  bool error_f = false;
  for (file_t& f : files_) error_f |= finish(f);
  files_.clear();
  return error_f;
}

void out_files::abandon(const std::string& path_i) {
  const std::string path = final_path(path_i);
  for (file_t& f : files_) {
    if (f.path == path) discard(f);
  }
}

// True when the file could not be written whole; it is then removed, the old one kept.
bool out_files::finish(file_t& file_io) {
  bool error_f = false;
  if (file_io.f != nullptr) {
    error_f |= std::ferror(file_io.f) != 0;
    error_f |= std::fflush(file_io.f) != 0;
    // On disk before it takes the old one's place, so that a crash leaves the one or the other.
    if (!file_io.temp.empty()) error_f |= ::fsync(::fileno(file_io.f)) != 0;
    error_f |= std::fclose(file_io.f) != 0;
    file_io.f = nullptr;
  }
  if (file_io.temp.empty()) return error_f;
  if (!error_f) error_f = std::rename(file_io.temp.c_str(), file_io.path.c_str()) != 0;
  if (error_f) ::unlink(file_io.temp.c_str());
  file_io.temp.clear();
  return error_f;
}

void out_files::discard(file_t& file_io) {
  if (file_io.f != nullptr) std::fclose(file_io.f);
  file_io.f = nullptr;
  if (!file_io.temp.empty()) ::unlink(file_io.temp.c_str());
  file_io.temp.clear();
}
