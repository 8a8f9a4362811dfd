// Debian's xterm says TERM=xterm, an 8-colour entry: its environment shows
// that it has more, and the richer entry gives the VGA colours. Setting on the
// terminal backend in a pseudo-terminal, the SGRs of the first frame show
// which colours were chosen.

#include "console/colour_terminal.h"

#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

#include "console/colour_question.h"
#include "support/byte_cases.h"
#include "support/terminal_bytes.h"

namespace {

TEST(RicherEntries, ByTheHintsAndTheChoice) {
  struct Case {
    const char* term;
    int colours;
    ColourChoice choice;
    ColourHints hints;
    std::vector<std::string> expected;
  };
  const ColourHints none{}, direct{true, false}, more{false, true};
  const Case cases[] = {
      {"xterm", 8, ColourChoice::automatic, none, {}},
      {"xterm", 8, ColourChoice::automatic, more, {"xterm-256color"}},
      {"xterm", 8, ColourChoice::automatic, direct, {"xterm-direct", "xterm-256color"}},
      {"xterm", 8, ColourChoice::vga, none, {"xterm-256color"}},
      {"xterm", 8, ColourChoice::terminal, more, {}},
      {"xterm", 8, ColourChoice::terminal, direct, {}},
      {"xterm-16color", 16, ColourChoice::automatic, more, {"xterm-16color-256color"}},
      {"xterm-256color", 256, ColourChoice::automatic, direct, {}},
      {"linux", 8, ColourChoice::automatic, none, {}},
  };
  for (const Case& c : cases)
    EXPECT_EQ(richer_entries(c.term, c.colours, c.choice, c.hints), c.expected)
        << c.term << " " << static_cast<int>(c.choice) << " " << c.hints.direct << c.hints.more;
}

// What the first frame's SGRs show: light red (DOS 12) as the VGA colour
// from the 256 (#FF5F5F, 203), as a direct colour, or as the terminal's own
// red made bright by bold on an 8-colour terminal.
struct Setting {
  const char* what;
  const char* term;
  std::vector<std::string> environment;
  const char* colours;  // --colours, "" for none
  const char* light_red;
  std::vector<const char*> absent;
};

// A case is shown by its name where a test fails.
void PrintTo(const Setting& c, std::ostream* out) { *out << c.what; }

class ColourTerminal : public testing::TestWithParam<Setting> {};

TEST_P(ColourTerminal, TheColoursChosen) {
  const Setting& run = GetParam();
  BenchFolder folder;
  PtyOptions options = folder.pty_options();
  options.term = run.term;
  options.environment = run.environment;
  options.colours = run.colours;
  PtySession session(options);
  ASSERT_TRUE(session.ok()) << session.error();
  // The question to the terminal, where it is asked, sets colours of its own.
  std::string bytes = session.first().output;
  if (const size_t asked = bytes.find(kColourQuestion); asked != std::string::npos)
    bytes.erase(asked, kColourQuestion.size());
  EXPECT_NE(bytes.find(run.light_red), std::string::npos)
      << testing::PrintToString(bytes.substr(0, 400));
  for (const char* absent : run.absent) EXPECT_EQ(bytes.find(absent), std::string::npos) << absent;
}

const char* const kVga = "\x1b[38;5;203m";
const char* const kDirect = "\x1b[38:2::255:95:95m";
const char* const kOwnRed = "\x1b[31m";

const Setting kSettings[] = {
    {"no hint", "xterm", {}, "", kOwnRed, {"38;5;", "38:2:"}},
    {"XTERM_VERSION", "xterm", {"XTERM_VERSION=XTerm(379)"}, "", kVga, {"38:2:"}},
    {"XTERM_VERSION empty", "xterm", {"XTERM_VERSION="}, "", kOwnRed, {"38;5;", "38:2:"}},
    {"VTE_VERSION empty", "xterm", {"VTE_VERSION="}, "", kOwnRed, {"38;5;", "38:2:"}},
    {"VTE_VERSION", "xterm", {"VTE_VERSION=7006"}, "", kVga, {"38:2:"}},
    {"KONSOLE_VERSION", "xterm", {"KONSOLE_VERSION=221203"}, "", kVga, {"38:2:"}},
    {"COLORTERM truecolor", "xterm", {"COLORTERM=truecolor"}, "", kDirect, {"38;5;"}},
    {"COLORTERM 24bit", "xterm", {"COLORTERM=24bit"}, "", kDirect, {"38;5;"}},
    {"vga asked for", "xterm", {}, "vga", kVga, {"38:2:"}},
    {"terminal asked for",
     "xterm",
     {"XTERM_VERSION=XTerm(379)"},
     "terminal",
     kOwnRed,
     {"38;5;", "38:2:"}},
    {"terminal asked for with truecolor",
     "xterm",
     {"COLORTERM=truecolor"},
     "terminal",
     kOwnRed,
     {"38;5;", "38:2:"}},
    {"Linux console", "linux", {}, "", kOwnRed, {"38;5;", "38:2:"}},
    // A multiplexer started from xterm: the hint tells of the outer terminal.
    {"screen from xterm", "screen", {"XTERM_VERSION=XTerm(379)"}, "", kOwnRed, {"38;5;", "38:2:"}},
    {"tmux from a VTE terminal", "tmux", {"VTE_VERSION=7006"}, "", kOwnRed, {"38;5;", "38:2:"}},
};

INSTANTIATE_TEST_SUITE_P(Runs, ColourTerminal, testing::ValuesIn(kSettings),
                         [](const testing::TestParamInfo<Setting>& info) {
                           std::string name;
                           for (const char* p = info.param.what; *p != '\0'; ++p)
                             if (std::isalnum(static_cast<unsigned char>(*p))) name += *p;
                           return name;
                         });

}  // namespace
