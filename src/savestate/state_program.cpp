// The program section: what the assembler noted about the program in memory, so that the views,
// the labels in traces and the look-ups of names work after loading as after an assembly. Only
// the bytes with notes carry them, so a small program takes little room.
#include <utility>

#include "state_sections.h"

namespace {

// A byte's flags in the section: placed by the assembler, part of a data value, and whether its
// item notes (length, file, line, comment) follow.
constexpr uint8_t NOTE_USE = 1, NOTE_LIT = 2, NOTE_ITEM = 4;

// The field order is the format: get_diag reads the same five fields in turn. With every string
// empty a diagnostic takes 20 bytes, four lengths and the line, which is the minimum get_program
// passes to count.
void put_diag(state_writer& w, const main_mem::zsm_diag_t& d) {
  w.str(d.file);
  w.u32(d.line);
  w.str(d.pass);
  w.str(d.token);
  w.str(d.message);
}

main_mem::zsm_diag_t get_diag(state_reader& r) {
  main_mem::zsm_diag_t d;
  d.file = r.str();
  d.line = r.u32();
  d.pass = r.str();
  d.token = r.str();
  d.message = r.str();
  return d;
}

// Writes two runs: one flag byte for each of the MEM_DEPTH addresses, then the item notes of just
// the addresses flagged NOTE_ITEM, in address order. No address is stored with an item, so the
// reader finds its owner from the flags alone.
void put_notes(state_writer& w, const main_mem& m) {
  for (uint32_t a = 0; a < MEM_DEPTH; ++a) {
    const bool item = m.bytes[a] != 0 || m.line[a] != 0 || !m.file[a].empty() || !m.eolc[a].empty();
    w.u8(static_cast<uint8_t>((m.use_f[a] ? NOTE_USE : 0) | (m.lit_f[a] ? NOTE_LIT : 0) |
                              (item ? NOTE_ITEM : 0)));
  }
  for (uint32_t a = 0; a < MEM_DEPTH; ++a) {
    // Must stay the exact opposite of the `item` test above; if the two differed for one byte, the
    // reader would take every later item from the wrong place.
    if (m.bytes[a] == 0 && m.line[a] == 0 && m.file[a].empty() && m.eolc[a].empty()) continue;
    w.u32(static_cast<uint32_t>(m.bytes[a]));
    w.u32(m.line[a]);
    w.str(m.file[a]);
    w.str(m.eolc[a]);
  }
}

// Collects the notes in a local and moves them into p only once all have been read, so the six
// arrays in p are untouched when this returns true.
bool get_notes(state_reader& r, program_notes& p) {
  const uint8_t* flags = r.bytes(MEM_DEPTH);
  if (flags == nullptr) return true;
  // Only the arrays some byte has notes in are made, so that the others stay shared and blank.
  program_notes n;
  // Stores one value, calling writable() at the array's first note and keeping the pointer for the
  // later ones.
  const auto put = [](auto& array_io, auto*& writable_io, uint32_t a_i, auto&& v_i) {
    if (writable_io == nullptr) writable_io = &array_io.writable();
    (*writable_io)[a_i] = std::forward<decltype(v_i)>(v_i);
  };
  decltype(&n.use_f.writable()) use = nullptr, lit = nullptr;
  decltype(&n.bytes.writable()) len_of = nullptr;
  decltype(&n.line.writable()) line_of = nullptr;
  decltype(&n.file.writable()) file_of = nullptr, eolc_of = nullptr;
  for (uint32_t a = 0; a < MEM_DEPTH && !r.bad; ++a) {
    // A flag bit that put_notes does not write, such as 8, makes the section inconsistent.
    if ((flags[a] & ~(NOTE_USE | NOTE_LIT | NOTE_ITEM)) != 0) return true;
    if ((flags[a] & NOTE_USE) != 0) put(n.use_f, use, a, true);
    if ((flags[a] & NOTE_LIT) != 0) put(n.lit_f, lit, a, true);
    if ((flags[a] & NOTE_ITEM) == 0) continue;
    const uint32_t len = r.u32();
    // Checked while still unsigned: a negative length written as 32 bits comes back as a huge
    // number and is refused here, before the cast to int32_t below.
    if (len > MEM_DEPTH) return true;
    const uint32_t line = r.u32();
    std::string file = r.str(), eolc = r.str();
    if (len != 0) put(n.bytes, len_of, a, static_cast<int32_t>(len));
    if (line != 0) put(n.line, line_of, a, line);
    if (!file.empty()) put(n.file, file_of, a, std::move(file));
    if (!eolc.empty()) put(n.eolc, eolc_of, a, std::move(eolc));
  }
  // After a short read the reader gives zeros and empty strings, which pass the checks above, so
  // this has to be tested before anything is moved into p.
  if (r.bad) return true;
  p.use_f = std::move(n.use_f);
  p.lit_f = std::move(n.lit_f);
  p.bytes = std::move(n.bytes);
  p.line = std::move(n.line);
  p.file = std::move(n.file);
  p.eolc = std::move(n.eolc);
  return false;
}

// Each list goes out as a count and its entries. Files, symbols and scopes come before the lists
// that index them, so get_symbols can check most indexes as it reads them.
void put_symbols(state_writer& w, const symbol_table& t) {
  w.u32(static_cast<uint32_t>(t.files.size()));
  for (const std::string& f : t.files) w.str(f);
  w.u32(static_cast<uint32_t>(t.syms.size()));
  for (const symbol_t& s : t.syms) {
    w.u8(s.kind == symbol_t::kind_t::constant ? 1 : 0);
    w.str(s.name);
    w.str(s.alias);
    w.u32(s.scope);
    w.str(s.file);
    w.u32(s.line);
    w.u8(s.removed ? 1 : 0);
    w.u32(s.value);
  }
  w.u32(static_cast<uint32_t>(t.scopes.size()));
  for (const scope_t& s : t.scopes) {
    w.u32(s.parent);
    w.u32(static_cast<uint32_t>(s.label));
    w.str(s.file);
    w.u32(s.line);
  }
  w.u32(static_cast<uint32_t>(t.refs.size()));
  for (const symbol_ref_t& s : t.refs) {
    w.u32(s.sym);
    w.str(s.file);
    w.u32(s.line);
    w.u32(s.record);
  }
  w.u32(static_cast<uint32_t>(t.line_scope.size()));
  for (uint32_t s : t.line_scope) w.u32(s);
  w.u32(static_cast<uint32_t>(t.record_pos.size()));
  for (const symbol_table::record_pos_t& p : t.record_pos) {
    w.u32(p.file);
    w.u32(p.line);
  }
  // The count is either 0, for a table that is still blank, or MEM_DEPTH with one scope per
  // address; get_symbols refuses any other number.
  w.u32(t.addr_scope.blank() ? 0 : MEM_DEPTH);
  if (!t.addr_scope.blank())
    for (uint32_t s : t.addr_scope.data()) w.u32(s);
  w.u32(static_cast<uint32_t>(t.addr_refs().size()));
  for (const auto& [addr, sym] : t.addr_refs()) {
    w.u32(addr);
    w.u32(sym);
  }
}

// Reads the table and checks that every index in it names an entry that is there (scopes open
// inside earlier ones), as an assembly leaves it; true when it does not.
bool get_symbols(state_reader& r, symbol_table& t) {
  t.files.resize(r.count(4));
  for (std::string& f : t.files) f = r.str();
  t.syms.resize(r.count(22));
  for (symbol_t& s : t.syms) {
    const uint8_t kind = r.u8();
    s.kind = kind == 1 ? symbol_t::kind_t::constant : symbol_t::kind_t::label;
    s.name = r.str();
    s.alias = r.str();
    s.scope = r.u32();
    s.file = r.str();
    s.line = r.u32();
    const uint8_t removed = r.u8();
    s.removed = removed == 1;
    s.value = r.u32();
    if (kind > 1 || removed > 1) return true;
  }
  t.scopes.resize(r.count(16));
  for (size_t k = 0; k < t.scopes.size(); ++k) {
    scope_t& s = t.scopes[k];
    s.parent = r.u32();
    s.label = static_cast<int32_t>(r.u32());
    s.file = r.str();
    s.line = r.u32();
    // Scope 0 is the root and its parent is not checked. Any other parent must have a smaller
    // index, so scope 3 may name 0, 1 or 2, and following parents from any scope ends at 0 without
    // a loop. A label is -1 or the index of a symbol already read.
    if ((k != 0 && s.parent >= k) || s.label < -1 ||
        (s.label >= 0 && size_t(s.label) >= t.syms.size()))
      return true;
  }
  // At least the root scope must exist. A section that broke off earlier also ends up here, since
  // count gives 0 once the reader is bad.
  if (t.scopes.empty()) return true;
  // The scopes follow the symbols in the section, so the symbols' scope indexes can be checked
  // only now.
  for (const symbol_t& s : t.syms)
    if (s.scope >= t.scopes.size()) return true;
  t.refs.resize(r.count(16));
  for (symbol_ref_t& s : t.refs) {
    s.sym = r.u32();
    s.file = r.str();
    s.line = r.u32();
    s.record = r.u32();
    if (s.sym >= t.syms.size()) return true;
  }
  t.line_scope.resize(r.count(4));
  for (uint32_t& s : t.line_scope) {
    s = r.u32();
    if (s >= t.scopes.size()) return true;
  }
  t.record_pos.resize(r.count(8));
  for (symbol_table::record_pos_t& p : t.record_pos) {
    p.file = r.u32();
    p.line = r.u32();
    // With no files at all, file index 0 is still accepted, as there is no entry it could name.
    if (p.file >= t.files.size() && !(p.file == 0 && t.files.empty())) return true;
  }
  const uint32_t scoped = r.count(4);
  if (scoped != 0 && scoped != MEM_DEPTH) return true;
  if (scoped != 0) {
    t.addr_scope.fill(0);
    for (uint32_t a = 0; a < MEM_DEPTH; ++a) {
      const uint32_t s = r.u32();
      if (s >= t.scopes.size()) return true;
      t.addr_scope[a] = s;
    }
  }
  const uint32_t refs = r.count(8);
  // Cannot run out of bytes midway: count has made sure that 8 bytes are left for each pair, and
  // gives 0 if the reader was already bad.
  for (uint32_t k = 0; k < refs; ++k) {
    const uint32_t addr = r.u32(), sym = r.u32();
    if (addr > MEM_ADDR_MSK || sym >= t.syms.size()) return true;
    t.add_addr_ref(addr, sym);
  }
  if (r.bad) return true;
  // Both calls come last, when all pairs are added and every index has been checked, so they work
  // on a complete table.
  t.index_addr_refs();
  t.finish();  // qualified names, depths and look-ups, as the assembly made them
  return false;
}

}  // namespace

// The order of the parts is the format, and get_program reads them in the same order: checksum,
// notes, error, warnings, symbols.
void put_program(state_writer& w, const main_mem& m) {
  w.u32(m.crc);
  put_notes(w, m);
  put_diag(w, m.zsm_error);
  w.u32(static_cast<uint32_t>(m.zsm_warnings.size()));
  for (const main_mem::zsm_diag_t& d : m.zsm_warnings) put_diag(w, d);
  put_symbols(w, m.symbols);
}

// On failure p may be partly filled, because the checksum, diagnostics and symbols are read
// straight into it; a caller must not use it after a true result.
bool get_program(state_reader& r, program_notes& p, std::string& error_o) {
  p.crc = r.u32();
  bool bad = get_notes(r, p);
  if (!bad) {
    p.zsm_error = get_diag(r);
    p.zsm_warnings.resize(r.count(20));
    for (main_mem::zsm_diag_t& d : p.zsm_warnings) d = get_diag(r);
    // A short read in the warnings skips the symbols altogether.
    bad = r.bad || get_symbols(r, p.symbols);
  }
  // The helpers return true both for a short section and for a wrong value; the reader's own flag
  // tells the two apart for the message.
  if (bad)
    error_o = r.bad ? "the program section ends early" : "the program section is inconsistent";
  return bad;
}
