// The equipment file procedures, the item table and the special unit tables.

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <utility>
#include <vector>

#include "data/equipment_file.h"
#include "data/item_changes.h"
#include "data/item_table.h"
#include "data/unit_rules.h"
#include "support/fixtures.h"

namespace {

// Drives the equipment file procedures on a temporary file and compares its raw bytes. open_with
// writes the starting content and opens it; bytes() then reads the path again while the file is
// still open, so a write has to reach the file without waiting for the close in TearDown. value
// carries an item in or out and keeps its content between calls, which is why tests clear or
// refill it before a write.
class EquipmentFileTest : public ::testing::Test {
 protected:
  void open_with(const Bytes& bytes) {
    write_bytes(path, bytes);
    ASSERT_EQ(equipment_open(file, path).status, OpenStatus::opened);
  }
  void TearDown() override { equipment_close(file); }
  Bytes bytes() const { return read_bytes(path); }

  TempDir temp;
  // Initialised from temp, so temp has to be declared first.
  std::string path = temp.file("units.eqp");
  EquipmentFile file;
  ValueBuffer value{};
};

TEST(ItemTable, WalkVisitsTheTwentyNineItemsThatCoverTheRecordExactly) {
  ASSERT_EQ(item_count(), 29);
  int next_offset = 0;
  for (int item = 0; item < item_count(); ++item) {
    // Items must follow each other without gap or overlap, so their sizes add up to the record
    // size.
    EXPECT_EQ(ItemTable[item].offset, next_offset) << "item " << item;
    next_offset += ItemTable[item].size;
  }
  EXPECT_EQ(next_offset, kRecordSize);
  EXPECT_TRUE(item_is_text(ItemTable[0]));
  for (int item = 1; item < item_count(); ++item) EXPECT_FALSE(item_is_text(ItemTable[item]));
}

TEST(ItemTable, LabelsAreNineteenCharactersButTheNames) {
  EXPECT_STREQ(ItemTable[0].label, "Unit Label..");
  EXPECT_STREQ(ItemTable[3].label, "Hard Attack........");
  EXPECT_STREQ(ItemTable[27].label, "Last Year Available");
  // Starts at 1 because the name's label has 12 characters.
  for (int item = 1; item < item_count(); ++item)
    EXPECT_EQ(std::string(ItemTable[item].label).size(), 19u) << "item " << item;
}

TEST(ItemTable, ItemShowFormatsNumbersLowByteFirstAndNamesUpToTheirZero) {
  struct Case {
    int item;
    Bytes bytes;
    std::string shown;
  };
  // 0x34, 0x12 is 0x1234 = 4660. The name ends at its zero, so X is not shown; twenty As fill the
  // field and leave no zero.
  const Case cases[] = {
      {5, {0xFF}, "255"},
      {23, {0x34, 0x12}, "4660"},
      {24, {0xFF, 0xFF}, "65535"},
      {0, {'T', 'i', 'g', 'e', 'r', 0, 'X'}, "Tiger"},
      {0, Bytes(20, 'A'), std::string(20, 'A')},
  };
  for (const Case& c : cases) {
    UnitRecord record{};
    std::copy(c.bytes.begin(), c.bytes.end(), record.begin() + ItemTable[c.item].offset);
    ValueBuffer value;
    value.fill(0xEE);  // what a previous item left behind
    item_copy(record, c.item, value);
    EXPECT_EQ(item_show(c.item, value), c.shown) << "item " << c.item;
  }
}

// Each row: the bytes of a record changed (offset, new value), and the
// items that then differ.
TEST(ItemTable, ItemsDifferingCountsAnItemOnceWhicheverOfItsBytesChanged) {
  struct Case {
    std::vector<std::pair<size_t, uint8_t>> changed;
    int differing;
  };
  // Items are counted, not bytes: 42 and 43 belong to one two-byte item, 44 starts the next, so
  // changing 43 and 44 gives 2.
  const std::vector<Case> cases = {
      {{}, 0},
      {{{0, 'A'}}, 1},             // the name's first byte
      {{{19, 'Z'}}, 1},            // the name's last byte
      {{{0, 'A'}, {19, 'Z'}}, 1},  // two bytes of the one name
      {{{20, 7}}, 1},              // a one-byte item
      {{{42, 1}}, 1},              // the low byte of Image Number
      {{{43, 1}}, 1},              // its high byte alone
      {{{42, 1}, {43, 1}}, 1},     // both its bytes
      {{{43, 1}, {44, 1}}, 2},     // Image Number's high byte, Animation Number's low
      {{{49, 9}}, 1},              // the record's last byte
  };
  for (const Case& c : cases) {
    UnitRecord a{}, b{};
    for (const auto& [offset, value] : c.changed) b[offset] = value;
    EXPECT_EQ(items_differing(a, b), c.differing) << "case with " << c.changed.size() << " bytes";
    // The count must not depend on which record comes first.
    EXPECT_EQ(items_differing(b, a), c.differing);
  }
}

TEST_F(EquipmentFileTest, ItemThreeOfUnitSeventeenIsWrittenAtPosition874Only) {
  open_with(equipment_bytes(20));
  const Bytes before = bytes();
  value_buffer_clear(value);
  value_buffer_set_number(value, 12);
  ASSERT_TRUE(item_write(file, 17, 3, value));
  Bytes expected = before;
  // 2 bytes of count + 17 records of 50 + offset 22 = 874. Comparing the complete file also
  // catches a write anywhere else.
  expected[874] = 12;
  EXPECT_EQ(bytes(), expected);
  EXPECT_EQ(item_position(17, 3), 874);
}

TEST_F(EquipmentFileTest, NumbersKeepAsManyBytesAsTheItemHolds) {
  open_with(equipment_bytes(3));
  value_buffer_clear(value);
  // 300 is 0x012C. The one-byte item 5 keeps the low byte, 0x2C = 44; the two-byte item 23 stores
  // 0x2C, 0x01.
  value_buffer_set_number(value, 300);
  ASSERT_TRUE(item_write(file, 1, 5, value));
  ASSERT_TRUE(item_write(file, 1, 23, value));
  const Bytes record = record_bytes(bytes(), 1);
  EXPECT_EQ(record[24], 44);
  EXPECT_EQ(record[25], sample_record(1)[25]) << "a 1-byte item must not touch its neighbour";
  EXPECT_EQ(record[42], 0x2C);
  EXPECT_EQ(record[43], 0x01);
}

TEST_F(EquipmentFileTest, NamesAreWrittenTwentyBytesWideAndReadBackWhole) {
  open_with(equipment_bytes(2));
  struct Case {
    std::string typed;
    Bytes stored;
  };
  Bytes tiger = {'T', 'i', 'g', 'e', 'r'};
  tiger.resize(20, 0);
  const Case cases[] = {
      {"Tiger", tiger},
      {"ABCDEFGHIJKLMNOPQRSTUVWXY", Bytes{'A', 'B', 'C', 'D', 'E', 'F', 'G', 'H', 'I', 'J',
                                          'K', 'L', 'M', 'N', 'O', 'P', 'Q', 'R', 'S', 'T'}},
      {"", Bytes(20, 0)},
  };
  for (const Case& c : cases) {
    // Wipes the leftovers of the previous name, which would otherwise follow a shorter one.
    value.fill(0);
    std::copy(c.typed.begin(), c.typed.end(), value.begin());
    ASSERT_TRUE(item_write(file, 1, 0, value));
    const Bytes record = record_bytes(bytes(), 1);
    EXPECT_EQ(Bytes(record.begin(), record.begin() + 20), c.stored) << c.typed;
    EXPECT_EQ(record[20], sample_record(1)[20]) << "the name must not reach item 1";
    item_read(file, 1, 0, value);
    EXPECT_EQ(item_show(0, value), c.typed.substr(0, 20));
  }
}

TEST_F(EquipmentFileTest, ReadsPastTheEndGiveZerosAndEmptyNames) {
  open_with(equipment_bytes(400, 100));
  // Loads a name first, so the read of unit 350, beyond the stored records, has something to wipe.
  name_read(file, 0, value);
  EXPECT_EQ(item_show(0, value), "Unit 0");
  name_read(file, 350, value);
  EXPECT_EQ(item_show(0, value), "") << "nothing of the previous name may be left";
  item_read(file, 350, 23, value);
  EXPECT_EQ(item_show(23, value), "0");
  UnitRecord record;
  // The record must be overwritten with zeros, not just left as it was.
  record.fill(0xAA);
  record_read(file, 350, record);
  EXPECT_EQ(record, UnitRecord{});
}

TEST_F(EquipmentFileTest, CountWriteSetsTheLengthToMatch) {
  open_with(equipment_bytes(20));
  int16_t count = 0;
  count_read(file, count);
  ASSERT_EQ(count, 20);
  const Bytes before = bytes();
  // Shrinks, empties, then grows. The length is 2 + 50 per record, so 10 gives 502 bytes and 3
  // gives 152; count_write also updates count, which the next round passes in.
  for (const int16_t wanted : {10, 0, 3}) {
    ASSERT_TRUE(count_write(file, count, wanted));
    EXPECT_EQ(count, wanted);
    const Bytes after = bytes();
    EXPECT_EQ(after.size(), 2u + 50u * static_cast<size_t>(wanted));
    EXPECT_EQ(count_in(after), wanted);
  }
  // Growing again adds zero records after those that were kept.
  const Bytes after = bytes();
  // Unit 2 held data at first, but the cut to 0 dropped it and growing must not bring it back.
  EXPECT_EQ(record_bytes(after, 2), Bytes(50, 0));
  EXPECT_EQ(record_bytes(before, 0), record_bytes(equipment_bytes(20), 0));
}

TEST_F(EquipmentFileTest, PositionsPastSixteenBitsDoNotWrap) {
  open_with(equipment_bytes(1400));
  // 2 + 50 * 1400 = 70002, more than 65535. Item 1 of unit 1399 is at 69972; cut to 16 bits that
  // is 4436, inside unit 88, which spans 4402 to 4451.
  EXPECT_EQ(record_position(1400), 70002);
  value_buffer_clear(value);
  value_buffer_set_number(value, 99);
  ASSERT_TRUE(item_write(file, 1399, 1, value));
  const Bytes after = bytes();
  EXPECT_EQ(after[2 + 50 * 1399 + 20], 99);
  EXPECT_EQ(record_bytes(after, 88), record_bytes(equipment_bytes(1400), 88))
      << "a wrapped position would land in unit 88";
}

TEST(EquipmentOpen, TellsMissingFromRefusedFiles) {
  TempDir temp;
  EquipmentFile file;
  EXPECT_EQ(equipment_open(file, temp.file("none.eqp")).status, OpenStatus::missing);
  // A folder exists but is no equipment file, so the status is refused, with a reason, rather than
  // missing.
  const OpenResult folder = equipment_open(file, temp.path());
  EXPECT_EQ(folder.status, OpenStatus::refused);
  EXPECT_FALSE(folder.reason.empty());
  write_bytes(temp.file("ro.eqp"), equipment_bytes(1));
  chmod(temp.file("ro.eqp").c_str(), 0444);
  EXPECT_EQ(equipment_open(file, temp.file("ro.eqp")).status, OpenStatus::refused);
  EXPECT_FALSE(file.descriptor.valid());
}

TEST(EquipmentOpen, ASecondOpenOfTheSameFileIsRefused) {
  TempDir temp;
  write_bytes(temp.file("a.eqp"), equipment_bytes(1));
  EquipmentFile first, second;
  ASSERT_EQ(equipment_open(first, temp.file("a.eqp")).status, OpenStatus::opened);
  // Both opens happen in one process, so a lock owned by the process would not stop the second; it
  // has to belong to the open file.
  EXPECT_EQ(equipment_open(second, temp.file("a.eqp")).status, OpenStatus::locked);
  equipment_close(first);
  EXPECT_EQ(equipment_open(second, temp.file("a.eqp")).status, OpenStatus::opened);
  equipment_close(second);
}

TEST(SpecialUnits, ListSearchFindsMembersAndStopsAtTheTerminator) {
  struct Case {
    int16_t unit;
    bool highlight, organic, river, rugged;
  };
  // 0 is a genuine member, so a list must not treat it as its end; 389 lies just past member 388.
  const Case cases[] = {
      {0, true, false, false, false},  {388, true, false, true, true},
      {386, true, false, false, true}, {387, true, false, false, true},
      {120, true, true, false, false}, {389, false, false, false, false},
      {1, false, false, false, false}, {-1, false, false, false, false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(list_contains(HighlightList, c.unit), c.highlight) << c.unit;
    EXPECT_EQ(list_contains(OrganicTransportProhibitionList, c.unit), c.organic) << c.unit;
    EXPECT_EQ(list_contains(RiverBridgingList, c.unit), c.river) << c.unit;
    EXPECT_EQ(list_contains(AvoidsRuggedDefenseList, c.unit), c.rugged) << c.unit;
  }
}

TEST(SpecialUnits, HighlightListHoldsEveryUnitOfTheOtherTables) {
  for (const TransportUnit& transport : TransportUnits)
    EXPECT_TRUE(list_contains(HighlightList, transport.unit)) << transport.unit;
  // These lists are bare pointers that end at kEndOfList, so the walk advances its own copy. A
  // unit added to one of them must be added to HighlightList too.
  for (const int16_t* list :
       {OrganicTransportProhibitionList, RiverBridgingList, AvoidsRuggedDefenseList})
    for (; *list != kEndOfList; ++list) EXPECT_TRUE(list_contains(HighlightList, *list)) << *list;
}

}  // namespace
