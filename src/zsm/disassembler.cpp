// The disassembler: one memory cell as a line of ZSM-like text for the memory view. The texts
// come from the opcode table's statement form and operator text, one small formatter per form.
#include <algorithm>

#include "main_mem.h"

namespace {

int32_t neg(int32_t x) { return static_cast<int32_t>(0u - static_cast<uint32_t>(x)); }

// One decoded instruction with the pieces every formatter uses.
struct cell_t {
  uint64_t v;
  const std::string& radix;
  uint8_t op;
  const op_info_t& info;
  std::string opr;
  std::string a, b, pa, pb;  // stack names and pop marks of the stack byte
  // With a symbol table, targets that are label addresses are written as their labels.
  const symbol_table* syms = nullptr;
  uint32_t addr = 0;

  cell_t(uint64_t v_i, const std::string& radix_i, const symbol_table* syms_i = nullptr,
         uint32_t addr_i = 0)
      : v(v_i),
        radix(radix_i),
        op(static_cast<uint8_t>(v_i)),
        info(OP_TABLE[op]),
        opr(info.opr),
        a(main_mem::oc_sa_str(oc())),
        b(main_mem::oc_sb_str(oc())),
        pa(main_mem::oc_pa_str(oc())),
        pb(main_mem::oc_pb_str(oc())),
        syms(syms_i),
        addr(addr_i) {}

  uint16_t oc() const { return static_cast<uint16_t>(v); }
  bool has_imm() const { return imm_bytes(info.imm) > 0; }
  // Width of the immediate in bits.
  int32_t width() const { return static_cast<int32_t>(8 * imm_bytes(info.imm)); }
  bool from_byte1() const {
    return info.imm == imm_t::d8 || info.imm == imm_t::d16 || info.imm == imm_t::d24;
  }
  bool is_unsigned() const {
    return info.imm == imm_t::u8 || info.imm == imm_t::u16 || info.imm == imm_t::lit8u ||
           info.imm == imm_t::lit16u;
  }
  bool is_relative() const { return info.imm == imm_t::rel8 || info.imm == imm_t::rel16; }
  // The immediate, sign- or zero-extended by its kind.
  int32_t imm() const {
    const uint32_t raw = static_cast<uint32_t>(v >> (from_byte1() ? 8 : 16));
    return is_unsigned() ? static_cast<int32_t>(bmodu(raw, width()))
                         : bmods(static_cast<int32_t>(raw), width());
  }

  bool is_literal() const { return info.form == op_form_t::lit; }
  // The address a relative immediate leads to: counted from the next instruction.
  uint32_t target() const {
    return (addr + info.len + static_cast<uint32_t>(imm())) & MEM_ADDR_MSK;
  }
  // The symbol for a value of the cell (an address when address_i), or "" (also without a
  // symbol table).
  std::string label(uint32_t a_i, bool address_i = true) const {
    if (syms == nullptr) return "";
    const symbol_t* s = syms->name_for(a_i, addr, address_i);
    return s == nullptr ? "" : s->qname;
  }

  std::string n(int32_t x) const { return int_to_str(x, radix, width(), true); }
  // The magnitude of a negative immediate, one bit wider: the most negative value's magnitude
  // does not fit the field as a signed number, and must not read as negative again ("-= -128").
  std::string mag(int32_t x) const { return int_to_str(neg(x), radix, width() + 1, true); }
  // Offsets of jumps (J) and pc-relative addresses (M).
  std::string j() const {
    const std::string l = label(target());
    if (!l.empty()) return " := " + l;
    return imm() < 0 ? " -= " + mag(imm()) : " += " + n(imm());
  }
  std::string m() const { return imm() < 0 ? " - " + mag(imm()) : " + " + n(imm()); }
};

std::string mask_text(const cell_t& c) {
  std::string s;
  const uint8_t mask = static_cast<uint8_t>(c.v >> 8);
  for (int d = 7; d >= 0; --d)
    if ((mask >> d) & 1) s += c.opr + static_cast<char>('0' + d) + " ";
  return s;
}

std::string test_text(const cell_t& c, const std::string& right) {
  const std::string head = "(" + c.a + " " + c.opr + " " + right + ") ? pc";
  if (!c.has_imm()) return head + " += " + c.b;
  return head + c.j() + (c.info.form == op_form_t::jcmp ? "" : c.pb);
}

// The bracketed address of a memory or register access.
std::string place_text(const cell_t& c, const char* area) {
  if (!c.has_imm()) return std::string(area) + "[" + c.b + "]";
  if (c.info.form == op_form_t::reg_rd || c.info.form == op_form_t::reg_wr)
    return std::string(area) + "[" + c.n(c.imm()) + "]";
  if (c.is_relative()) {
    const std::string l = c.label(c.target());
    return std::string(area) + "[" + (l.empty() ? "pc" + c.m() : l) + "]";
  }
  return std::string(area) + "[" + c.b + "+" + c.n(c.imm()) + "]";
}

// Immediate arithmetic: compound when both stack fields name one stack, else three operands.
// Negative shift distances read as right shifts; an unsigned add or subtract of 1 as ++/--.
std::string alu_imm_text(const cell_t& c) {
  std::string opr = c.opr;
  std::string value = c.n(c.imm());
  if (opr.rfind("<<", 0) == 0 && c.imm() < 0) {
    std::replace(opr.begin(), opr.end(), '<', '>');
    value = c.mag(c.imm());
  }
  if (oc_sa(c.oc()) == oc_sb(c.oc())) {
    const std::string& name = oc_pa(c.oc()) ? c.a : c.b;
    if (c.op == OP_ADD_8U && c.imm() == 1) return name + "++";
    if (c.op == OP_SUB_8U && c.imm() == 1) return name + "--";
    return name + " " + opr + " " + value;
  }
  opr.pop_back();  // the three-operand operator has no "="
  return c.a + " := " + c.b + " " + opr + " " + value;
}

std::string instruction_text(const cell_t& c) {
  switch (c.info.form) {
    case op_form_t::none:
      return "????????";
    case op_form_t::bare:
      return c.opr;
    case op_form_t::mask:
      return mask_text(c);
    case op_form_t::pc:
      return c.has_imm() ? "pc" + c.j() : "pc " + c.opr + " " + c.b + c.pa;
    case op_form_t::call:
      return c.has_imm() ? c.a + " := pc" + c.j() + c.pb : c.a + " := pc " + c.opr + " " + c.b;
    case op_form_t::pcr:
      return c.a + " := pc" + c.pb;
    case op_form_t::jz:
      return test_text(c, "0");
    case op_form_t::jodd:
      return test_text(c, "odd");
    case op_form_t::jcmp:
      return test_text(c, c.b);
    case op_form_t::alu:
      return c.has_imm() ? alu_imm_text(c) : c.a + " " + c.opr + " " + c.b;
    case op_form_t::sbr:
      return c.has_imm() ? c.a + " := " + c.n(c.imm()) + " " + c.opr + " " + c.b
                         : c.a + " := " + c.b + " " + c.opr + " " + c.a;
    case op_form_t::unary:
      return c.a + " := " + c.opr + c.b;
    case op_form_t::func:
      return c.a + " := " + c.opr + "(" + c.b + ")";
    case op_form_t::pow:
      return c.has_imm() ? c.a + " := 1 << " + c.n(c.imm()) + c.pb : c.a + " := 1 << " + c.b;
    case op_form_t::mem_rd:
    case op_form_t::reg_rd: {
      const char* area = c.info.form == op_form_t::mem_rd ? "mem" : "reg";
      const bool marked = c.is_relative() || c.info.form == op_form_t::reg_rd;
      return c.a + " " + c.opr + " " + place_text(c, area) + (marked && c.has_imm() ? c.pb : "");
    }
    case op_form_t::mem_wr:
    case op_form_t::reg_wr: {
      const char* area = c.info.form == op_form_t::mem_wr ? "mem" : "reg";
      const bool marked = c.is_relative() || c.info.form == op_form_t::reg_wr;
      return place_text(c, area) + " " + c.opr + " " + c.a + (marked && c.has_imm() ? c.pb : "");
    }
    case op_form_t::lit: {
      const std::string l = c.label(static_cast<uint32_t>(c.imm()), false);
      return c.a + " " + c.opr + " " + (l.empty() ? c.n(c.imm()) : l) + c.pb;
    }
  }
  return "????????";
}

// The text of one cell from its bytes and its literal flag.
std::string cell_text(uint64_t v, int32_t bytes, bool lit, const std::string& radix,
                      const symbol_table* syms = nullptr, uint32_t addr = 0) {
  if (lit) {
    const char* op = bytes == 1 ? "mem[1] :b= " : bytes == 2 ? "mem[1] :h= " : "mem[1] := ";
    const symbol_t* s =
        syms == nullptr ? nullptr : syms->name_for(static_cast<uint32_t>(v), addr, false);
    if (s != nullptr) return op + s->qname;
    return op + int_to_str(static_cast<int32_t>(static_cast<uint32_t>(v)), radix, 32, true);
  }
  return instruction_text(cell_t(v, radix, syms, addr));
}

// The forms whose immediate is an address: relative jumps, calls and memory accesses.
bool has_relative_target(const cell_t& c) {
  if (!c.has_imm()) return false;
  switch (c.info.form) {
    case op_form_t::pc:
    case op_form_t::call:
    case op_form_t::jz:
    case op_form_t::jodd:
    case op_form_t::jcmp:
      return true;
    case op_form_t::mem_rd:
    case op_form_t::mem_wr:
      return c.is_relative();
    default:
      return false;
  }
}

}  // namespace

std::string main_mem::oc_sa_str(uint16_t oc_i) {
  return std::string(oc_pa(oc_i) ? "P" : "s") + static_cast<char>('0' + oc_sa(oc_i));
}

std::string main_mem::oc_sb_str(uint16_t oc_i) {
  return std::string(oc_pb(oc_i) ? "P" : "s") + static_cast<char>('0' + oc_sb(oc_i));
}

std::string main_mem::oc_pa_str(uint16_t oc_i) { return oc_pa(oc_i) ? ", " + oc_sa_str(oc_i) : ""; }

std::string main_mem::oc_pb_str(uint16_t oc_i) { return oc_pb(oc_i) ? ", " + oc_sb_str(oc_i) : ""; }

std::string main_mem::addr_to_zsm(uint32_t addr_i, const std::string& radix_i) const {
  const uint32_t addr = addr_i & MEM_ADDR_MSK;
  // Only the first byte of an assembled item has a length; every other byte shows "-".
  if (!use_f[addr] || bytes[addr] <= 0) return "-";
  return cell_text(rd(addr, bytes[addr]), bytes[addr], lit_f[addr], radix_i);
}

std::string main_mem::addr_to_zsm_sym(uint32_t addr_i, const std::string& radix_i) const {
  const uint32_t addr = addr_i & MEM_ADDR_MSK;
  if (!use_f[addr] || bytes[addr] <= 0) return "-";
  return cell_text(rd(addr, bytes[addr]), bytes[addr], lit_f[addr], radix_i, &symbols, addr);
}

std::string main_mem::slot_to_zsm_sym(const symbol_table& syms_i, uint64_t v_i, uint32_t len_i,
                                      uint32_t addr_i) {
  return cell_text(v_i, static_cast<int32_t>(len_i), false, "HEX", &syms_i, addr_i & MEM_ADDR_MSK);
}

std::string main_mem::target_note(const symbol_table& syms_i, uint64_t v_i, uint32_t addr_i) {
  static const std::string RADIX = "HEX";
  const cell_t c(v_i, RADIX, nullptr, addr_i & MEM_ADDR_MSK);
  const bool address = has_relative_target(c);
  if (!address && !c.is_literal()) return "";
  const uint32_t value = address ? c.target() : static_cast<uint32_t>(c.imm());
  const symbol_t* s = syms_i.name_for(value, addr_i, address);
  return s == nullptr ? "" : " <" + s->qname + ">";
}
