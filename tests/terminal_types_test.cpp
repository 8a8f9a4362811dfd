// The program on terminals of many kinds, its output replayed through an
// independent terminal emulator: after every step each cell shows the
// screen's character and the cursor stands where the screen has it, no
// more than one row at a time neither as before nor as after,
// whatever codes the terminal's entry has or lacks.

#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

#include "data/item_table.h"
#include "support/byte_cases.h"
#include "support/frame_replay.h"
#include "support/terminal_bytes.h"

// Last: its terminfo macros would shadow names above.
#include <curses.h>
#include <term.h>
#include <unistd.h>

namespace {

// What the terminal sends for a key, as its terminfo entry says.
std::string key_code(const std::string& term, const char* name) {
  int error = 0;
  if (setupterm(term.c_str(), STDOUT_FILENO, &error) != OK) return "";
  const char* code = tigetstr(name);
  const std::string key = code != nullptr && code != reinterpret_cast<char*>(-1) ? code : "";
  del_curterm(cur_term);
  return key;
}

// Whether writing the bottom-right cell scrolls the terminal: automatic
// margins without the wrap held until the next character (infocmp: am,
// no xenl). Of the types here only ansi is so.
bool wraps_at_once(const std::string& term) { return term == "ansi"; }

class TerminalTypes : public testing::TestWithParam<const char*> {};

TEST_P(TerminalTypes, EveryStepShowsTheScreensCharactersAndCursor) {
  BenchFolder folder(UnitNames::demo, 120);
  PtyOptions options = folder.pty_options();
  options.term = GetParam();
  PtySession session(options);
  ASSERT_TRUE(session.ok()) << session.error();
  FrameReplay replay(wraps_at_once(GetParam()));
  replay.frame(session.first().output);
  // Where the entry has 256 colours, the VGA ones in every cell too, erased
  // cells included, whether or not the terminal erases in colour.
  const std::string term = GetParam();
  const bool vga = term.ends_with("-256color");
  std::string why;
  EXPECT_TRUE(replay.shows_text(session.first().screen, why)) << "the list: " << why;
  EXPECT_TRUE(!vga || replay.shows(session.first().screen, SgrColours::vga, why))
      << "the list: " << why;
  struct Step {
    std::vector<std::string> keys;
    const char* what;
  };
  // The list, a page on and back, a unit, its name edited, the clipboard
  // column, the help window opened, scrolled both ways and closed, the list.
  const std::string down = key_code(term, "kcud1"), up = key_code(term, "kcuu1");
  ASSERT_FALSE(down.empty() || up.empty()) << term;
  const Step steps[] = {
      {text_keys("z "), "the next page"},
      {text_keys("a "), "the page before"},
      {text_keys("17 "), "unit 17"},
      {text_keys("0 "), "the name editor"},
      {text_keys("Tiger"), "the name typed"},
      {{"\r"}, "the name kept"},
      {text_keys("c "), "the clipboard"},
      {text_keys("h3 "), "the help window"},
      {{down}, "a help line on"},
      {{down}, "another help line on"},
      {{up}, "a help line back"},
      {{"\x1b"}, "the help closed"},
      {text_keys("q "), "the list again"},
  };
  for (const Step& step : steps) {
    Phase phase;
    for (const std::string& key : step.keys) {
      ASSERT_TRUE(session.key(key, phase)) << step.what << ": " << session.error();
      // Rows whole, one at a time, as a slow link shows them.
      EXPECT_LE(replay.frame(phase.output), 1) << step.what;
    }
    if (std::string(step.what) == "a help line on") {
      // The window's first text row, at column 12 of row 7, moved on a line.
      std::string top;
      for (int column = 12; column < 23; ++column)
        top += static_cast<char>(phase.screen.at(column, 7).character);
      EXPECT_EQ(top, "Help line 2");
    }
    EXPECT_TRUE(replay.shows_text(phase.screen, why)) << step.what << ": " << why;
    EXPECT_TRUE(!vga || replay.shows(phase.screen, SgrColours::vga, why))
        << step.what << ": " << why;
  }
}

// Names made of every glyph that code page 437 draws, in UTF-8 of one, two
// and three bytes: each lands in its own cell, the cells after it in place.
TEST_P(TerminalTypes, EveryCodePageGlyphInItsOwnCell) {
  BenchFolder folder(UnitNames::numbered, 40);
  {
    std::fstream file(folder.equipment_path, std::ios::in | std::ios::out | std::ios::binary);
    int glyph = 1;
    for (int unit = 0; unit < 40 && glyph < 256; ++unit) {
      std::string name;
      while (name.size() < 15 && glyph < 256) {
        // Bell, Backspace, line feed and carriage return act; the rest show.
        if (glyph != 7 && glyph != 8 && glyph != 10 && glyph != 13)
          name += static_cast<char>(glyph);
        ++glyph;
      }
      name.resize(kNameSize, '\0');
      file.seekp(2 + unit * kRecordSize);
      file.write(name.data(), static_cast<std::streamsize>(name.size()));
    }
  }
  PtyOptions options = folder.pty_options();
  options.term = GetParam();
  PtySession session(options);
  ASSERT_TRUE(session.ok()) << session.error();
  FrameReplay replay(wraps_at_once(GetParam()));
  replay.frame(session.first().output);
  std::string why;
  EXPECT_TRUE(replay.shows_text(session.first().screen, why)) << why;
  Phase phase;
  ASSERT_TRUE(session.keys(text_keys("3 "), phase)) << session.error();
  replay.frame(phase.output);
  EXPECT_TRUE(replay.shows_text(phase.screen, why)) << "unit 3: " << why;
}

INSTANTIATE_TEST_SUITE_P(Terms, TerminalTypes,
                         testing::Values("xterm-256color", "xterm", "xterm-direct",
                                         "screen-256color", "tmux-256color", "linux", "vt220",
                                         "rxvt-unicode-256color", "vt100", "ansi"),
                         [](const testing::TestParamInfo<const char*>& info) {
                           std::string name = info.param;
                           for (char& c : name)
                             if (c == '-') c = '_';
                           return name;
                         });

}  // namespace
