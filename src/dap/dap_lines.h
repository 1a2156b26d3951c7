// Source lines and addresses of the program in memory, as a debugger client names them: files by
// their absolute paths, lines from 1. Built from the assembler's notes about every byte (the
// file and line each item came from) and its symbol table (records, scopes, removed labels).
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "main_mem.h"

class dap_lines {
 public:
  // The table of the program now in memory; base_dir_i is where relative file names start.
  void build(const main_mem& m_i, const std::string& base_dir_i);
  // The absolute form of a file name as the assembler or a client wrote it.
  std::string key_of(const std::string& file_i) const;

  // Where a breakpoint on a line goes: the line that holds an instruction (this one, or the next
  // of the same block that does) and every address its instructions come from; or none, with why.
  struct place_t {
    bool ok = false;
    uint32_t line = 0;
    std::vector<uint32_t> addrs;
    std::string why;
  };
  place_t place(const std::string& file_i, uint32_t line_i) const;

  // The files of the program, in the order first read (absolute paths).
  const std::vector<std::string>& files() const { return files_; }

 private:
  struct line_t {
    std::vector<uint32_t> addrs;   // instructions of this line
    std::vector<uint32_t> scopes;  // the scopes of those instructions
  };
  struct file_t {
    std::map<uint32_t, line_t> lines;      // lines with instructions
    std::map<uint32_t, uint32_t> records;  // every line read: its scope
  };
  std::string base_;
  std::vector<std::string> files_;
  std::map<std::string, file_t> by_file_;
  std::vector<uint32_t> parent_;  // scope parents
  struct removed_t {
    std::string file;
    uint32_t first = 0, last = 0;  // lines; last UINT32_MAX: to the end of the file
    std::string label;
  };
  std::vector<removed_t> removed_;

  bool within(uint32_t scope_i, uint32_t outer_i) const;
};
