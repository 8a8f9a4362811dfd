/*
 * Blocks the four signals while the object lives and restores the saved mask, so with nested
 * holders only the outermost unblocks.
 */
#include "data/held_signals.h"

#include <initializer_list>

EndSignalsHeld::EndSignalsHeld() {
  sigset_t held;
  sigemptyset(&held);
  for (const int signal_number : {SIGINT, SIGTERM, SIGHUP, SIGQUIT})
    sigaddset(&held, signal_number);
  sigprocmask(SIG_BLOCK, &held, &before_);
}

EndSignalsHeld::~EndSignalsHeld() { sigprocmask(SIG_SETMASK, &before_, nullptr); }
