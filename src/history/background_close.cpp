#include "history/background_close.h"

#include <pthread.h>
#include <signal.h>

#include <system_error>
#include <thread>
#include <utility>

static void close_on_a_thread(UniqueFd file) {
  // The thread takes no signal: what the handlers set is for the main
  // thread's key read, which a signal taken here would not wake.
  sigset_t all, saved;
  sigfillset(&all);
  pthread_sigmask(SIG_BLOCK, &all, &saved);
  try {
    std::thread([held = std::move(file)]() mutable { UniqueFd gone = std::move(held); }).detach();
  } catch (const std::system_error&) {
    // The descriptor went with the thread's work, closed here.
  }
  pthread_sigmask(SIG_SETMASK, &saved, nullptr);
}

BackgroundCloseCall& background_close_call() {
  static BackgroundCloseCall call = close_on_a_thread;
  return call;
}

void close_in_background(UniqueFd file) { background_close_call()(std::move(file)); }
