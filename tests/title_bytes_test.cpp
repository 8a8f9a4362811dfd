// How the title reaches the terminal: through the status line where the
// terminfo entry has one, the title sequence for the terminals known to
// take it, the xterm title stack around it; and not one byte of it for a
// terminal that takes no title, or after --no-title.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "console/terminal_title.h"
#include "support/byte_cases.h"
#include "support/terminal_bytes.h"

namespace {

// Tests the title at two levels: title_codes_for alone, from a table of terminal names, tmux flags
// and hand-made StatusLine values, and then the first output of a whole session in a
// pseudo-terminal. The second level is driven by the TitleRun entries, each with its own
// BenchFolder and PtySession, whose bytes are searched for the expected sequences.
TEST(TitleCodes, ByTheTerminalAndItsEntry) {
  struct Case {
    const char* term;
    bool in_tmux;
    StatusLine status_line;
    TitleCodes expected;
  };
  const StatusLine none{};
  const StatusLine tmux_line{true, "\x1b]0;", "\a", "\x1b]0;\a"};
  // With the flag false the strings must be ignored, though filled in: xterm still gets "\x1b]2;"
  // rather than "\x1b]0;", and vt100 gets nothing, even in tmux.
  const StatusLine no_hs{false, "\x1b]0;", "\a", ""};
  // The fourth string is expected as give_back for vt420, which gets no save code; for tmux_line
  // the title stack takes its place.
  const StatusLine vt_line{true, "\x1b[?E\x1b[?1T", "\x1b[?F", "\x1b[?E"};
  // xterm pushes its titles on a stack at 22;0t and pops them at 23;0t. The plain screen case has
  // no stack, so its give_back sets an empty title instead.
  const std::string stack_in = "\x1b[22;0t", stack_out = "\x1b[23;0t";
  const Case cases[] = {
      {"xterm", false, none, {"\x1b]2;", "\a", stack_in, stack_out}},
      {"xterm-256color", false, none, {"\x1b]2;", "\a", stack_in, stack_out}},
      {"xterm-kitty", false, none, {"\x1b]2;", "\a", stack_in, stack_out}},
      {"tmux-256color", false, tmux_line, {"\x1b]0;", "\a", stack_in, stack_out}},
      {"screen-256color", true, none, {"\x1b]2;", "\a", stack_in, stack_out}},
      {"screen", false, none, {"\x1b]2;", "\a", "", "\x1b]2;\a"}},
      {"xterm", false, no_hs, {"\x1b]2;", "\a", stack_in, stack_out}},
      {"vt420", false, vt_line, {"\x1b[?E\x1b[?1T", "\x1b[?F", "", "\x1b[?E"}},
      {"vt100", false, none, {}},
      {"linux", false, none, {}},
      {"vt100", true, no_hs, {}},
      {"dumb", false, none, {}},
  };
  for (const Case& c : cases) {
    const TitleCodes codes = title_codes_for(c.term, c.in_tmux, c.status_line);
    EXPECT_EQ(codes.start, c.expected.start) << c.term;
    EXPECT_EQ(codes.end, c.expected.end) << c.term;
    EXPECT_EQ(codes.save, c.expected.save) << c.term;
    EXPECT_EQ(codes.give_back, c.expected.give_back) << c.term;
  }
}

struct TitleRun {
  const char* what;
  const char* term;
  std::vector<std::string> arguments;  // before the file
  // Byte strings the first frame must hold; an empty list asks for the absence of a title instead.
  std::vector<std::string> present;
};

class TitleBytes : public testing::TestWithParam<TitleRun> {};

// Must stay above kRuns, which joins it into its entries: both are initialised at run time, in
// order of definition.
const std::string kTitle = "bench.eqp: units 0\u201379 of 200 - quorvel";

TEST_P(TitleBytes, TheFirstFrameCarriesTheTitleOrNone) {
  const TitleRun& run = GetParam();
  BenchFolder folder;
  PtyOptions options = folder.pty_options();
  options.term = run.term;
  options.arguments = run.arguments;
  options.arguments.push_back(folder.equipment_path);
  PtySession session(options);
  ASSERT_TRUE(session.ok()) << session.error();
  const std::string& bytes = session.first().output;
  for (const std::string& present : run.present)
    EXPECT_NE(bytes.find(present), std::string::npos) << testing::PrintToString(present);
  if (run.present.empty()) {
    // "\x1b]" catches an operating system command of whatever number, and "units 0" the title's
    // text sent by another route.
    for (const char* absent : {"\x1b]", "\x1b[22;0t", "\x1b[23;0t", "units 0"})
      EXPECT_EQ(bytes.find(absent), std::string::npos) << testing::PrintToString(absent);
  }
}

const TitleRun kRuns[] = {
    {"xterm", "xterm-256color", {}, {"\x1b[22;0t", "\x1b]2;" + kTitle + "\a"}},
    {"tmux status line", "tmux-256color", {}, {"\x1b[22;0t", "\x1b]0;" + kTitle + "\a"}},
    {"screen", "screen-256color", {}, {"\x1b]2;" + kTitle + "\a"}},
    {"vt100", "vt100", {}, {}},
    {"Linux console", "linux", {}, {}},
    {"no title", "xterm-256color", {"--no-title"}, {}},
};

INSTANTIATE_TEST_SUITE_P(Terminals, TitleBytes, testing::ValuesIn(kRuns),
                         [](const testing::TestParamInfo<TitleRun>& info) {
                           // GoogleTest takes only letters, digits and underscores in these names,
                           // so "tmux status line" becomes "tmuxstatusline"; two entries must not
                           // shrink to the same name.
                           std::string name;
                           for (const char* p = info.param.what; *p != '\0'; ++p)
                             if (std::isalnum(static_cast<unsigned char>(*p))) name += *p;
                           return name;
                         });

}  // namespace
