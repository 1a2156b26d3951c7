// Breakpoints as the client sets them, each one a group of the engine's points: source lines
// (one point per address a line's instructions come from), labels, addresses, data (memory
// ranges and register-bus registers) and the exception filters. Conditions and log messages are
// the expression unit's; hit conditions are kept here and asked when a point hits.
#include <algorithm>

#include "dap_server.h"

namespace {

// Each breakpoint carries one of these as its origin, and set_bps replaces the breakpoints of one
// origin as a group. Source origins also have the file's path appended, so each file is a group of
// its own.
const char* const ORIGIN_SOURCE = "source";
const char* const ORIGIN_FUNCTION = "function";
const char* const ORIGIN_INSTRUCTION = "instruction";
const char* const ORIGIN_DATA = "data";
const char* const ORIGIN_EXCEPTION = "exception";

// Missing and null both read as empty text, so callers that must tell them apart, as add_points
// does for logMessage, test the field themselves.
std::string text_field(const nlohmann::json& j, const char* name) {
  if (!j.contains(name) || j[name].is_null()) return "";
  if (!j[name].is_string()) throw dap_error{std::string("'") + name + "' must be a string"};
  return j[name].get<std::string>();
}

// The result refers into j or to the static empty list, so j must outlive its use.
const nlohmann::json& list_field(const nlohmann::json& j, const char* name) {
  static const nlohmann::json EMPTY = nlohmann::json::array();
  if (!j.contains(name) || j[name].is_null()) return EMPTY;
  if (!j[name].is_array()) throw dap_error{std::string("'") + name + "' must be a list"};
  return j[name];
}

// A hit condition: "N" (the N-th hit), ">= N" (from the N-th on) or "% N" (every N-th).
bool parse_hit(const std::string& text_i, uint8_t& kind_o, uint64_t& n_o, std::string& error_o) {
  // Returns true on failure, with the message in error_o. The kinds 1, 2 and 3 are cast to
  // client_bp_t::hit_t by add_points, so their numbers must stay in step with eq, ge and mod
  // there. ">= 3" gives kind 2 and N 3; "3" and "== 3" both give kind 1.
  std::string t = str_trim(text_i);
  kind_o = 1;
  if (t.rfind(">=", 0) == 0) {
    kind_o = 2;
    t = str_trim(t.substr(2));
  } else if (t.rfind("%", 0) == 0) {
    kind_o = 3;
    t = str_trim(t.substr(1));
  } else if (t.rfind("==", 0) == 0) {
    t = str_trim(t.substr(2));
  }
  // Eighteen digits always fit in 64 bits, so stoull below can neither overflow nor meet a
  // character it can't read.
  const bool digits = !t.empty() && t.size() <= 18 && std::all_of(t.begin(), t.end(), [](char ch) {
    return ch >= '0' && ch <= '9';
  });
  // A modulus of 0 is refused here because hit_hook divides by it.
  if (!digits || (kind_o == 3 && std::stoull(t) == 0)) {
    error_o = "hit condition '" + text_i + "': expecting N, >= N or % N (N a whole number" +
              (kind_o == 3 ? ", not 0)" : ")");
    return true;
  }
  n_o = std::stoull(t);
  return false;
}

}  // namespace

// The pointer leads into bps_ and is good only until that vector changes. Null means the point
// belongs to no breakpoint of the client.
const dap_server::client_bp_t* dap_server::bp_of_point(uint32_t id_i) const {
  for (const client_bp_t& b : bps_)
    if (std::find(b.points.begin(), b.points.end(), id_i) != b.points.end()) return &b;
  return nullptr;
}

// Called with the server as self_i when a point hits; the result says whether to stop. A hit
// condition can only turn a stop into a non-stop: when stops is false the answer stays false.
bool dap_server::hit_hook(const core&, const dbg_hit& h, bool stops, void* self_i) {
  const dap_server& s = *static_cast<const dap_server*>(self_i);
  const client_bp_t* b = s.bp_of_point(h.id);
  if (b == nullptr || b->hit == client_bp_t::hit_t::none) return stops;
  const dbg_point* p = s.st_->dbg.point(h.id);
  // The count is kept by the engine for each point, so a source line with several addresses has a
  // separate count at each of them.
  const uint64_t n = p == nullptr ? 0 : p->hits;
  switch (b->hit) {
    case client_bp_t::hit_t::eq:
      return stops && n == b->hit_n;
    case client_bp_t::hit_t::ge:
      return stops && n >= b->hit_n;
    case client_bp_t::hit_t::mod:
      // With "% 4" this stops at counts 4, 8, 12 and so on.
      return stops && n % b->hit_n == 0;
    default:
      return stops;
  }
}

// Origins are compared in full, so dropping one file's breakpoints leaves those of other files
// alone. The engine's points go first, while their ids are still known.
void dap_server::drop_bps(const std::string& origin_i) {
  for (auto it = bps_.begin(); it != bps_.end();) {
    if (it->origin != origin_i) {
      ++it;
      continue;
    }
    for (uint32_t id : it->points) st_->dbg.remove(id);
    it = bps_.erase(it);
  }
}

// Makes one engine point per address from the prototype, with the condition, hit condition and log
// message the client asked for. All points are prepared before the first is added, so an error in
// a condition leaves the engine unchanged and yields an unverified answer with the message.
nlohmann::json dap_server::add_points(client_bp_t& b, const std::vector<uint32_t>& addrs_i,
                                      const dbg_point& proto_i) {
  const symbol_table& syms = core_->main_mem.symbols;
  json answer{{"id", b.id}, {"verified", false}};
  const std::string cond = text_field(b.asked, "condition");
  const std::string hit = text_field(b.asked, "hitCondition");
  // Tested apart from the text, so that an empty log message still makes a log point.
  const bool log = b.asked.contains("logMessage") && !b.asked["logMessage"].is_null();
  const std::string log_text = text_field(b.asked, "logMessage");
  std::string error;
  b.hit = client_bp_t::hit_t::none;
  if (!hit.empty()) {
    uint8_t kind = 0;
    if (parse_hit(hit, kind, b.hit_n, error)) {
      answer["message"] = error;
      return answer;
    }
    b.hit = static_cast<client_bp_t::hit_t>(kind);
  }
  std::vector<dbg_point> points;
  for (uint32_t a : addrs_i) {
    dbg_point p = proto_i;
    // Only address breakpoints take their place from the list. The other kinds have theirs in the
    // prototype, and their callers pass {0} just to get one point.
    if (p.kind == point_kind::brk) {
      p.first = a;
      p.where = hex_str(a);
    }
    if ((!cond.empty() && point_set_condition(syms, cond, p, error)) ||
        (log && point_set_log(syms, &log_text, p, error))) {
      answer["message"] = error;
      return answer;
    }
    points.push_back(std::move(p));
  }
  // The ids are kept in the breakpoint, which is how bp_of_point and drop_bps find its points
  // again.
  for (dbg_point& p : points) b.points.push_back(st_->dbg.add(std::move(p)));
  answer["verified"] = !b.points.empty();
  return answer;
}

// Works from b.origin and b.asked alone, so the same breakpoint can be placed again by
// replace_bps. A malformed request throws, while one that has no place in this program gets an
// unverified answer and stays in the list without points. The caller puts b into bps_.
nlohmann::json dap_server::place_bp(client_bp_t& b) {
  const symbol_table& syms = core_->main_mem.symbols;
  b.points.clear();
  dbg_point proto;
  std::string error;
  // A prefix test, since the file's path follows the word in a source origin; the other origins
  // are compared whole.
  if (b.origin.rfind(ORIGIN_SOURCE, 0) == 0) {
    const std::string path = text_field(b.asked, "path");
    if (!b.asked.contains("line") || !b.asked["line"].is_number_integer() ||
        b.asked["line"].get<int64_t>() < 1 || b.asked["line"].get<int64_t>() > UINT32_MAX)
      throw dap_error{"a breakpoint's 'line' must be a line number"};
    const dap_lines::place_t at =
        lines_.place(path, static_cast<uint32_t>(b.asked["line"].get<int64_t>()));
    if (!at.ok) {
      return {{"id", b.id},
              {"verified", false},
              {"line", b.asked["line"]},
              {"message", at.why},
              {"source", {{"path", lines_.key_of(path)}}}};
    }
    json answer = add_points(b, at.addrs, proto);
    answer["line"] = at.line;
    answer["source"] = {{"path", lines_.key_of(path)}};
    return answer;
  }
  if (b.origin == ORIGIN_FUNCTION || b.origin == ORIGIN_INSTRUCTION) {
    uint32_t addr = 0;
    std::string where = b.origin == ORIGIN_FUNCTION ? text_field(b.asked, "name")
                                                    : text_field(b.asked, "instructionReference");
    // A function name is looked up as a label, so "main" is evaluated as "@main"; a name that
    // already has the sign is left as it is.
    if (b.origin == ORIGIN_FUNCTION && !where.empty() && where[0] != '@') where = "@" + where;
    if (where.empty() || syms.eval(where, addr, error))
      return {{"id", b.id}, {"verified", false}, {"message", where.empty() ? "no name" : error}};
    // A negative offset wraps in unsigned arithmetic and the mask below brings the sum back into
    // the program counter's range.
    if (b.origin == ORIGIN_INSTRUCTION && b.asked.contains("offset") &&
        b.asked["offset"].is_number_integer())
      addr += static_cast<uint32_t>(b.asked["offset"].get<int64_t>());
    addr &= PC_MSK;
    json answer = add_points(b, {addr}, proto);
    answer["instructionReference"] = hex_str(addr);
    if (!b.points.empty()) {
      if (json src = source_of(addr); !src.is_null()) {
        answer["source"] = src["source"];
        answer["line"] = src["line"];
      }
    }
    return answer;
  }
  if (b.origin == ORIGIN_DATA) {
    const std::string id = text_field(b.asked, "dataId");
    const std::string access = text_field(b.asked, "accessType");
    // Anything but "read" and "readWrite", a missing type included, watches writes.
    proto.access = access == "read" ? ACC_R : access == "readWrite" ? ACC_R | ACC_W : ACC_W;
    unsigned long long a = 0, len = 0;
    char rest = 0;
    // The ids are those on_data_breakpoint_info hands out. The trailing %c catches leftover text:
    // it would raise the count to 3 and the id would be refused. "mem:256:4" covers 0x100 to
    // 0x103.
    if (std::sscanf(id.c_str(), "mem:%llu:%llu%c", &a, &len, &rest) == 2 && a <= MEM_ADDR_MSK &&
        len >= 1 && len <= MEM_DEPTH) {
      proto.kind = point_kind::mem;
      proto.first = static_cast<uint32_t>(a);
      // The range may run over the top of memory, and then last is below first: four bytes from
      // the highest address end at 2.
      proto.last = static_cast<uint32_t>((a + len - 1) & MEM_ADDR_MSK);
      proto.where = hex_str(proto.first) + (len > 1 ? ".." + hex_str(proto.last) : "");
    } else if (std::sscanf(id.c_str(), "reg:%llu%c", &a, &rest) == 1 && a < 16) {
      proto.kind = point_kind::reg;
      proto.first = static_cast<uint32_t>(a);
      proto.where = "reg=" + std::to_string(a);
    } else {
      return {{"id", b.id}, {"verified", false}, {"message", "no such data: '" + id + "'"}};
    }
    return add_points(b, {0}, proto);
  }
  // An exception filter.
  const std::string f = text_field(b.asked, "filter");
  static const std::pair<const char*, point_kind> FILTERS[] = {
      {"stack-error", point_kind::stack_err},
      {"error-register", point_kind::error_reg},
      {"interrupt", point_kind::irq_enter},
      {"halt", point_kind::halt}};
  for (const auto& [name, kind] : FILTERS) {
    if (f != name) continue;
    proto.kind = kind;
    return add_points(b, {0}, proto);
  }
  return {{"id", b.id}, {"verified", false}, {"message", "no exception filter '" + f + "'"}};
}

// The given list replaces all breakpoints of this origin, so an empty one just clears them.
// Answers come in the order of the requests, one for each, and every breakpoint gets a new id.
nlohmann::json dap_server::set_bps(const std::string& origin_i, std::vector<json> asked_i) {
  drop_bps(origin_i);
  json answers = json::array();
  for (json& asked : asked_i) {
    if (!asked.is_object()) throw dap_error{"a breakpoint must be an object"};
    client_bp_t b;
    b.id = next_bp_id_++;
    b.origin = origin_i;
    b.asked = std::move(asked);
    // Placing comes before the move into bps_, because it fills in the points and the hit
    // condition.
    answers.push_back(place_bp(b));
    bps_.push_back(std::move(b));
  }
  return answers;
}

// Places every breakpoint again against the current symbols and line table, keeping ids and order,
// and tells the client each result. Unlike drop_bps it forgets the old point ids without removing
// those points from the engine.
void dap_server::replace_bps() {
  std::vector<client_bp_t> old = std::move(bps_);
  bps_.clear();
  for (client_bp_t& b : old) {
    b.points.clear();
    const json answer = place_bp(b);
    bps_.push_back(std::move(b));
    event("breakpoint", {{"reason", "changed"}, {"breakpoint", answer}});
  }
}

void dap_server::on_set_breakpoints(const json& a, json& body) {
  if (!a.contains("source") || !a["source"].is_object())
    throw dap_error{"missing argument 'source'"};
  const std::string path = text_field(a["source"], "path");
  if (path.empty()) throw dap_error{"the source has no 'path'"};
  // The normalised path makes different spellings of one file share an origin, so a new request
  // replaces the earlier breakpoints whichever spelling was used.
  const std::string origin = std::string(ORIGIN_SOURCE) + " " + lines_.key_of(path);
  std::vector<json> asked_bps;
  const json& list = list_field(a, "breakpoints");
  // Plain line numbers count only when no breakpoint objects were given; each is turned into an
  // object with just a line.
  if (list.empty() && a.contains("lines")) {
    for (const json& l : list_field(a, "lines")) asked_bps.push_back({{"line", l}});
  } else {
    for (const json& bp : list) asked_bps.push_back(bp);
  }
  // The path is copied into each request because place_bp sees only that. Entries that aren't
  // objects are left for set_bps to refuse.
  for (json& s : asked_bps)
    if (s.is_object()) s["path"] = path;
  body = {{"breakpoints", set_bps(origin, std::move(asked_bps))}};
}

void dap_server::on_set_function_breakpoints(const json& a, json& body) {
  const json& list = list_field(a, "breakpoints");
  body = {{"breakpoints", set_bps(ORIGIN_FUNCTION, {list.begin(), list.end()})}};
}

void dap_server::on_set_instruction_breakpoints(const json& a, json& body) {
  const json& list = list_field(a, "breakpoints");
  body = {{"breakpoints", set_bps(ORIGIN_INSTRUCTION, {list.begin(), list.end()})}};
}

void dap_server::on_set_data_breakpoints(const json& a, json& body) {
  const json& list = list_field(a, "breakpoints");
  body = {{"breakpoints", set_bps(ORIGIN_DATA, {list.begin(), list.end()})}};
}

void dap_server::on_set_exception_breakpoints(const json& a, json& body) {
  std::vector<json> asked_bps;
  // Both forms of filter end up as objects with a "filter" field in one list, since a separate
  // set_bps call for the second would drop the first.
  for (const json& f : list_field(a, "filters")) {
    if (!f.is_string()) throw dap_error{"a filter must be a string"};
    asked_bps.push_back({{"filter", f}});
  }
  for (const json& o : list_field(a, "filterOptions")) {
    if (!o.is_object()) throw dap_error{"a filter option must be an object"};
    asked_bps.push_back(o);
    // The option keeps its other fields, so a condition given with it reaches add_points.
    asked_bps.back()["filter"] = dap_field(o, "filterId");
  }
  body = {{"breakpoints", set_bps(ORIGIN_EXCEPTION, std::move(asked_bps))}};
}

void dap_server::on_data_breakpoint_info(const json& a, json& body) {
  const std::string name = text_field(a, "name");
  const json refj = dap_field(a, "variablesReference");
  const int64_t ref = refj.is_number_integer() ? refj.get<int64_t>() : 0;
  std::string error;
  const json accesses = json::array({"read", "write", "readWrite"});
  // A register by the register view's name, from the Registers scope or typed as such.
  if (ref == 0 || var_kind(ref) == var_registers) {
    // Names are compared without regard to case. Registers are tried before expressions, so with
    // no variables reference a register's name wins over a label spelled the same.
    for (uint32_t r = 0; r < 15; ++r) {
      if (str_to_lower(reg_name(r)) != str_to_lower(name)) continue;
      body = {{"dataId", "reg:" + std::to_string(r)},
              {"description", "register " + name},
              {"accessTypes", accesses},
              {"canPersist", false}};
      return;
    }
  }
  // A label (of the labels scope), or an expression whose value is the address.
  int64_t addr = 0;
  // A name that can't be evaluated is not a failed request: the null dataId tells the client that
  // no data breakpoint is possible, and the description says why.
  if (eval_expr(name, static_cast<uint32_t>(st_->thd), addr, error)) {
    body = {{"dataId", nullptr}, {"description", error}};
    return;
  }
  const uint32_t a32 = static_cast<uint32_t>(addr) & MEM_ADDR_MSK;
  // Always four bytes from the address: 0x100 gives "mem:256:4", in decimal as place_bp reads it.
  // The mask above keeps the address within the range checked there.
  body = {{"dataId", "mem:" + std::to_string(a32) + ":4"},
          {"description", "the word at " + where_text(a32, core_->main_mem.symbols)},
          {"accessTypes", accesses},
          {"canPersist", false}};
}
