// Keys before full-screen mode: the bytes read one by one from stdin and
// decoded as a terminal sends them, without curses.

#include <poll.h>
#include <signal.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <ctime>
#include <string>

#include "console/monotonic_clock.h"
#include "console/terminal_codes.h"
#include "console/terminal_state.h"

// The screen is given back before anything stops, not in curses' own
// handler: the shell says "Stopped" as soon as any process of the job has
// stopped, and on the program's screen that line would be lost.
bool suspend_program(const std::function<void()>& give_back) {
  struct sigaction own {};
  if (sigaction(SIGTSTP, nullptr, &own) != 0 || own.sa_handler == SIG_IGN) return false;
  if (give_back) give_back();
  struct sigaction stop {};
  stop.sa_handler = SIG_DFL;
  sigemptyset(&stop.sa_mask);
  sigaction(SIGTSTP, &stop, nullptr);
  kill(0, SIGTSTP);
  sigaction(SIGTSTP, &own, nullptr);
  return true;
}

constexpr int kInputEnded = -1;
constexpr int kSignalled = -2;

// One byte from stdin within timeout_ms (negative: no limit); kInputEnded on
// end of input or timeout, kSignalled when told to end.
static int read_byte(const HoldSignals& hold, long long timeout_ms) {
  const long long deadline = now_ms() + timeout_ms;
  for (;;) {
    if (quit_signal) return kSignalled;
    pollfd input{STDIN_FILENO, POLLIN, 0};
    timespec left{};
    if (timeout_ms >= 0) {
      const long long remaining = deadline - now_ms();
      if (remaining <= 0) return kInputEnded;
      left = span(remaining);
    }
    const int ready = ppoll(&input, 1, timeout_ms >= 0 ? &left : nullptr, hold.waiting());
    if (ready < 0 && errno == EINTR) continue;
    if (ready <= 0) return kInputEnded;
    unsigned char byte = 0;
    const ssize_t got = read(STDIN_FILENO, &byte, 1);
    if (got == 1) return byte;
    if (got < 0 && (errno == EINTR || errno == EAGAIN)) continue;
    return kInputEnded;
  }
}

// How long the rest of a character may take to come.
constexpr long long kCharacterDelayMs = 100;

// One key from stdin, the bytes decoded as a terminal sends them.
static int read_terminal_key(long long first_timeout_ms) {
  HoldSignals hold;
  for (;;) {
    int byte = read_byte(hold, first_timeout_ms);
    if (byte < 0) return byte;
    std::string bytes(1, static_cast<char>(byte));
    if (byte == kKeyEscape) {
      byte = read_byte(hold, kEscapeDelayMs);
      if (byte == '[' || byte == 'O') {
        bytes += static_cast<char>(byte);
        const bool long_form = byte == '[';
        while (bytes.size() < 8) {
          byte = read_byte(hold, kEscapeDelayMs);
          if (byte < 0) break;
          bytes += static_cast<char>(byte);
          // A sequence ends with a byte from '@' to '~' (the Linux console's
          // "[[" for F1 to F5 included).
          if (!long_form || (byte >= '@' && byte <= '~' && bytes != "\x1b[[")) break;
        }
      } else if (byte >= 0) {
        bytes += static_cast<char>(byte);
      }
    } else if (byte >= 0xC0) {
      const size_t length = byte >= 0xF0 ? 4 : byte >= 0xE0 ? 3 : 2;
      while (bytes.size() < length) {
        byte = read_byte(hold, kCharacterDelayMs);
        if (byte < 0) break;
        bytes += static_cast<char>(byte);
      }
    }
    if (quit_signal) return kSignalled;
    const int key = decode_terminal_bytes(bytes);
    if (key != kIgnoredKey) return key;
  }
}

int read_key_before_full_screen() {
  const bool terminal = isatty(STDIN_FILENO);
  struct termios before {};
  const bool have_settings = terminal && tcgetattr(STDIN_FILENO, &before) == 0;
  struct termios raw_settings = before;
  if (have_settings) {
    raw_settings.c_lflag &= static_cast<tcflag_t>(~(ICANON | ECHO | ISIG));
    raw_settings.c_cc[VMIN] = 1;
    raw_settings.c_cc[VTIME] = 0;
    tcsetattr(STDIN_FILENO, TCSANOW, &raw_settings);
  }
  Handlers handlers;
  catch_quit_signals(handlers);
  // A pipe that stops sending must not hold the program for ever.
  constexpr long long kPipeTimeoutMs = 30000;
  const long long timeout_ms = terminal ? -1 : kPipeTimeoutMs;
  int key = read_terminal_key(timeout_ms);
  while (key == kSuspendKey) {
    // Stopped with the terminal as the user had it; from a pipe, Ctrl-Z
    // is no key press and is dropped.
    if (have_settings) {
      tcsetattr(STDIN_FILENO, TCSANOW, &before);
      suspend_program();
      tcsetattr(STDIN_FILENO, TCSANOW, &raw_settings);
    }
    key = read_terminal_key(timeout_ms);
  }
  handlers.restore();
  if (have_settings) tcsetattr(STDIN_FILENO, TCSANOW, &before);
  if (key == kInputEnded) key = terminal ? kNoMoreKeys : kKeyEscape;
  if (key == kSignalled) key = kNoMoreKeys;
  return key;
}
