// "EXPR p": an expression over the machine's state, evaluated for the selected thread and shown
// in the radix of the screen.
#include "commands.h"
#include "expr.h"

namespace sim_cmd {

void cmd_p(core& c, sim_state& st, const args_t& a) {
  if (a.size() < 2) return fail(st, "expecting an expression");
  expr e;
  std::string error;
  if (e.parse(args_text(st, a), {&c.main_mem.symbols, false}, error)) return fail(st, error);
  expr_context ctx;
  ctx.c = &c;
  ctx.thread = static_cast<uint32_t>(st.thd) & THD_MSK;
  ctx.clock = st.dbg.clock();
  int64_t v = 0;
  if (e.eval(ctx, v, error)) return fail(st, error);
  st.cmd_msg = expr_value_text(v, st.radix);
}

}  // namespace sim_cmd
