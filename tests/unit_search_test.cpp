// Finding a unit by name from the list, as whole-program runs on the
// scripted console: which unit screen opens, and the page the list shows.

#include <gtest/gtest.h>

#include <cstdio>

#include "data/item_table.h"
#include "support/fixtures.h"

namespace {

// A name of exactly 20 characters, with no zero byte after it.
const std::string kFullName = "ABCDEFGHIJKLMNOPQRST";

void put_name(Bytes& file, int unit, const std::string& name) {
  const size_t at = position_of(unit, 0);
  for (size_t i = 0; i < 20; ++i)
    file[at + i] = i < name.size() ? static_cast<uint8_t>(name[i]) : uint8_t{0};
}

// count sample units (pages of 80), some of them renamed.
Bytes search_file(int16_t count) {
  Bytes file = equipment_bytes(count);
  put_name(file, 5, "tank");
  put_name(file, 90, "Tank Hunter");
  put_name(file, 120, kFullName);
  // The byte after the name, the unit class, reads as 'U'.
  file[position_of(120, 1)] = 'U';
  // A name whose first byte is zero, with letters after it.
  put_name(file, 130, std::string(1, '\0') + "zero");
  put_name(file, 140, std::string(1, '\x8E') + "LG");  // ÄLG
  if (count > 165) put_name(file, 165, "Heavy TANK");
  put_name(file, count - 1, "Last Tank");
  return file;
}

std::string item_row(const Bytes& record, int item) {
  char number[12];
  std::snprintf(number, sizeof number, "%2d", item);
  return number + label_text(item) + shown_value(record, item);
}

bool shows_unit_screen(const ScreenBuffer& screen) {
  return text_at(screen, 1, 41, "Q - back to the unit list");
}

// The unit screen of this unit, its name row reading name.
::testing::AssertionResult shows_unit(const ScreenBuffer& screen, const Bytes& file, int unit,
                                      const std::string& name) {
  if (!shows_unit_screen(screen)) return ::testing::AssertionFailure() << "no unit screen";
  const std::string name_row = " 0" + label_text(0) + name + " ";
  if (row_text(screen, 1, 1, static_cast<int>(name_row.size())) != name_row)
    return ::testing::AssertionFailure() << "name row reads \"" << row_text(screen, 1) << "\"";
  const Bytes record = record_bytes(file, unit);
  for (int item = 1; item < 29; ++item) {
    const std::string row = item_row(record, item) + " ";
    if (row_text(screen, item + 1, 1, static_cast<int>(row.size())) != row)
      return ::testing::AssertionFailure()
             << "row " << item + 1 << " reads \"" << row_text(screen, item + 1) << "\", not \""
             << row << "\" of unit " << unit;
  }
  return ::testing::AssertionSuccess();
}

// The list on the page that begins with this unit, the word just typed gone.
::testing::AssertionResult shows_list_page(const ScreenBuffer& screen, const std::string& row1) {
  if (!text_at(screen, 1, 42, "Z - next page")) return ::testing::AssertionFailure() << "no list";
  if (!text_at(screen, 1, 1, row1 + " "))
    return ::testing::AssertionFailure() << "row 1 reads \"" << row_text(screen, 1) << "\"";
  if (!text_at(screen, 1, 44, "INPUT: " + std::string(73, ' ')))
    return ::testing::AssertionFailure() << "row 44 reads \"" << row_text(screen, 44) << "\"";
  return ::testing::AssertionSuccess();
}

class UnitSearchTest : public ProgramTest {};

TEST_F(UnitSearchTest, ASearchOpensTheNextUnitWhoseNameHoldsTheWord) {
  struct Case {
    std::string keys;
    int unit;          // whose screen shows at the end; -1: the list does
    std::string name;  // its name row, or row 1 of the list
  };
  const Case cases[] = {
      // A match on a later page.
      {"/hunter\r", 90, "Tank Hunter"},
      // Case: "/TANK" finds "tank", then "Tank", then "TANK".
      {"/TANK\r", 5, "tank"},
      {"/TANK\rq\r/\r", 90, "Tank Hunter"},
      {"/TANK\rq\r/\rq\r/\r", 165, "Heavy TANK"},
      {"/tank\rq\r/\rq\r/\rq\r/\r", 169, "Last Tank"},
      // Past the last unit the search goes round to unit 0, once.
      {"/tank\rq\r/\rq\r/\rq\r/\rq\r/\r", 5, "tank"},
      {"/last\rq\r/tank\r", 5, "tank"},
      {"/hunter\rq\r/hunter\r", 90, "Tank Hunter"},
      // A new word goes on after the unit the last search opened, not after
      // a unit opened by its number.
      {"/hunter\rq\r/heavy\r", 165, "Heavy TANK"},
      {"/tank\rq\r100\rq\r/\r", 90, "Tank Hunter"},
      // All 20 characters of a name without a zero byte count, no more.
      {"/qrst\r", 120, kFullName},
      {"/abcdefghijklmnopqrst\r", 120, kFullName},
      {"/STU\r", -1, "  0) Unit 0"},
      {"/ABCDEFGHIJKLMNOPQRSTU\r", -1, "  0) Unit 0"},
      // A name whose first byte is zero is empty.
      {"/zero\r", -1, "  0) Unit 0"},
      // Code page 437 letters: ä finds Ä.
      {"/\x84lg\r", 140, std::string(1, '\x8E') + "LG"},
      // "/" alone with no search before it does nothing.
      {"/\r", -1, "  0) Unit 0"},
      {"z\r/\r", -1, " 80) Unit 80"},
      // No match: the list again, on the same page.
      {"z\r/nothing\r", -1, " 80) Unit 80"},
      {"z z\r/hunter\rq\r/nothing\r", -1, " 80) Unit 80"},
      {"z\r/nothing\r/\r", -1, " 80) Unit 80"},
      // A word ends at a blank: "/" alone, then "tank", which is no command.
      {"z\r/ tank\r", -1, " 80) Unit 80"},
      // Leaving the unit screen shows the page that holds the unit found.
      {"/hunter\rq\r", -1, " 80) Unit 80"},
      {"z z\r/tank\rq\r", -1, "  0) Unit 0"},
      {"/tank\rq\r/\rq\r/\rq\r", -1, "160) Unit 160"},
      // The unit found deleted: its page, and the next search goes round.
      {"/last\rd\r", -1, "160) Unit 160"},
      {"/last\rd\r/tank\r", 5, "tank"},
      {"/last\rd\r/unit\r", 0, "Unit 0"},
      // The words of the list act as before.
      {"/hunter\rq\r7\r", 7, "Unit 7"},
      {"/hunter\rq\ra\r", -1, "  0) Unit 0"},
      {"/hunter\rq\rz\r", -1, "160) Unit 160"},
  };
  for (const Case& c : cases) {
    const Bytes before = search_file(170);
    const RunResult result = run_on(before, c.keys);
    const Bytes after = read_bytes(path);
    if (c.unit >= 0) {
      EXPECT_TRUE(shows_unit(result.screen(), after, c.unit, c.name)) << c.keys;
    } else {
      EXPECT_TRUE(shows_list_page(result.screen(), c.name)) << c.keys;
    }
    if (c.keys.find('d') == std::string::npos) {
      EXPECT_EQ(after, before) << c.keys << ": a search writes nothing";
    }
  }
}

TEST_F(UnitSearchTest, NoMatchOpensNoUnitScreen) {
  for (const std::string keys : {"/nothing\r", "/\r", "/STU\r", "/zero\r", "/ tank\r"}) {
    const RunResult result = run_on(search_file(170), keys);
    for (const ScreenBuffer& frame : result.backend->frames())
      EXPECT_FALSE(shows_unit_screen(frame)) << keys;
  }
}

TEST_F(UnitSearchTest, TheBellSaysThatNothingWasFound) {
  struct Case {
    std::string keys;
    int beeps;
  };
  const Case cases[] = {
      {"/nothing\r", 1},
      {"/\r", 1},
      {"z\r/nothing\r/\r", 2},
      {"/STU\r", 1},
      {"/hunter\rq\r", 0},
      {"/hunter\rq\r/\rq\r", 0},
      {"/hunter\rq\r/nothing\r", 1},
  };
  for (const Case& c : cases) {
    const RunResult result = run_on(search_file(170), c.keys);
    EXPECT_EQ(result.backend->beeps(), c.beeps) << c.keys;
  }
  // The list is drawn again after the bell, on the page it showed.
  const RunResult after = run_on(search_file(170), "z\r/nothing\r");
  ASSERT_GE(after.backend->frames().size(), 2u);
  EXPECT_TRUE(shows_list_page(after.screen(), " 80) Unit 80"));
}

TEST_F(UnitSearchTest, DeletingTheUnitFoundOnALonePageShowsThePageBefore) {
  const RunResult result = run_on(search_file(161), "/last\rd\r");
  EXPECT_EQ(count_in(read_bytes(path)), 160);
  EXPECT_TRUE(shows_list_page(result.screen(), " 80) Unit 80"));
}

TEST_F(UnitSearchTest, AnEmptyFileHasNothingToFind) {
  const RunResult result = run_on(equipment_bytes(0), "/unit\r/\r");
  EXPECT_TRUE(shows_list_page(result.screen(), "   "));
  EXPECT_EQ(read_bytes(path), equipment_bytes(0));
}

TEST_F(UnitSearchTest, HelpNamesTheSearch) {
  const RunResult help = run({"--help"}, "");
  EXPECT_EQ(help.exit_code, 0);
  EXPECT_NE(help.out.find("/TEXT opens the next unit whose name contains TEXT; / the next.\n"),
            std::string::npos)
      << help.out;
}

// Code page 437 codes as the keyboard gives them and the file holds them.
TEST_F(UnitSearchTest, CodePageLettersMatchTheirOtherCase) {
  struct Case {
    uint8_t stored;  // the name of unit 1
    uint8_t typed;   // the search word
    bool found;
  };
  const Case cases[] = {
      {0x80, 0x87, true},  {0x87, 0x80, true},  // Ç ç
      {0x8E, 0x84, true},  {0x84, 0x8E, true},  // Ä ä
      {0x8F, 0x86, true},  {0x86, 0x8F, true},  // Å å
      {0x90, 0x82, true},  {0x82, 0x90, true},  // É é
      {0x92, 0x91, true},  {0x91, 0x92, true},  // Æ æ
      {0x99, 0x94, true},  {0x94, 0x99, true},  // Ö ö
      {0x9A, 0x81, true},  {0x81, 0x9A, true},  // Ü ü
      {0xA5, 0xA4, true},  {0xA4, 0xA5, true},  // Ñ ñ
      {0xE4, 0xE5, true},  {0xE5, 0xE4, true},  // Σ σ
      {0xE8, 0xED, true},  {0xED, 0xE8, true},  // Φ φ
      {'Q', 'q', true},    {'q', 'Q', true},    // A to Z
      {'A', 'a', true},    {'a', 'A', true},    // both ends of it
      {'Z', 'z', true},    {'z', 'Z', true},
      {0x8E, 0x8E, true},  {0x84, 0x84, true},  // the same letter
      {'A', 0x84, false},  {'a', 0x8E, false},  // a is no ä
      {0x84, 'a', false},  {'A', 0x83, false},  // nor â
      {'E', 0x82, false},  {0x90, 'e', false},  // nor é
      {0x8A, 0x90, false}, {'S', 0xE1, false},  // è is no É, ß no S
      {'@', '`', false},   {'[', '{', false},   // no letters
      {0xE0, 0xE2, false}, {0xE6, 'M', false},  // α Γ, µ M
  };
  for (const Case& c : cases) {
    Bytes file = equipment_bytes(2);
    put_name(file, 1, std::string(1, static_cast<char>(c.stored)));
    const std::string keys = "/" + std::string(1, static_cast<char>(c.typed)) + "\r";
    const RunResult result = run_on(file, keys);
    const std::string name(1, static_cast<char>(c.stored));
    if (c.found) {
      EXPECT_TRUE(shows_unit(result.screen(), file, 1, name))
          << int{c.stored} << " " << int{c.typed};
    } else {
      EXPECT_TRUE(shows_list_page(result.screen(), "  0) Unit 0"))
          << int{c.stored} << " " << int{c.typed};
    }
  }
}

}  // namespace
