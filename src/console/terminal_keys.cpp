// Keys at full screen: read through curses as they come, and kept in
// order while the program waits on the clock.

#include <poll.h>
#include <unistd.h>

#include <cerrno>

#include "console/monotonic_clock.h"
#include "console/terminal_codes.h"
#include "console/terminal_state.h"

int TerminalBackend::read_key() {
  State& s = *state_;
  if (!s.full_screen) return read_key_before_full_screen();
  HoldSignals hold;
  for (;;) {
    if (quit_signal) return kNoMoreKeys;
    if (!s.take_typed_keys()) return kNoMoreKeys;
    // After a resize, and after a stop (curses then drew what it knew).
    if (resize_signal) s.resize();
    if (!s.typed_ahead.empty()) {
      const int key = s.typed_ahead.front();
      s.typed_ahead.pop_front();
      return key;
    }
    pollfd input{STDIN_FILENO, POLLIN, 0};
    const int ready = ppoll(&input, 1, nullptr, hold.waiting());
    if (ready < 0) {
      if (errno == EINTR) continue;
      return kNoMoreKeys;
    }
    if (input.revents & (POLLERR | POLLNVAL)) return kNoMoreKeys;
    ++s.empty_reads;
  }
}

// Reads every key that is waiting; false when the program must end: Ctrl-C
// came, or input was readable yet gave nothing twice over (it has ended).
// Late replies to the colour question are no keys.
bool TerminalBackend::State::take_typed_keys() {
  const auto take = [this](CursesKey got) {
    const int key = decode_curses_key(got.function_key, got.code);
    if (key == kNoMoreKeys) return false;
    if (key == kSuspendKey) {
      // Given back as at the end; after fg, or where nothing stopped, curses
      // takes the terminal again, and the frame is drawn again whole.
      if (suspend_program([this] {
            give_back_title();
            hand_back_to_curses();
            endwin();
          })) {
        doupdate();
        save_title();
        show_title();
        terminal = TerminalPen{};
        resize_signal = 1;
      }
      return true;
    }
    if (key != kIgnoredKey && !too_small) typed_ahead.push_back(key);
    return true;
  };
  for (;;) {
    wint_t character = 0;
    const int got = wget_wch(pad, &character);
    const std::vector<CursesKey> keys =
        got == ERR ? sift_pause(late_replies)
                   : sift_key(late_replies, {static_cast<int>(character), got == KEY_CODE_YES});
    for (const CursesKey& key : keys)
      if (!take(key)) return false;
    if (got == ERR) return empty_reads < 2;
    empty_reads = 0;
  }
}

bool TerminalBackend::keys_waiting() {
  State& s = *state_;
  if (!s.full_screen) return false;
  // When the program must end, the next read says so at once.
  return !s.take_typed_keys() || !s.typed_ahead.empty();
}

bool TerminalBackend::delay(int ms) {
  State& s = *state_;
  HoldSignals hold;
  const long long deadline = now_ms() + ms;
  for (;;) {
    if (quit_signal) return false;
    if (resize_signal && s.full_screen) s.resize();
    const long long remaining = deadline - now_ms();
    if (remaining <= 0) return true;
    const timespec left = span(remaining);
    if (!s.full_screen) {
      ppoll(nullptr, 0, &left, hold.waiting());
      continue;
    }
    pollfd input{STDIN_FILENO, POLLIN, 0};
    const int ready = ppoll(&input, 1, &left, hold.waiting());
    if (ready > 0) {
      if (input.revents & (POLLERR | POLLNVAL)) return false;
      ++s.empty_reads;
      if (!s.take_typed_keys()) return false;
    }
  }
}
