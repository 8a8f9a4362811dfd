#pragma once
// How the terminal's title is set and given back: chosen from TERM and its
// terminfo entry, a pure function so that tests can check every case.

#include <string>
#include <string_view>

// What a terminfo entry says of its status line: hs, and tsl (with its
// column 0), fsl and dsl as sent; empty where it has none.
struct StatusLine {
  bool has = false;
  std::string to, from, disable;
};

// The codes around the title's text (start empty: the terminal takes no
// title), and those that keep the user's title and give it back.
struct TitleCodes {
  std::string start, end;
  std::string save, give_back;
};

// Through the status line where the entry has one, else the title sequence
// for the terminals known to take it (the xterm family, tmux, screen);
// the xterm title stack where the terminal has it (xterm, tmux).
TitleCodes title_codes_for(std::string_view term, bool in_tmux, const StatusLine& status_line);
