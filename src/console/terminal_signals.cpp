#include "console/terminal_signals.h"

#include <unistd.h>

#include <algorithm>
#include <cstring>

#include "data/file_io.h"

volatile sig_atomic_t quit_signal = 0;
volatile sig_atomic_t resize_signal = 0;

static void on_quit(int signal_number) { quit_signal = signal_number; }
static void on_resize(int) { resize_signal = 1; }

// Signals of a fault in the program itself, whose default dumps core: the
// terminal is given back and the program dies of the same signal.
static constexpr std::array<int, 7> kCrashSignals = {SIGSEGV, SIGABRT, SIGBUS, SIGFPE,
                                                     SIGILL,  SIGSYS,  SIGTRAP};

const std::vector<int>& quit_signals() {
  static const std::vector<int> signals = [] {
    std::vector<int> all = {SIGINT,  SIGTERM, SIGHUP,    SIGQUIT, SIGPIPE, SIGALRM,
                            SIGUSR1, SIGUSR2, SIGVTALRM, SIGPROF, SIGXCPU};
#ifdef SIGPOLL
    all.push_back(SIGPOLL);
#endif
#ifdef SIGSTKFLT
    all.push_back(SIGSTKFLT);
#endif
#ifdef SIGPWR
    all.push_back(SIGPWR);
#endif
    for (int real_time = SIGRTMIN; real_time <= SIGRTMAX; ++real_time) all.push_back(real_time);
    return all;
  }();
  return signals;
}

// What a crash writes and sets to give the terminal back; prepared beforehand
// because a signal handler may not call curses.
static char crash_restore[256];
static size_t crash_restore_length = 0;
static struct termios crash_termios;
static volatile sig_atomic_t crash_termios_saved = 0;

static void on_crash(int signal_number) {
  write_all(STDOUT_FILENO, crash_restore, crash_restore_length);
  if (crash_termios_saved) tcsetattr(STDIN_FILENO, TCSANOW, &crash_termios);
  signal(signal_number, SIG_DFL);
  raise(signal_number);
}

void catch_quit_signals(Handlers& handlers) { handlers.install(quit_signals(), on_quit); }

// SIGCONT too: a window resized while the program was stopped sent its
// SIGWINCH to the shell instead.
void catch_resize_signal(Handlers& handlers) {
  handlers.install(std::array<int, 2>{SIGWINCH, SIGCONT}, on_resize);
}

void arm_crash_restore(Handlers& handlers, const std::string& restore,
                       const struct termios& saved) {
  crash_restore_length = std::min(restore.size(), sizeof crash_restore);
  std::memcpy(crash_restore, restore.data(), crash_restore_length);
  crash_termios = saved;
  crash_termios_saved = 1;
  handlers.install(kCrashSignals, on_crash);
}

void disarm_crash_restore(Handlers& handlers) {
  handlers.restore();
  crash_termios_saved = 0;
}
