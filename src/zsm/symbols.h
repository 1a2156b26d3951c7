// The symbol table of an assembly: every line label and constant with its scope, the place of its
// definition and its final address or value, and the look-ups that the simulator's commands, the
// views, the headless tool and other front ends make through it: a name to its symbol, an address
// to its labels, a program counter to "@label+offset".
//
// Label passes 0, 1 and 3 fill a table while they run (main_mem::symbols_pending); the memory
// image pass installs it beside the image it writes (main_mem::symbols), so the table always
// describes the program in memory.
//
// Qualified names. A label on the top level is "@name". A label inside a scope that was opened on
// a labelled line ("@outer {") is "@outer.name", and so on outwards ("@outer.inner.name"). A scope
// opened by a "{" that no label opens is written "{N}", N being its number (the N-th "{" of the
// source): "@outer.{4}.name". Should two names still coincide (a label written with a dot in it),
// the later one gets "#2", "#3", ... appended. A constant's qualified name is its name.
#pragma once

#include <cstdint>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "pkg.h"
#include "shared_array.h"

struct symbol_t {
  enum class kind_t : uint8_t { label, constant };
  kind_t kind = kind_t::label;
  std::string name;    // as written in the source: "@loop"
  std::string qname;   // the unique qualified name: "@tuner.loop"
  std::string alias;   // label pass 1's alias ("@7"); empty for a constant
  uint32_t scope = 0;  // the scope the label is defined in (0: the top level)
  std::string file;    // where it is defined
  uint32_t line = 0;
  bool removed = false;  // a label of a dead block, removed with it: it has no address
  uint32_t value = 0;    // a label's address, a constant's value
};

// A scope, opened by a "{"; scope 0 is the top level.
struct scope_t {
  uint32_t parent = 0;
  int32_t label = -1;  // the label that opens it on its own line ("@name {"), -1 for none
  std::string file;    // where its "{" stands
  uint32_t line = 0;
  uint32_t depth = 0;    // 0 for the top level
  std::string end_file;  // where its "}" stands; end_line 0 while it is not closed
  uint32_t end_line = 0;
};

// A use of a symbol: a label reference, or a constant's use.
struct symbol_ref_t {
  uint32_t sym = 0;
  std::string file;
  uint32_t line = 0;
  uint32_t record = 0;  // the source record it stands in
};

class symbol_table {
 public:
  std::vector<symbol_t> syms;  // constants first, then labels, each in source order
  std::vector<scope_t> scopes = std::vector<scope_t>(1);
  std::vector<symbol_ref_t> refs;
  std::vector<uint32_t> line_scope;  // by source record: the scope its statement stands in
  // By source record: the file (an index into `files`) and line it was read from, so that a
  // front end can go from a place in a file to its records and their scopes.
  struct record_pos_t {
    uint32_t file = 0;
    uint32_t line = 0;
  };
  std::vector<record_pos_t> record_pos;
  std::vector<std::string> files;  // the files of the records, in the order first read
  // By address: the scope of the item starting there; blank (all 0) when the program has no
  // scope but the file's. Shared between copies of the table, as memory's notes are.
  shared_array<uint32_t, MEM_DEPTH> addr_scope;

  void clear();

  // ---- Recording, by the label passes ------------------------------------------------------
  void add_constant(const std::string& name_i, uint32_t value_i, const std::string& file_i,
                    uint32_t line_i);
  // Drops every label, scope and label reference (constants stay); for `records_i` lines.
  void begin_labels(size_t records_i);
  // Where source record k_i (of the count given to begin_labels) was read from.
  void set_record(size_t k_i, const std::string& file_i, uint32_t line_i);
  uint32_t add_label(const std::string& name_i, const std::string& alias_i, uint32_t scope_i,
                     const std::string& file_i, uint32_t line_i);
  // Opens scope number scopes.size(); returns it.
  uint32_t open_scope(uint32_t parent_i, int32_t label_i, const std::string& file_i,
                      uint32_t line_i);
  // Scope scope_i closes on this line.
  void close_scope(uint32_t scope_i, const std::string& file_i, uint32_t line_i);
  void add_ref(uint32_t sym_i, const std::string& file_i, uint32_t line_i, uint32_t record_i);
  // The item at addr_i was written from a line that uses symbol sym_i (the memory image pass);
  // index_addr_refs sorts them once the image is complete.
  void add_addr_ref(uint32_t addr_i, uint32_t sym_i);
  void index_addr_refs();
  // The (item address, symbol) pairs recorded with add_addr_ref, sorted once indexed.
  const std::vector<std::pair<uint32_t, uint32_t>>& addr_refs() const { return addr_refs_; }
  // The label of an alias; -1 when there is none.
  int32_t index_of_alias(const std::string& alias_i) const;
  void set_address(const std::string& alias_i, uint32_t addr_i);
  // Qualified names, scope depths and the look-up indexes; a label without an address is
  // removed. Called once the table is complete.
  void finish();

  // ---- Look-ups ----------------------------------------------------------------------------
  // The symbol a name stands for: its qualified name, or any dot-separated tail of one ("@loop"
  // for "@tuner.loop") when only one symbol has that tail. Null with a message naming the
  // candidates when the name is unknown, ambiguous or a removed label.
  const symbol_t* find(const std::string& name_i, std::string& error_o) const;
  // One argument of a command: a number as the assembler reads it (decimal, "0x", "0b", a sign;
  // wrapping to 32 bits), or "@name", "@name+N", "@name-N". True on error, with a message.
  bool eval(const std::string& token_i, uint32_t& value_o, std::string& error_o) const;
  // The labels at an address, in source order.
  std::vector<const symbol_t*> labels_at(uint32_t addr_i) const;
  // The label to name an address with, as seen from the item at from_i: among the labels at the
  // address, the innermost one visible from there, else the outermost; null when none is there.
  const symbol_t* label_for(uint32_t addr_i, uint32_t from_i) const;
  // The symbol to write for a value that the item at from_i holds: a symbol its source line used
  // with that value; else, for an address (a jump target, a pc-relative address), the label
  // for it (label_for); else null.
  const symbol_t* name_for(uint32_t value_i, uint32_t from_i, bool address_i) const;
  // "@label" or "@label+0x4" for an address, from the nearest label at or below it; "" when no
  // label lies at or below it.
  std::string addr_text(uint32_t addr_i) const;
  // The table as text rows sorted by address: address or value, kind, qualified name, file:line;
  // labels first, then constants, then the labels removed with dead blocks.
  std::vector<std::string> rows() const;
  // The names of the columns of rows(), each over its column.
  std::string heading() const;
  size_t label_count() const { return by_addr_.size(); }

 private:
  std::string scope_path(uint32_t scope_i, std::vector<std::string>& memo_io) const;
  uint32_t scope_at(uint32_t addr_i) const;
  bool visible(uint32_t scope_i, uint32_t from_scope_i) const;
  size_t name_width() const;       // of the name column of rows()
  std::vector<uint32_t> by_addr_;  // labels with an address, by (address, source order)
  std::vector<std::pair<uint32_t, uint32_t>> addr_refs_;  // (item address, symbol it uses)
  std::unordered_map<std::string, uint32_t> by_qname_;
  std::unordered_map<std::string, uint32_t> by_alias_;
};
