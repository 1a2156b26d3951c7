// The statement encoder: its contract (outputs, leading address, error layers), the statement
// predicates and converters, shape matching, opcode look-up and the immediate width rules. The
// families themselves are in encoder_families.cpp.
#include "encoder.h"

#include "main_mem.h"

namespace zsm_enc {

bool is_int(const std::string& tok) {
  // Every integer token has a digit first, after an optional sign: a cheap refusal of words and
  // operators before the full radix scan.
  const size_t i = (!tok.empty() && (tok[0] == '+' || tok[0] == '-')) ? 1 : 0;
  if (i >= tok.size() || !ch_is_digit(static_cast<unsigned char>(tok[i]))) return false;
  return str_is_int(tok, "AUTO");
}

int find_op(op_form_t form, imm_t imm, const std::string& opr) {
  for (int v = 0; v < 256; ++v) {
    const op_info_t& e = OP_TABLE[static_cast<size_t>(v)];
    if (e.form == form && e.imm == imm && opr == e.opr) return v;
  }
  return -1;
}

std::string signed_default(const std::string& opr) {
  const bool sym = !opr.empty() && (opr[0] == '+' || opr[0] == '-' || opr[0] == '*');
  if (sym && (opr.size() == 1 || (opr.size() == 2 && opr[1] == '=')))
    return opr.substr(0, 1) + "s" + opr.substr(1);
  return opr;
}

namespace {

bool fits(int32_t v, uint32_t bits) {
  const int32_t hi = static_cast<int32_t>((uint32_t{1} << (bits - 1)) - 1);
  return v >= -hi - 1 && v <= hi;
}

}  // namespace

width_t rel_width(int32_t target, uint32_t addr, uint32_t len8, uint32_t widths) {
  // Wrapping unsigned arithmetic read as signed: no overflow for any target or address.
  uint32_t im = static_cast<uint32_t>(target) - addr - len8;
  for (uint32_t bytes = 1;; ++bytes) {
    if (fits(static_cast<int32_t>(im), 8 * bytes)) return {bytes, static_cast<int32_t>(im)};
    if (bytes == widths) return {0, static_cast<int32_t>(im)};
    im -= 1;  // the next form is one byte longer, so its base is one further on
  }
}

width_t signed_width(int32_t v) {
  if (fits(v, 8)) return {1, v};
  if (fits(v, 16)) return {2, v};
  return {0, v};
}

width_t unsigned_width(int32_t v, uint32_t widths) {
  if (v >= 0 && v <= 255) return {1, v};
  if (widths == 2 && v >= 0 && v <= 65535) return {2, v};
  return {0, v};
}

namespace {

// What a shape asks of one token position.
enum class want_t : uint8_t { stack, integer, any, exact };

struct slot_t {
  want_t want;
  std::string text;  // the exact token, for want_t::exact
};

want_t want_of(const std::string& w) {
  if (w == "sa" || w == "sb") return want_t::stack;
  if (w == "addr" || w == "im" || w == "offs") return want_t::integer;
  if (w == "%1") return want_t::any;
  return want_t::exact;
}

// A family's shape, split once.
struct shape_t {
  const family_t* family;
  std::vector<slot_t> slots;
};

const std::vector<shape_t>& shapes() {
  static const std::vector<shape_t> all = [] {
    std::vector<shape_t> v;
    for (const family_t& f : families()) {
      shape_t sh{&f, {}};
      for (const std::string& w : main_mem::str_to_tokens(f.shape))
        sh.slots.push_back({want_of(w), w});
      v.push_back(sh);
    }
    return v;
  }();
  return all;
}

// The classes of the statement's tokens, found once for all 37 shapes.
struct classes_t {
  static constexpr uint8_t STACK = 1, INTEGER = 2;
  std::vector<uint8_t> of;
  explicit classes_t(const tokens_t& tk) {
    of.reserve(tk.size());
    for (const std::string& t : tk)
      of.push_back(
          static_cast<uint8_t>((main_mem::str_is_sab(t) ? STACK : 0) | (is_int(t) ? INTEGER : 0)));
  }
};

bool matches(const shape_t& sh, const tokens_t& tk, const classes_t& cls) {
  const family_t& f = *sh.family;
  if (!sh.slots.empty()) {
    const size_t n = sh.slots.size();
    if (tk.size() != n && !(f.tail && tk.size() == n + 1)) return false;
    for (size_t i = 0; i < n; ++i) {
      const slot_t& sl = sh.slots[i];
      const bool ok = sl.want == want_t::stack     ? (cls.of[i] & classes_t::STACK) != 0
                      : sl.want == want_t::integer ? (cls.of[i] & classes_t::INTEGER) != 0
                      : sl.want == want_t::any     ? true
                                                   : sl.text == tk[i];
      if (!ok) return false;
    }
  }
  return f.accept == nullptr || f.accept(tk);
}

uint8_t digit(const std::string& str_i) {
  return static_cast<uint8_t>(ch_to_hex(static_cast<unsigned char>(str_i[1])));
}

bool two_chars(const std::string& str_i, char lower_first) {
  return str_i.size() == 2 && ch_to_lower(static_cast<unsigned char>(str_i[0])) == lower_first &&
         ch_is_oct(static_cast<unsigned char>(str_i[1]));
}

}  // namespace
}  // namespace zsm_enc

// ---- Statement predicates and converters -------------------------------------------------------

bool main_mem::str_is_sab(const std::string& str_i) {
  return zsm_enc::two_chars(str_i, 's') || zsm_enc::two_chars(str_i, 'p');
}

bool main_mem::str_is_pop(const std::string& str_i) { return zsm_enc::two_chars(str_i, 'p'); }

bool main_mem::str_is_cls(const std::string& str_i) { return zsm_enc::two_chars(str_i, 'c'); }

uint8_t main_mem::sa_to_int(const std::string& sa_i) {
  if (sa_i.size() < 2) return 0;  // callers pass checked tokens; stay in bounds regardless
  const bool pop = ch_to_lower(static_cast<unsigned char>(sa_i[0])) == 'p';
  return static_cast<uint8_t>(zsm_enc::digit(sa_i) + (pop ? 8 : 0));
}

uint8_t main_mem::sb_to_int(const std::string& sb_i) {
  return static_cast<uint8_t>(16 * sa_to_int(sb_i));
}

uint8_t main_mem::sab_to_int(const std::string& sa_i, const std::string& sb_i) {
  return static_cast<uint8_t>(sa_to_int(sa_i) | sb_to_int(sb_i));
}

uint8_t main_mem::oh_to_int(const std::string& str_i) {
  if (str_i.size() < 2) return 0;
  const uint8_t d = zsm_enc::digit(str_i);
  return d < 8 ? static_cast<uint8_t>(1u << d) : 0;  // only stack digits name a stack bit
}

bool main_mem::tokens_are_pop(const std::vector<std::string>& token_i) {
  if (token_i.empty()) return false;
  for (const std::string& t : token_i)
    if (!str_is_pop(t)) return false;
  return true;
}

bool main_mem::tokens_are_cls(const std::vector<std::string>& token_i) {
  if (token_i.empty()) return false;
  for (const std::string& t : token_i)
    if (!str_is_cls(t)) return false;
  return true;
}

// ---- The encoder -------------------------------------------------------------------------------

bool main_mem::zsm_to_oc(std::vector<std::string> token_i, uint32_t addr_i,
                         std::vector<uint8_t>& oc_o, int32_t& lits_o, std::string& error_msg_o) {
  return zsm_enc::encode(token_i, addr_i, oc_o, lits_o, error_msg_o, nullptr);
}

bool zsm_enc::encode(std::vector<std::string>& token_i, uint32_t addr_i, std::vector<uint8_t>& oc_o,
                     int32_t& lits_o, std::string& error_msg_o, std::vector<note_t>* notes_o) {
  error_msg_o.clear();
  oc_o.clear();
  lits_o = 0;
  // A leading integer is the line's own address (a label replaced by its value): not code.
  if (!token_i.empty() && zsm_enc::is_int(token_i.front())) token_i.erase(token_i.begin());
  if (token_i.empty()) return false;

  const zsm_enc::classes_t cls(token_i);
  for (const zsm_enc::shape_t& sh : zsm_enc::shapes()) {
    if (!zsm_enc::matches(sh, token_i, cls)) continue;
    // The first family whose shape fits takes the statement, even when it then refuses it.
    zsm_enc::stmt_t s{token_i, addr_i, oc_o, {}};
    s.notes = notes_o;
    sh.family->encode(s);
    lits_o = s.lits;
    if (!s.failed()) return false;
    error_msg_o = "Error Parse : " + s.detail + (sh.family->hint ? sh.family->hint : "");
    return true;
  }
  error_msg_o = "Error Parse : No pattern match";
  return true;
}
