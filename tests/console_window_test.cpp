// The console's output inside a window smaller than the screen: control
// codes and positions count from the window, the mode switch gives the
// whole screen back.

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "console/console.h"
#include "support/fixtures.h"
#include "support/script_backend.h"

namespace {

// Checks how printing, positioning and mode switches treat a window of columns 11 to 70 and rows 6
// to 40. SetUp clears the whole screen before it sets the window, so the cells outside start blank
// and stray output there shows. Positions given to console_goto count from the window's corner,
// while cursor() and text_at use absolute screen cells.
class ConsoleWindowTest : public ::testing::Test {
 protected:
  void SetUp() override {
    backend = std::make_unique<ScriptBackend>(std::vector<int>{});
    console_use_backend(*backend);
    ASSERT_TRUE(console_set_mode(kTextMode80x50));
    console_set_colour(15);
    console_set_background(1);
    console_clear();
    console_window(11, 6, 70, 40);
  }
  const ScreenBuffer& screen() const { return console_screen(); }
  std::pair<int, int> cursor() const { return {screen().cursor_column, screen().cursor_row}; }

  std::unique_ptr<ScriptBackend> backend;
};

TEST_F(ConsoleWindowTest, CarriageReturnAndBackspaceStopAtTheWindowsFirstColumn) {
  struct Case {
    int column, row;    // where printing starts, in the window
    std::string text;   // what is printed
    int shown_at;       // absolute column of the text below
    std::string shown;  // what the row then holds from there
    int cursor_column;  // absolute, afterwards
  };
  // Column 5 of the window is 15 on the screen, so a and b land in 15 and 16 and c in 11. From
  // column 3 two backspaces reach the edge and the other two do nothing.
  const Case cases[] = {
      {5, 3, "ab\rc", 11, "c   ab", 12},
      {1, 3, "\bx", 11, "x", 12},
      {3, 3, "\b\b\b\bx", 11, "x", 12},
      {3, 3, "\by", 12, "y", 13},
  };
  for (const Case& c : cases) {
    // Clears the window alone, so anything a case spilled into columns 1 to 10 stays there to be
    // caught.
    console_clear();
    console_goto(c.column, c.row);
    console_print("%s", c.text.c_str());
    EXPECT_TRUE(text_at(screen(), c.shown_at, 8, c.shown)) << c.text;
    EXPECT_EQ(cursor(), std::make_pair(c.cursor_column, 8)) << c.text;
    EXPECT_TRUE(text_at(screen(), 1, 8, std::string(10, ' '))) << c.text << ": left of the window";
  }
}

TEST_F(ConsoleWindowTest, TheScreenInformationGivesTheCursorWithinTheWindow) {
  console_goto(5, 3);
  ScreenInfo info{};
  console_info(info);
  EXPECT_EQ(info.window_left, 11);
  EXPECT_EQ(info.window_top, 6);
  EXPECT_EQ(info.window_right, 70);
  EXPECT_EQ(info.window_bottom, 40);
  EXPECT_EQ(info.cursor_column, 5);
  EXPECT_EQ(info.cursor_row, 3);
  EXPECT_EQ(cursor(), std::make_pair(15, 8)) << "the cell is absolute";
}

TEST_F(ConsoleWindowTest, SettingTheModeMakesTheWindowTheWholeScreen) {
  for (const int mode : {kTextMode80x50, kNormalMode}) {
    console_window(11, 6, 70, 40);
    ASSERT_TRUE(console_set_mode(mode));
    // Goes back to 80x50 so that the checks after both modes run on the same full screen.
    if (mode == kNormalMode) {
      ASSERT_TRUE(console_set_mode(kTextMode80x50));
    }
    ScreenInfo info{};
    console_info(info);
    EXPECT_EQ(info.window_left, 1) << mode;
    EXPECT_EQ(info.window_top, 1) << mode;
    EXPECT_EQ(info.window_right, 80) << mode;
    EXPECT_EQ(info.window_bottom, 50) << mode;
    // A position outside the window is ignored, so reaching 80,50 proves the window is the whole
    // screen.
    console_goto(80, 50);
    EXPECT_EQ(cursor(), std::make_pair(80, 50)) << mode;
    console_goto(1, 1);
    console_print("\r\b");
    EXPECT_EQ(cursor(), std::make_pair(1, 1)) << mode;
  }
}

}  // namespace
