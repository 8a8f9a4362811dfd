// The built-in tables, entry by entry, written out here rather than taken
// from the program: the item table, the special unit lists and the
// transports, and what the screens show of them.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <iterator>
#include <string>
#include <vector>

#include "data/item_table.h"
#include "data/unit_rules.h"
#include "support/fixtures.h"

namespace {

// A list up to its -1, with a bound so that a lost terminator shows.
std::vector<int> entries_of(const int16_t* list) {
  std::vector<int> entries;
  // Forty is well above the sixteen entries of the longest list expected below, so the bound does
  // not cut a correct list short.
  for (int i = 0; i < 40 && list[i] != -1; ++i) entries.push_back(list[i]);
  return entries;
}

TEST(BuiltInTables, TheItemTableHoldsTheTwentyNineItemsAndThreeEmptySlots) {
  // Stops the test on a wrong count, because the loop below indexes both tables by this number.
  ASSERT_EQ(item_count(), 29);
  for (int item = 0; item < 29; ++item) {
    const ItemDescriptor& d = ItemTable[item];
    ASSERT_NE(d.label, nullptr) << item;
    EXPECT_STREQ(d.label, KnownItems[item].label) << item;
    // Item 0 is the unit's name and prints as text. The other items print as unsigned numbers, the
    // two-byte ones included.
    EXPECT_STREQ(d.format, item == 0 ? "%s" : "%u") << item;
    EXPECT_EQ(d.size, KnownItems[item].size) << item;
    EXPECT_EQ(d.offset, KnownItems[item].offset) << item;
  }
  // The table has room for 32 entries. The three after the last item must hold null pointers and
  // zeros, not empty strings.
  for (int slot = 29; slot < 32; ++slot) {
    EXPECT_EQ(ItemTable[slot].label, nullptr) << slot;
    EXPECT_EQ(ItemTable[slot].format, nullptr) << slot;
    EXPECT_EQ(ItemTable[slot].size, 0) << slot;
    EXPECT_EQ(ItemTable[slot].offset, 0) << slot;
  }
}

TEST(BuiltInTables, TheUnitListsHoldExactlyTheirUnitsInOrder) {
  struct Case {
    const char* name;
    const int16_t* list;
    std::vector<int> entries;
  };
  const Case cases[] = {
      {"HighlightList",
       HighlightList,
       {0, 29, 30, 48, 120, 178, 215, 275, 276, 291, 299, 330, 354, 386, 387, 388}},
      {"OrganicTransportProhibitionList", OrganicTransportProhibitionList, {120, 275}},
      {"RiverBridgingList", RiverBridgingList, {215, 276, 330, 388}},
      {"AvoidsRuggedDefenseList", AvoidsRuggedDefenseList, {48, 215, 276, 330, 386, 387, 388}},
  };
  for (const Case& c : cases) {
    // Comparing whole vectors checks order as well as content, so a list with the right units in
    // another order fails.
    EXPECT_EQ(entries_of(c.list), c.entries) << c.name;
    // The index is the number of expected entries: HighlightList has sixteen, so its -1 must stand
    // at index 16.
    EXPECT_EQ(c.list[c.entries.size()], -1) << c.name << " ends with -1";
  }
}

TEST(BuiltInTables, TheSixTransportsStandInTheirOrderWithTheirNotes) {
  struct Entry {
    int unit;
    std::string note;
  };
  // The order is by side and kind, not by unit number: 354 and 178 come before 29. A sorted table
  // would fail here.
  const Entry expected[6] = {
      {354, "Allied Air Transport"}, {178, "Allied Air Transport"}, {29, "Axis Air Transport"},
      {30, "Axis Air Transport"},    {291, "Allied Sea Transport"}, {299, "Axis Sea Transport"},
  };
  // The count must be right before the loop indexes the table by the positions of the expected
  // entries.
  ASSERT_EQ(std::size(TransportUnits), 6u);
  for (size_t i = 0; i < 6; ++i) {
    EXPECT_EQ(TransportUnits[i].unit, expected[i].unit) << "entry " << i;
    EXPECT_EQ(std::string(TransportUnits[i].note), expected[i].note) << "entry " << i;
  }
}

class TablesOnScreenTest : public ProgramTest {};

// Every item row of the unit screen, letter for letter, for a record whose
// numbers all differ.
TEST_F(TablesOnScreenTest, TheUnitScreenShowsEveryLabelLetterForLetter) {
  // The sample byte at offset n of unit 17 is 17 * 7 + n, so offset 20 gives the 139 of Unit
  // Class. The two-byte items put the low byte first: 161 + 256 * 162 = 41633.
  const RunResult result = run_on(equipment_bytes(20), "17\r");
  // clang-format off
  const std::string rows[29] = {
      " 0) Unit Label.....Unit 17",
      " 1) Unit Class............139",
      " 2) Soft Attack...........140",
      " 3) Hard Attack...........141",
      " 4) Air Attack............142",
      " 5) Naval Attack..........143",
      " 6) Ground Defense........144",
      " 7) Air Defense...........145",
      " 8) Close/ASW Defense.....146",
      " 9) Target Type...........147",
      "10) Bomber Spec1..........148",
      "11) Bomber Spec2..........149",
      "12) Initiative............150",
      "13) Range.................151",
      "14) Spotting..............152",
      "15) Surface/Air Unit......153",
      "16) Movement Method.......154",
      "17) Movement Allowance....155",
      "18) Max Fuel..............156",
      "19) Max Ammo..............157",
      "20) Unknown (10)..........158",
      "21) Unknown (6)...........159",
      "22) Purchase Cost /12.....160",
      "23) Image Number..........41633",  // bytes 161, 162
      "24) Animation Number......42147",  // bytes 163, 164
      "25) Release Month.........165",
      "26) Release Year..........166",
      "27) Last Year Available...167",
      "28) Transportability......168",
  };
  // clang-format on
  for (int item = 0; item < 29; ++item) {
    std::string row = rows[item];
    // Padding to the full 40 columns makes characters left over behind a value fail too.
    row.resize(40, ' ');
    EXPECT_EQ(row_text(result.screen(), item + 1, 1, 40), row) << "item " << item;
  }
}

TEST_F(TablesOnScreenTest, TheListShowsTheNamesOfTheHighlightedUnitsInYellow) {
  // These are the same sixteen units as in the HighlightList case above, so a change to that list
  // has to be made in both places.
  const std::vector<int> highlighted = {0,   29,  30,  48,  120, 178, 215, 275,
                                        276, 291, 299, 330, 354, 386, 387, 388};
  std::string pages;
  for (int page = 0; page < 5; ++page) {
    // Each page is a fresh run that types "z " once for each page to skip. Page 2 gets "z z " and
    // must begin with unit 160.
    const RunResult result = run_on(equipment_bytes(400), pages + "\r");
    // Added after the run, so that the first round sees page 0 with no key before Return.
    pages += "z ";
    for (int k = 0; k < 80; ++k) {
      const int unit = 80 * page + k;
      const int column = k < 40 ? 1 : 40;
      // Forty units fill the left column and forty the right. For k = 45 the unit stands at column
      // 40, row 45 - 39 = 6.
      const int row = k < 40 ? k + 1 : k - 39;
      char number[8];
      std::snprintf(number, sizeof number, "%3d", unit);
      const bool yellow =
          std::find(highlighted.begin(), highlighted.end(), unit) != highlighted.end();
      // The number keeps colour 12 for highlighted units as well; the highlight changes the name
      // alone, from 15 to 14. Three digits of width put the name at column + 3.
      EXPECT_TRUE(text_at(result.screen(), column, row, number, 12, 1)) << unit;
      EXPECT_TRUE(text_at(result.screen(), column + 3, row, ") Unit " + std::to_string(unit),
                          yellow ? 14 : 15, 1))
          << unit;
    }
  }
}

}  // namespace
