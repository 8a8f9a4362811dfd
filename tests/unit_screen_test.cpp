// The unit screen as whole-program runs on the scripted console: the items
// and notes it shows, its menu, and the bytes that item edits leave.

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <unistd.h>

#include <cstdio>

#include "console/console.h"
#include "data/item_table.h"
#include "support/fixtures.h"

namespace {

// Searches the whole run, not just its end, so a test can claim that some text was never drawn
// even for a moment. No colours are passed to text_at here, so the text matches in whatever
// colours it has. With no frames the answer is false.
bool any_frame_shows(const RunResult& result, int column, int row, const std::string& text) {
  for (const ScreenBuffer& frame : result.backend->frames())
    if (text_at(frame, column, row, text)) return true;
  return false;
}

// Tells the two screens apart by one menu line each: row 42 for the list, row 41 for the unit
// screen. The tests use this to see where a run ended, so a change to either menu text has to be
// made here too.
class UnitScreenTest : public ProgramTest {
 protected:
  static bool shows_unit_list(const ScreenBuffer& screen) {
    return text_at(screen, 1, 42, "Z - next page");
  }
  static bool shows_unit_screen(const ScreenBuffer& screen) {
    return text_at(screen, 1, 41, "Q - back to the unit list");
  }
};

// Unit 17 begins at 2 + 17 * 50 = 852, after the two-byte count, and item 3 lies 22 bytes into the
// record: 20 bytes of name, then one byte each for items 1 and 2. That gives 874. Comparing the
// whole file also catches a stray write anywhere else.
TEST_F(UnitScreenTest, ANumberIsWrittenAtItsItemsPositionAndNothingElse) {
  const Bytes before = equipment_bytes(20);
  const RunResult result = run_on(before, "17\r3 12\r");
  Bytes expected = before;
  ASSERT_EQ(position_of(17, 3), 874u);
  expected[874] = 12;
  EXPECT_EQ(read_bytes(path), expected);
  // Item 3 of sample unit 17 was 141, so the blank after "12" proves that the third digit of the
  // old value is gone.
  EXPECT_TRUE(text_at(result.screen(), 27, 4, "12 ", 15, 1)) << "the redrawn screen reads it back";
}

// Each case types an item number and a value, and stored holds the bytes expected in that item's
// width. The comparison covers the whole file, so an item one byte wide must not spill into its
// neighbour.
TEST_F(UnitScreenTest, NumbersAreKeptInTheItemsWidthLowByteFirst) {
  struct Case {
    std::string keys;
    int item;
    Bytes stored;
  };
  // Values wrap to the item's width: 300 is 0x012C, so the one-byte item 3 keeps 0x2C = 44, while
  // the two-byte item 23 keeps 2C 01. 65536 wraps to 0 and -1 becomes 0xFF. The item word may have
  // a plus sign before its digits or letters after them, and empty entries before the value are
  // passed over.
  const Case cases[] = {
      {"3 300\r", 3, {44}},
      {"23 300\r", 23, {0x2C, 0x01}},
      {"24 65535\r", 24, {0xFF, 0xFF}},
      {"24 65536\r", 24, {0x00, 0x00}},
      {"1 -1\r", 1, {0xFF}},
      {"28 7\r", 28, {7}},
      {"3abc 9\r", 3, {9}},
      {"3\r\r\r 12\r", 3, {12}},
      {"+5\r\r6\r", 5, {6}},
  };
  for (const Case& c : cases) {
    const Bytes before = equipment_bytes(20);
    run_on(before, "17\r" + c.keys);
    Bytes expected = before;
    for (size_t i = 0; i < c.stored.size(); ++i)
      expected[position_of(17, c.item) + i] = c.stored[i];
    EXPECT_EQ(read_bytes(path), expected) << c.keys;
  }
}

// The field has a fixed 20 bytes, so a shorter name must also clear what the old one left. "Panth"
// is shorter than "Unit 17", and without the padding the end of the old name would stay in the
// file.
TEST_F(UnitScreenTest, NamesAreCutOrZeroPaddedToTwentyBytes) {
  struct Case {
    std::string keys;
    std::string name;  // the 20 bytes the record then holds
  };
  // Blanks belong to a name, unlike in a number word: "King Tiger" is stored whole. Two backspaces
  // turn "Tigre" into "Tig", and "er I" then makes "Tiger I". An entry with no letters is accepted
  // and clears the name to 20 zeros.
  const Case cases[] = {
      {"0 Tiger\r", std::string("Tiger") + std::string(15, '\0')},
      {"0\rTiger\r", std::string("Tiger") + std::string(15, '\0')},
      {"0 Panth\r", std::string("Panth") + std::string(15, '\0')},
      {"0 ABCDEFGHIJKLMNOPQRSTUVWXY\r", "ABCDEFGHIJKLMNOPQRST"},
      {"0 " + std::string(45, 'x') + "\r", std::string(20, 'x')},
      {"0 \r", std::string(20, '\0')},
      {"0 Tigre\b\ber I\r", std::string("Tiger I") + std::string(13, '\0')},
      {"0 King Tiger\r", std::string("King Tiger") + std::string(10, '\0')},
  };
  for (const Case& c : cases) {
    const Bytes before = equipment_bytes(20);
    run_on(before, "17\r" + c.keys);
    Bytes expected = before;
    // The zero bytes are part of c.name, since each was built with an explicit length, so copying
    // from begin to end writes all 20 bytes. Copying as a C string would stop at the first zero.
    std::copy(c.name.begin(), c.name.end(),
              expected.begin() + static_cast<long>(position_of(17, 0)));
    EXPECT_EQ(read_bytes(path), expected) << c.keys;
  }
}

TEST_F(UnitScreenTest, TheNewNameIsShownOnTheRedrawnScreen) {
  const RunResult result = run_on(equipment_bytes(20), "17\r0 Tiger\r");
  // The sixth character of the old "Unit 17" was a "1", so the blank after "Tiger" shows that the
  // old name was cleared from the screen as well.
  EXPECT_TRUE(text_at(result.screen(), 20, 1, "Tiger ", 15, 1));
}

// The keys run out in the middle of the entry, which leaves the prompt on the last screen. The
// blank after the item number already ends that word. "NEW VALUE: " is 11 characters from column
// 1, so the cursor waits in column 12.
TEST_F(UnitScreenTest, TheValuePromptStandsOnRow45) {
  const RunResult number = run_on(equipment_bytes(20), "17\r3 ");
  EXPECT_TRUE(text_at(number.screen(), 1, 45, "NEW VALUE: ", 15, 1));
  EXPECT_EQ(number.screen().cursor_column, 12);
  const RunResult name = run_on(equipment_bytes(20), "17\r0 Ti");
  EXPECT_TRUE(text_at(name.screen(), 1, 45, "NEW VALUE: Ti", 15, 1));
}

TEST_F(UnitScreenTest, QAtTheValuePromptWritesNothingAndGoesBackToTheList) {
  const Bytes before = equipment_bytes(20);
  const RunResult result = run_on(before, "17\r3\rq\r");
  EXPECT_EQ(read_bytes(path), before);
  EXPECT_TRUE(shows_unit_list(result.screen()));
}

// The letter acts as the menu command even though a number was asked for. The copy shows up as the
// unit's name at column 60, and the screen stays on the unit instead of going back to the list.
TEST_F(UnitScreenTest, CAtTheValuePromptWritesNothingAndCopies) {
  const Bytes before = equipment_bytes(20);
  const RunResult result = run_on(before, "17\r3 c\r");
  EXPECT_EQ(read_bytes(path), before);
  EXPECT_TRUE(shows_unit_screen(result.screen()));
  EXPECT_TRUE(text_at(result.screen(), 60, 1, "Unit 17", 15, 1)) << "the clipboard column";
}

// Items run from 0 to 28, so 29 is the first number out of range. "dd" and "cp" begin with command
// letters but must not count as commands, so the whole word has to match.
TEST_F(UnitScreenTest, WordsThatAreNoItemOrCommandDoNothing) {
  // Unit 19 is the last: "d" would delete it, "c" would fill the clipboard.
  for (const std::string word : {"29", "31", "-1", "45", "x", "qq", "dd", "cp", "1309"}) {
    const Bytes before = equipment_bytes(20);
    const RunResult result = run_on(before, "19\r" + word + "\r");
    EXPECT_EQ(read_bytes(path), before) << word;
    // The prompt is looked for in each frame, because the last screen would not show one that had
    // been opened and left again.
    EXPECT_FALSE(any_frame_shows(result, 1, 45, "NEW VALUE")) << word;
    EXPECT_TRUE(shows_unit_screen(result.screen())) << word;
    // One row for each of the 29 items. Columns 41 to 80 must be blank, which proves that no word
    // filled the clipboard.
    for (int row = 1; row <= 29; ++row)
      EXPECT_EQ(row_text(result.screen(), row, 41, 80), std::string(40, ' '))
          << word << ": the clipboard column stays empty, row " << row;
  }
}

// Opening 405 in a file of 400 units adds six records, 400 to 405, so the file becomes 2 + 406 *
// 50 = 20302 bytes.
TEST_F(UnitScreenTest, OpeningAUnitPastTheEndAppendsZeroRecords) {
  const Bytes before = equipment_bytes(400);
  const RunResult result = run_on(before, "405\r");
  const Bytes after = read_bytes(path);
  EXPECT_EQ(count_in(after), 406);
  ASSERT_EQ(after.size(), 20302u);
  // The first two bytes are left out because the count changes from 400 to 406. The old records
  // after them must be untouched.
  EXPECT_TRUE(std::equal(before.begin() + 2, before.end(), after.begin() + 2));
  for (int unit = 400; unit <= 405; ++unit) EXPECT_EQ(record_bytes(after, unit), Bytes(50, 0));
  const ScreenBuffer& screen = result.screen();
  EXPECT_TRUE(text_at(screen, 1, 1, " 0" + label_text(0) + std::string(20, ' ')));
  for (int item = 1; item < item_count(); ++item)
    EXPECT_TRUE(text_at(screen, 27, item + 1, "0 ")) << item;
  EXPECT_TRUE(text_at(screen, 1, 43, "D - delete unit")) << "405 is now the last unit";
}

// Here the file holds more bytes than its count of 400 covers. Units 400 and 401 take the place of
// those leftovers and must still be all zeros, and the exact size shows that nothing remains
// behind unit 401.
TEST_F(UnitScreenTest, BytesPastTheCountDoNotReappearInAppendedUnits) {
  const RunResult result = run_on(equipment_bytes(400, 403), "401\r");
  const Bytes after = read_bytes(path);
  EXPECT_EQ(count_in(after), 402);
  ASSERT_EQ(after.size(), 2u + 402 * 50);
  EXPECT_EQ(record_bytes(after, 400), Bytes(50, 0));
  EXPECT_EQ(record_bytes(after, 401), Bytes(50, 0));
  EXPECT_EQ(record_bytes(after, 399), record_bytes(equipment_bytes(400), 399));
  EXPECT_TRUE(text_at(result.screen(), 1, 1, " 0" + label_text(0) + std::string(20, ' ')));
}

// The limit is set inside in_child because a lowered hard limit cannot be raised again by an
// ordinary process and would hamper later tests. The file is written beforehand, and the outcome
// comes back as an exit code: 0 for success, 1 for failure, 77 when the limit could not be set.
TEST_F(UnitScreenTest, AFileThatCannotGrowLeavesTheUnitScreenAtOnce) {
  const Bytes before = equipment_bytes(400);
  write_bytes(path, before);
  const int code = in_child([&] {
    // By default this signal ends the process. Ignored, it lets the write past the limit fail with
    // an error that the program can handle.
    signal(SIGXFSZ, SIG_IGN);
    // A limit equal to the present size still allows writes inside the file but none that would
    // make it longer.
    const rlim_t limit = before.size();
    const rlimit cap{limit, limit};
    if (setrlimit(RLIMIT_FSIZE, &cap) != 0) return 77;
    const RunResult result = run_program({path}, keys_from_text("405\r"), options);
    const bool left = !any_frame_shows(result, 1, 41, "Q - back to the unit list");
    return shows_unit_list(result.screen()) && left ? 0 : 1;
  });
  if (code == 77) GTEST_SKIP() << "the file size limit cannot be set";
  EXPECT_EQ(code, 0) << "back at the list, the unit screen never drawn";
  EXPECT_EQ(read_bytes(path), before);
}

// Units are counted from 0, so 9 is the last of ten. Deleting it shortens the file by one record
// of 50 bytes and lowers the count, while the other records keep their bytes.
TEST_F(UnitScreenTest, DCutsOffOnlyTheLastUnit) {
  const Bytes before = equipment_bytes(10);
  const RunResult last = run_on(before, "9\rd\r");
  const Bytes after = read_bytes(path);
  EXPECT_EQ(count_in(after), 9);
  ASSERT_EQ(after.size(), before.size() - 50);
  EXPECT_TRUE(std::equal(after.begin() + 2, after.end(), before.begin() + 2));
  EXPECT_TRUE(shows_unit_list(last.screen()));
  EXPECT_FALSE(text_at(last.screen(), 1, 10, "  9)")) << "unit 9 is gone from the list";

  // Neither a middle unit, the first, nor the last but one may be deleted, and a capital D makes
  // no difference. The program then stays on the unit screen.
  for (const std::string keys : {"5\rd\r", "0\rD\r", "8\rd\r"}) {
    const RunResult other = run_on(before, keys);
    EXPECT_EQ(read_bytes(path), before) << keys;
    EXPECT_TRUE(shows_unit_screen(other.screen())) << keys;
  }
}

// A blank ends the word as Enter does, so "q " leaves too. The list of modes is compared whole: a
// return to the list must not set a further mode.
TEST_F(UnitScreenTest, QGoesBackToTheListWhichGoesOn) {
  for (const std::string keys : {"17\rQ\r", "17\rq\r", "17\rq "}) {
    const RunResult result = run_on(equipment_bytes(20), keys);
    EXPECT_TRUE(shows_unit_list(result.screen())) << keys;
    EXPECT_EQ(result.backend->modes(), (std::vector<int>{64, 3}));
    EXPECT_EQ(result.exit_code, 0);
  }
}

TEST_F(UnitScreenTest, ItemRowsShowNumbersLabelsAndValues) {
  const RunResult result = run_on(equipment_bytes(20), "17\r");
  const ScreenBuffer& screen = result.screen();
  const UnitRecord record = sample_record(17);
  // The row checks below rest on this count: items fill rows 1 to 29, and the notes area begins at
  // row 30.
  ASSERT_EQ(item_count(), 29);
  for (int item = 0; item < item_count(); ++item) {
    char number[12];
    std::snprintf(number, sizeof number, "%2d", item);
    const int row = item + 1;
    // The name starts further left, at column 20, and the numbers at column 27.
    const int value_column = item == 0 ? 20 : 27;
    EXPECT_TRUE(text_at(screen, 1, row, number, 12, 1)) << item;
    EXPECT_TRUE(text_at(screen, 3, row, label_text(item), 15, 1)) << item;
    EXPECT_TRUE(text_at(screen, value_column, row, shown_value(record, item) + " ", 15, 1)) << item;
  }
  for (int row = 30; row <= 40; ++row)
    EXPECT_TRUE(text_at(screen, 1, row, std::string(80, ' '), -1, 1)) << row;
}

// Values with the top bit set must not turn negative: 255 and 65535 would otherwise read as -1.
// The bytes 34 12 are 0x1234 = 4660, which also checks that the low byte comes first.
TEST_F(UnitScreenTest, LargeNumbersAreShownWhole) {
  Bytes file = equipment_bytes(3);
  file[position_of(1, 1)] = 255;
  file[position_of(1, 23)] = 0xFF;
  file[position_of(1, 23) + 1] = 0xFF;
  file[position_of(1, 24)] = 0x34;
  file[position_of(1, 24) + 1] = 0x12;
  const RunResult result = run_on(file, "1\r");
  EXPECT_TRUE(text_at(result.screen(), 27, 2, "255 ", 15, 1));
  EXPECT_TRUE(text_at(result.screen(), 27, 24, "65535 ", 15, 1));
  EXPECT_TRUE(text_at(result.screen(), 27, 25, "4660 ", 15, 1));
}

TEST_F(UnitScreenTest, SpecialUnitsShowTheirNotesInYellow) {
  struct Note {
    int column, row;
    std::string text;
  };
  struct Case {
    int unit;
    std::vector<Note> notes;
  };
  // Units such as 121, 331 and 389 come right after units with notes and must show none, which
  // pins the upper ends of those groups. Two notes can stand together, on rows 35 and 37.
  const Case cases[] = {
      {215, {{4, 35, "River bridging capability"}, {5, 37, "Avoids rugged defense"}}},
      {48, {{5, 37, "Avoids rugged defense"}}},
      {354, {{5, 35, "Allied Air Transport"}}},
      {178, {{5, 35, "Allied Air Transport"}}},
      {29, {{5, 35, "Axis Air Transport"}}},
      {30, {{5, 35, "Axis Air Transport"}}},
      {291, {{5, 35, "Allied Sea Transport"}}},
      {299, {{5, 35, "Axis Sea Transport"}}},
      {120, {{3, 35, "Organic transport prohibition"}}},
      {275, {{3, 35, "Organic transport prohibition"}}},
      {276, {{4, 35, "River bridging capability"}, {5, 37, "Avoids rugged defense"}}},
      {330, {{4, 35, "River bridging capability"}, {5, 37, "Avoids rugged defense"}}},
      {388, {{4, 35, "River bridging capability"}, {5, 37, "Avoids rugged defense"}}},
      {386, {{5, 37, "Avoids rugged defense"}}},
      {387, {{5, 37, "Avoids rugged defense"}}},
      {1, {}},
      {0, {}},
      {389, {}},
      {121, {}},
      {331, {}},
  };
  for (const Case& c : cases) {
    const RunResult result = run_on(equipment_bytes(400), std::to_string(c.unit) + "\r");
    // Builds the expected text of whole rows, so a note too many or in the wrong place fails as
    // well. The vector has 41 entries so that it can be indexed by screen row up to 40. Columns
    // count from 1 and string positions from 0, hence the minus one.
    std::vector<std::string> rows(41, std::string(80, ' '));
    for (const Note& note : c.notes) {
      EXPECT_TRUE(text_at(result.screen(), note.column, note.row, note.text, 14, 1)) << c.unit;
      rows[static_cast<size_t>(note.row)].replace(static_cast<size_t>(note.column - 1),
                                                  note.text.size(), note.text);
    }
    for (int row = 30; row <= 40; ++row)
      EXPECT_EQ(row_text(result.screen(), row), rows[static_cast<size_t>(row)])
          << "unit " << c.unit << " row " << row;
  }
}

TEST_F(UnitScreenTest, TheMenuOffersDeleteOnlyOnTheLastUnit) {
  struct Case {
    std::string keys;
    bool delete_offered;
  };
  // The file has ten units, 0 to 9. Opening 12 appends units up to 12, which makes it the last
  // one, so deletion is offered there too.
  const Case cases[] = {{"9\r", true}, {"8\r", false}, {"0\r", false}, {"12\r", true}};
  for (const Case& c : cases) {
    const RunResult result = run_on(equipment_bytes(10), c.keys);
    const ScreenBuffer& screen = result.screen();
    EXPECT_TRUE(text_at(screen, 1, 41, "Q", 12, 1));
    EXPECT_TRUE(text_at(screen, 2, 41, " - back to the unit list   ", 15, 1));
    EXPECT_TRUE(text_at(screen, 29, 41, "C", 12, 1));
    EXPECT_TRUE(text_at(screen, 30, 41, " - copy   ", 15, 1));
    EXPECT_TRUE(text_at(screen, 40, 41, "P", 12, 1));
    EXPECT_TRUE(text_at(screen, 41, 41, " - paste   ", 15, 1));
    EXPECT_TRUE(text_at(screen, 52, 41, "Number", 12, 1));
    EXPECT_TRUE(text_at(screen, 58, 41, " - edit this item", 15, 1));
    EXPECT_TRUE(text_at(screen, 1, 42, std::string(80, ' '))) << "no clipboard, no file";
    if (c.delete_offered) {
      EXPECT_TRUE(text_at(screen, 1, 43, "D", 12, 1)) << c.keys;
      EXPECT_TRUE(text_at(screen, 2, 43, " - delete unit   ", 15, 1)) << c.keys;
    } else {
      // Only columns 1 to 51 have to be blank, since the help entry starts at column 52 of the
      // same row.
      EXPECT_TRUE(text_at(screen, 1, 43, std::string(51, ' '))) << c.keys;
    }
    EXPECT_TRUE(text_at(screen, 52, 43, "Hxx", 12, 1));
    EXPECT_TRUE(text_at(screen, 55, 43, " - help on item number xx", 15, 1));
    EXPECT_TRUE(text_at(screen, 1, 44, "INPUT: ", 15, 1));
    EXPECT_TRUE(text_at(screen, 8, 44, std::string(73, ' ')));
    EXPECT_EQ(screen.cursor_column, 8);
    EXPECT_EQ(screen.cursor_row, 44);
    for (int row = 45; row <= 50; ++row)
      EXPECT_TRUE(text_at(screen, 1, row, std::string(80, ' '), -1, 1)) << row;
  }
}

TEST_F(UnitScreenTest, IPausesThreeSecondsInTenMillisecondSteps) {
  const RunResult result = run_on(equipment_bytes(3), "1\ri\r");
  // The whole list of delays is compared, so a delay of another length, or one more anywhere in
  // the run, fails the test.
  EXPECT_EQ(result.backend->delays(), std::vector<int>(301, 10));
  EXPECT_TRUE(shows_unit_screen(result.screen()));
}

// The arrow key arrives where the item number is about to be typed. The edit must still reach unit
// 17, item 3, at byte 874.
TEST_F(UnitScreenTest, ExtendedKeysBetweenWordsAreSkipped) {
  std::vector<int> keys = keys_from_text("17\r");
  keys.push_back(extended_key(kScanUp));
  for (int key : keys_from_text("3 12\r")) keys.push_back(key);
  write_bytes(path, equipment_bytes(20));
  run_program({path}, keys, options);
  EXPECT_EQ(read_bytes(path)[874], 12);
}

TEST_F(UnitScreenTest, EveryDrawingReadsTheFileAgain) {
  // Another program changes the open unit while its screen is shown: keys
  // 0 to 2 open unit 17 and the screen is drawn; the change is made before
  // key 3, and the word "x" then leads to the next drawing.
  Bytes changed = equipment_bytes(20);
  // The new values differ from the sample's, where item 3 is 141, so the two drawings can be told
  // apart. Item 24 gets 39 30, low byte first: 0x3039 = 12345.
  changed[position_of(17, 3)] = 201;
  changed[position_of(17, 24)] = 0x39;
  changed[position_of(17, 24) + 1] = 0x30;
  const std::string name = "Changed Outside";
  std::copy(name.begin(), name.end(), changed.begin() + static_cast<long>(position_of(17, 0)));
  write_bytes(path, equipment_bytes(20));
  HookBackend backend(keys_from_text("17\rx\r"), {{3, [&] { write_bytes(path, changed); }}});
  run_on_backend(backend, {path}, options);
  // Stops the test before frames()[3] is read if too few frames were drawn.
  ASSERT_GE(backend.frames().size(), 4u);
  EXPECT_TRUE(text_at(backend.frames()[3], 27, 4, "141 ")) << "the first drawing";
  const ScreenBuffer& after = backend.last_frame();
  EXPECT_TRUE(text_at(after, 20, 1, "Changed Outside", 15, 1));
  EXPECT_TRUE(text_at(after, 27, 4, "201 ", 15, 1));
  EXPECT_TRUE(text_at(after, 27, 25, "12345 ", 15, 1));
  // Had the program written back the record it read for the first drawing, the outside change
  // would be lost here.
  EXPECT_EQ(read_bytes(path), changed) << "the program wrote nothing";
}

}  // namespace
