// The terminal backend's way in and out of full-screen mode: curses
// started on the terminal and given back exactly as it was.

#include "console/terminal_backend.h"

#include <term.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "console/colour_question.h"
#include "console/colour_terminal.h"
#include "console/terminal_codes.h"
#include "console/terminal_state.h"
#include "data/file_io.h"

// How long the terminal may take to say what colours it has.
constexpr int kColourQuestionMs = 1000;

// What gives the terminal back after a crash: attributes, cursor, keypad,
// the normal screen and the user's title.
static std::string crash_restore_string(const std::string& title) {
  std::string restore;
  for (const char* name : {"sgr0", "cnorm", "rmkx", "rmcup"}) restore += capability(name);
  return restore + title;
}

// Colours of a terminfo entry; -1 where terminfo has no such entry.
static int entry_colours(const std::string& name) {
  int error = 0;
  if (setupterm(name.c_str(), STDOUT_FILENO, &error) != OK) return -1;
  const int colours = tigetnum("colors");
  del_curterm(cur_term);
  return colours;
}

// What TERM's entry says, read once: whether terminfo has it, whether it
// can place the cursor and its colours. Asked before curses starts, which
// would write to the terminal.
struct EntryFacts {
  bool known = false;
  bool places_cursor = true;  // an entry that terminfo lacks: newterm refuses it
  int colours = -1;
};

static EntryFacts entry_facts(const std::string& name) {
  EntryFacts facts;
  int error = 0;
  if (setupterm(name.c_str(), STDOUT_FILENO, &error) != OK) return facts;
  facts.known = true;
  facts.places_cursor = is_capability(tigetstr("cup"));
  facts.colours = tigetnum("colors");
  del_curterm(cur_term);
  return facts;
}

// TERM's entry, or a richer one that terminfo has where the terminal shows
// it has more colours than TERM's entry (or the VGA colours are asked for).
// Where nothing shows it, the terminal is asked; typed gets the keys typed
// meanwhile, and late what is still owed of the replies.
static std::string colour_entry(const std::string& term, const EntryFacts& facts,
                                ColourChoice choice, std::string& typed, LateReplies& late) {
  if (!facts.known) return term;
  const int colours = facts.colours;
  ColourHints hints = colour_hints_from_environment(term);
  if (colour_question_wanted(term, colours, choice, hints)) {
    const ColourAnswer answer = ask_terminal_colours(kColourQuestionMs, typed);
    hints.direct = answer.direct;
    hints.more = answer.palette;
    late.owed = !answer.complete;
    hold_reply_begun(late, answer.unfinished);
  }
  for (const std::string& richer : richer_entries(term, colours, choice, hints))
    if (entry_colours(richer) > colours) return richer;
  return term;
}

TerminalBackend::TerminalBackend() : state_(std::make_unique<State>()) {}

TerminalBackend::~TerminalBackend() { end_full_screen(); }

bool TerminalBackend::start_full_screen(std::string& why) {
  State& s = *state_;
  if (s.full_screen) return true;
  if (!isatty(STDIN_FILENO) || !isatty(STDOUT_FILENO)) {
    why = "the screen needs a terminal: its input and output must not be redirected.";
    return false;
  }
  const char* term = std::getenv("TERM");
  if (term == nullptr || *term == '\0') {
    why = "the screen needs to know the terminal, and TERM is not set.";
    return false;
  }
  if (!choose_locale()) {
    why = "the screen needs a UTF-8 locale; please set LANG=C.UTF-8.";
    return false;
  }
  if (tcgetattr(STDIN_FILENO, &s.saved_termios) != 0) {
    why = "the terminal's settings cannot be read.";
    return false;
  }
  std::fflush(stdout);
  const EntryFacts facts = entry_facts(term);
  if (!facts.places_cursor) {
    why = std::string("the screen needs a terminal that can place the cursor, and TERM=") + term +
          " cannot.";
    return false;
  }
  // Ours before curses starts, so that curses keeps its own out of the way.
  quit_signal = 0;
  resize_signal = 0;
  catch_quit_signals(s.quit_handlers);
  catch_resize_signal(s.quit_handlers);
  std::string typed;
  const std::string entry = colour_entry(term, facts, s.colour_choice, typed, s.late_replies);
  s.screen = newterm(entry.c_str(), stdout, stdin);
  if (s.screen == nullptr) {
    s.quit_handlers.restore();
    why = std::string("the terminal type TERM=") + term + " is not known here.";
    return false;
  }
  for (const int key : decode_typed_bytes(typed)) s.typed_ahead.push_back(key);
  s.choose_title_codes();
  arm_crash_restore(
      s.crash_handlers,
      crash_restore_string(s.title_codes.start.empty() ? "" : s.title_codes.give_back),
      s.saved_termios);

  raw();
  noecho();
  nonl();
  if (std::getenv("ESCDELAY") == nullptr) set_escdelay(static_cast<int>(kEscapeDelayMs));
  // Curses draws the notice alone, whole: it need not look for typed keys
  // between its lines, a poll of the keyboard every few lines.
  typeahead(-1);
  s.pad = newpad(1, 1);
  keypad(s.pad, TRUE);
  nodelay(s.pad, TRUE);
  // What curses sends on starting goes out now, before the first frame,
  // and without a clear of its own: the frame writer clears.
  clearok(curscr, FALSE);
  clearok(newscr, FALSE);
  doupdate();
  s.choose_colours();
  s.choose_codes();
  s.save_title();
  s.shown = ScreenBuffer{};
  s.terminal = TerminalPen{};
  s.clear_first = true;
  s.full_screen = true;
  return true;
}

void TerminalBackend::end_full_screen() {
  State& s = *state_;
  if (!s.full_screen) return;
  s.full_screen = false;
  s.give_back_title();
  s.hand_back_to_curses();
  delwin(s.pad);
  s.pad = nullptr;
  endwin();
  delscreen(s.screen);
  s.screen = nullptr;
  tcsetattr(STDIN_FILENO, TCSANOW, &s.saved_termios);
  disarm_crash_restore(s.crash_handlers);
  s.quit_handlers.restore();
  resize_signal = 0;
}

void TerminalBackend::present(const ScreenBuffer& screen) {
  State& s = *state_;
  if (!s.full_screen) return;
  s.shown = screen;
  s.show_title();
  if (resize_signal)
    s.resize();
  else
    s.draw();
}

void TerminalBackend::choose_colours(ColourChoice choice) { state_->colour_choice = choice; }

void TerminalBackend::beep() {
  if (state_->full_screen)
    ::beep();
  else if (isatty(STDOUT_FILENO))
    write_all(STDOUT_FILENO, "\a", 1);
}
