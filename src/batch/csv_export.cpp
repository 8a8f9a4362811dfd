/*
 * Builds the whole CSV in one string. A first pass over the units settles whether the raw name
 * bytes column is needed, because the header is written before the rows and both must have the
 * same columns. Names are then converted to UTF-8 and quoted where needed, while numbers are
 * appended as shown, without quoting.
 */
#include "batch/csv_export.h"

#include <cstring>

#include "batch/unit_columns.h"
#include "data/name_text.h"

// Bytes after the name's first zero are lost to a text column.
static bool needs_name_bytes(const UnitRecord& record) {
  const uint8_t* name = record.data();
  const auto* zero = static_cast<const uint8_t*>(std::memchr(name, 0, kNameSize));
  // A name that fills all its bytes has no zero, so nothing can hide behind one.
  if (zero == nullptr) return false;
  for (const uint8_t* p = zero; p < name + kNameSize; ++p)
    if (*p != 0) return true;
  return false;
}

// Quotes inside a quoted field are doubled: A"B becomes "A""B". Spaces at either end also force
// quotes.
static void add_field(std::string& csv, const std::string& text, char delimiter) {
  const bool quoted = text.find_first_of("\"\r\n") != std::string::npos ||
                      text.find(delimiter) != std::string::npos ||
                      (!text.empty() && (text.front() == ' ' || text.back() == ' '));
  if (!quoted) {
    csv += text;
    return;
  }
  csv += '"';
  for (const char c : text) {
    if (c == '"') csv += '"';
    csv += c;
  }
  csv += '"';
}

// High digit first, so 0x4A gives 4a; import takes exactly two digits per name byte.
static std::string hex_of(const uint8_t* bytes, size_t size) {
  static const char kDigits[] = "0123456789abcdef";
  std::string hex;
  for (size_t i = 0; i < size; ++i) {
    hex += kDigits[bytes[i] >> 4];
    hex += kDigits[bytes[i] & 0x0F];
  }
  return hex;
}

static std::string number_of(const UnitRecord& record, int item) {
  ValueBuffer value;
  item_copy(record, item, value);
  return item_show(item, value);
}

std::string units_to_csv(const std::vector<UnitRecord>& units, char delimiter) {
  bool name_bytes = false;
  for (const UnitRecord& record : units) name_bytes = name_bytes || needs_name_bytes(record);
  const int items = item_count();

  std::string csv = kUnitColumn;
  for (int item = 0; item < items; ++item) {
    csv += delimiter;
    add_field(csv, item_column_name(item), delimiter);
  }
  if (name_bytes) csv += delimiter + std::string(kNameBytesColumn);
  csv += "\r\n";

  for (size_t unit = 0; unit < units.size(); ++unit) {
    const UnitRecord& record = units[unit];
    csv += std::to_string(unit);
    for (int item = 0; item < items; ++item) {
      csv += delimiter;
      if (item_is_text(ItemTable[item]))
        add_field(csv,
                  name_to_utf8(record.data() + ItemTable[item].offset,
                               static_cast<size_t>(ItemTable[item].size)),
                  delimiter);
      else
        csv += number_of(record, item);
    }
    if (name_bytes) {
      csv += delimiter;
      // Other rows leave the cell empty, which import takes as no raw bytes given, so the name's
      // text stands.
      if (needs_name_bytes(record)) csv += hex_of(record.data(), kNameSize);
    }
    csv += "\r\n";
  }
  return csv;
}
