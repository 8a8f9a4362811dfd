// The program on terminals of many kinds, its output replayed through an
// independent terminal emulator: after every step each cell shows the
// screen's character and the cursor stands where the screen has it,
// whatever codes the terminal's entry has or lacks.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "byte_cases.h"
#include "frame_replay.h"
#include "terminal_bytes.h"

namespace {

class TerminalTypes : public testing::TestWithParam<const char*> {};

TEST_P(TerminalTypes, EveryStepShowsTheScreensCharactersAndCursor) {
  BenchFolder folder(UnitNames::demo, 120);
  PtyOptions options = folder.pty_options();
  options.term = GetParam();
  PtySession session(options);
  ASSERT_TRUE(session.ok()) << session.error();
  FrameReplay replay;
  replay.frame(session.first().output);
  std::string why;
  EXPECT_TRUE(replay.shows_text(session.first().screen, why)) << "the list: " << why;
  struct Step {
    const char* keys;
    const char* what;
  };
  // The list, a page on and back, a unit, its name edited, the clipboard
  // column, the help window opened, scrolled both ways and closed, the list.
  const Step steps[] = {
      {"z ", "the next page"},      {"a ", "the page before"},   {"17 ", "unit 17"},
      {"0 ", "the name editor"},    {"Tiger", "the name typed"}, {"\r", "the name kept"},
      {"c ", "the clipboard"},      {"h3 ", "the help window"},  {kDownKey, "a help line on"},
      {kUpKey, "a help line back"}, {"\x1b", "the help closed"}, {"q ", "the list again"},
  };
  for (const Step& step : steps) {
    Phase phase;
    ASSERT_TRUE(session.keys(text_keys(step.keys), phase)) << step.what << ": " << session.error();
    replay.frame(phase.output);
    EXPECT_TRUE(replay.shows_text(phase.screen, why)) << step.what << ": " << why;
  }
}

INSTANTIATE_TEST_SUITE_P(Terms, TerminalTypes,
                         testing::Values("xterm-256color", "xterm", "xterm-direct",
                                         "screen-256color", "tmux-256color", "linux", "vt220",
                                         "rxvt-unicode-256color", "vt100"),
                         [](const testing::TestParamInfo<const char*>& info) {
                           std::string name = info.param;
                           for (char& c : name)
                             if (c == '-') c = '_';
                           return name;
                         });

}  // namespace
