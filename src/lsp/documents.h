// The documents an editor has open, and the places in them: URIs and the paths the assembler
// reads, lines as the assembler counts them (split at line feeds), and columns in the editor's
// position encoding (UTF-16 code units unless the client chose UTF-8).
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <vector>

// A document's key: its absolute, normalised path for a file URI, the URI itself for any other
// (an unsaved buffer), so that every name the assembler reads a file under maps to one key.
class lsp_paths {
 public:
  // Relative paths are taken from this folder, the server's working directory.
  explicit lsp_paths(std::string cwd_i) : cwd_(std::move(cwd_i)) {}
  std::string key_of_uri(const std::string& uri_i) const;
  // The key of a file as the assembler names it (relative to the working directory, or absolute).
  std::string key_of_path(const std::string& path_i) const;
  // A file URI for a key that is a path; any other key is a URI already.
  static std::string uri_of_key(const std::string& key_i);
  static bool is_path(const std::string& key_i) { return !key_i.empty() && key_i[0] == '/'; }
  // The name to give the assembler for a key: relative to the working directory when the file
  // lies below it, as "zarn asm" run there would name it; else the key.
  std::string name_of_key(const std::string& key_i) const;
  const std::string& cwd() const { return cwd_; }

 private:
  std::string cwd_;
};

// A text split into lines at line feeds (a carriage return before one stays in its line).
class lsp_text {
 public:
  lsp_text() { index(); }
  explicit lsp_text(std::string text_i) : text_(std::move(text_i)) { index(); }
  const std::string& str() const { return text_; }
  size_t lines() const { return starts_.size(); }
  // Line n_i, counted from 0 without its line feed; empty past the end.
  std::string_view line(size_t n_i) const;
  // The byte offset of a position given as line and byte column, clamped to the text.
  size_t offset(size_t line_i, size_t col_i) const;
  // Replaces the bytes from first_i to last_i (offsets) with new_i.
  void replace(size_t first_i, size_t last_i, const std::string& new_i);

 private:
  std::string text_;
  std::vector<size_t> starts_;
  void index();
};

// Columns in the client's encoding: a byte column of a line to the client's column and back.
struct lsp_columns {
  bool utf8 = false;  // false: UTF-16 code units, the protocol's default
  uint32_t to_client(std::string_view line_i, size_t byte_i) const;
  size_t to_byte(std::string_view line_i, uint64_t col_i) const;
};

struct lsp_document {
  std::string uri;  // as the client sent it
  int64_t version = 0;
  lsp_text text;
};

// The open documents by key, and the lines of files that are not open, read from disk on demand
// and kept until forget_disk.
class lsp_documents {
 public:
  std::map<std::string, lsp_document> open;
  const lsp_document* find(const std::string& key_i) const;
  // Line n_i (from 1) of a file: the open document's, else the file's on disk; empty when the
  // file or the line does not exist.
  std::string_view line(const std::string& key_i, uint32_t n_i);
  void forget_disk() { disk_.clear(); }

 private:
  std::map<std::string, lsp_text> disk_;
};
