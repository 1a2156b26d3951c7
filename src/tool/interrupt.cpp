#include "interrupt.h"

namespace {
// A signal handler can reach only what has static storage; one catcher lives at a time.
volatile sig_atomic_t sigint_seen = 0;

extern "C" void on_sigint(int) { sigint_seen = 1; }
}  // namespace

sigint_catch::sigint_catch() {
  sigint_seen = 0;
  // A command started with SIGINT ignored (in the background of a script) keeps it ignored.
  sigaction(SIGINT, nullptr, &old_);
  if (old_.sa_handler == SIG_IGN) return;
  struct sigaction act {};
  act.sa_handler = on_sigint;
  sigemptyset(&act.sa_mask);
  act.sa_flags = SA_RESETHAND;  // the second Ctrl-C takes the default action
  sigaction(SIGINT, &act, &old_);
}

sigint_catch::~sigint_catch() { sigaction(SIGINT, &old_, nullptr); }

const volatile sig_atomic_t* sigint_catch::flag() const { return &sigint_seen; }

bool sigint_catch::poll(void*) { return sigint_seen != 0; }
