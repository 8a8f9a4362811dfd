#include "data/item_changes.h"

#include <charconv>
#include <cstdio>
#include <cstring>
#include <string_view>
#include <vector>

#include "data/name_text.h"

const std::string& item_column_name(int item) {
  // Made once: the history and an import name an item on every line.
  static const std::vector<std::string> names = [] {
    std::vector<std::string> made;
    for (int slot = 0; slot < item_count(); ++slot) {
      std::string name = ItemTable[slot].label;
      while (!name.empty() && name.back() == '.') name.pop_back();
      made.push_back(std::move(name));
    }
    return made;
  }();
  return names[static_cast<size_t>(item)];
}

static std::string hex_of(const UnitRecord& record) {
  std::string hex;
  char pair[3];
  for (int i = 0; i < kNameSize; ++i) {
    std::snprintf(pair, sizeof pair, "%02x", record[static_cast<size_t>(i)]);
    hex += pair;
  }
  return hex;
}

// Whether an item holds text, looked up once: asked twice a line.
static bool holds_text(int item) {
  static const std::vector<bool> text = [] {
    std::vector<bool> made;
    for (int slot = 0; slot < item_count(); ++slot) made.push_back(item_is_text(ItemTable[slot]));
    return made;
  }();
  return text[static_cast<size_t>(item)];
}

static void append_number(std::string& line, uint64_t number) {
  char digits[24];
  const char* end = std::to_chars(digits, digits + sizeof digits, number).ptr;
  line.append(digits, static_cast<size_t>(end - digits));
}

// The name's bytes up to its zero: two names show alike when these are.
static std::string_view name_bytes(const UnitRecord& record) {
  const auto* name = reinterpret_cast<const char*>(record.data());
  return {name, strnlen(name, kNameSize)};
}

// An item as the line shows it: the name quoted, or its bytes when the
// names differ only after their zero; a number in decimal, as item_show.
static void append_value(std::string& line, const UnitRecord& record, const UnitRecord& other,
                         int item) {
  if (!holds_text(item)) {
    ValueBuffer value;
    item_copy(record, item, value);
    append_number(line, static_cast<uint64_t>(value[0] | (value[1] << 8)));
    return;
  }
  if (name_bytes(record) == name_bytes(other)) {
    line += "bytes ";
    line += hex_of(record);
    return;
  }
  line += '"';
  append_name_utf8(line, record.data(), kNameSize);
  line += '"';
}

bool item_differs(const UnitRecord& a, const UnitRecord& b, int item) {
  const ItemDescriptor& d = ItemTable[item];
  return std::memcmp(a.data() + d.offset, b.data() + d.offset, static_cast<size_t>(d.size)) != 0;
}

int items_differing(const UnitRecord& a, const UnitRecord& b) {
  // Asked for every unit of whole files (--backups, an import): the bytes
  // of each item are compared in place, not through a call each.
  if (a == b) return 0;
  int changed = 0;
  const int items = item_count();
  for (int item = 0; item < items; ++item) {
    const ItemDescriptor& d = ItemTable[item];
    bool differs = false;
    for (int at = d.offset; at < d.offset + d.size; ++at)
      differs |= a[static_cast<size_t>(at)] != b[static_cast<size_t>(at)];
    changed += differs ? 1 : 0;
  }
  return changed;
}

std::string item_change_line(size_t unit, const UnitRecord& before, const UnitRecord& after,
                             int item) {
  std::string line;
  append_item_change_line(line, unit, before, after, item);
  return line;
}

void append_item_change_line(std::string& line, size_t unit, const UnitRecord& before,
                             const UnitRecord& after, int item) {
  append_number(line, unit);
  line += ' ';
  append_name_utf8(line, before.data(), kNameSize);
  line += ": ";
  line += item_column_name(item);
  line += ' ';
  append_value(line, before, after, item);
  line += " -> ";
  append_value(line, after, before, item);
}
