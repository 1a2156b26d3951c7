// The call chains of the threads (the stepping itself is inline in call_stack.h, so that a
// profiler's listener is called without an indirection).
#include "call_stack.h"

void call_stacks::clear() {
  for (thread_calls& tc : threads) tc = thread_calls{};
}
