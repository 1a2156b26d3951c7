// The Python module `zarn`: the assembler and the cycle-exact core of the ZARN processor for test
// scripts and co-simulation.
#include "py_zarn.h"

// Fills the module with its docstring, constants and classes when Python imports it. The order of
// the bind calls matters: bind_expr looks up the module's Core attribute, so it comes after
// bind_core.
PYBIND11_MODULE(zarn, m) {
  m.doc() = R"(The ZARN assembler and cycle-exact core.

    asm = zarn.assemble("prog.zsm")          # an Assembly: ok, report, errors, image, symbols
    core = zarn.Core("prog.zsm")             # a core with the program loaded
    core.uart_write(b"ping")
    core.run(cycles=1000)                    # in C++, events applied on the way
    core.uart_read()                         # bytes the program sent
    core.threads[0].stacks[2].entries        # top first
    core.memory[0x100]                       # a writable memoryview
    core.registers["TUNER"]                  # by the register view's names
)";
  m.attr("__version__") = ZARN_VERSION;
  m.attr("CORE_VERSION") = VER;
  // The sizes come from the constants the C++ code itself uses; THREADS, for one, is the bound
  // that eval checks its thread against.
  m.attr("MEMORY_SIZE") = MEM_DEPTH;
  m.attr("THREADS") = THREADS;
  m.attr("STACKS") = STACKS;
  m.attr("STACK_DEPTH") = STK_DEPTH;
  m.attr("FIFO_DEPTH") = FIFO_DEPTH;
  zpy::bind_assembly(m);
  zpy::bind_views(m);
  zpy::bind_core(m);
  zpy::bind_debug(m);
  zpy::bind_expr(m);
}
