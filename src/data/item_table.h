#pragma once
// The unit record and the table that describes its items: every display,
// entry and write of an item goes through its descriptor.

#include <array>
#include <cstdint>
#include <string>

constexpr int kRecordSize = 50;
constexpr int kNameSize = 20;
constexpr int kItemSlots = 32;

// The raw 50 bytes of one unit, as in the equipment file.
using UnitRecord = std::array<uint8_t, kRecordSize>;

// Scratch buffer through which single item values pass. Its first 21 bytes
// are cleared before each item goes in, so a 20-byte name always ends.
using ValueBuffer = std::array<uint8_t, 51>;

struct ItemDescriptor {
  const char* label;   // nullptr in the empty slots that end the table
  const char* format;  // "%s" for the text item, "%u" for numbers
  int16_t size;        // width in the record, in bytes
  int16_t offset;      // first byte within the record
};

// Items 0 to 28 in display order, then empty slots.
extern const ItemDescriptor ItemTable[kItemSlots];

// Number of items: the slots before the first one without a label.
int item_count();
// Whether an item is text (its format shows a string) rather than a number.
bool item_is_text(const ItemDescriptor& item);
// Sets the first 21 bytes of the value buffer to zero.
void value_buffer_clear(ValueBuffer& value);
// Clears the value buffer and copies one item out of a record in memory.
void item_copy(const UnitRecord& record, int item, ValueBuffer& value);
// The value buffer formatted for one item: the name up to its zero byte,
// or the unsigned 16-bit number of its first two bytes, low byte first.
std::string item_show(int item, const ValueBuffer& value);
// Puts a number into the value buffer, low byte first.
void value_buffer_set_number(ValueBuffer& value, uint16_t number);
