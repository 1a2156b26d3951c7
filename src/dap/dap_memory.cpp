// Memory for the client: reads and writes by memory reference (an address, or a label with an
// offset), the disassembly with labels and source lines, and the program's files. Addresses wrap
// at the top of memory, as every access of the machine does.
#include <algorithm>

#include "dap_server.h"

namespace {

const char HEX_DIGITS[] = "0123456789abcdef";
const char B64[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

// Packs three bytes at a time into a 24-bit group and emits it as four 6-bit digits, high bits
// first. Bytes past the end count as zero bits and their digits become '='. The single byte 0x4d
// gives the group 0x4d0000, whose digits 19 and 16 make "TQ==".
std::string to_base64(const std::string& in) {
  std::string out;
  for (size_t i = 0; i < in.size(); i += 3) {
    uint32_t n = static_cast<uint32_t>(static_cast<uint8_t>(in[i])) << 16;
    if (i + 1 < in.size()) n |= static_cast<uint32_t>(static_cast<uint8_t>(in[i + 1])) << 8;
    if (i + 2 < in.size()) n |= static_cast<uint8_t>(in[i + 2]);
    out += B64[(n >> 18) & 63];
    out += B64[(n >> 12) & 63];
    out += i + 1 < in.size() ? B64[(n >> 6) & 63] : '=';
    out += i + 2 < in.size() ? B64[n & 63] : '=';
  }
  return out;
}

// False on a character outside the alphabet (padding and white space are skipped).
bool from_base64(const std::string& in, std::string& out) {
  // Holds decoded bits until eight are there. At most six are waiting when a digit arrives, so the
  // 24-bit mask never cuts off a bit still needed. "TQ==" gives 19, then 19 * 64 + 16 = 0x4d0 with
  // 12 bits, so 0x4d goes out and four bits stay behind.
  uint32_t acc = 0;
  int bits = 0;
  for (char ch : in) {
    if (ch == '=' || ch == ' ' || ch == '\n' || ch == '\r') continue;
    const char* p = std::strchr(B64, ch);
    // strchr also finds the terminating zero of B64, so a zero character needs its own test.
    if (ch == 0 || p == nullptr) return false;
    acc = ((acc << 6) | static_cast<uint32_t>(p - B64)) & 0xffffff;
    bits += 6;
    if (bits >= 8) {
      bits -= 8;
      out += static_cast<char>((acc >> bits) & 0xff);
    }
  }
  return true;
}

// A missing field and an explicit null both give the default; a fraction or a string throws
// instead of being rounded or parsed.
int64_t int_field(const nlohmann::json& a, const char* name, int64_t dflt) {
  if (!a.contains(name) || a[name].is_null()) return dflt;
  if (!a[name].is_number_integer()) throw dap_error{std::string("'") + name + "' must be a number"};
  return a[name].get<int64_t>();
}

}  // namespace

// The reference goes through the symbol table's eval, which returns true on failure and leaves the
// reason in error. A negative offset becomes a large unsigned number, and the mask after the
// addition brings the sum back into memory: address 0x10 with offset -0x20 ends up 16 bytes below
// the top.
uint32_t dap_server::memory_arg(const json& a) {
  if (!a.contains("memoryReference") || !a["memoryReference"].is_string())
    throw dap_error{"missing argument 'memoryReference'"};
  uint32_t addr = 0;
  std::string error;
  if (core_->main_mem.symbols.eval(a["memoryReference"].get<std::string>(), addr, error))
    throw dap_error{error};
  const int64_t offset = int_field(a, "offset", 0);
  return (addr + static_cast<uint32_t>(offset)) & MEM_ADDR_MSK;
}

void dap_server::on_read_memory(const json& a, json& body) {
  const uint32_t from = memory_arg(a);
  const int64_t count = int_field(a, "count", 0);
  if (count < 0) throw dap_error{"'count' must not be negative"};
  // More than the whole memory would repeat it.
  const uint32_t n = static_cast<uint32_t>(std::min<int64_t>(count, MEM_DEPTH));
  std::string bytes;
  for (uint32_t i = 0; i < n; ++i)
    bytes += static_cast<char>(core_->main_mem.mem[(from + i) & MEM_ADDR_MSK]);
  body = {{"address", hex_str(from)}, {"data", to_base64(bytes)}};
  // Tells the client how many of the bytes it asked for were left out by the limit above.
  if (static_cast<int64_t>(n) < count) body["unreadableBytes"] = count - n;
}

void dap_server::on_write_memory(const json& a, json& body) {
  const uint32_t from = memory_arg(a);
  if (!a.contains("data") || !a["data"].is_string()) throw dap_error{"missing argument 'data'"};
  std::string bytes;
  if (!from_base64(a["data"].get<std::string>(), bytes)) throw dap_error{"'data' is not base64"};
  if (bytes.size() > MEM_DEPTH) throw dap_error{"more data than the memory holds"};
  // Empty data changes nothing and sends no event, but is still answered, with 0 bytes written.
  if (!bytes.empty()) {
    // The write is handed to the engine as a memory-write stimulus; the memory array is not
    // changed directly here.
    stim_event e;
    e.kind = stim_kind::mem_wr;
    e.target = from;
    e.bytes = bytes;
    st_->dbg.apply(*core_, e);
    event("memory", {{"memoryReference", hex_str(from)}, {"offset", 0}, {"count", bytes.size()}});
  }
  body = {{"bytesWritten", bytes.size()}};
}

namespace {

// The length of the item at addr: the assembler's where it placed one, else the opcode's.
uint32_t item_len(const main_mem& m, uint32_t addr) {
  // The result is at least 1 on every path, because the walk over memory in on_disassemble
  // advances by it and would stand still on 0.
  if (m.use_f[addr] && m.bytes[addr] > 0) return static_cast<uint32_t>(m.bytes[addr]);
  const uint32_t l = op_len(m.mem[addr]);
  return l == 0 ? 1 : l;
}

}  // namespace

void dap_server::on_disassemble(const json& a, json& body) {
  const main_mem& m = core_->main_mem;
  const uint32_t at = memory_arg(a);
  const int64_t skip = int_field(a, "instructionOffset", 0);
  const int64_t count = int_field(a, "instructionCount", 0);
  constexpr int64_t DEPTH = MEM_DEPTH;
  if (count < 0 || count > DEPTH) throw dap_error{"'instructionCount' is out of range"};
  if (skip < -DEPTH || skip > DEPTH) throw dap_error{"'instructionOffset' is out of range"};
  // The starts of the items from address 0 on, so that an offset backwards lands on one.
  std::vector<uint32_t> starts;
  // Walking forward from 0 is needed because items differ in length: where the previous one starts
  // can't be told from the bytes before an address.
  for (uint32_t p = 0; p < MEM_DEPTH; p += item_len(m, p)) starts.push_back(p);
  // Finds the item that contains the address, even if it points into the middle of one. With
  // starts 0, 2, 5 and address 3, upper_bound gives index 2, so here is 1, the item at 2. As 0 is
  // a start, here is never negative.
  auto it = std::upper_bound(starts.begin(), starts.end(), at);
  const int64_t here = static_cast<int64_t>(it - starts.begin()) - 1;
  const int64_t total = static_cast<int64_t>(starts.size());
  json out = json::array();
  std::string last_file;
  // The remainder of a negative number is negative in C++, hence the added total and second
  // remainder below. With three items, here 0 and skip -1, the first listed is (-1 + 3) % 3 = 2,
  // the last item.
  for (int64_t k = 0; k < count; ++k) {
    // Past either end of memory the listing goes on around it, as addresses do.
    const int64_t idx = ((here + skip + k) % total + total) % total;
    const uint32_t p = starts[static_cast<size_t>(idx)];
    const uint32_t len = item_len(m, p);
    std::string bytes;
    uint64_t v = 0;
    for (uint32_t i = 0; i < len; ++i) {
      const uint8_t b = m.mem[(p + i) & MEM_ADDR_MSK];
      if (i != 0) bytes += ' ';
      bytes += HEX_DIGITS[b >> 4];
      bytes += HEX_DIGITS[b & 15];
      // Builds the little-endian value for the disassembler. Bytes from the ninth on appear in the
      // text only, as shifting a 64-bit value by 64 or more is undefined.
      if (i < 8) v |= static_cast<uint64_t>(b) << (8 * i);
    }
    // An item the assembler placed is printed from its notes; other bytes are decoded from their
    // value, with the length limited to 6.
    std::string text = m.use_f[p] && m.bytes[p] > 0
                           ? m.addr_to_zsm_sym(p, "HEX")
                           : main_mem::slot_to_zsm_sym(m.symbols, v, std::min<uint32_t>(len, 6), p);
    json ins{{"address", hex_str(p)}, {"instructionBytes", bytes}, {"instruction", str_trim(text)}};
    const std::vector<const symbol_t*> labels = m.symbols.labels_at(p);
    if (!labels.empty()) ins["symbol"] = labels.front()->qname;
    if (json src = source_of(p); !src.is_null()) {
      ins["location"] = src["source"];
      ins["line"] = src["line"];
    }
    out.push_back(std::move(ins));
  }
  body = {{"instructions", out}};
}

void dap_server::on_loaded_sources(const json&, json& body) {
  json sources = json::array();
  for (const std::string& f : lines_.files()) {
    const size_t slash = f.find_last_of('/');
    sources.push_back(
        {{"name", slash == std::string::npos ? f : f.substr(slash + 1)}, {"path", f}});
  }
  body = {{"sources", sources}};
}
