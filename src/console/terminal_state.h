#pragma once
// What the terminal backend's files share: the curses screen, the frame
// the terminal shows and the colours. Only the terminal backend's own files
// include this.

#ifndef NCURSES_WIDECHAR
#define NCURSES_WIDECHAR 1
#endif
#include <curses.h>
#include <termios.h>

#include <array>
#include <deque>
#include <functional>
#include <memory>
#include <string>

#include "console/console.h"
#include "console/frame_writer.h"
#include "console/late_replies.h"
#include "console/terminal_backend.h"
#include "console/terminal_signals.h"
#include "console/terminal_title.h"

// How long the rest of an escape sequence may take to come.
constexpr long long kEscapeDelayMs = 25;

struct TerminalBackend::State {
  bool full_screen = false;
  SCREEN* screen = nullptr;
  WINDOW* pad = nullptr;  // the keys come through it
  ScreenBuffer shown;     // what was presented last, for drawing again
  ScreenBuffer drawn;     // what the terminal shows
  bool too_small = false;
  bool clear_first = false;  // the terminal's cells are not known
  ColourChoice colour_choice = ColourChoice::automatic;
  FrameCodes codes;  // the terminal's codes and the pen of each DOS attribute
  std::unique_ptr<FrameWriter> frame_writer;  // made from codes, kept for every frame
  TerminalPen terminal;                       // the terminal's cursor and pen
  struct termios saved_termios {};
  Handlers quit_handlers;
  Handlers crash_handlers;
  // Keys typed while the program waits on the clock, read early so that
  // Ctrl-C can end a pause; read_key gives them first.
  std::deque<int> typed_ahead;
  int empty_reads = 0;       // reads that found nothing although poll saw input
  LateReplies late_replies;  // of the colour question, kept out of the keys
  // The terminal's title: how it is set, what the program wants it to say
  // and what it was last told.
  bool title_allowed = true;
  TitleCodes title_codes;
  bool title_saved = false;  // the user's title is kept, to be given back
  std::string title;
  std::string title_shown;
  // Bytes that go out with the next frame, in the same write: the
  // terminal then wakes its reader once a frame.
  std::string pending;

  // terminal_colours.cpp
  void choose_colours();
  // terminal_frame.cpp
  void choose_codes();
  void draw();
  void show_notice();
  void resize();
  void hand_back_to_curses();
  void send_pending();
  // terminal_keys.cpp
  bool take_typed_keys();
  // terminal_title.cpp
  void choose_title_codes();
  void save_title();
  void show_title();
  void give_back_title();
};

// Whether a terminfo string capability is there.
bool is_capability(const char* value);
// A capability with its parameters, none, one or two (a parameter below
// 0 is none); "" where the terminal has no such capability.
std::string capability(const char* name, int first = -1, int second = -1);

// Ctrl-Z: the whole job stops, as when the terminal itself sends SIGTSTP;
// give_back runs first. False, with nothing done, where the signal is
// ignored.
bool suspend_program(const std::function<void()>& give_back = {});

// terminal_locale.cpp: the user's locale with characters in UTF-8; false
// when no UTF-8 locale can be had.
bool choose_locale();
// terminal_input.cpp: one key before full-screen mode, with neither echo
// nor signals from the keyboard, the terminal then given back as it was.
int read_key_before_full_screen();
