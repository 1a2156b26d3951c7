// The files of a profile (callgrind format, collapsed stacks) and of a coverage (lcov tracefile).
#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstring>

#include "out_files.h"
#include "profile.h"

// ---- Function names and places ----------------------------------------------------------------

namespace {

std::string hex4(uint32_t v) {
  char buf[16];
  std::snprintf(buf, sizeof buf, "0x%04x", v & 0xFFFF);
  return buf;
}

// Keeps labels on data out of the function names and out of the coverage.
bool is_code(const main_mem& mem_i, uint32_t a_i) { return mem_i.use_f[a_i] && !mem_i.lit_f[a_i]; }

}  // namespace

// Holds mem_i by reference, so the memory must outlive this object. The routines the profile
// entered are added to the labels, so that code without a label still gets a function of its own,
// named by its address.
prof_names::prof_names(const main_mem& mem_i, const profiler* prof_i) : mem_(mem_i) {
  const symbol_table& syms = mem_i.symbols;
  auto add = [&](uint32_t a) {
    a &= PC_MSK;
    // The first entry for an address stays, so several labels on one address make one function,
    // with the name label_for picks.
    if (fns_.count(a) != 0) return;
    const symbol_t* s = syms.label_for(a, a);
    fns_.emplace(a, s != nullptr ? s->qname : hex4(a));
  };
  for (const symbol_t& s : syms.syms) {
    if (s.kind != symbol_t::kind_t::label || s.removed || s.scope != 0) continue;
    if (is_code(mem_i, s.value & MEM_ADDR_MSK)) add(s.value);
  }
  if (prof_i != nullptr) {
    for (const thread_prof& tp : prof_i->threads) {
      // The cast keeps the low 32 bits of the key, which are the callee; the site in the high half
      // is dropped.
      for (const auto& [key, e] : tp.edges) add(static_cast<uint32_t>(key));
      // Starts at 1 because node 0 is the top level and has no callee. The nodes also hold calls
      // that are still open, which have no edge yet.
      for (size_t n = 1; n < tp.nodes.size(); ++n) add(tp.nodes[n].callee);
    }
  }
  if (fns_.count(0) == 0) fns_.emplace(0, hex4(0));  // the code below the first function
}

uint32_t prof_names::fn_start(uint32_t addr_i) const {
  // upper_bound finds the first start above the address and the entry before it is the answer.
  // With starts 0, 0x0100 and 0x0200, address 0x01ff finds 0x0200 and steps back to 0x0100. The
  // entry at 0 made by the constructor keeps std::prev valid.
  auto it = fns_.upper_bound(addr_i & PC_MSK);
  return std::prev(it)->first;  // there is always one at 0
}

// Takes only the start of a function, as fn_start returns it; at() throws for any other address.
const std::string& prof_names::fn_name(uint32_t start_i) const { return fns_.at(start_i); }

std::string prof_names::file(uint32_t addr_i) const {
  const std::string& f = mem_.file[addr_i & MEM_ADDR_MSK];
  return f.empty() ? "???" : f;
}

uint32_t prof_names::line(uint32_t addr_i) const { return mem_.line[addr_i & MEM_ADDR_MSK]; }

std::map<std::string, prof_cost> cost_by_function(const profiler& prof_i, const main_mem& mem_i,
                                                  int t_i) {
  const prof_names names(mem_i, &prof_i);
  std::map<std::string, prof_cost> r;
  for (int t = 0; t < 8; ++t) {
    if (t_i >= 0 && t_i != t) continue;
    const thread_prof& tp = prof_i.threads[static_cast<size_t>(t)];
    for (uint32_t a = 0; a < MEM_DEPTH; ++a) {
      const prof_cost& c = tp.by_addr[a];
      // Testing the cycles is enough, since the profiler never counts an instruction without its
      // cycle. Functions that share a name fall into one entry of the result.
      if (c.cycles != 0) {
        prof_cost& d = r[names.fn_name(names.fn_start(a))];
        d.instr += c.instr;
        d.cycles += c.cycles;
      }
    }
    if (tp.halted != 0) r["(halted)"].cycles += tp.halted;
  }
  return r;
}

// ---- Callgrind format -------------------------------------------------------------------------

namespace {

// The costs of one thread or of all threads summed.
struct prof_view {
  std::vector<prof_cost> by_addr = std::vector<prof_cost>(MEM_DEPTH);
  std::vector<uint64_t> halted = std::vector<uint64_t>(MEM_DEPTH);
  std::map<uint64_t, prof_edge> edges;
  prof_cost total;

  void add(const thread_prof& tp_i) {
    for (size_t a = 0; a < MEM_DEPTH; ++a) {
      by_addr[a].instr += tp_i.by_addr[a].instr;
      by_addr[a].cycles += tp_i.by_addr[a].cycles;
      halted[a] += tp_i.halted_by_addr[a];
    }
    // The same site and callee in several threads become one edge with calls and costs summed.
    for (const auto& [key, e] : tp_i.edges) {
      prof_edge& d = edges[key];
      d.calls += e.calls;
      d.incl.instr += e.incl.instr;
      d.incl.cycles += e.incl.cycles;
    }
    total.instr += tp_i.total.instr;
    total.cycles += tp_i.total.cycles;
  }
};

// Compressed names: "(n) name" the first time, "(n)" after.
class name_ids {
 public:
  // Numbers run from 1 in the order of first use: "main" gives "(1) main" and from then on "(1)".
  // The result of a first call has to be written out, because later references rely on that
  // definition.
  std::string ref(const std::string& name_i) {
    auto it = ids_.find(name_i);
    // (Appended piece by piece: g++ 12 warns wrongly about "(" + std::to_string(n).)
    std::string s(1, '(');
    if (it != ids_.end()) {
      s += std::to_string(it->second);
      s += ')';
      return s;
    }
    const size_t n = ids_.size() + 1;
    ids_.emplace(name_i, n);
    s += std::to_string(n);
    s += ") ";
    s += name_i;
    return s;
  }

 private:
  std::unordered_map<std::string, size_t> ids_;
};

struct cg_writer {
  std::FILE* out;
  const prof_names& names;
  // Files and functions are numbered separately, so the order in which one fprintf evaluates its
  // two ref arguments does not change the numbers.
  name_ids files, fns;
  std::string fn_file;  // the file of the function being written
  std::string in_file;  // the file its lines are in now (fi=/fe= switch it)

  // Sets both file names, so the lines that follow need no file switch until one comes from
  // another file.
  void function(uint32_t start_i, const std::string& name_i) {
    fn_file = in_file = names.file(start_i);
    std::fprintf(out, "\nfl=%s\nfn=%s\n", files.ref(fn_file).c_str(), fns.ref(name_i).c_str());
  }
  void place(uint32_t addr_i) {
    const std::string f = names.file(addr_i);
    if (f == in_file) return;
    // Code included into a function from another file is announced with fi, and the return to the
    // function's own file with fe.
    std::fprintf(out, "%s=%s\n", f == fn_file ? "fe" : "fi", files.ref(f).c_str());
    in_file = f;
  }
  void cost(uint32_t addr_i, uint64_t instr_i, uint64_t cycles_i) {
    place(addr_i);
    std::fprintf(out, "%s %u %llu %llu\n", hex4(addr_i).c_str(), names.line(addr_i),
                 static_cast<unsigned long long>(instr_i),
                 static_cast<unsigned long long>(cycles_i));
  }
  // The calls line must be followed directly by the line with the inclusive cost. That holds
  // because place has already switched to the site's file, so the place inside cost prints nothing
  // in between.
  void call(uint32_t site_i, uint32_t callee_i, const prof_edge& e_i) {
    place(site_i);
    std::fprintf(out, "cfi=%s\ncfn=%s\ncalls=%llu %s %u\n", files.ref(names.file(callee_i)).c_str(),
                 fns.ref(names.fn_name(names.fn_start(callee_i))).c_str(),
                 static_cast<unsigned long long>(e_i.calls), hex4(callee_i).c_str(),
                 names.line(callee_i));
    cost(site_i, e_i.incl.instr, e_i.incl.cycles);
  }
};

}  // namespace

// Reads only edges that were closed, so frames still open must be closed first, as save_profile
// does on its copy.
void write_callgrind(const profiler& prof_i, const main_mem& mem_i, int t_i,
                     const std::string& cmd_i, std::FILE* out_o) {
  prof_view v;
  for (int t = 0; t < 8; ++t) {
    if (t_i < 0 || t_i == t) v.add(prof_i.threads[static_cast<size_t>(t)]);
  }
  // Built from all threads even when one is written, so that the files of the single threads and
  // the summed one divide the code into the same functions.
  const prof_names names(mem_i, &prof_i);
  std::fprintf(out_o, "# callgrind format\nversion: 1\ncreator: zarn %s\ncmd: %s\npart: 1\n",
               ZARN_VERSION, cmd_i.c_str());
  if (t_i >= 0) {
    std::fprintf(out_o, "desc: Thread: %d\n", t_i);
  } else {
    std::fputs("desc: Threads: all\n", out_o);
  }
  std::fprintf(out_o, "positions: instr line\nevents: Instr Cycles\nsummary: %llu %llu\n",
               static_cast<unsigned long long>(v.total.instr),
               static_cast<unsigned long long>(v.total.cycles));
  // Functions in address order, each with its lines and the calls made from them.
  std::map<uint32_t, std::vector<std::pair<uint32_t, const prof_edge*>>> calls_at;
  // Regroups the edges by call site, the high half of the key. The pointers lead into v.edges, so
  // v must not change while calls_at is in use.
  for (const auto& [key, e] : v.edges) {
    calls_at[static_cast<uint32_t>(key >> 32)].emplace_back(static_cast<uint32_t>(key) & PC_MSK,
                                                            &e);
  }
  cg_writer w{out_o, names, {}, {}, "", ""};
  // A value that no function start has, so the first address written opens its function block.
  uint32_t current = UINT32_MAX;
  for (uint32_t a = 0; a < MEM_DEPTH; ++a) {
    const prof_cost& c = v.by_addr[a];
    auto calls = calls_at.find(a);
    // An address without cycles of its own is still written when edges start there, otherwise
    // their calls would be lost.
    if (c.cycles == 0 && calls == calls_at.end()) continue;
    const uint32_t fn = names.fn_start(a);
    // Addresses rise and each function covers one unbroken range, so every function gets a single
    // block here.
    if (fn != current) {
      w.function(fn, names.fn_name(fn));
      current = fn;
    }
    if (c.cycles != 0) w.cost(a, c.instr, c.cycles);
    if (calls == calls_at.end()) continue;
    for (const auto& [callee, e] : calls->second) w.call(a, callee, *e);
  }
  // Halted cycles are not in by_addr and come as a separate pass, without which the lines would
  // add up to less than the totals. Each address opens a block of its own, all under the one name
  // but each with the file of its hlt.
  for (uint32_t a = 0; a < MEM_DEPTH; ++a) {
    if (v.halted[a] == 0) continue;
    w.function(a, "(halted)");
    w.cost(a, 0, v.halted[a]);
  }
  std::fprintf(out_o, "\ntotals: %llu %llu\n", static_cast<unsigned long long>(v.total.instr),
               static_cast<unsigned long long>(v.total.cycles));
}

// ---- Collapsed stacks -------------------------------------------------------------------------

void write_folded(const profiler& prof_i, const main_mem& mem_i, std::FILE* out_o) {
  const prof_names names(mem_i, &prof_i);
  auto fn_of = [&](uint32_t a) -> const std::string& { return names.fn_name(names.fn_start(a)); };
  // Keyed by the finished text, so different nodes with the same function names merge into one
  // line, and the output is sorted.
  std::map<std::string, uint64_t> chains;
  for (uint32_t t = 0; t < 8; ++t) {
    const thread_prof& tp = prof_i.threads[t];
    std::string thread(1, 't');
    thread += std::to_string(t);
    for (uint32_t a = 0; a < MEM_DEPTH; ++a) {
      if (tp.root_instr[a] != 0) chains[thread + ";" + fn_of(a)] += tp.root_instr[a];
    }
    for (size_t n = 1; n < tp.nodes.size(); ++n) {
      // A context that only led to deeper calls has no line of its own; its name still shows in
      // the chains of its children.
      if (tp.nodes[n].instr == 0) continue;
      // The chain from the outermost frame in: the function it was called from, then every
      // routine called.
      std::vector<uint32_t> path;
      // Walks from the node to the top level, so path holds the innermost frame first. If node 3
      // has parent 1 and node 1 has parent 0, path is {3, 1}: the site of node 1 gives the
      // outermost function, then come the callees of 1 and 3.
      for (size_t k = n; k != 0; k = tp.nodes[k].parent) path.push_back(static_cast<uint32_t>(k));
      std::string s = thread + ";" + fn_of(tp.nodes[path.back()].site);
      for (size_t i = path.size(); i-- > 0;) s += ";" + fn_of(tp.nodes[path[i]].callee);
      chains[s] += tp.nodes[n].instr;
    }
  }
  for (const auto& [chain, n] : chains) {
    std::fprintf(out_o, "%s %llu\n", chain.c_str(), static_cast<unsigned long long>(n));
  }
}

// ---- lcov tracefile ---------------------------------------------------------------------------

void write_lcov(const coverage& cov_i, const main_mem& mem_i, const std::string& test_i,
                std::FILE* out_o) {
  // lcov takes letters, digits and underscores in a test's name.
  std::string test = test_i;
  for (char& ch : test) {
    // "boot-2" becomes "boot_2". The cast is needed because isalnum is undefined for negative char
    // values.
    if (!std::isalnum(static_cast<unsigned char>(ch))) ch = '_';
  }
  std::fprintf(out_o, "TN:%s\n", test.c_str());
  std::vector<std::string> files = mem_i.symbols.files;
  // Adds the files that the memory names but the symbol table does not list, each once and after
  // the listed ones.
  for (uint32_t a = 0; a < MEM_DEPTH; ++a) {
    if (mem_i.bytes[a] > 0 && std::find(files.begin(), files.end(), mem_i.file[a]) == files.end())
      files.push_back(mem_i.file[a]);
  }
  for (const std::string& f : files) {
    if (f.empty()) continue;
    std::fprintf(out_o, "SF:%s\n", f.c_str());
    // Labels of code in this file.
    uint32_t fnf = 0, fnh = 0;
    for (const symbol_t& s : mem_i.symbols.syms) {
      const uint32_t a = s.value & MEM_ADDR_MSK;
      // Unlike prof_names, this takes labels of every scope. A label's count is how often the
      // instruction at its address ran, whether it was reached by a call, a jump or from the line
      // above.
      if (s.kind != symbol_t::kind_t::label || s.removed || s.file != f || !is_code(mem_i, a))
        continue;
      std::fprintf(out_o, "FN:%u,%s\nFNDA:%llu,%s\n", s.line, s.qname.c_str(),
                   static_cast<unsigned long long>(cov_i.runs[a]), s.qname.c_str());
      ++fnf;
      if (cov_i.runs[a] != 0) ++fnh;
    }
    std::fprintf(out_o, "FNF:%u\nFNH:%u\n", fnf, fnh);
    // Instructions by line: a line ran as often as its most frequent instruction; its
    // conditional jumps are its blocks, each with the jump taken and not taken.
    std::map<uint32_t, uint64_t> lines;
    uint32_t brf = 0, brh = 0, block = 0, last_line = 0;
    for (uint32_t a = 0; a < MEM_DEPTH; ++a) {
      if (mem_i.bytes[a] <= 0 || !is_code(mem_i, a) || mem_i.file[a] != f) continue;
      const uint32_t line = mem_i.line[a];
      // The lookup creates the entry with 0, so a line that never ran still gets its DA record and
      // counts in LF.
      uint64_t& n = lines[line];
      // The maximum, not the sum: a line with two instructions that ran 5 and 3 times counts 5.
      n = std::max(n, cov_i.runs[a]);
      if (!coverage::is_branch(mem_i.mem[a])) continue;
      block = line == last_line ? block + 1 : 0;
      last_line = line;
      const uint64_t counts[2] = {cov_i.taken[a], cov_i.fell[a]};
      for (uint32_t b = 0; b < 2; ++b) {
        // "-" says that the jump was never reached, while a 0 says that it ran but did not go this
        // way.
        if (cov_i.runs[a] == 0) {
          std::fprintf(out_o, "BRDA:%u,%u,%u,-\n", line, block, b);
        } else {
          std::fprintf(out_o, "BRDA:%u,%u,%u,%llu\n", line, block, b,
                       static_cast<unsigned long long>(counts[b]));
        }
        // Counts outcomes, not jumps: a jump adds two to BRF, and to BRH one for each way it went.
        ++brf;
        if (counts[b] != 0) ++brh;
      }
    }
    std::fprintf(out_o, "BRF:%u\nBRH:%u\n", brf, brh);
    uint32_t lh = 0;
    for (const auto& [line, n] : lines) {
      std::fprintf(out_o, "DA:%u,%llu\n", line, static_cast<unsigned long long>(n));
      if (n != 0) ++lh;
    }
    std::fprintf(out_o, "LF:%zu\nLH:%u\nend_of_record\n", lines.size(), lh);
  }
}

// ---- Saving -----------------------------------------------------------------------------------

namespace {

// Written whole or not at all (beside its name, then renamed), as the tool's other outputs.
template <class F>
bool write_file(const std::string& path_i, std::string& error_o, F&& write_i) {
  // Returns true on failure, as the save functions do. errno is read straight after the failed
  // call, before anything else can change it.
  out_files files;
  std::FILE* out = files.open(path_i == "-" ? "./-" : path_i);  // a file of that name, as ever
  if (out == nullptr) {
    error_o = "cannot write " + path_i + ": " + std::strerror(errno);
    return true;
  }
  write_i(out);
  if (files.close()) {
    error_o = "cannot write " + path_i + ": " + std::strerror(errno);
    return true;
  }
  return false;
}

}  // namespace

bool save_profile(const profiler& prof_i, const main_mem& mem_i, const std::string& path_i,
                  bool folded_i, const std::string& cmd_i, std::string& error_o) {
  // The frames still open count as if they returned now.
  profiler closed = prof_i;
  // Without this, calls still running would be missing from the edges although their instructions
  // are counted. Working on a copy lets the run go on with its frames open.
  closed.close_open_frames();
  if (folded_i) {
    return write_file(path_i, error_o, [&](std::FILE* out) { write_folded(closed, mem_i, out); });
  }
  // Starts with -1, the sum of all threads under the plain name, then the threads with .t0 to .t7.
  // The first failure ends the loop, and the files already written stay.
  for (int t = -1; t < 8; ++t) {
    std::string path = path_i;
    if (t >= 0) path += ".t" + std::to_string(t);
    if (write_file(path, error_o,
                   [&](std::FILE* out) { write_callgrind(closed, mem_i, t, cmd_i, out); }))
      return true;
  }
  return false;
}

bool save_coverage(const coverage& cov_i, const main_mem& mem_i, const std::string& path_i,
                   const std::string& test_i, std::string& error_o) {
  // Counts are written as they stand: a conditional jump in a thread's last slot is in runs but
  // not yet in taken or fell.
  return write_file(path_i, error_o,
                    [&](std::FILE* out) { write_lcov(cov_i, mem_i, test_i, out); });
}
