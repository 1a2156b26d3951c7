// Evaluating a parsed expression over the machine, and the text of a value. Arithmetic runs on
// 64-bit unsigned words (wrapping) and is read back as signed; every name only reads.
#include "core.h"
#include "expr.h"

namespace {

using op_t = expr::op_t;

int64_t word(uint32_t w) { return int64_t{w}; }  // a machine word reads as unsigned
int64_t wrap(uint64_t v) { return static_cast<int64_t>(v); }

// Shifts by a count outside 0-63 give what shifting one bit at a time would: 0, or the sign.
int64_t shift_left(int64_t a, int64_t n) {
  if (n < 0 || n > 63) return 0;
  return wrap(static_cast<uint64_t>(a) << n);
}
int64_t shift_right(int64_t a, int64_t n) {
  if (n < 0 || n > 63) return a < 0 ? -1 : 0;
  return a >> n;  // arithmetic
}

}  // namespace

int64_t expr::binary(const node_t& n_i, const expr_context& ctx_i, expr_result& r_io) const {
  const int64_t a = value(ctx_i, n_i.a, r_io);
  if (n_i.op == op_t::land || n_i.op == op_t::lor) {  // the right side only when it matters
    if (r_io.fault != expr_fault::none) return 0;
    if ((a != 0) == (n_i.op == op_t::lor)) return n_i.op == op_t::lor ? 1 : 0;
    return value(ctx_i, n_i.b, r_io) != 0 ? 1 : 0;
  }
  const int64_t b = value(ctx_i, n_i.b, r_io);
  if (r_io.fault != expr_fault::none) return 0;
  const auto ua = static_cast<uint64_t>(a);
  const auto ub = static_cast<uint64_t>(b);
  switch (n_i.op) {
    case op_t::mul:
      return wrap(ua * ub);
    case op_t::div:
    case op_t::mod:
      if (b == 0) {
        r_io.fault = expr_fault::div_zero;
        r_io.node = static_cast<uint32_t>(&n_i - nodes_.data());
        return 0;
      }
      if (b == -1) return n_i.op == op_t::div ? wrap(0 - ua) : 0;  // INT64_MIN / -1 wraps
      return n_i.op == op_t::div ? a / b : a % b;
    case op_t::add:
      return wrap(ua + ub);
    case op_t::sub:
      return wrap(ua - ub);
    case op_t::shl:
      return shift_left(a, b);
    case op_t::shr:
      return shift_right(a, b);
    case op_t::lt:
      return a < b;
    case op_t::le:
      return a <= b;
    case op_t::gt:
      return a > b;
    case op_t::ge:
      return a >= b;
    case op_t::eq:
      return a == b;
    case op_t::ne:
      return a != b;
    case op_t::band:
      return wrap(ua & ub);
    case op_t::bxor:
      return wrap(ua ^ ub);
    case op_t::bor:
      return wrap(ua | ub);
    default:
      return 0;
  }
}

int64_t expr::value(const expr_context& ctx_i, int32_t n_i, expr_result& r_io) const {
  const node_t& n = nodes_[static_cast<size_t>(n_i)];
  const uint32_t t = ctx_i.thread & THD_MSK;
  switch (n.op) {
    case op_t::num:
      return n.value;
    case op_t::thread:
      return int64_t{ctx_i.thread};
    case op_t::clock:
      return wrap(ctx_i.clock);
    case op_t::old_v:
      return ctx_i.old_v;
    case op_t::new_v:
      return ctx_i.new_v;
    case op_t::addr:
      return ctx_i.addr;
    case op_t::sx:
      return int64_t{static_cast<int32_t>(static_cast<uint32_t>(value(ctx_i, n.a, r_io)))};
    case op_t::neg:
      return wrap(0 - static_cast<uint64_t>(value(ctx_i, n.a, r_io)));
    case op_t::lnot:
      return value(ctx_i, n.a, r_io) == 0 ? 1 : 0;
    case op_t::bnot:
      return wrap(~static_cast<uint64_t>(value(ctx_i, n.a, r_io)));
    default:
      break;
  }
  if (n.op >= op_t::mul) return binary(n, ctx_i, r_io);
  if (ctx_i.c == nullptr) return 0;  // no machine to read
  const core& c = *ctx_i.c;
  switch (n.op) {
    case op_t::pc:
      return word(c.pc_0[t]);
    case op_t::top:
      return word(static_cast<uint32_t>(c.stacks[t].top(n.arg).val));
    case op_t::level:
      return word(c.stacks[t].level[n.arg & (STACKS - 1)]);
    case op_t::entry: {
      const int64_t i = value(ctx_i, n.a, r_io);
      if (r_io.fault != expr_fault::none) return 0;
      if (i < 0 || i >= int64_t{STK_DEPTH}) {
        r_io.fault = expr_fault::stack_index;
        r_io.node = static_cast<uint32_t>(n_i);
        return 0;
      }
      // The slot as the stack view counts it: the top is slot level AND 31, entry i lies i below.
      const ::stacks& s = c.stacks[t];
      const uint32_t k = n.arg & (STACKS - 1);
      const uint32_t slot = (s.level[k] - static_cast<uint32_t>(i)) & STK_ADDR_MSK;
      return word(static_cast<uint32_t>(s.mem[k][slot].val));
    }
    case op_t::mem: {
      const auto a = static_cast<uint32_t>(static_cast<uint64_t>(value(ctx_i, n.a, r_io)));
      return wrap(c.main_mem.rd(a, n.arg));
    }
    case op_t::reg:
      // The inactive read changes nothing (it neither pops a FIFO nor clears a flag); the
      // register view reads the same way.
      return word(static_cast<uint32_t>(const_cast<core&>(c).rbus_regs_rd(n.arg, false)));
    default:
      return 0;
  }
}

expr_result expr::eval(const expr_context& ctx_i) const {
  expr_result r;
  if (nodes_.empty()) return r;
  r.value = value(ctx_i, static_cast<int32_t>(nodes_.size() - 1), r);
  if (r.fault != expr_fault::none) r.value = 0;
  return r;
}

bool expr::eval(const expr_context& ctx_i, int64_t& value_o, std::string& error_o) const {
  const expr_result r = eval(ctx_i);
  value_o = r.value;
  if (r.fault == expr_fault::none) return false;
  error_o = fault_text(r);
  return true;
}

std::string expr::fault_text(const expr_result& r_i) const {
  if (r_i.fault == expr_fault::none || r_i.node >= nodes_.size()) return "";
  const node_t& n = nodes_[r_i.node];
  const char* what =
      r_i.fault == expr_fault::div_zero ? "division by zero" : "stack index out of range";
  return std::string(what) + " `" + text_.substr(n.pos, n.len) + "` at column " +
         std::to_string(expr_column(text_, n.pos) + column_ - 1);
}

std::string expr_value_text(int64_t value_i, const std::string& radix_i) {
  const auto u = static_cast<uint64_t>(value_i);
  uint64_t base = 16;
  if (radix_i == "INT" || radix_i == "UNS") base = 10;
  if (radix_i == "OCT") base = 8;
  if (radix_i == "BIN") base = 2;
  const char* prefix = base == 16 ? "0x" : base == 2 ? "0b" : "";
  const bool minus = radix_i == "INT" && value_i < 0;
  uint64_t m = minus ? 0 - u : u;
  if (m == 0) return "0";
  // Digits from the lowest up, into the end of a buffer that holds 64 binary digits and more.
  char buf[72];
  size_t at = sizeof buf;
  for (; m != 0; m /= base) buf[--at] = hex_to_ch(static_cast<int32_t>(m % base));
  for (const char* p = prefix + std::char_traits<char>::length(prefix); p != prefix;)
    buf[--at] = *--p;
  if (minus) buf[--at] = '-';
  return std::string(buf + at, sizeof buf - at);
}
