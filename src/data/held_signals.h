#pragma once
// The signals a user ends a job with (SIGINT, SIGTERM, SIGHUP, SIGQUIT),
// held back while a job writes a file: one that comes meanwhile ends the
// job as asked, but only once the file is whole again.

#include <signal.h>

// Held from its making to its end, when the mask before it is put back
// and a signal that came meanwhile takes effect.
class EndSignalsHeld {
 public:
  EndSignalsHeld();
  ~EndSignalsHeld();
  EndSignalsHeld(const EndSignalsHeld&) = delete;
  EndSignalsHeld& operator=(const EndSignalsHeld&) = delete;

 private:
  sigset_t before_;
};
