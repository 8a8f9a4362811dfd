#pragma once
// Which terminfo entry the screen is drawn with: a terminal whose TERM
// names an 8- or 16-colour entry may have more colours, as its
// environment shows (Debian's xterm sets TERM=xterm and XTERM_VERSION).

#include <string>
#include <vector>

#include "console/console.h"

// What the environment, or the terminal when asked, says of its colours.
struct ColourHints {
  bool direct = false;  // COLORTERM=truecolor or 24bit
  bool more = false;    // XTERM_VERSION, VTE_VERSION or KONSOLE_VERSION set
};
// Under a TERM of screen or tmux the terminal hints tell of the outer
// terminal, not of the multiplexer, and are not taken.
ColourHints colour_hints_from_environment(const std::string& term);

// Whether the terminal itself is asked: an xterm-family TERM of fewer than
// 256 colours with no hint, when the colours are chosen automatically.
// Other terminals may show the question as text.
bool colour_question_wanted(const std::string& term, int term_colours, ColourChoice choice,
                            const ColourHints& hints);

// The richer entries to try before TERM's own, best first: for an entry of
// fewer than 256 colours, TERM-direct and TERM-256color with direct colour,
// TERM-256color with the other hints or when the VGA colours are asked for;
// none when the terminal's own colours are asked for.
std::vector<std::string> richer_entries(const std::string& term, int term_colours,
                                        ColourChoice choice, const ColourHints& hints);
