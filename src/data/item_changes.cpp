#include "data/item_changes.h"

#include <cstdio>
#include <cstring>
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

static std::string name_of(const UnitRecord& record) {
  return name_to_utf8(record.data(), kNameSize);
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

// An item as the line shows it: the name quoted, or its bytes when the
// names differ only after their zero; a number in decimal.
static std::string value_of(const UnitRecord& record, const UnitRecord& other, int item) {
  if (!item_is_text(ItemTable[item])) {
    ValueBuffer value;
    item_copy(record, item, value);
    return item_show(item, value);
  }
  if (name_of(record) == name_of(other)) return "bytes " + hex_of(record);
  std::string quoted = "\"";
  quoted += name_of(record);
  quoted += '"';
  return quoted;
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
  std::string line = std::to_string(unit);
  line += ' ';
  line += name_of(before);
  line += ": ";
  line += item_column_name(item);
  line += ' ';
  line += value_of(before, after, item);
  line += " -> ";
  line += value_of(after, before, item);
  return line;
}
