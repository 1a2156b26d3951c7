// The output files of a command, each written whole or not at all: a regular file (or a name
// not yet taken) is written beside its name under a temporary one and renamed over it once it
// is complete, so that a failed write (an error, a full disk) or an interrupted command leaves
// the earlier file, or none, never half of one. Standard output ("-"), FIFOs and devices are
// written in place, as a stream.
#pragma once

#include <cstdio>
#include <string>
#include <vector>

class out_files {
 public:
  out_files() = default;
  out_files(const out_files&) = delete;
  out_files& operator=(const out_files&) = delete;
  // Whatever was not closed is thrown away: the temporary files are removed.
  ~out_files();

  // Opens path_i for writing ("-" is standard output); null with errno set on failure.
  std::FILE* open(const std::string& path_i);
  // For a writer that opens the file itself by name: the name to write to (the temporary one
  // beside path_i, or path_i itself for a stream), put in place by close(); "" with errno set
  // when no temporary file can be made. The writer must have closed it before close().
  std::string open_path(const std::string& path_i);
  // Flushes and closes every file and puts each complete one in place; true when any write
  // failed (also one whose failure an earlier flush met: the stream's error flag keeps it), and
  // a file that failed is removed instead.
  bool close();
  // Throws away the file opened for path_i (its writer failed): the earlier file stays.
  void abandon(const std::string& path_i);

 private:
  struct file_t {
    std::FILE* f = nullptr;  // null for a file its writer opened by name
    std::string temp;        // the temporary name; "" for a stream written in place
    std::string path;        // where it goes
  };
  std::vector<file_t> files_;
  static bool finish(file_t& file_io);
  static void discard(file_t& file_io);
};
