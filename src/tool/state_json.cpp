// "--state": the final state as JSON, built as a document of the JSON library (keys in the order
// given, strings escaped to ASCII) and written for reading: a container of plain values (or of
// lists of them) on one line, a larger one with a member on each line.
#include <nlohmann/json.hpp>
#include <string>

#include "cli.h"

namespace {

using ojson = nlohmann::ordered_json;

// Plain values, and a list of plain values: what stands on one line inside a container.
bool flat(const ojson& j) {
  if (!j.is_structured()) return true;
  if (j.is_object()) return false;
  for (const ojson& e : j)
    if (e.is_structured()) return false;
  return true;
}

bool one_line(const ojson& j) {
  if (!j.is_structured()) return true;
  for (const ojson& e : j)
    if (!flat(e)) return false;
  return true;
}

std::string scalar(const ojson& j) {
  return j.dump(-1, ' ', true, ojson::error_handler_t::replace);
}

void write_line(const ojson& j, std::string& out) {
  if (!j.is_structured()) {
    out += scalar(j);
    return;
  }
  out += j.is_object() ? '{' : '[';
  const char* sep = "";
  for (auto it = j.begin(); it != j.end(); ++it) {
    out += sep;
    if (j.is_object()) out.append(scalar(it.key())).append(": ");
    write_line(*it, out);
    sep = ", ";
  }
  out += j.is_object() ? '}' : ']';
}

void write_block(const ojson& j, size_t indent, std::string& out) {
  if (one_line(j) || j.empty()) {
    write_line(j, out);
    return;
  }
  const std::string in(indent + 2, ' ');
  out += j.is_object() ? "{\n" : "[\n";
  const char* sep = "";
  for (auto it = j.begin(); it != j.end(); ++it) {
    out += sep;
    out += in;
    if (j.is_object()) out.append(scalar(it.key())).append(": ");
    write_block(*it, indent + 2, out);
    sep = ",\n";
  }
  out += '\n';
  out.append(indent, ' ');
  out += j.is_object() ? '}' : ']';
}

std::string key_of(const state_value& v_i) { return std::string(v_i.key()); }

ojson thread_json(const state_tree::thread_t& t) {
  ojson stack_list = ojson::array();
  for (const state_tree::stack_t& st : t.stacks) {
    stack_list.push_back({{"stack", st.stack},
                          {"level", st.level},
                          {"pop_er", st.pop_er},
                          {"psh_er", st.psh_er},
                          {"entries", st.entries}});
  }
  ojson frames = ojson::array();
  for (const frame_view& f : t.frames) {
    frames.push_back({{"kind", f.kind},
                      {"at", f.at},
                      {"at_label", f.at_label},
                      {"file", f.file},
                      {"line", f.line},
                      {"entry", f.entry},
                      {"entry_label", f.entry_label},
                      {"site", f.site},
                      {"return", f.ret}});
  }
  ojson thread = {{"thread", t.thread},
                  {key_of(t.pc), t.pc.value},
                  {"pc_label", t.pc_label},
                  {"text", *t.text},
                  {"text_labels", t.text_labels}};
  for (const state_value& f : t.flags) thread[key_of(f)] = f.value != 0;
  thread["stacks"] = std::move(stack_list);
  thread["frames"] = std::move(frames);
  return thread;
}

// The numbers of a part of the tree, each under its key.
void put_values(const std::vector<state_value>& values_i, ojson& out_o) {
  for (const state_value& v : values_i) out_o[key_of(v)] = v.value;
}

ojson stop_json(const run_stop_info_t& stop_i) {
  ojson stop = {{"reason", stop_i.reason}};
  if (stop_i.hit != nullptr) {
    stop["point"] = stop_i.hit->id;
    stop["clock"] = stop_i.hit->clock;
    stop["thread"] = stop_i.hit->thread;
  }
  return stop;
}

// The symbol table: every label and constant with its qualified name, the name as written, its
// kind, address or value (null for a label removed with its dead block) and definition.
ojson symbols_json(const symbol_table& syms) {
  ojson out = ojson::array();
  for (const symbol_t& s : syms.syms) {
    const bool label = s.kind == symbol_t::kind_t::label;
    out.push_back({{"name", s.qname},
                   {"label", s.name},
                   {"kind", !label      ? "const"
                            : s.removed ? "removed"
                                        : "label"},
                   {"value", label && s.removed ? ojson(nullptr) : ojson(s.value)},
                   {"file", s.file},
                   {"line", s.line}});
  }
  return out;
}

}  // namespace

void write_state_json(core& core_io, const run_result_t& result_i, const call_stacks& calls_i,
                      std::FILE* out_o, const std::vector<mem_range_t>& memory_i,
                      const run_stop_info_t& stop_i) {
  const core& c = core_io;
  slot_dis dis;
  state_tree tree;
  state_tree_of(core_io, dis, result_i.clocks, result_i.halted, tree);
  state_tree_frames(c, calls_i, tree);
  ojson state = {{"cycles", result_i.cycles}, {"clocks", tree.clocks}};
  put_values(tree.clock_values, state);
  state["halted"] = tree.halted;
  state["stop"] = stop_json(stop_i);
  put_values(tree.values, state);
  ojson threads = ojson::array();
  for (const state_tree::thread_t& t : tree.threads) threads.push_back(thread_json(t));
  state["threads"] = std::move(threads);
  ojson registers = ojson::array();
  for (const state_tree::register_t& r : tree.registers) {
    registers.push_back({{"address", r.address}, {"name", r.name}, {"rd", r.rd}, {"io", r.io}});
  }
  state["registers"] = std::move(registers);
  ojson fifos = ojson::object();
  put_values(tree.fifos, fifos);
  state["fifos"] = std::move(fifos);
  if (!memory_i.empty()) {
    // Each range as one string of two hex digits per byte, lowest address first.
    ojson memory = ojson::array();
    for (const mem_range_t& m : memory_i) {
      std::string hex;
      hex.reserve(2 * m.length);
      for (uint32_t k = 0; k < m.length; ++k)
        hex += bytes_to_hex(c.main_mem.mem[(m.first + k) & MEM_ADDR_MSK], 1);
      memory.push_back({{"address", m.first}, {"length", m.length}, {"hex", std::move(hex)}});
    }
    state["memory"] = std::move(memory);
  }
  state["symbols"] = symbols_json(c.main_mem.symbols);
  std::string out;
  write_block(state, 0, out);
  out += "\n";
  std::fputs(out.c_str(), out_o);
}
