// The 80×50 cell screen and the keyboard reads, on the scripted backend.

#include "console/console.h"

#include <gtest/gtest.h>

#include <cstring>

#include "support/fixtures.h"
#include "support/script_backend.h"

namespace {

// Runs the console's free functions against a ScriptBackend that feeds scripted keys and records
// beeps, delays and modes, then checks the cells and cursor of the shared screen buffer. SetUp
// calls start() with no keys; a test that needs input calls start() again with its key list, which
// replaces the backend and sets mode, colours and cells afresh. Colours 15 on 1 and a blank screen
// are the baseline the expectations count on.
class ConsoleTest : public ::testing::Test {
 protected:
  void start(std::vector<int> keys = {}) {
    // On a second call this destroys the previous backend, so the new one must be handed to the
    // console before any other console call.
    backend = std::make_unique<ScriptBackend>(std::move(keys));
    console_use_backend(*backend);
    ASSERT_TRUE(console_set_mode(kTextMode80x50));
    console_set_colour(15);
    console_set_background(1);
    console_clear();
  }
  void SetUp() override { start(); }
  const ScreenBuffer& screen() const { return console_screen(); }
  std::pair<int, int> cursor() const { return {screen().cursor_column, screen().cursor_row}; }

  std::unique_ptr<ScriptBackend> backend;
};

TEST_F(ConsoleTest, ClearFillsTheWindowWithBlanksInTheCurrentColours) {
  console_set_background(6);
  console_set_colour(14);
  console_window(11, 6, 70, 40);
  console_goto(5, 5);
  console_clear();
  EXPECT_TRUE(text_at(screen(), 11, 6, std::string(60, ' '), 14, 6));
  EXPECT_TRUE(text_at(screen(), 11, 40, std::string(60, ' '), 14, 6));
  EXPECT_TRUE(text_at(screen(), 10, 6, " ", 15, 1)) << "outside the window stays";
  EXPECT_TRUE(text_at(screen(), 11, 41, " ", 15, 1));
  EXPECT_EQ(cursor(), std::make_pair(11, 6));
}

TEST_F(ConsoleTest, PrintHandlesTheFourControlCodes) {
  console_goto(5, 3);
  // a and b land in columns 5 and 6, the carriage return goes back to column 1 without erasing,
  // and c leaves columns 2 to 4 blank.
  console_print("ab\rc");
  EXPECT_TRUE(text_at(screen(), 1, 3, "c   ab"));
  console_print("\nd");  // one row down, same column
  EXPECT_TRUE(text_at(screen(), 2, 4, "d"));
  console_goto(1, 6);
  // The first backspace has no column to go to and stays at 1; the second steps back from 2, so y
  // replaces x.
  console_print("\bx\by");
  EXPECT_TRUE(text_at(screen(), 1, 6, "y"));
  EXPECT_EQ(backend->beeps(), 0);
  console_print("\a");
  EXPECT_EQ(backend->beeps(), 1);
  EXPECT_EQ(cursor(), std::make_pair(2, 6));
}

TEST_F(ConsoleTest, GlyphsOfAllOtherCodesAreWrittenInTheCurrentColours) {
  console_set_colour(12);
  // A tab, code 9, takes one cell like the other glyphs instead of moving to a tab stop, so the
  // next print starts in column 5.
  console_print("%c%c%c%c", 9, 0xC9, 0x01, 0xFF);
  EXPECT_TRUE(text_at(screen(), 1, 1, "\x09\xC9\x01\xFF", 12, 1));
  console_print("%s", "100%");
  EXPECT_TRUE(text_at(screen(), 5, 1, "100%"));
}

TEST_F(ConsoleTest, WrapAfterTheLastColumnAndScrollPastTheBottomRow) {
  // Marks beside the window, left and right, on its rows and the rows next to it.
  for (int row = 5; row <= 9; ++row) {
    console_goto(10, row);
    console_print("%c", 'a' + row);
    console_goto(21, row);
    console_print("%c", 'A' + row);
  }
  // Ten columns by three rows. The digits printed next fill row 6 without a goto, so setting the
  // window must also put the cursor in its first cell.
  console_window(11, 6, 20, 8);
  console_print("0123456789");
  EXPECT_EQ(cursor(), std::make_pair(11, 7)) << "wraps at once after the last column";
  // Twenty characters fill rows 7 and 8; the wrap after T scrolls once, so the digits drop out,
  // both letter rows move up and row 8 is blank.
  console_print("abcdefghijKLMNOPQRST");
  // The third row filled: the wrap past the bottom scrolls the window at once.
  EXPECT_TRUE(text_at(screen(), 11, 6, "abcdefghij"));
  EXPECT_TRUE(text_at(screen(), 11, 7, "KLMNOPQRST"));
  EXPECT_TRUE(text_at(screen(), 11, 8, std::string(10, ' ')));
  EXPECT_EQ(cursor(), std::make_pair(11, 8));
  for (int row = 5; row <= 9; ++row) {
    EXPECT_TRUE(text_at(screen(), 10, row, std::string(1, static_cast<char>('a' + row))))
        << "nothing outside the window moves";
    EXPECT_TRUE(text_at(screen(), 21, row, std::string(1, static_cast<char>('A' + row))))
        << "nothing outside the window moves";
  }
  EXPECT_TRUE(text_at(screen(), 11, 5, " ")) << "the row above the window stays blank";
  EXPECT_TRUE(text_at(screen(), 11, 9, " ")) << "the row below the window stays blank";
  console_print("\n");
  EXPECT_TRUE(text_at(screen(), 11, 6, "KLMNOPQRST")) << "a line feed on the bottom row scrolls";
}

TEST_F(ConsoleTest, WindowsAndPositionsOutOfRangeAreIgnored) {
  console_window(11, 6, 70, 40);
  struct Window {
    int left, top, right, bottom;
  };
  // In turn: left below 1, right past 80, bottom past 50, left beyond right, top beyond bottom.
  // None shares its left or bottom edge with the valid window, so the two checks below catch any
  // that is accepted.
  for (const Window w : {Window{0, 1, 80, 50}, Window{1, 1, 81, 50}, Window{1, 1, 80, 51},
                         Window{20, 1, 19, 50}, Window{1, 30, 80, 29}})
    console_window(w.left, w.top, w.right, w.bottom);
  ScreenInfo info{};
  console_info(info);
  EXPECT_EQ(info.window_left, 11);
  EXPECT_EQ(info.window_bottom, 40);
  // Within the window 3,4 is the cell 11 + 3 - 1 = 13, 6 + 4 - 1 = 9. The window is 60 by 35, so
  // 61 and 36 are each one too far and leave the cursor there.
  console_goto(3, 4);
  console_goto(61, 1);
  console_goto(1, 36);
  console_goto(0, 1);
  EXPECT_EQ(cursor(), std::make_pair(13, 9));
}

TEST_F(ConsoleTest, MoveTextCopiesCharactersAndColoursBothWaysOverlapping) {
  for (int row = 1; row <= 5; ++row) {
    console_goto(1, row);
    console_set_colour(row);
    console_print("row%d", row);
  }
  console_move_text(1, 1, 4, 4, 1, 2);  // down one row, overlapping
  EXPECT_TRUE(text_at(screen(), 1, 1, "row1", 1));
  for (int row = 2; row <= 5; ++row)
    EXPECT_TRUE(text_at(screen(), 1, row, "row" + std::to_string(row - 1), row - 1));
  console_move_text(1, 2, 4, 5, 1, 1);  // and back up
  for (int row = 1; row <= 4; ++row)
    EXPECT_TRUE(text_at(screen(), 1, row, "row" + std::to_string(row), row));
  // Cells 1 to 4 go to 3 to 6 and the first two stay: ro followed by row1. A plain left-to-right
  // copy would give rororo.
  console_move_text(1, 1, 4, 1, 3, 1);  // sideways, overlapping
  EXPECT_TRUE(text_at(screen(), 1, 1, "rorow1"));
}

TEST_F(ConsoleTest, MoveTextLeavingTheScreenDoesNothing) {
  console_print("abc");
  const ScreenBuffer before = screen();
  // Three columns from 79 would reach 81. The others fail on target row 51, source column 0 and a
  // right edge left of the left one.
  console_move_text(1, 1, 3, 1, 79, 1);
  console_move_text(1, 1, 3, 1, 1, 51);
  console_move_text(0, 1, 3, 1, 5, 5);
  console_move_text(3, 1, 1, 1, 5, 5);
  EXPECT_EQ(screen().cells, before.cells);
}

TEST_F(ConsoleTest, ModesAndScreenInformation) {
  ScreenInfo info{};
  console_info(info);
  EXPECT_EQ(info.screen_width, 80);
  EXPECT_EQ(info.screen_height, 50);
  EXPECT_EQ(info.mode, kTextMode80x50);
  EXPECT_EQ(console_get_mode(), kTextMode80x50);
  ASSERT_TRUE(console_set_mode(kNormalMode));
  EXPECT_EQ(console_get_mode(), kNormalMode);
  EXPECT_EQ(backend->modes(), (std::vector<int>{64, 3}));
}

TEST_F(ConsoleTest, AFullScreenThatCannotBeHadIsReported) {
  ASSERT_TRUE(console_set_mode(kNormalMode));
  backend->refuse_full_screen("no terminal here");
  EXPECT_FALSE(console_set_mode(kTextMode80x50));
  EXPECT_STREQ(console_error(), "no terminal here");
  EXPECT_EQ(console_get_mode(), kNormalMode);
}

TEST_F(ConsoleTest, DelaysAreRecordedNotSlept) {
  console_delay(10);
  console_delay(25);
  EXPECT_EQ(backend->delays(), (std::vector<int>{10, 25}));
}

// Keyboard reads.

TEST_F(ConsoleTest, ExtendedKeysComeAsZeroThenTheirScanCode) {
  start({extended_key(kScanUp), 'x'});
  EXPECT_EQ(console_get_key(), 0);
  EXPECT_EQ(console_get_key(), kScanUp);
  EXPECT_EQ(console_get_key(), 'x');
  EXPECT_THROW(console_get_key(), ConsoleClosed);
}

TEST_F(ConsoleTest, ReadWordSkipsBlanksEchoesAndHoldsBackTheKeyThatEndsIt) {
  start(keys_from_text(" \r\tz a\r"));
  char word[42];
  read_word(word, sizeof word);
  EXPECT_STREQ(word, "z");
  EXPECT_TRUE(text_at(screen(), 1, 1, "z ")) << "blanks before the word are not echoed";
  EXPECT_EQ(console_get_key(), ' ') << "the blank after z is held back";
  read_word(word, sizeof word);
  EXPECT_STREQ(word, "a");
  EXPECT_EQ(console_get_key(), kKeyEnter);
}

TEST_F(ConsoleTest, ReadWordEditsWithBackspaceAndCutsLongWords) {
  // The space that ends ac is held back and skipped as a leading blank by the second read. Of the
  // 100 x, 41 fit beside the terminating zero in 42 bytes.
  start(keys_from_text(std::string("ab\bc ") + std::string(100, 'x') + "\r"));
  char word[42];
  read_word(word, sizeof word);
  EXPECT_STREQ(word, "ac");
  EXPECT_TRUE(text_at(screen(), 1, 1, "ac  "));
  std::memset(word, '#', sizeof word);
  read_word(word, sizeof word);
  EXPECT_EQ(std::string(word), std::string(41, 'x'));
  EXPECT_EQ(console_get_key(), kKeyEnter) << "the rest of the word is read and dropped";
}

TEST_F(ConsoleTest, ReadValueKeepsNumbersModulo65536) {
  struct Case {
    std::string typed;
    bool read;
    uint16_t value;
    int held;
  };
  // 70000 - 65536 = 4464. 10^20 is a multiple of 65536, so twenty nines leave 65535, although the
  // number exceeds 64 bits. After -q the sign is used up and q alone is held back.
  const Case cases[] = {
      {"12\r", true, 12, kKeyEnter},
      {"\r \r300 ", true, 300, ' '},
      {"65536\r", true, 0, kKeyEnter},
      {"70000x", true, 4464, 'x'},
      {"-1\r", true, 65535, kKeyEnter},
      {"+7\r", true, 7, kKeyEnter},
      {"99999999999999999999\r", true, 65535, kKeyEnter},
      {"q\r", false, 0, 'q'},
      {"-q", false, 0, 'q'},
  };
  for (const Case& c : cases) {
    start(keys_from_text(c.typed));
    uint16_t value = 0;
    EXPECT_EQ(read_value(value), c.read) << c.typed;
    if (c.read) {
      EXPECT_EQ(value, c.value) << c.typed;
    }
    EXPECT_EQ(console_get_key(), c.held) << c.typed;
  }
}

TEST_F(ConsoleTest, AHeldBackKeyStartsTheNextWordWithoutASecondEcho) {
  start(keys_from_text("q\r"));
  uint16_t value = 0;
  EXPECT_FALSE(read_value(value));
  EXPECT_TRUE(text_at(screen(), 1, 1, "q")) << "echoed once, as it was typed";
  // Moves to a row known to be blank, where a second echo would show.
  console_goto(1, 2);
  char word[42];
  read_word(word, sizeof word);
  EXPECT_STREQ(word, "q");
  EXPECT_TRUE(text_at(screen(), 1, 2, " "));
}

TEST_F(ConsoleTest, ReadLineEditsWithBackspaceAndLeftAndStopsAtItsCapacity) {
  // Left deletes the g before it as Backspace does the a, and Up is ignored, which leaves seven
  // characters.
  start({'T', 'a', kKeyBackspace, 'i', 'g', extended_key(kScanLeft), 'g', extended_key(kScanUp),
         'e', 'r', ' ', '2', kKeyEnter});
  // Byte 0 gives the capacity including the terminating zero, byte 1 receives the length, and the
  // text starts at byte 2, hence 40 + 2 bytes.
  uint8_t buffer[42] = {40};
  console_goto(12, 45);
  console_read_line(buffer);
  EXPECT_EQ(buffer[1], 7);
  EXPECT_STREQ(reinterpret_cast<char*>(buffer + 2), "Tiger 2");
  EXPECT_TRUE(text_at(screen(), 12, 45, "Tiger 2 "));

  std::vector<int> long_line(60, 'n');
  long_line.push_back(kKeyEnter);
  start(long_line);
  console_read_line(buffer);
  EXPECT_EQ(buffer[1], 39) << "capacity 40 takes 39 characters";
  EXPECT_EQ(std::string(reinterpret_cast<char*>(buffer + 2)), std::string(39, 'n'));
}

}  // namespace
