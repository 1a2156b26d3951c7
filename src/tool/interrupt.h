// Ctrl-C during a command that can end cleanly: the first SIGINT only sets a flag, which the run
// polls between cycles, so that the outputs are finished as of the clock the run stopped
// at; a second SIGINT ends the program at once, as usual.
#pragma once

#include <csignal>

class sigint_catch {
 public:
  sigint_catch();   // installs the handler (and clears the flag)
  ~sigint_catch();  // puts the earlier action back
  sigint_catch(const sigint_catch&) = delete;
  sigint_catch& operator=(const sigint_catch&) = delete;

  const volatile sig_atomic_t* flag() const;
  bool caught() const { return *flag() != 0; }
  // For a run's poll (its context unused): true once SIGINT came.
  static bool poll(void* ctx_i);

 private:
  struct sigaction old_ {};
};

// The exit status of a command ended by Ctrl-C: 128 + SIGINT, as a shell reports it.
inline constexpr int ZARN_EXIT_INTERRUPT = 128 + SIGINT;
