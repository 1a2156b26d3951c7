// The check of every statement after a first error: each record as the pre-passes left it is
// encoded on its own, with constants by their values and every other label as a placeholder
// address, so that the statements the assembly never reached still have their encoder errors
// found. Nothing of it reaches the assembly's result.
#include <unordered_map>
#include <unordered_set>

#include "encoder.h"
#include "main_mem.h"

namespace {

bool is_label(const std::string& t_i) { return !t_i.empty() && t_i[0] == '@'; }

bool is_constant_definition(const std::vector<std::string>& tk_i) {
  return tk_i.size() == 3 && is_label(tk_i[0]) && tk_i[1] == ":=" && str_is_int(tk_i[2], "AUTO");
}

std::string place_key(const std::string& file_i, uint32_t line_i) {
  return file_i + '\n' + std::to_string(line_i);
}

}  // namespace

void main_mem::zsm_check_statements(const std::vector<src_t>& vsrc_i, const zsm_diag_t& first_i) {
  // The constants as label pass 0 takes them: the first definition of a name counts.
  std::unordered_map<std::string, std::string> constants;
  for (const src_t& r : vsrc_i) {
    const std::vector<std::string> tk = str_to_tokens(r.code);
    if (is_constant_definition(tk)) constants.emplace(tk[0], tk[2]);
  }
  // A place once: the first error's line, and a file read twice.
  std::unordered_set<std::string> seen{place_key(first_i.file, first_i.line)};
  std::vector<uint8_t> oc;
  int32_t lits = 0;
  std::string msg;
  for (const src_t& r : vsrc_i) {
    std::vector<std::string> tk = str_to_tokens(r.code);
    if (is_constant_definition(tk)) continue;
    std::erase_if(tk, [](const std::string& t) { return t == "{" || t == "}"; });
    if (!tk.empty() && is_label(tk[0])) tk.erase(tk.begin());  // the line's own label
    if (tk.empty() || (tk.size() == 1 && zsm_enc::is_int(tk[0]))) continue;
    std::vector<std::string> work = tk;
    for (std::string& t : work) {
      if (!is_label(t)) continue;
      const auto c = constants.find(t);
      t = c == constants.end() ? "0" : c->second;
    }
    if (!zsm_to_oc(work, 0, oc, lits, msg)) continue;
    if (!seen.insert(place_key(r.file, r.line)).second) continue;
    zsm_diag_t d{r.file, r.line, "LBL_3", "", msg, {}};
    if (zsm_enc::is_int(tk[0])) tk.erase(tk.begin());
    zsm_hint_statement(tk, d);
    d.message += ZSM_LATER;
    zsm_more_errors.push_back(std::move(d));
  }
}
