// The cost of updates on small known screens, and the item edit's bytes on
// the real terminal backend held against the ideal.

#include "support/terminal_bytes.h"

#include <gtest/gtest.h>

#include <ostream>

#include "support/byte_cases.h"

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

// The program on the terminal backend in a pseudo-terminal, in each
// colour mode, measured once per mode.
struct Mode {
  const char* name;
  SgrColours colours;
  UnitNames names;
};

// A case is shown by its name where a test fails.
void PrintTo(const Mode& c, std::ostream* out) { *out << c.name; }

class TerminalBytes : public ::testing::TestWithParam<Mode> {
 protected:
  struct Measured {
    bool ok = false;
    std::string failure;
    std::vector<ByteCase> cases;
  };
  static const Measured& measured(const Mode& mode) {
    static Measured modes[4];
    static bool done[4] = {false, false, false, false};
    const size_t i =
        (mode.colours == SgrColours::vga ? 0 : 1) + (mode.names == UnitNames::demo ? 2 : 0);
    if (!done[i]) {
      modes[i].ok = measure_byte_cases(modes[i].cases, modes[i].failure, mode.colours, mode.names);
      done[i] = true;
    }
    return modes[i];
  }
  const ByteCase* find(const char* what) {
    const Measured& m = measured(GetParam());
    return find_case(m.cases, what);
  }
  testing::AssertionResult measured_ok() {
    const Measured& m = measured(GetParam());
    if (m.ok) return testing::AssertionSuccess();
    return testing::AssertionFailure() << m.failure;
  }
};

TEST_P(TerminalBytes, EveryCaseIsMeasured) {
  ASSERT_TRUE(measured_ok());
  for (const char* what :
       {kFirstFrame, kNextPage, kOpenUnit, kItemEdit, kNameEdit, kPaste, kHelpStep}) {
    const ByteCase* found = find(what);
    ASSERT_NE(found, nullptr) << what;
    EXPECT_GT(found->ours, 0u) << what;
    EXPECT_LE(found->ideal, found->full_repaint) << what;
  }
}

TEST_P(TerminalBytes, ItemEditStaysWithinOnePointTwoTimesTheIdeal) {
  ASSERT_TRUE(measured_ok());
  const ByteCase* edit = find(kItemEdit);
  ASSERT_NE(edit, nullptr);
  ASSERT_GT(edit->ideal, 0u);
  EXPECT_LE(edit->ours * 10, 12 * edit->ideal)
      << "the item edit sent " << edit->ours << " bytes; the ideal update is " << edit->ideal;
}

TEST_P(TerminalBytes, ItemEditShowsTheNewValue) {
  ASSERT_TRUE(measured_ok());
  const ByteCase* edit = find(kItemEdit);
  ASSERT_NE(edit, nullptr);
  EXPECT_NE(edit->before, edit->after);
}

// What each case sent when it was last made smaller, and a little more;
// a change that sends more must say so here. (hexedit sends 4147 bytes for
// its first frame of the same file in the same terminal.)
TEST_P(TerminalBytes, NoCaseGrowsPastTheFigureReached) {
  ASSERT_TRUE(measured_ok());
  struct Limit {
    const char* what;
    size_t vga, terminal, demo_vga, demo_terminal;
  };
  // Rows go out whole and nothing is scrolled: the help step sends more
  // than when lines moved by a scroll.
  const Limit limits[] = {
      {kFirstFrame, 2888, 2534, 3799, 3445}, {kNextPage, 1623, 1353, 2861, 2599},
      {kOpenUnit, 1632, 1440, 1593, 1401},   {kItemEdit, 44, 44, 44, 44},
      {kNameEdit, 52, 52, 53, 53},           {kPaste, 221, 221, 184, 184},
      {kHelpStep, 1416, 1416, 1416, 1416},
  };
  for (const Limit& limit : limits) {
    const ByteCase* found = find(limit.what);
    ASSERT_NE(found, nullptr) << limit.what;
    const bool vga = GetParam().colours == SgrColours::vga;
    const size_t reached = GetParam().names == UnitNames::demo
                               ? (vga ? limit.demo_vga : limit.demo_terminal)
                               : (vga ? limit.vga : limit.terminal);
    // 2% for the odd cursor move chosen otherwise.
    EXPECT_LE(found->ours, reached + reached / 50) << limit.what << ": reached " << reached;
  }
}

// Replayed through libvterm, every frame of every case: at no prefix of
// its bytes is more than one row neither as before nor as after, and the
// screen at the end is the one the program drew.
TEST_P(TerminalBytes, EveryRowGoesOutWholeAndTheScreenComesOutRight) {
  ASSERT_TRUE(measured_ok());
  for (const char* what :
       {kFirstFrame, kNextPage, kOpenUnit, kItemEdit, kNameEdit, kPaste, kHelpStep}) {
    const ByteCase* found = find(what);
    ASSERT_NE(found, nullptr) << what;
    EXPECT_LE(found->rows_between, 1) << what;
    EXPECT_EQ(found->wrong_screen, "") << what;
  }
}

// Every case but the help step, which the ideal may scroll, within its
// bound; the help step within the bound of the ideal that leaves every
// cell in place.
TEST_P(TerminalBytes, EveryCaseWithinItsBoundOfTheIdeal) {
  ASSERT_TRUE(measured_ok());
  for (const char* what : {kFirstFrame, kNextPage, kOpenUnit, kNameEdit, kPaste, kHelpStep}) {
    const ByteCase* found = find(what);
    ASSERT_NE(found, nullptr) << what;
    const size_t ideal = std::string(what) == kHelpStep ? found->ideal_in_place : found->ideal;
    EXPECT_LE(found->ours * 10, 15 * ideal) << what << ": " << found->ours << " against " << ideal;
  }
}

INSTANTIATE_TEST_SUITE_P(
    ColourModes, TerminalBytes,
    testing::Values(Mode{"Vga", SgrColours::vga, UnitNames::numbered},
                    Mode{"Terminal", SgrColours::sixteen, UnitNames::numbered},
                    Mode{"VgaDemoNames", SgrColours::vga, UnitNames::demo},
                    Mode{"TerminalDemoNames", SgrColours::sixteen, UnitNames::demo}),
    [](const testing::TestParamInfo<Mode>& info) { return std::string(info.param.name); });

}  // namespace
