/*
 * Sends the terminal a question about its colours and works out from the replies whether it keeps
 * palette and direct colours. Line input and echo are off while replies are gathered, until the
 * device attributes come, time runs out or the program must end; then the old settings return. The
 * parser keeps no state between calls: it starts again from the first byte each time, and a last
 * pass separates the typed keys from the replies.
 */
#include "console/colour_question.h"

#include <poll.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

#include "console/monotonic_clock.h"
#include "console/terminal_signals.h"
#include "data/file_io.h"

// A terminal reports a colour as it was set, with semicolons or colons.
static bool keeps_palette(std::string_view report) {
  return report.find("38;5;123") != std::string_view::npos ||
         report.find("38:5:123") != std::string_view::npos;
}

static bool keeps_direct(std::string_view report) {
  // The colon form may carry an empty colour space field before red, hence the double colon in one
  // of them.
  for (std::string_view form : {"38;2;1;2;3", "38:2::1:2:3", "38:2:1:2:3"})
    if (report.find(form) != std::string_view::npos) return true;
  return false;
}

static int hex_digit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Text sent as hex digits, two a byte; empty when it is not.
static std::string from_hex(std::string_view hex) {
  std::string text;
  if (hex.size() % 2 != 0) return text;
  for (size_t at = 0; at < hex.size(); at += 2) {
    const int high = hex_digit(hex[at]), low = hex_digit(hex[at + 1]);
    if (high < 0 || low < 0) return "";
    // The digits 6 and 3 give 6 << 4 | 3 = 0x63, the letter c.
    text += static_cast<char>(high << 4 | low);
  }
  return text;
}

// One device control string's text, between ESC P and ESC backslash.
static void read_control_string(std::string_view text, ColourAnswer& answer) {
  if (text.substr(0, 3) == "1$r") {
    answer.palette = answer.palette || keeps_palette(text);
    answer.direct = answer.direct || keeps_direct(text);
  } else if (text.substr(0, 3) == "1+r") {
    const size_t equals = text.find('=');
    if (equals == std::string_view::npos || from_hex(text.substr(3, equals - 3)) != "colors")
      return;
    // The value is a decimal number sent as hex: 323536 decodes to "256", which sets palette but
    // not direct. Text that does not decode gives 0 and sets neither.
    const long colours = std::strtol(from_hex(text.substr(equals + 1)).c_str(), nullptr, 10);
    answer.palette = answer.palette || colours >= 256;
    answer.direct = answer.direct || colours >= 0x1000000;
  }
}

// Whether rest is the start of a reply and nothing more.
static bool begins_reply(std::string_view rest) {
  return std::string_view("\x1bP").starts_with(rest) ||
         std::string_view("\x1b[?").starts_with(rest);
}

ColourAnswer read_colour_answer(std::string_view replies, std::string* typed) {
  ColourAnswer answer;
  size_t at = 0;
  while (at < replies.size()) {
    const std::string_view rest = replies.substr(at);
    // A lone ESC at the end matches too, so it is kept in unfinished and not given to typed.
    if (begins_reply(rest)) {
      answer.unfinished = rest;
      break;
    }
    if (rest.substr(0, 2) == "\x1bP") {
      const size_t end = rest.find("\x1b\\", 2);
      if (end == std::string_view::npos) {  // the rest is still to come
        answer.unfinished = rest;
        break;
      }
      read_control_string(rest.substr(2, end - 2), answer);
      at += end + 2;
      continue;
    }
    if (rest.substr(0, 3) == "\x1b[?") {
      size_t end = 3;
      while (end < rest.size() && ((rest[end] >= '0' && rest[end] <= '9') || rest[end] == ';'))
        ++end;
      if (end == rest.size()) {
        answer.unfinished = rest;
        break;
      }
      if (rest[end] == 'c') {
        answer.complete = true;
        at += end + 1;
        continue;
      }
    }
    // A sequence that starts like device attributes but ends in something other than c also lands
    // here, byte by byte.
    if (typed != nullptr) *typed += rest[0];
    ++at;
  }
  return answer;
}

ColourAnswer ask_terminal_colours(int timeout_ms, std::string& typed) {
  struct termios before {};
  if (tcgetattr(STDIN_FILENO, &before) != 0) return {};
  // No echo, so that the replies never show; the keyboard's signals stay.
  struct termios quiet = before;
  quiet.c_lflag &= static_cast<tcflag_t>(~(ICANON | ECHO));
  // With both at 0 a read returns at once with whatever is there, so poll alone does the waiting
  // and the deadline holds.
  quiet.c_cc[VMIN] = 0;
  quiet.c_cc[VTIME] = 0;
  tcsetattr(STDIN_FILENO, TCSANOW, &quiet);
  write_all(STDOUT_FILENO, kColourQuestion.data(), kColourQuestion.size());
  std::string replies;
  ColourAnswer answer;
  const long long deadline = now_ms() + timeout_ms;
  while (!answer.complete && !quit_signal) {
    // Worked out afresh each round, so that signals and replies that come in pieces do not
    // lengthen the whole wait.
    const long long remaining = deadline - now_ms();
    if (remaining <= 0) break;
    pollfd input{STDIN_FILENO, POLLIN, 0};
    const int ready = poll(&input, 1, static_cast<int>(remaining));
    if (ready < 0 && errno == EINTR) continue;
    if (ready <= 0) break;
    char buffer[256];
    const ssize_t got = read(STDIN_FILENO, buffer, sizeof buffer);
    if (got < 0 && (errno == EINTR || errno == EAGAIN)) continue;
    if (got <= 0) break;
    replies.append(buffer, static_cast<size_t>(got));
    // typed is left out here: each pass rereads all the bytes, so the same keys would be added
    // again.
    answer = read_colour_answer(replies);
  }
  tcsetattr(STDIN_FILENO, TCSANOW, &before);
  return read_colour_answer(replies, &typed);
}
