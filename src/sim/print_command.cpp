// "EXPR p": an expression over the machine's state, evaluated for the selected thread and shown
// in the radix of the screen.
#include "commands.h"
#include "expr.h"

namespace sim_cmd {

namespace {

// The expression as typed: the command line without its last word, so that the columns of a
// message count in the text the user wrote, blanks and all. A line that does not hold these
// tokens (a command run from elsewhere) gives them joined by blanks.
std::string expression_text(const sim_state& st, const args_t& a) {
  if (main_mem::str_to_tokens(st.cmd_str) == a) {
    std::string line = st.cmd_str;
    line.erase(line.find_last_not_of(" \t\n\v\f\r") + 1);
    line.erase(line.size() - a.back().size());
    return str_trim(line);
  }
  std::string text;
  for (size_t i = 0; i + 1 < a.size(); ++i) text += (i == 0 ? "" : " ") + a[i];
  return text;
}

}  // namespace

void cmd_p(core& c, sim_state& st, const args_t& a) {
  if (a.size() < 2) return fail(st, "expecting an expression");
  expr e;
  std::string error;
  if (e.parse(expression_text(st, a), {&c.main_mem.symbols, false}, error)) return fail(st, error);
  expr_context ctx;
  ctx.c = &c;
  ctx.thread = static_cast<uint32_t>(st.thd) & THD_MSK;
  ctx.clock = st.dbg.clock();
  int64_t v = 0;
  if (e.eval(ctx, v, error)) return fail(st, error);
  st.cmd_msg = expr_value_text(v, st.radix);
}

}  // namespace sim_cmd
