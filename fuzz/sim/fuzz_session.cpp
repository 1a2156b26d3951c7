// Scripted sessions: a command script from the fuzzer, run on a small program with labels,
// scopes and constants, in a private temporary working directory (the assembler writes its
// output files there; it is removed at exit). Lines that would open a file named by the input
// ("cfg", "scr", "ovl" and "log" with a name) are taken out first. Every command has a time
// limit of a few milliseconds, so runs of any count end.
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>

#include "../fuzz_scratch.h"
#include "sim.h"

namespace {

const char* const PROG = R"(@N := 5
pc := @main
0x04 pc := @echo
0x08 hlt
0x0c hlt
0x10 hlt
0x14 hlt
0x18 hlt
0x1c hlt
@main {
        s0 := @N
@loop
        P0--
        (s0 != 0) ? pc := @loop
        s1 := @text
        s7 := pc := @put
        hlt
}
@put {
        s2 :bu= mem[s1]
        reg[4] := P2
        pc := P7
}
@echo {
@loop   s0 := reg[5]
        (s0 < 0) ? pc := @loop
        reg[4] := P0
        pc := @loop
}
@text mem[1] :b= ("Hi", 0)
)";

bool make_scratch_dir() {
  if (!fuzz_scratch::make("/tmp/zarn_fuzz_session_XXXXXX")) return false;
  std::ofstream(fuzz_scratch::dir() + "/prog.zsm", std::ios::binary) << PROG;
  return true;
}

// The script without the lines that name a file to open or write.
std::string safe_script(const std::string& text) {
  std::istringstream in(text);
  std::string out;
  for (std::string line; std::getline(in, line);) {
    const std::vector<std::string> t = main_mem::str_to_tokens(line);
    const bool names_file = t.size() > 1 && (t.back() == "cfg" || t.back() == "scr" ||
                                             t.back() == "ovl" || t.back() == "log");
    if (!names_file) out += line + "\n";
  }
  return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const bool ready = make_scratch_dir();
  static auto c = std::make_unique<core>();
  if (!ready) return 0;
  const std::filesystem::path home = std::filesystem::current_path();
  std::filesystem::current_path(fuzz_scratch::dir());
  sim_state st;
  st.rd_file = "prog.zsm";
  std::istringstream script(safe_script(std::string(reinterpret_cast<const char*>(data), size)));
  std::ostringstream out, err;
  const int status = session_run(*c, st, script, out, err, 5);
  if (status != 0 && status != 1) __builtin_trap();
  if (st.thd < 0 || st.thd > 7 || st.disp_addr > MEM_ADDR_MSK) __builtin_trap();
  fuzz_scratch::remove_spi_files();
  std::filesystem::current_path(home);
  return 0;
}
