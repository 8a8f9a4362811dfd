// An equipment file held whole in memory, as the jobs and the history read
// it: the count low byte first, records cut where the bytes end.

#include "data/equipment_image.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <vector>

namespace {

TEST(EquipmentImage, CountIsReadLowByteFirstAndZeroWhenTheImageIsTooShort) {
  struct Case {
    const char* what;
    std::vector<uint8_t> image;
    int16_t count;
  };
  const Case cases[] = {
      {"no bytes", {}, 0},
      {"one byte", {0x07}, 0},
      {"low byte first", {0x05, 0x01}, 261},
      {"with a record after it", {0x01, 0x00, 0xAA}, 1},
      {"high bit set", {0xFF, 0xFF}, -1},
      {"the highest count", {0xFF, 0x7F}, 32767},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(image_count(c.image), c.count);
  }
}

TEST(EquipmentImage, ARecordIsCutWhereTheImageEnds) {
  // The count, one whole record of 1s, then 20 bytes of a second.
  std::vector<uint8_t> image = {0x03, 0x00};
  image.insert(image.end(), 50, 1);
  image.insert(image.end(), 20, 2);
  struct Case {
    const char* what;
    size_t unit;
    std::vector<uint8_t> bytes;
  };
  const Case cases[] = {
      {"a whole record", 0, std::vector<uint8_t>(50, 1)},
      {"a record the image ends in", 1, std::vector<uint8_t>(20, 2)},
      {"a record past the end", 2, {}},
      {"a unit far past any file", SIZE_MAX / 25, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const auto bytes = image_record_bytes(image, c.unit);
    EXPECT_EQ(std::vector<uint8_t>(bytes.begin(), bytes.end()), c.bytes);
  }
}

TEST(EquipmentImage, NoRecordStartsPastAnImageThatEndsInsideTheOneBefore) {
  // The count and 49 bytes: the first record lacks one byte, the second none.
  std::vector<uint8_t> image = {0x02, 0x00};
  image.insert(image.end(), 49, 1);
  EXPECT_EQ(image_record_bytes(image, 0).size(), 49u);
  EXPECT_TRUE(image_record_bytes(image, 1).empty());
  EXPECT_TRUE(image_record_bytes(std::vector<uint8_t>{0x01}, 0).empty());
}

TEST(EquipmentImage, UnitsAreAsManyAsTheCountSaysWithMissingBytesZero) {
  std::vector<uint8_t> image = {0x03, 0x00};
  image.insert(image.end(), 50, 1);
  image.insert(image.end(), 20, 2);
  const std::vector<UnitRecord> units = image_units(image);
  ASSERT_EQ(units.size(), 3u);
  UnitRecord first{}, second{};
  first.fill(1);
  std::fill(second.begin(), second.begin() + 20, 2);
  EXPECT_EQ(units[0], first);
  EXPECT_EQ(units[1], second);
  EXPECT_EQ(units[2], UnitRecord{});

  EXPECT_TRUE(image_units(std::vector<uint8_t>{0xFF, 0xFF, 1, 2, 3}).empty());
  EXPECT_TRUE(image_units(std::vector<uint8_t>{}).empty());
}

TEST(EquipmentImage, AnImageIsTheCountThenEachRecord) {
  UnitRecord a{}, b{};
  a.fill(0x11);
  b.fill(0x22);
  // Built at its full size: GCC 12 warns falsely on inserts after a
  // two-byte start in a Release build.
  std::vector<uint8_t> expected(2 + 100, 0x22);
  expected[0] = 0x02;
  expected[1] = 0x00;
  std::fill_n(expected.begin() + 2, 50, 0x11);
  EXPECT_EQ(equipment_image({a, b}), expected);
  EXPECT_EQ(equipment_image({}), (std::vector<uint8_t>{0x00, 0x00}));
  // More than 255 units need the high byte.
  const std::vector<uint8_t> many = equipment_image(std::vector<UnitRecord>(300));
  EXPECT_EQ(many[0], 0x2C);
  EXPECT_EQ(many[1], 0x01);
  EXPECT_EQ(many.size(), 2u + 300u * 50u);
}

}  // namespace
