/*
 * Describes where each item lies in the 50-byte unit record and passes single values through a
 * ValueBuffer: item_copy puts an item's bytes at the front of the cleared buffer, and item_show
 * reads them back as text or number by the item's format. The offsets run on without gaps from 0
 * to 49, so a changed size shifts every entry after it.
 */
#include "data/item_table.h"

#include <cstdio>
#include <cstring>

const ItemDescriptor ItemTable[kItemSlots] = {
    {"Unit Label..", "%s", 20, 0},
    {"Unit Class.........", "%u", 1, 20},
    {"Soft Attack........", "%u", 1, 21},
    {"Hard Attack........", "%u", 1, 22},
    {"Air Attack.........", "%u", 1, 23},
    {"Naval Attack.......", "%u", 1, 24},
    {"Ground Defense.....", "%u", 1, 25},
    {"Air Defense........", "%u", 1, 26},
    {"Close/ASW Defense..", "%u", 1, 27},
    {"Target Type........", "%u", 1, 28},
    {"Bomber Spec1.......", "%u", 1, 29},
    {"Bomber Spec2.......", "%u", 1, 30},
    {"Initiative.........", "%u", 1, 31},
    {"Range..............", "%u", 1, 32},
    {"Spotting...........", "%u", 1, 33},
    {"Surface/Air Unit...", "%u", 1, 34},
    {"Movement Method....", "%u", 1, 35},
    {"Movement Allowance.", "%u", 1, 36},
    {"Max Fuel...........", "%u", 1, 37},
    {"Max Ammo...........", "%u", 1, 38},
    {"Unknown (10).......", "%u", 1, 39},
    {"Unknown (6)........", "%u", 1, 40},
    {"Purchase Cost /12..", "%u", 1, 41},
    {"Image Number.......", "%u", 2, 42},
    {"Animation Number...", "%u", 2, 44},
    {"Release Month......", "%u", 1, 46},
    {"Release Year.......", "%u", 1, 47},
    {"Last Year Available", "%u", 1, 48},
    {"Transportability...", "%u", 1, 49},
    {nullptr, nullptr, 0, 0},
    {nullptr, nullptr, 0, 0},
    {nullptr, nullptr, 0, 0},
};

int item_count() {
  // Counted once: the table is constant, and every walk over it asks.
  static const int count = [] {
    int slots = 0;
    while (slots < kItemSlots && ItemTable[slots].label != nullptr) ++slots;
    return slots;
  }();
  return count;
}

// The format must not be null, so callers keep to slots below item_count().
bool item_is_text(const ItemDescriptor& item) { return std::strchr(item.format, 's') != nullptr; }

void value_buffer_clear(ValueBuffer& value) { std::memset(value.data(), 0, kNameSize + 1); }

void item_copy(const UnitRecord& record, int item, ValueBuffer& value) {
  const ItemDescriptor& descriptor = ItemTable[item];
  value_buffer_clear(value);
  // An item narrower than the buffer leaves zeros behind it: a 20-byte name gets its end, and a
  // one-byte number gets a zero high byte.
  std::memcpy(value.data(), record.data() + descriptor.offset,
              static_cast<size_t>(descriptor.size));
}

std::string item_show(int item, const ValueBuffer& value) {
  if (item_is_text(ItemTable[item])) {
    const auto* text = reinterpret_cast<const char*>(value.data());
    return std::string(text, strnlen(text, value.size()));
  }
  // One expression serves both widths, as the second byte of a one-byte item was cleared: bytes 44
  // and 1 give 44 + 256 = 300.
  return std::to_string(value[0] | (value[1] << 8));
}

// Only the first two bytes are set; the rest of the buffer keeps what it held.
void value_buffer_set_number(ValueBuffer& value, uint16_t number) {
  value[0] = static_cast<uint8_t>(number & 0xFF);
  value[1] = static_cast<uint8_t>(number >> 8);
}
