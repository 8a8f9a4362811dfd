#include "batch/change_lines.h"

#include <algorithm>
#include <charconv>
#include <cstring>

#include "data/item_changes.h"
#include "data/name_text.h"
#include "text/shown_text.h"

namespace {

// Text this short or shorter is copied as a fixed-size move, over room
// that the buffer has to spare.
constexpr size_t kCopied = 32;

// Written out when this full: large enough that a million lines are few
// writes, small enough to stay in the cache while it is filled.
constexpr size_t kBufferSize = size_t{64} << 10;

// An item as its lines name it, looked up once rather than on every line.
struct LineItem {
  int item;
  bool text;
  size_t offset, size;
  // The column name and the space after it, padded so that it is copied
  // in one fixed-size move.
  char name[kCopied];
  size_t name_size;
};

const std::vector<LineItem>& line_items() {
  static const std::vector<LineItem> items = [] {
    std::vector<LineItem> made;
    for (int item = 0; item < item_count(); ++item) {
      LineItem line{item,
                    item_is_text(ItemTable[item]),
                    static_cast<size_t>(ItemTable[item].offset),
                    static_cast<size_t>(ItemTable[item].size),
                    {},
                    0};
      const std::string name = item_column_name(item) + " ";
      line.name_size = std::min(name.size(), kCopied);
      std::memcpy(line.name, name.data(), line.name_size);
      made.push_back(line);
    }
    return made;
  }();
  return items;
}

// A number item's value, low byte first, as the screens show it.
unsigned number_of(const UnitRecord& record, const LineItem& item) {
  return item.size == 2 ? record[item.offset] | (record[item.offset + 1] << 8)
                        : record[item.offset];
}

char* put(char* at, std::string_view text) {
  std::memcpy(at, text.data(), text.size());
  return at + text.size();
}

// As put, for text of kCopied bytes or fewer; from holds kCopied bytes
// and at has room for them.
char* put_short(char* at, const char* from, size_t size) {
  std::memcpy(at, from, kCopied);
  return at + size;
}

// The digits of a unit number, and of the largest 16-bit value.
constexpr size_t kUnitDigits = 20;
constexpr size_t kNumberDigits = 5;
// A name's 20 bytes in UTF-8: code page 437 has no character past U+FFFF.
constexpr size_t kLongestName = 3 * kNameSize;

}  // namespace

LineBuffer::LineBuffer(std::FILE* out) : out_(out), bytes_(kBufferSize) {}

char* LineBuffer::room_after_flush(size_t size) {
  flush();
  if (bytes_.size() < size) bytes_.resize(size);
  return bytes_.data();
}

void LineBuffer::append(std::string_view text) { end(put(room(text.size()), text)); }

void LineBuffer::flush() {
  if (used_ > 0) std::fwrite(bytes_.data(), 1, used_, out_);
  used_ = 0;
}

size_t unit_change_lines(size_t unit, const UnitRecord& before, const UnitRecord& after,
                         size_t most, LineBuffer& lines) {
  if (before == after) return 0;
  // Every line of the unit starts with its number and old name: made once.
  const std::string name = name_to_utf8(before.data(), kNameSize);
  char start[kUnitDigits + kLongestName + 3 + kCopied] = {};
  char* end = std::to_chars(start, start + kUnitDigits, unit).ptr;
  *end++ = ' ';
  end = put(end, name);
  end = put(end, ": ");
  const std::string_view prefix(start, static_cast<size_t>(end - start));
  size_t count = 0;
  for (const LineItem& item : line_items()) {
    if (item.text) {
      // The one text item is the name, of its fixed size: compared inline.
      if (std::memcmp(before.data() + item.offset, after.data() + item.offset, kNameSize) == 0 ||
          count++ >= most)
        continue;
      lines.append(item_change_line(unit, before, after, item.item));
      lines.append("\n");
      continue;
    }
    const unsigned old_number = number_of(before, item);
    const unsigned new_number = number_of(after, item);
    if (old_number == new_number || count++ >= most) continue;
    char* at = lines.room(prefix.size() + 2 * kCopied + 2 * kNumberDigits + 5);
    at = prefix.size() <= kCopied ? put_short(at, start, prefix.size()) : put(at, prefix);
    at = put_short(at, item.name, item.name_size);
    at = std::to_chars(at, at + kNumberDigits, old_number).ptr;
    at = put(at, " -> ");
    at = std::to_chars(at, at + kNumberDigits, new_number).ptr;
    *at++ = '\n';
    lines.end(at);
  }
  return count;
}

void only_in_line(size_t unit, const UnitRecord& record, const std::string& path,
                  LineBuffer& lines) {
  lines.append(std::to_string(unit) + " " + name_to_utf8(record.data(), kNameSize) + ": only in " +
               shown_path(path) + "\n");
}

size_t change_lines(const std::vector<UnitRecord>& before, const std::vector<UnitRecord>& after,
                    const std::string& path, size_t most, std::FILE* out) {
  LineBuffer lines(out);
  size_t count = 0;
  const size_t common = std::min(before.size(), after.size());
  for (size_t unit = 0; unit < common; ++unit) {
    if (count >= most) {
      if (before[unit] != after[unit])
        count += static_cast<size_t>(items_differing(before[unit], after[unit]));
      continue;
    }
    count += unit_change_lines(unit, before[unit], after[unit], most - count, lines);
  }
  for (size_t unit = before.size(); unit < after.size(); ++unit)
    if (count++ < most) only_in_line(unit, after[unit], path, lines);
  return count;
}
