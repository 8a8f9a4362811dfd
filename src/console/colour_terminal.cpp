/*
 * Decides from TERM, the environment and the colour choice which richer terminfo entries to try
 * and whether to ask the terminal itself. The hints gathered from the environment feed both
 * decisions: any hint makes the question needless and gives entries to try.
 */
#include "console/colour_terminal.h"

#include <cstdlib>
#include <cstring>

static bool is_set(const char* name) {
  const char* value = std::getenv(name);
  return value != nullptr && *value != '\0';
}

static bool starts_with(const std::string& text, const char* prefix) {
  // Searching backwards from position 0 can match only at the start, so the rest of the text is
  // not scanned.
  return text.rfind(prefix, 0) == 0;
}

// screen and tmux draw in colours of their own: what their outer terminal
// set (XTERM_VERSION and its kin) says nothing of them.
static bool is_multiplexer(const std::string& term) {
  return starts_with(term, "screen") || starts_with(term, "tmux");
}

ColourHints colour_hints_from_environment(const std::string& term) {
  ColourHints hints;
  const char* colour_term = std::getenv("COLORTERM");
  hints.direct = colour_term != nullptr && (std::strcmp(colour_term, "truecolor") == 0 ||
                                            std::strcmp(colour_term, "24bit") == 0);
  // Only this hint is withheld under a multiplexer; COLORTERM counts there too.
  hints.more = !is_multiplexer(term) &&
               (is_set("XTERM_VERSION") || is_set("VTE_VERSION") || is_set("KONSOLE_VERSION"));
  return hints;
}

bool colour_question_wanted(const std::string& term, int term_colours, ColourChoice choice,
                            const ColourHints& hints) {
  return choice == ColourChoice::automatic && term_colours < 256 && starts_with(term, "xterm") &&
         !hints.direct && !hints.more;
}

std::vector<std::string> richer_entries(const std::string& term, int term_colours,
                                        ColourChoice choice, const ColourHints& hints) {
  // Tested before the hints, so the terminal's own colours win over them; an empty TERM would give
  // a bare "-256color".
  if (choice == ColourChoice::terminal || term_colours >= 256 || term.empty()) return {};
  if (hints.direct) return {term + "-direct", term + "-256color"};
  if (hints.more || choice == ColourChoice::vga) return {term + "-256color"};
  return {};
}
