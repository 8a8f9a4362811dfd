// The cost of updates on small known screens, and the item edit's bytes on
// the real terminal backend held against the ideal.

#include "terminal_bytes.h"

#include <gtest/gtest.h>

#include "byte_cases.h"

namespace {

void put(ScreenBuffer& screen, int column, int row, char character, uint8_t attribute) {
  screen.at(column, row) = Cell{static_cast<uint8_t>(character), attribute};
}

TEST(IdealUpdate, NothingChangedCostsNothing) {
  const ScreenBuffer screen;
  EXPECT_EQ(ideal_update_bytes(screen, screen), 0u);
}

TEST(IdealUpdate, OneChangedCell) {
  const ScreenBuffer before;
  ScreenBuffer after;
  put(after, 10, 5, 'A', 0x1F);
  after.cursor_column = 11;
  after.cursor_row = 5;
  // "\x1b[5;10H" 7, "\x1b[97;44m" 8, "A" 1.
  EXPECT_EQ(ideal_update_bytes(before, after), 16u);
}

TEST(IdealUpdate, ChangedRow) {
  const ScreenBuffer before;
  ScreenBuffer after;
  for (int column = 1; column <= kScreenWidth; ++column)
    put(after, column, 3, static_cast<char>('A' + (column - 1) % 26), 0x1F);
  after.cursor_column = 1;
  after.cursor_row = 4;
  // Two line feeds, the SGR, 80 characters, then CR LF.
  EXPECT_EQ(ideal_update_bytes(before, after), 2u + 8u + 80u + 2u);
}

TEST(IdealUpdate, ColourChangeBetweenCells) {
  const ScreenBuffer before;
  ScreenBuffer after;
  put(after, 1, 1, 'A', 0x1F);
  put(after, 2, 1, 'B', 0x1C);
  after.cursor_column = 3;
  // Both halves for the first colour, the foreground alone for the second.
  EXPECT_EQ(ideal_update_bytes(before, after), 8u + 1u + 5u + 1u);
}

TEST(IdealUpdate, RepeatedCharactersAsRep) {
  const ScreenBuffer before;
  ScreenBuffer after;
  for (int column = 1; column <= 40; ++column) put(after, column, 1, 'x', 0x07);
  after.cursor_column = 41;
  // The SGR, "x", then "\x1b[39b".
  EXPECT_EQ(ideal_update_bytes(before, after), 8u + 1u + 5u);
}

TEST(IdealUpdate, ColourKnownFromTheUpdateBefore) {
  ScreenBuffer before;
  put(before, 1, 1, 'A', 0x1F);
  before.cursor_column = 2;
  ScreenBuffer after = before;
  put(after, 2, 1, 'B', 0x1F);
  after.cursor_column = 3;
  int colour = 0x1F;
  EXPECT_EQ(ideal_update_bytes(before, after, colour), 1u);
  EXPECT_EQ(colour, 0x1F);
  colour = kUnknownColour;
  EXPECT_EQ(ideal_update_bytes(before, after, colour), 9u);
  EXPECT_EQ(colour, 0x1F);
}

TEST(IdealUpdate, ShortGapOverwrittenRatherThanMovedOver) {
  const ScreenBuffer before;
  ScreenBuffer after;
  put(after, 5, 1, 'a', 0x07);
  put(after, 7, 1, 'b', 0x07);
  after.cursor_column = 8;
  // "\x1b[4C", the SGR, "a", the unchanged blank again, "b".
  EXPECT_EQ(ideal_update_bytes(before, after), 4u + 8u + 1u + 1u + 1u);
}

TEST(IdealUpdate, BlanksToTheRowsEndAsEraseLine) {
  ScreenBuffer before;
  const std::string text = "Hello world";
  for (size_t i = 0; i < text.size(); ++i) put(before, static_cast<int>(i) + 1, 2, text[i], 0x07);
  ScreenBuffer after;
  after.cursor_row = 2;
  // A line feed, the SGR, "\x1b[K".
  EXPECT_EQ(ideal_update_bytes(before, after), 1u + 8u + 3u);
}

TEST(IdealUpdate, ClearsFirstWhenMostOfTheScreenGoes) {
  ScreenBuffer before;
  for (Cell& cell : before.cells) cell = Cell{'#', 0x1F};
  ScreenBuffer after;
  for (Cell& cell : after.cells) cell = Cell{' ', 0x1F};
  // The SGR and "\x1b[2J", nothing else.
  EXPECT_EQ(ideal_update_bytes(before, after), 8u + 4u);
}

TEST(FullRepaint, UniformScreen) {
  // Home, "\x1b[r;1H" for rows 2 to 50, one SGR, 4000 characters.
  EXPECT_EQ(full_repaint_bytes(ScreenBuffer{}), 3u + 8u * 6u + 41u * 7u + 8u + 4000u);
}

TEST(FullRepaint, ColourChangesAndWideCharacters) {
  ScreenBuffer screen;
  screen.at(1, 1) = Cell{0xC9, 0x1E};  // a frame corner, three bytes in UTF-8
  const size_t uniform = full_repaint_bytes(ScreenBuffer{});
  // Two more bytes of UTF-8 and one more SGR back to the other colour.
  EXPECT_EQ(full_repaint_bytes(screen), uniform + 2u + 8u);
}

TEST(ChangedRows, FromFirstToLastChange) {
  const ScreenBuffer before;
  ScreenBuffer after;
  put(after, 10, 5, 'A', 0x1F);
  put(after, 20, 5, 'B', 0x1F);
  // "\x1b[5;10H", 11 cells, SGRs at columns 10, 11 and 20.
  EXPECT_EQ(changed_rows_bytes(before, after), 7u + 11u + 3u * 8u);
}

// The program on the terminal backend in a pseudo-terminal.
class TerminalBytes : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    std::string why;
    measured_ok = measure_byte_cases(cases, why, SgrColours::vga);
    failure = why;
  }
  static std::vector<ByteCase> cases;
  static bool measured_ok;
  static std::string failure;
};

std::vector<ByteCase> TerminalBytes::cases;
bool TerminalBytes::measured_ok = false;
std::string TerminalBytes::failure;

TEST_F(TerminalBytes, EveryCaseIsMeasured) {
  ASSERT_TRUE(measured_ok) << failure;
  for (const char* what :
       {kFirstFrame, kNextPage, kOpenUnit, kItemEdit, kNameEdit, kPaste, kHelpStep}) {
    const ByteCase* found = find_case(cases, what);
    ASSERT_NE(found, nullptr) << what;
    EXPECT_GT(found->ours, 0u) << what;
    EXPECT_LE(found->ideal, found->full_repaint) << what;
  }
}

TEST_F(TerminalBytes, ItemEditStaysWithinThreeTimesTheIdeal) {
  ASSERT_TRUE(measured_ok) << failure;
  const ByteCase* edit = find_case(cases, kItemEdit);
  ASSERT_NE(edit, nullptr);
  ASSERT_GT(edit->ideal, 0u);
  EXPECT_LE(edit->ours, 3 * edit->ideal)
      << "the item edit sent " << edit->ours << " bytes; the ideal update is " << edit->ideal;
}

TEST_F(TerminalBytes, ItemEditShowsTheNewValue) {
  ASSERT_TRUE(measured_ok) << failure;
  const ByteCase* edit = find_case(cases, kItemEdit);
  ASSERT_NE(edit, nullptr);
  EXPECT_NE(edit->before, edit->after);
}

}  // namespace
