#pragma once
// Asking the terminal itself for its colours, where TERM names fewer than
// 256 and nothing in the environment tells (xterm reached over ssh): a
// 256-colour and a direct colour are set and asked back (DECRQSS), the
// colour count is asked for (XTGETTCAP), and the device attributes last
// (DA1), which every terminal of the xterm family answers: their reply
// ends the wait.

#include <string>
#include <string_view>

struct ColourAnswer {
  bool complete = false;   // the device attributes came, so every reply is in
  bool palette = false;    // the terminal keeps a colour from the 256
  bool direct = false;     // the terminal keeps a direct colour
  std::string unfinished;  // the start of a reply that had not all come
};

// The bytes that ask, the pen set back to the default at their end.
inline constexpr std::string_view kColourQuestion =
    "\x1b[0;38;5;123m\x1bP$qm\x1b\\"    // palette colour 123, asked back
    "\x1b[0;38;2;1;2;3m\x1bP$qm\x1b\\"  // red 1, green 2, blue 3, asked back
    "\x1b[0m"                           // the default pen again
    "\x1bP+q636F6C6F7273\x1b\\"         // XTGETTCAP "colors"
    "\x1b[c";                           // the device attributes

// What the replies read so far say; typed, when given, gets the bytes that
// are no part of a reply (keys typed meanwhile).
ColourAnswer read_colour_answer(std::string_view replies, std::string* typed = nullptr);

// Asks the terminal on standard input and output and waits at most
// timeout_ms for the replies, with no echo meanwhile; the terminal's
// settings are as before afterwards. typed gets the keys typed meanwhile,
// as the terminal sent them.
ColourAnswer ask_terminal_colours(int timeout_ms, std::string& typed);
