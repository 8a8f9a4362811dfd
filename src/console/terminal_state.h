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

#include "console/console.h"
#include "console/terminal_backend.h"
#include "console/terminal_signals.h"
#include "console/update_plan.h"

// How long the rest of an escape sequence may take to come.
constexpr long long kEscapeDelayMs = 25;

// What the terminal shows, cell by cell and pair by pair, while a frame
// goes out in steps.
struct Stage {
  ScreenBuffer cells;
  CellPairs pairs;
};

struct TerminalBackend::State {
  bool full_screen = false;
  SCREEN* screen = nullptr;
  WINDOW* pad = nullptr;
  ScreenBuffer shown;  // what was presented last, for drawing again
  ScreenBuffer drawn;  // what the pad holds, so that unchanged rows are skipped
  bool pad_drawn = false;
  bool too_small = false;
  bool clear_first = false;
  ColourChoice colour_choice = ColourChoice::automatic;
  std::array<attr_t, 128> attributes{};
  PairTable table;         // the pair of each DOS attribute
  UpdateCosts costs;       // what curses sends for a colour change, a reset, a move
  MoveCosts moves;         // and for each cursor move
  CellPairs cell_pairs{};  // as the pad holds them
  struct termios saved_termios {};
  Handlers quit_handlers;
  Handlers crash_handlers;
  // Keys typed while the program waits on the clock, read early so that
  // Ctrl-C can end a pause; read_key gives them first.
  std::deque<int> typed_ahead;
  int empty_reads = 0;  // reads that found nothing although poll saw input

  // terminal_colours.cpp
  void choose_colours();
  // terminal_frame.cpp
  void measure_moves();
  void put_rows(const ScreenBuffer& cells, const CellPairs& cell_pairs_of, bool all_rows,
                const ScreenBuffer& pad_cells, const CellPairs& pad_pairs);
  void update(bool cursor);
  template <class Change>
  void send_step(Stage& stage, bool all_rows, Change change);
  void draw();
  void show_notice();
  void resize();
  // terminal_keys.cpp
  bool take_typed_keys();
};

// Whether a terminfo string capability is there.
bool is_capability(const char* value);
// Bytes of a capability with its parameters, none, one or two (a
// parameter below 0 is none); 0 where the terminal has no such capability.
int capability_length(const char* name, int first = -1, int second = -1);

// Ctrl-Z: the whole job stops, as when the terminal itself sends SIGTSTP.
void suspend_program();

// terminal_locale.cpp: the user's locale with characters in UTF-8; false
// when no UTF-8 locale can be had.
bool choose_locale();
// terminal_input.cpp: one key before full-screen mode, with neither echo
// nor signals from the keyboard, the terminal then given back as it was.
int read_key_before_full_screen();
