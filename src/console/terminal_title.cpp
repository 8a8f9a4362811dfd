// The terminal's title at full screen: set through the status line or the
// title sequence, and the user's own given back at every way out.

#include "console/terminal_title.h"

#include <unistd.h>

#include <cstdlib>

#include "console/terminal_state.h"
#include "data/file_io.h"

// After curses, whose names its terminfo macros would shadow.
#include <term.h>

static bool starts_with(std::string_view text, std::string_view prefix) {
  return text.substr(0, prefix.size()) == prefix;
}

TitleCodes title_codes_for(std::string_view term, bool in_tmux, const StatusLine& status_line) {
  const bool xterm = starts_with(term, "xterm");
  const bool tmux = starts_with(term, "tmux") || (starts_with(term, "screen") && in_tmux);
  const bool screen = starts_with(term, "screen");
  TitleCodes codes;
  if (status_line.has && !status_line.to.empty() && !status_line.from.empty()) {
    codes.start = status_line.to;
    codes.end = status_line.from;
  } else if (xterm || tmux || screen) {
    codes.start = "\x1b]2;";
    codes.end = "\a";
  } else {
    return codes;
  }
  if (xterm || tmux) {
    codes.save = "\x1b[22;0t";
    codes.give_back = "\x1b[23;0t";
  } else {
    // Nothing keeps the user's title: an empty one is given back.
    codes.give_back = !status_line.disable.empty() ? status_line.disable : codes.start + codes.end;
  }
  return codes;
}

static bool is_set(const char* name) {
  const char* value = std::getenv(name);
  return value != nullptr && *value != '\0';
}

void TerminalBackend::State::choose_title_codes() {
  title_codes = TitleCodes{};
  title_saved = false;
  title_shown.clear();
  if (!title_allowed) return;
  StatusLine status_line;
  status_line.has = tigetflag("hs") > 0;
  status_line.to = capability("tsl", 0);
  status_line.from = capability("fsl");
  status_line.disable = capability("dsl");
  const char* term = std::getenv("TERM");
  title_codes = title_codes_for(term != nullptr ? term : "", is_set("TMUX"), status_line);
}

void TerminalBackend::State::save_title() {
  if (title_codes.start.empty()) return;
  write_all(STDOUT_FILENO, title_codes.save.data(), title_codes.save.size());
  title_saved = true;
  title_shown.clear();
}

void TerminalBackend::State::show_title() {
  if (!title_saved || title.empty() || title == title_shown) return;
  // Sent with the frame that follows.
  pending += title_codes.start;
  pending += title;
  pending += title_codes.end;
  title_shown = title;
}

void TerminalBackend::State::give_back_title() {
  send_pending();
  if (!title_saved) return;
  // Without a title stack, only a title of ours is taken back.
  if (!title_codes.save.empty() || !title_shown.empty())
    write_all(STDOUT_FILENO, title_codes.give_back.data(), title_codes.give_back.size());
  title_saved = false;
  title_shown.clear();
}

void TerminalBackend::set_title(const std::string& title) { state_->title = title; }

void TerminalBackend::allow_title(bool allowed) { state_->title_allowed = allowed; }
