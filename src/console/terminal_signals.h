#pragma once
// Signals for the terminal backend: handlers that only set a flag, a way to
// hold them back around a wait, and the terminal given back on a crash.

#include <signal.h>
#include <termios.h>

#include <array>
#include <cstddef>
#include <string>
#include <vector>

// Set by a signal that ends the program, and by SIGWINCH and SIGCONT.
extern volatile sig_atomic_t quit_signal;
extern volatile sig_atomic_t resize_signal;

// Every signal whose default is to end the program without a core dump
// (SIGINT, SIGTERM, SIGHUP, SIGPIPE, SIGALRM, the user and real-time
// signals and their kin), and SIGQUIT: each ends it the clean way.
const std::vector<int>& quit_signals();

// Handlers installed for a while, and the ones they replaced. A signal that
// was ignored (as nohup ignores SIGHUP) stays ignored.
class Handlers {
 public:
  template <class Signals>
  void install(const Signals& signals, void (*handler)(int)) {
    struct sigaction action {};
    action.sa_handler = handler;
    sigemptyset(&action.sa_mask);
    action.sa_flags = 0;  // no SA_RESTART: a wait must see the signal
    // One call a signal sets the handler and tells the one before; held
    // back meanwhile, so that an ignored one, put back at once, is never
    // caught.
    sigset_t held, before;
    sigemptyset(&held);
    for (int signal_number : signals) sigaddset(&held, signal_number);
    sigprocmask(SIG_BLOCK, &held, &before);
    for (int signal_number : signals) {
      Saved saved{signal_number, {}};
      if (sigaction(signal_number, &action, &saved.action) != 0) continue;
      if ((saved.action.sa_flags & SA_SIGINFO) == 0 && saved.action.sa_handler == SIG_IGN)
        sigaction(signal_number, &saved.action, nullptr);
      else
        saved_.push_back(saved);
    }
    sigprocmask(SIG_SETMASK, &before, nullptr);
  }
  void restore() {
    for (const Saved& saved : saved_) sigaction(saved.signal_number, &saved.action, nullptr);
    saved_.clear();
  }

 private:
  struct Saved {
    int signal_number;
    struct sigaction action;
  };
  std::vector<Saved> saved_;
};

// Holds back the quit and resize signals, so that a check of their flags and
// the wait after it cannot miss one: ppoll lets them in only while it waits.
class HoldSignals {
 public:
  HoldSignals() {
    sigset_t held;
    sigemptyset(&held);
    for (int signal_number : quit_signals()) sigaddset(&held, signal_number);
    sigaddset(&held, SIGWINCH);
    sigaddset(&held, SIGCONT);
    sigprocmask(SIG_BLOCK, &held, &waiting_);
  }
  ~HoldSignals() { sigprocmask(SIG_SETMASK, &waiting_, nullptr); }
  HoldSignals(const HoldSignals&) = delete;
  HoldSignals& operator=(const HoldSignals&) = delete;
  // The mask to wait with.
  const sigset_t* waiting() const { return &waiting_; }

 private:
  sigset_t waiting_;
};

// Handlers that set quit_signal, or resize_signal, while installed.
void catch_quit_signals(Handlers& handlers);
void catch_resize_signal(Handlers& handlers);
// On a crash: write restore (prepared now, since a handler may not call
// curses), put the saved settings back, and die of the same signal.
void arm_crash_restore(Handlers& handlers, const std::string& restore, const struct termios& saved);
void disarm_crash_restore(Handlers& handlers);
