// The handlers the terminal backend installs for the quit signals: an
// ignored signal stays ignored, the rest are caught, and all is put back.

#include "console/terminal_signals.h"

#include <gtest/gtest.h>
#include <signal.h>

namespace {

void (*handler_of(int signal_number))(int) {
  struct sigaction action {};
  sigaction(signal_number, nullptr, &action);
  return action.sa_handler;
}

TEST(QuitSignals, AnIgnoredSignalStaysIgnoredAndTheRestAreCaughtAndPutBack) {
  struct sigaction hup_before {
  }, term_before{};
  sigaction(SIGHUP, nullptr, &hup_before);
  sigaction(SIGTERM, nullptr, &term_before);
  signal(SIGHUP, SIG_IGN);  // as nohup leaves it
  signal(SIGTERM, SIG_DFL);
  sigset_t mask_before, mask_after;
  sigprocmask(SIG_BLOCK, nullptr, &mask_before);
  Handlers handlers;
  catch_quit_signals(handlers);
  EXPECT_EQ(handler_of(SIGHUP), SIG_IGN);
  EXPECT_NE(handler_of(SIGTERM), SIG_DFL);
  EXPECT_NE(handler_of(SIGTERM), SIG_IGN);
  sigprocmask(SIG_BLOCK, nullptr, &mask_after);
  EXPECT_EQ(sigismember(&mask_after, SIGHUP), sigismember(&mask_before, SIGHUP));
  EXPECT_EQ(sigismember(&mask_after, SIGTERM), sigismember(&mask_before, SIGTERM));
  // An ignored signal sent now is still ignored; a caught one sets the flag.
  quit_signal = 0;
  raise(SIGHUP);
  EXPECT_EQ(quit_signal, 0);
  raise(SIGTERM);
  EXPECT_EQ(quit_signal, SIGTERM);
  quit_signal = 0;
  handlers.restore();
  EXPECT_EQ(handler_of(SIGHUP), SIG_IGN);
  EXPECT_EQ(handler_of(SIGTERM), SIG_DFL);
  sigaction(SIGHUP, &hup_before, nullptr);
  sigaction(SIGTERM, &term_before, nullptr);
}

}  // namespace
