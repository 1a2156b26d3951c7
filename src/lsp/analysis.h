// What one assembly tells an editor. A unit is one open document assembled as the base file,
// with everything it includes, through the assembler's own passes: the open documents are
// handed to them through the source hook, no output file is written, and the report is dropped.
// From the result come the diagnostics, and the answers to the editor's questions about a place
// in a file: the label there and its definition and uses, what memory holds for the line, the
// labels of a file with their scopes, and the names visible at a line.
//
// Places are keys (documents.h), lines counted from 1 and byte columns of the line's text; the
// server turns them into the client's positions.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "documents.h"
#include "line_map.h"
#include "main_mem.h"

// A stretch of one line: byte columns [first, last); first = WHOLE for the whole line.
struct lsp_loc {
  static constexpr size_t WHOLE = static_cast<size_t>(-1);
  std::string key;
  uint32_t line = 0;  // from 1
  size_t first = WHOLE;
  size_t last = WHOLE;
};

struct lsp_diag {
  lsp_loc at;
  bool error = false;  // else a warning
  std::string pass;    // "PRE_0" .. "MEM"
  std::string message;
  bool later = false;  // a statement error found after the first error
  // The hints beside an error, each where it points (the error's line, a definition, a "{").
  struct note_t {
    lsp_loc at;
    std::string message;
  };
  std::vector<note_t> notes;
};

// A token of a source line as the assembler splits it (comments cut off, operators spaced out),
// with its byte columns in the line as written.
struct lsp_token {
  size_t first = 0;
  size_t last = 0;
  std::string text;
};

// One entry of a file's outline: a label (with the labels of the scope it opens), a constant, or
// a scope that no label opens.
struct lsp_outline {
  enum class kind_t : uint8_t { block, label, constant, scope };
  std::string name;
  std::string detail;
  kind_t kind = kind_t::label;
  uint32_t line_first = 0;  // from 1
  uint32_t line_last = 0;
  lsp_loc name_at;  // where the name stands
  std::vector<lsp_outline> children;
};

struct lsp_completion {
  std::string name;  // as it is written: "@loop"
  std::string detail;
  bool constant = false;
};

class lsp_unit {
 public:
  lsp_unit(std::string root_i, const std::vector<std::string>& include_dirs_i);

  const std::string root;  // key of the document assembled as the base file
  // The files the last assembly read or looked for (the root too); of the open documents
  // among them, it read each.
  std::set<std::string> reads;
  std::vector<lsp_diag> diags;  // of the last assembly
  bool dirty = true;            // the text changed since the last assembly

  // Assembles the root with the open documents in place of their files.
  void assemble(lsp_documents& docs_io, const lsp_paths& paths_i);

  // ---- Questions about a place (features.cpp) ---------------------------------------------
  std::vector<lsp_loc> definition(lsp_documents& docs_io, const std::string& key_i, uint32_t line_i,
                                  size_t col_i);
  std::vector<lsp_loc> references(lsp_documents& docs_io, const std::string& key_i, uint32_t line_i,
                                  size_t col_i, bool declaration_i);
  // Markdown text for the place, "" for none; range_o is the label's stretch or the line.
  std::string hover(lsp_documents& docs_io, const std::string& key_i, uint32_t line_i, size_t col_i,
                    lsp_loc& range_o);
  std::vector<lsp_outline> outline(lsp_documents& docs_io, const std::string& key_i);
  // The names visible at the line; word_o is the stretch of the label being written there (an
  // empty one at the column when none is).
  std::vector<lsp_completion> completions(lsp_documents& docs_io, const std::string& key_i,
                                          uint32_t line_i, size_t col_i, lsp_loc& word_o);

  // The tokens of a source line, as the assembler's line splitter and operator spacing cut it.
  std::vector<lsp_token> line_tokens(std::string_view line_i);
  const symbol_table& syms() const { return *syms_; }

 private:
  std::unique_ptr<main_mem> mm_;    // the last assembly
  std::unique_ptr<main_mem> good_;  // the last one that succeeded (mm_ when that was the last)
  // The texts of the open documents that good_ read, as they were then; and, made on first use
  // after each assembly, their lines matched to those of the texts now.
  std::map<std::string, lsp_text> good_texts_;
  std::map<std::string, lsp_line_map> maps_;
  const lsp_paths* paths_ = nullptr;
  std::string base_;  // the name the root is assembled under
  // The table that answers: the image's after a whole assembly (or one that stopped in the
  // memory-image pass), a copy of the label passes' own when the assembly stopped after naming
  // the labels, else the last successful assembly's (its lines mapped through the edits since),
  // else the last of the label passes' (stale).
  const symbol_table* syms_;
  symbol_table partial_;
  symbol_table none_;
  bool syms_current_ = false;  // syms_ describes the text last assembled
  bool syms_old_ = false;      // syms_ is good_'s of earlier texts: lines go through maps_
  bool addr_f_ = false;        // syms_ gives every label its address
  bool good_current_ = false;  // good_ is the last assembly: its texts are those of now
  bool old_lines_ = false;     // line_text reads the texts of good_ (while a question runs)

  // Line n_i of a file as the table in use knows it: now, or as good_ read it.
  std::string_view line_text(lsp_documents& docs_io, const std::string& key_i, uint32_t n_i);
  const lsp_line_map& map_of(lsp_documents& docs_io, const std::string& key_i);
  // A place in good_'s texts moved to the texts now; line 0 when its line changed.
  lsp_loc old_to_now(lsp_documents& docs_io, lsp_loc loc_i);
  void keep_good(lsp_documents& docs_io);
  std::vector<lsp_outline> outline_of(lsp_documents& docs_io, const std::string& key_i);
  // A line now in the coordinates of the table in use (0 when it changed since), and a place
  // of the table's back in the texts now.
  uint32_t sym_line(lsp_documents& docs_io, const std::string& key_i, uint32_t line_i);
  lsp_loc placed(lsp_documents& docs_io, const lsp_loc& loc_i);

  // Look-ups built once per assembly, on first use.
  struct index_t {
    bool built_f = false;
    std::map<std::string, std::string> keys;  // file as the assembler named it -> key
    std::map<std::pair<std::string, uint32_t>, std::vector<uint32_t>> defs;   // symbols
    std::map<std::pair<std::string, uint32_t>, std::vector<uint32_t>> refs;   // indexes of refs
    std::map<std::pair<std::string, uint32_t>, uint32_t> records;             // first record
    std::map<std::pair<std::string, uint32_t>, std::vector<uint32_t>> items;  // addresses
  } index_;

  const std::string& key_of(const std::string& file_i);
  void build_index();
  lsp_diag make_diag(lsp_documents& docs_io, const std::string& file_i, uint32_t line_i,
                     bool error_i, const std::string& pass_i, const std::string& message_i,
                     const std::string& token_i);
  void choose_symbols(bool error_f);
  void add_notes(lsp_documents& docs_io, const main_mem::zsm_diag_t& e_i, lsp_diag& d_io);
  // The stretch of the first token of the line equal to name_i (or holding it), else the line.
  lsp_loc find_in_line(lsp_documents& docs_io, const std::string& key_i, uint32_t line_i,
                       const std::string& name_i);
  // The symbol named by the label token at the column: one defined or used on that line.
  int32_t symbol_at(lsp_documents& docs_io, const std::string& key_i, uint32_t line_i, size_t col_i,
                    lsp_loc* at_o);
  lsp_loc definition_of(lsp_documents& docs_io, uint32_t sym_i);
  std::string symbol_text(lsp_documents& docs_io, uint32_t sym_i);
  std::string items_text(const std::string& key_i, uint32_t line_i);
  uint32_t scope_at(const std::string& key_i, uint32_t line_i);
};
