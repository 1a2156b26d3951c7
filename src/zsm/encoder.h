// Internals shared by the statement encoder (encoder.cpp) and its family table
// (encoder_families.cpp): the statement being encoded, the opcode look-up and the width rules.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "pkg.h"

namespace zsm_enc {

using tokens_t = std::vector<std::string>;

// A value that encodes but does not fit its field as written (a warning, never an error): the
// token it concerns and the message.
struct note_t {
  std::string token;
  std::string message;
};

// One statement on its way to bytes. Tokens are numbered from 1, as in the pattern texts.
struct stmt_t {
  const tokens_t& tk;
  uint32_t addr;                         // address of the first byte, for pc-relative immediates
  std::vector<uint8_t>& oc;              // bytes in memory order
  std::string detail;                    // details in the order the family meets them
  int32_t lits = 0;                      // literal words of a data statement
  std::vector<note_t>* notes = nullptr;  // where warnings go; none are looked for without

  bool noting() const { return notes != nullptr; }
  void note(const std::string& token, const std::string& message) {
    notes->push_back({token, message});
  }

  size_t count() const { return tk.size(); }
  const std::string& t(size_t n) const { return tk[n - 1]; }
  int32_t val(size_t n) const { return str_to_int(t(n), "AUTO"); }
  void emit(uint8_t b) { oc.push_back(b); }
  // n bytes of v, least significant first.
  void emit_imm(uint32_t v, uint32_t n) {
    for (uint32_t i = 0; i < n; ++i) oc.push_back(static_cast<uint8_t>(v >> (8 * i)));
  }
  void unknown(size_t n) { detail += "Unrecognized symbol: " + t(n); }
  void range_tok(size_t n) { detail += "Immediate value out of range: " + t(n); }
  void range_num(int32_t im) {
    detail += "Immediate value out of range: " + int_to_str(im, "INT", 32, true);
  }
  bool failed() const { return !detail.empty(); }
};

// A statement family: its shape, its hint and how it encodes a statement of that shape.
struct family_t {
  // Tokens separated by single spaces: "sa"/"sb" a stack operand, "addr", "im", "offs" an
  // integer token, "%1" the operator (any token), anything else that exact token.
  const char* shape;
  bool tail;         // one more token of any kind may follow (a pop mark)
  const char* hint;  // appended after the details; nullptr: no hint
  void (*encode)(stmt_t& s);
  bool (*accept)(const tokens_t& tk);  // extra shape condition, or the whole shape when
                                       // `shape` is empty; nullptr: none
};

const std::vector<family_t>& families();

// main_mem::zsm_to_oc, which passes no notes; the memory-image pass passes them, so that each
// line's warnings are found once.
// The tokens are edited in place (the leading address goes).
bool encode(std::vector<std::string>& token_io, uint32_t addr_i, std::vector<uint8_t>& oc_o,
            int32_t& lits_o, std::string& error_msg_o, std::vector<note_t>* notes_o);

bool is_int(const std::string& tok);

// The opcode of `form` with immediate kind `imm` whose operator text is `opr`; -1 when none.
int find_op(op_form_t form, imm_t imm, const std::string& opr);
// A plain arithmetic operator means the signed variant: "+=" reads as "+s=", "-" as "-s".
std::string signed_default(const std::string& opr);

// Outcome of a width rule: the immediate bytes of the narrowest form that holds the value
// (0 when none does) and the immediate itself.
struct width_t {
  uint32_t bytes;
  int32_t im;
};
// Relative target: im = target - addr - len8, one less for each longer form; `widths` is 2 or 3.
width_t rel_width(int32_t target, uint32_t addr, uint32_t len8, uint32_t widths);
// Signed operand: 8 or 16 bits.
width_t signed_width(int32_t v);
// Unsigned operand: 8 bits, or also 16 bits when `widths` is 2.
width_t unsigned_width(int32_t v, uint32_t widths);

}  // namespace zsm_enc
