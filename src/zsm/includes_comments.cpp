// Pre-pass 0: reads the base file and its includes into one source record per physical line,
// separating code from end-of-line and block comments on the way.
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>

#include "main_mem.h"

namespace {

const std::string INCLUDE_KEYWORD = "`include";

// Deeper than any sensible nesting. The recursion check compares names as written, so it cannot
// tell two names of one file apart; this bound ends every include chain whatever the names.
constexpr size_t INCLUDE_DEPTH_MAX = 64;

// One file on the include stack.
struct state_t {
  std::string file;
  uint32_t line = 0;       // last line read from this file
  std::streampos pos = 0;  // where to go on reading after an include
  bool at_end_f = false;   // the include was its last line: nothing left to read
  bool blkc_f = false;     // inside a block comment, carried line to line
};

// An include directive is the keyword, a lone double quote, the name and a lone double quote.
bool include_syntax_ok(const std::vector<std::string>& tokens) {
  return tokens.size() == 4 && tokens[1] == "\"" && tokens[3] == "\"";
}

// The checks of one included file before it is opened, by the path it is read under: counting it
// as a new file or a dupe, recursion and depth. Returns true on error.
bool check_include(const std::string& name, const std::vector<state_t>& vstate,
                   std::set<std::string>& set, uint32_t& files_o, uint32_t& dupes_o,
                   std::string& error_msg_o) {
  if (set.insert(name).second) {
    ++files_o;
  } else {
    ++dupes_o;
  }
  for (const state_t& st : vstate) {
    if (st.file == name) {
      error_msg_o += "Recursive `include file: " + name;
      return true;
    }
  }
  if (vstate.size() >= INCLUDE_DEPTH_MAX) {
    error_msg_o += "Include depth exceeded: " + name;
    return true;
  }
  return false;
}

// Opens a source file for reading. A directory opens like a file but reads as empty, so that it
// would "assemble" as an empty source; it is refused like a file that cannot be opened.
bool open_file(std::ifstream& rd_file, const std::string& name) {
  std::error_code ec;
  if (std::filesystem::is_directory(name, ec)) return false;
  rd_file.open(name, std::ios::in | std::ios::binary);
  return rd_file.is_open();
}

// The one source being read: a file on disk, or the text that the source hook gives for its
// path. Only one is open at any time.
struct source_in {
  std::ifstream file;
  std::istringstream text;
  std::istream* in = &file;

  bool open(const main_mem& mm, const std::string& name) {
    close();
    if (mm.zsm_source) {
      if (const std::string* t = mm.zsm_source(name)) {
        text.str(*t);
        text.clear();
        in = &text;
        return true;
      }
    }
    in = &file;
    return open_file(file, name);
  }
  void close() {
    file.close();
    file.clear();
  }
};

// Whether a source opens for reading under this path (a directory does not count).
bool source_opens(const main_mem& mm, const std::string& path) {
  if (mm.zsm_source && mm.zsm_source(path) != nullptr) return true;
  std::ifstream f;
  return open_file(f, path);
}

}  // namespace

std::string main_mem::zsm_find_include(const std::string& name_i, const std::string& from_i) const {
  namespace fs = std::filesystem;
  if (source_opens(*this, name_i) || fs::path(name_i).is_absolute()) return name_i;
  const fs::path dir = fs::path(from_i).parent_path();
  if (!dir.empty()) {
    const std::string beside = (dir / name_i).string();
    if (source_opens(*this, beside)) return beside;
  }
  for (const std::string& d : include_dirs) {
    const std::string in_dir = (fs::path(d) / name_i).string();
    if (!d.empty() && source_opens(*this, in_dir)) return in_dir;
  }
  return name_i;
}

bool main_mem::zsm_split_line(const std::string& zsm_i, std::string& code_o, std::string& eolc_o,
                              bool& blkc_f, std::string& error_msg_o) {
  error_msg_o.clear();
  code_o.clear();
  eolc_o.clear();
  bool error_f = false;
  bool eolc_f = false;
  // A comment opener takes back its first "/" only when that "/" really went into the code:
  // after a closing "*/" the "/" belongs to the closer, and the code before it stays whole.
  bool copied_f = false;
  for (size_t i = 0; i < zsm_i.size(); ++i) {
    const char c = zsm_i[i];
    const char p = i > 0 ? zsm_i[i - 1] : '\0';
    const bool was_copied_f = copied_f;
    copied_f = false;
    if (eolc_f) {
      eolc_o += c;
    } else if (blkc_f) {
      if (p == '*' && c == '/') blkc_f = false;
    } else if (p == '/' && (c == '/' || c == '*')) {
      if (was_copied_f && !code_o.empty()) code_o.pop_back();
      if (c == '/')
        eolc_f = true;
      else
        blkc_f = true;
    } else if (p == '*' && c == '/') {
      error_msg_o += "Unexpected end of block comment";
      error_f = true;
    } else {
      code_o += c;
      copied_f = true;
    }
  }
  code_o = str_trim(code_o);
  eolc_o = str_trim(eolc_o);
  return error_f;
}

bool main_mem::zsm_is_include(const std::string& code_i, std::vector<std::string>& token_o) {
  token_o.clear();
  if (code_i.find('`') == std::string::npos) return false;  // most lines: no keyword at all
  std::string spaced;
  spaced.reserve(code_i.size() + 8);
  for (const char c : code_i) {
    if (c == '`') {
      spaced += " `";
    } else if (c == '"') {
      spaced += " \" ";
    } else {
      spaced += c;
    }
  }
  token_o = str_to_tokens(spaced);
  return !token_o.empty() && str_to_lower(token_o[0]) == INCLUDE_KEYWORD;
}

bool main_mem::zsm_pre_0(std::vector<src_t>& vsrc_o, std::string& error_msg_o, uint32_t& idx_o,
                         uint32_t& files_o, uint32_t& dupes_o, const std::string& file_i) {
  error_msg_o.clear();
  files_o = 0;
  dupes_o = 0;
  idx_o = 0;

  std::vector<state_t> vstate;
  std::set<std::string> set;
  source_in rd_file;
  std::string rd_buf;
  std::string split_msg;
  std::vector<std::string> tokens;
  bool error_f = false;
  bool done_f = false;

  vstate.push_back(state_t{file_i});
  set.insert(file_i);
  if (rd_file.open(*this, file_i)) {
    files_o = 1;
  } else {
    error_msg_o += "Unable to open base file: " + file_i;
    error_f = true;
  }

  while (!error_f && !done_f) {
    if (vstate.back().at_end_f || !std::getline(*rd_file.in, rd_buf)) {
      // This file is done: go back to the file that included it, after its include line.
      rd_file.close();
      vstate.pop_back();
      if (vstate.empty()) {
        done_f = true;
      } else {
        rd_file.open(*this, vstate.back().file);
        rd_file.in->seekg(vstate.back().pos);
      }
      continue;
    }

    ++idx_o;
    state_t& top = vstate.back();
    ++top.line;
    src_t& rec = vsrc_o.emplace_back();
    rec.file = top.file;
    rec.line = top.line;
    error_f = zsm_split_line(rd_buf, rec.code, rec.eolc, top.blkc_f, split_msg);
    error_msg_o += split_msg;
    if (error_f) break;

    if (!zsm_is_include(rec.code, tokens)) continue;

    if (!include_syntax_ok(tokens)) {
      error_msg_o += "Bad `include syntax";
      error_f = true;
      break;
    }
    // From here on the file goes by the path it is read under, which is the name as written
    // wherever that opens.
    const std::string name = zsm_find_include(tokens[2], top.file);
    error_f = check_include(name, vstate, set, files_o, dupes_o, error_msg_o);
    if (error_f) break;

    // A last line without a line feed leaves the stream at its end, where no position can be
    // taken; remember instead that nothing is left to read.
    top.at_end_f = rd_file.in->eof();
    if (!top.at_end_f) top.pos = rd_file.in->tellg();
    vstate.push_back(state_t{name});
    if (!rd_file.open(*this, name)) {
      error_msg_o += "Unable to open file: " + name;
      error_f = true;
    }
  }

  if (error_f) error_msg_o = "\nError PRE_0 : " + error_msg_o;
  return error_f;
}
