// Open documents, URIs and paths, lines and the columns of the client's position encoding.
#include "documents.h"

#include <filesystem>
#include <fstream>
#include <sstream>

namespace {

constexpr std::string_view FILE_SCHEME = "file://";

// Returns -1 for anything that is no hex digit, which percent_decode uses to leave a "%" alone.
int hex_value(char ch) {
  if (ch >= '0' && ch <= '9') return ch - '0';
  if (ch >= 'a' && ch <= 'f') return ch - 'a' + 10;
  if (ch >= 'A' && ch <= 'F') return ch - 'A' + 10;
  return -1;
}

// "%2F" and the like to their bytes; a "%" not followed by two hex digits stays as it is.
std::string percent_decode(std::string_view s_i) {
  std::string out;
  out.reserve(s_i.size());
  for (size_t i = 0; i < s_i.size(); ++i) {
    // The bound i + 2 < size keeps both digits inside the text, so a trailing "%2" is copied as it
    // stands. For "%2F" hi is 2 and lo 15, giving 47, the "/".
    const int hi = s_i[i] == '%' && i + 2 < s_i.size() ? hex_value(s_i[i + 1]) : -1;
    const int lo = hi >= 0 ? hex_value(s_i[i + 2]) : -1;
    if (lo >= 0) {
      out += static_cast<char>(hi * 16 + lo);
      // Skips the two digits, so decoded text is not decoded again: "%252F" becomes "%2F".
      i += 2;
    } else {
      out += s_i[i];
    }
  }
  return out;
}

// "/" counts as unreserved here so that uri_of_key keeps the path's separators readable.
bool unreserved(unsigned char ch) {
  return (ch >= 'a' && ch <= 'z') || (ch >= 'A' && ch <= 'Z') || (ch >= '0' && ch <= '9') ||
         ch == '-' || ch == '.' || ch == '_' || ch == '~' || ch == '/';
}

// The length of the UTF-8 sequence that starts with byte ch (1 for a stray continuation byte).
size_t utf8_len(unsigned char ch) {
  if (ch >= 0xf0) return 4;
  if (ch >= 0xe0) return 3;
  if (ch >= 0xc0) return 2;
  return 1;
}

}  // namespace

// ---- Keys -------------------------------------------------------------------------------------

std::string lsp_paths::key_of_uri(const std::string& uri_i) const {
  // A URI with another scheme is its own key, unchanged.
  if (uri_i.compare(0, FILE_SCHEME.size(), FILE_SCHEME) != 0) return uri_i;
  std::string_view rest = std::string_view(uri_i).substr(FILE_SCHEME.size());
  // "file:///path" or "file://localhost/path"; another host is not a local file.
  const size_t slash = rest.find('/');
  if (slash == std::string_view::npos) return uri_i;
  const std::string_view host = rest.substr(0, slash);
  if (!host.empty() && host != "localhost") return uri_i;
  return key_of_path(percent_decode(rest.substr(slash)));
}

std::string lsp_paths::key_of_path(const std::string& path_i) const {
  namespace fs = std::filesystem;
  fs::path p(path_i);
  if (p.is_relative()) p = fs::path(cwd_) / p;
  // Normalised by text alone, without asking the disk: "a/../b" and "b" get one key, but symbolic
  // links are not resolved.
  return p.lexically_normal().string();
}

std::string lsp_paths::name_of_key(const std::string& key_i) const {
  if (!is_path(key_i)) return key_i;
  // The closing slash keeps "/work" from matching "/workshop/x".
  const std::string dir = cwd_.size() > 1 && cwd_.back() == '/' ? cwd_ : cwd_ + "/";
  if (key_i.size() > dir.size() && key_i.compare(0, dir.size(), dir) == 0)
    return key_i.substr(dir.size());
  return key_i;
}

std::string lsp_paths::uri_of_key(const std::string& key_i) {
  if (!is_path(key_i)) return key_i;
  std::string uri(FILE_SCHEME);
  for (const char c : key_i) {
    // Unsigned, so that a byte above 0x7f shifts to an index of 0 to 15 in HEX. Each byte of a
    // UTF-8 sequence is escaped by itself.
    const auto u = static_cast<unsigned char>(c);
    if (unreserved(u)) {
      uri += c;
    } else {
      static const char* const HEX = "0123456789ABCDEF";
      uri += '%';
      uri += HEX[u >> 4];
      uri += HEX[u & 15];
    }
  }
  return uri;
}

// ---- Text -------------------------------------------------------------------------------------

void lsp_text::index() {
  starts_.assign(1, 0);
  for (size_t i = 0; i < text_.size(); ++i)
    if (text_[i] == '\n') starts_.push_back(i + 1);
}

// Counts lines from 0 and leaves the newline out. The view points into text_, so it must not be
// used after replace.
std::string_view lsp_text::line(size_t n_i) const {
  if (n_i >= starts_.size()) return {};
  const size_t first = starts_[n_i];
  const size_t last = n_i + 1 < starts_.size() ? starts_[n_i + 1] - 1 : text_.size();
  return std::string_view(text_).substr(first, last - first);
}

size_t lsp_text::offset(size_t line_i, size_t col_i) const {
  if (line_i >= starts_.size()) return text_.size();
  return starts_[line_i] + std::min(col_i, line(line_i).size());
}

void lsp_text::replace(size_t first_i, size_t last_i, const std::string& new_i) {
  first_i = std::min(first_i, text_.size());
  // An end before the start is raised to the start, which makes the edit a plain insertion.
  last_i = std::min(std::max(first_i, last_i), text_.size());
  text_.replace(first_i, last_i - first_i, new_i);
  // The line starts are stale after any edit and must be rebuilt before line or offset is used.
  index();
}

// ---- Columns ----------------------------------------------------------------------------------

uint32_t lsp_columns::to_client(std::string_view line_i, size_t byte_i) const {
  byte_i = std::min(byte_i, line_i.size());
  if (utf8) return static_cast<uint32_t>(byte_i);
  uint32_t units = 0;
  for (size_t i = 0; i < byte_i;) {
    const size_t n = utf8_len(static_cast<unsigned char>(line_i[i]));
    // Counts UTF-16 units: a two-byte "é" adds 1, a four-byte character 2. A byte_i inside a
    // character counts that character whole.
    units += n == 4 ? 2 : 1;  // beyond the basic plane: a surrogate pair
    i += n;
  }
  return units;
}

size_t lsp_columns::to_byte(std::string_view line_i, uint64_t col_i) const {
  if (utf8) return static_cast<size_t>(std::min<uint64_t>(col_i, line_i.size()));
  uint64_t units = 0;
  size_t i = 0;
  while (i < line_i.size() && units < col_i) {
    const size_t n = utf8_len(static_cast<unsigned char>(line_i[i]));
    units += n == 4 ? 2 : 1;
    // A column between the halves of a surrogate pair lands after the character: column 1 on a
    // four-byte one gives byte 4. The min stops a cut-off sequence from running past the line.
    i = std::min(i + n, line_i.size());
  }
  return i;
}

// ---- Documents --------------------------------------------------------------------------------

const lsp_document* lsp_documents::find(const std::string& key_i) const {
  const auto it = open.find(key_i);
  return it == open.end() ? nullptr : &it->second;
}

std::string_view lsp_documents::line(const std::string& key_i, uint32_t n_i) {
  // Lines count from 1 here but from 0 in lsp_text; without this check n_i - 1 would wrap around.
  if (n_i == 0) return {};
  // The open document wins over the file on disk, whose text may be older.
  if (const lsp_document* d = find(key_i)) return d->text.line(n_i - 1);
  auto it = disk_.find(key_i);
  // A file is read once and then kept in disk_. One that can't be opened, or a key that is no
  // path, is kept as an empty text.
  if (it == disk_.end()) {
    std::string text;
    if (lsp_paths::is_path(key_i)) {
      std::ifstream f(key_i, std::ios::binary);
      std::ostringstream s;
      if (f) s << f.rdbuf();
      text = s.str();
    }
    it = disk_.emplace(key_i, lsp_text(std::move(text))).first;
  }
  return it->second.line(n_i - 1);
}
