// A unit's assembly: the open documents handed to the passes, the report dropped, the diagnostics
// placed on their lines and tokens, and the symbol table chosen that describes the text.
#include "analysis.h"

#include <fstream>
#include <ostream>
#include <sstream>
#include <streambuf>

namespace {

// A stream buffer that drops everything: the assembler's report has no reader here.
class null_buf : public std::streambuf {
 protected:
  int overflow(int ch_i) override { return traits_type::not_eof(ch_i); }
  std::streamsize xsputn(const char*, std::streamsize n_i) override { return n_i; }
};

// For every character of the code the column of the line it came from: the line as it stands,
// or with a block comment taken out of its middle (each character then where it next occurs).
std::vector<size_t> code_in_line(std::string_view code_i, std::string_view line_i) {
  std::vector<size_t> at(code_i.size());
  const size_t whole = line_i.find(code_i);
  for (size_t i = 0, j = 0; i < code_i.size(); ++i) {
    if (whole != std::string_view::npos) {
      at[i] = whole + i;
      continue;
    }
    while (j < line_i.size() && line_i[j] != code_i[i]) ++j;
    at[i] = std::min(j, line_i.size() > 0 ? line_i.size() - 1 : 0);
    if (j < line_i.size()) ++j;
  }
  return at;
}

// For every character of the spaced code the column of the code it came from: the spacing only
// puts blanks in, and a blank put in stands where the next character of the code does.
std::vector<size_t> spaced_in_code(std::string_view spaced_i, std::string_view code_i) {
  std::vector<size_t> at(spaced_i.size());
  size_t j = 0;
  for (size_t i = 0; i < spaced_i.size(); ++i) {
    at[i] = std::min(j, code_i.size() > 0 ? code_i.size() - 1 : 0);
    if (j < code_i.size() && spaced_i[i] == code_i[j]) ++j;
  }
  return at;
}

// The name an error message ends with ("...: @nowhere"), when it ends with one word.
std::string named_token(const std::string& message_i) {
  const size_t sep = message_i.rfind(": ");
  if (sep == std::string::npos) return "";
  std::string tail = message_i.substr(sep + 2);
  if (tail.empty() || tail.find_first_of(" \t") != std::string::npos) return "";
  return tail;
}

const std::string LATER = main_mem::ZSM_LATER;

bool is_alias(const std::string& token_i) {
  if (token_i.size() < 2 || token_i[0] != '@') return false;
  for (size_t i = 1; i < token_i.size(); ++i)
    if (token_i[i] < '0' || token_i[i] > '9') return false;
  return true;
}

}  // namespace

lsp_unit::lsp_unit(std::string root_i, const std::vector<std::string>& include_dirs_i)
    : root(std::move(root_i)), mm_(std::make_unique<main_mem>()), syms_(&mm_->symbols) {
  mm_->include_dirs = include_dirs_i;
  mm_->out_files_f = false;
  mm_->zsm_all_errors_f = true;
}

const std::string& lsp_unit::key_of(const std::string& file_i) {
  auto it = index_.keys.find(file_i);
  if (it == index_.keys.end())
    it = index_.keys.emplace(file_i, file_i == base_ ? root : paths_->key_of_path(file_i)).first;
  return it->second;
}

void lsp_unit::assemble(lsp_documents& docs_io, const lsp_paths& paths_i) {
  paths_ = &paths_i;
  reads.clear();
  // The root is read under the name "zarn asm" would be given in the working directory, so
  // that messages and symbols name files as the other tools do; a buffer without a file goes
  // by its URI.
  base_ = paths_i.name_of_key(root);
  mm_->zsm_source = [&](const std::string& path_i) -> const std::string* {
    const std::string key = path_i == base_ ? root : paths_i.key_of_path(path_i);
    // Every path asked for counts, found or not: opening that document changes this assembly.
    reads.insert(key);
    const lsp_document* d = docs_io.find(key);
    return d == nullptr ? nullptr : &d->text.str();
  };
  null_buf dropped;
  std::ostream report(&dropped);
  const bool error_f = mm_->zsm_parse(base_, false, report);
  mm_->zsm_source = nullptr;
  dirty = false;
  index_ = index_t{};
  maps_.clear();
  old_lines_ = false;
  docs_io.forget_disk();

  diags.clear();
  const main_mem::zsm_diag_t& e = mm_->zsm_error;
  if (error_f) {
    std::string token = named_token(e.message);
    // The layout names labels by their aliases; the source by their names.
    if (is_alias(token)) {
      const int32_t s = mm_->symbols_pending.index_of_alias(token);
      if (s >= 0) token = mm_->symbols_pending.syms[static_cast<size_t>(s)].name;
    }
    diags.push_back(make_diag(docs_io, e.file, e.line, true, e.pass, e.message, token));
    add_notes(docs_io, e, diags.back());
  }
  for (const main_mem::zsm_diag_t& m : mm_->zsm_more_errors) {
    const std::string bare = m.message.substr(0, m.message.size() - LATER.size());
    diags.push_back(make_diag(docs_io, m.file, m.line, true, m.pass, m.message, named_token(bare)));
    diags.back().later = true;
    add_notes(docs_io, m, diags.back());
  }
  for (const main_mem::zsm_diag_t& w : mm_->zsm_warnings)
    diags.push_back(make_diag(docs_io, w.file, w.line, false, w.pass, w.message, w.token));
  if (!error_f) keep_good(docs_io);
  choose_symbols(error_f);
}

// The assembly that just succeeded becomes good_ (the object it replaces is the next one's), with
// the texts it read: the open documents' and the files' on disk.
void lsp_unit::keep_good(lsp_documents& docs_io) {
  if (!good_) {
    good_ = std::make_unique<main_mem>();
    good_->include_dirs = mm_->include_dirs;
    good_->out_files_f = false;
    good_->zsm_all_errors_f = true;
  }
  std::swap(mm_, good_);
  good_texts_.clear();
  for (const std::string& key : reads) {
    if (const lsp_document* d = docs_io.find(key)) {
      good_texts_.emplace(key, d->text);
    } else if (lsp_paths::is_path(key)) {
      std::ifstream f(key, std::ios::binary);
      std::ostringstream text;
      if (f && text << f.rdbuf()) good_texts_.emplace(key, lsp_text(text.str()));
    }
  }
}

void lsp_unit::choose_symbols(bool error_f) {
  syms_old_ = false;
  good_current_ = !error_f;
  if (!error_f) {
    syms_ = &good_->symbols;
    syms_current_ = addr_f_ = true;
    return;
  }
  const main_mem::zsm_diag_t& e = mm_->zsm_error;
  if (e.pass == "MEM") {
    // The memory-image pass installed the table, with every address.
    syms_ = &mm_->symbols;
    syms_current_ = addr_f_ = true;
    return;
  }
  // Stopped after label pass 1 had named every label and scope: its table is whole but for the
  // addresses (and, for a reference it could not resolve, the references after it).
  const bool named_f = e.pass == "LBL_2" || e.pass == "LBL_3" ||
                       (e.pass == "LBL_1" && e.message.rfind("No LH key match", 0) == 0);
  if (named_f) {
    partial_ = mm_->symbols_pending;
    partial_.finish();
    syms_ = &partial_;
    syms_current_ = true;
    addr_f_ = false;
  } else if (good_) {
    // The last text that assembled answers, for the lines that are still as they were then.
    syms_ = &good_->symbols;
    syms_current_ = false;
    syms_old_ = addr_f_ = true;
  } else {
    syms_current_ = false;  // the last table stays, for the lines that did not move
  }
}

std::string_view lsp_unit::line_text(lsp_documents& docs_io, const std::string& key_i,
                                     uint32_t n_i) {
  if (old_lines_ && !good_current_) {
    const auto it = good_texts_.find(key_i);
    if (it != good_texts_.end()) return n_i == 0 ? std::string_view() : it->second.line(n_i - 1);
  }
  return docs_io.line(key_i, n_i);
}

const lsp_line_map& lsp_unit::map_of(lsp_documents& docs_io, const std::string& key_i) {
  static const lsp_line_map SAME;
  const auto old = good_texts_.find(key_i);
  if (good_current_ || old == good_texts_.end()) return SAME;
  auto it = maps_.find(key_i);
  if (it != maps_.end()) return it->second;
  lsp_text now;
  if (const lsp_document* d = docs_io.find(key_i)) {
    now = d->text;
  } else {
    std::ifstream f(key_i, std::ios::binary);
    std::ostringstream text;
    if (f) text << f.rdbuf();
    now = lsp_text(text.str());
  }
  return maps_.emplace(key_i, lsp_line_map(old->second, now)).first->second;
}

lsp_loc lsp_unit::old_to_now(lsp_documents& docs_io, lsp_loc loc_i) {
  loc_i.line = map_of(docs_io, loc_i.key).to_now(loc_i.line);
  return loc_i;
}

void lsp_unit::add_notes(lsp_documents& docs_io, const main_mem::zsm_diag_t& e_i, lsp_diag& d_io) {
  for (const main_mem::zsm_diag_t& n : e_i.notes)
    d_io.notes.push_back(
        {make_diag(docs_io, n.file, n.line, false, "", "", n.token).at, n.message});
}

lsp_diag lsp_unit::make_diag(lsp_documents& docs_io, const std::string& file_i, uint32_t line_i,
                             bool error_i, const std::string& pass_i, const std::string& message_i,
                             const std::string& token_i) {
  lsp_diag d;
  d.error = error_i;
  d.pass = pass_i;
  d.message = message_i;
  // Without a record at fault (the base file could not be read) it stands at the root's top.
  const std::string key = file_i.empty() ? root : key_of(file_i);
  d.at = find_in_line(docs_io, key, file_i.empty() || line_i == 0 ? 1 : line_i, token_i);
  return d;
}

std::vector<lsp_token> lsp_unit::line_tokens(std::string_view line_i) {
  std::string code, eolc, msg;
  bool blkc_f = false;
  main_mem::zsm_split_line(std::string(line_i), code, eolc, blkc_f, msg);
  std::vector<main_mem::src_t> rec(1);
  rec[0].code = code;
  uint32_t idx = 0;
  mm_->zsm_pre_3(rec, msg, idx);
  const std::string& spaced = rec[0].code;
  const std::vector<size_t> in_line = code_in_line(code, line_i);
  const std::vector<size_t> in_code = spaced_in_code(spaced, code);

  std::vector<lsp_token> out;
  for (size_t i = 0; i < spaced.size();) {
    if (ch_is_white(static_cast<unsigned char>(spaced[i]))) {
      ++i;
      continue;
    }
    size_t j = i;
    while (j < spaced.size() && !ch_is_white(static_cast<unsigned char>(spaced[j]))) ++j;
    lsp_token t;
    t.text = spaced.substr(i, j - i);
    t.first = in_line[in_code[i]];
    t.last = in_line[in_code[j - 1]] + 1;
    out.push_back(std::move(t));
    i = j;
  }
  return out;
}

lsp_loc lsp_unit::find_in_line(lsp_documents& docs_io, const std::string& key_i, uint32_t line_i,
                               const std::string& name_i) {
  lsp_loc at{key_i, line_i};
  if (name_i.empty()) return at;
  const std::string_view text = line_text(docs_io, key_i, line_i);
  const std::vector<lsp_token> tokens = line_tokens(text);
  for (const lsp_token& t : tokens) {
    if (t.text == name_i) {
      at.first = t.first;
      at.last = t.last;
      return at;
    }
  }
  // A value the passes rewrote (a right shift's distance is negated) or a path the include
  // search completed: the name as it stands in the line, without a sign or folder.
  std::string want = name_i;
  if (want.size() > 1 && (want[0] == '-' || want[0] == '+')) want.erase(0, 1);
  if (const size_t slash = want.rfind('/'); slash != std::string::npos) want.erase(0, slash + 1);
  const size_t pos = want.empty() ? std::string_view::npos : text.find(want);
  if (pos != std::string_view::npos) {
    at.first = pos;
    at.last = pos + want.size();
  }
  return at;
}
