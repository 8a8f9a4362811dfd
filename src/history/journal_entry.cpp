#include "history/journal_entry.h"

#include <algorithm>
#include <climits>
#include <cstring>
#include <iterator>

#include "history/checksum.h"

const uint8_t kEntryMagic[4] = {'Q', 'J', '1', 'E'};
constexpr size_t kFixedSize = 82;
constexpr size_t kChecksumSize = 8;
static_assert(kSmallestEntry == kFixedSize + kChecksumSize);

static void put(std::vector<uint8_t>& out, uint64_t value, int size) {
  for (int i = 0; i < size; ++i) out.push_back(static_cast<uint8_t>(value >> (8 * i)));
}

static void put_bytes(std::vector<uint8_t>& out, const uint8_t* bytes, size_t size) {
  out.insert(out.end(), bytes, bytes + size);
}

// The flags byte after the kind: a gap, whose reason follows its ranges;
// a checksum by word_sum_64 (entries written before it have FNV-1a's).
constexpr uint8_t kGapFlag = 1;
constexpr uint8_t kWordSumFlag = 2;

JournalEntry gap_of(const JournalEntry& change, const std::string& why) {
  JournalEntry gap = change;
  gap.ranges.clear();
  gap.not_recorded = why.empty() ? "it could not be recorded" : why;
  return gap;
}

std::vector<uint8_t> encode_entry(const JournalEntry& entry) {
  // Begun with its magic rather than inserted into an empty vector, which
  // GCC 12 at -O3 takes for an overflow.
  std::vector<uint8_t> out(std::begin(kEntryMagic), std::end(kEntryMagic));
  // Room for all of it at once: an import's entry holds megabytes.
  size_t size_wanted = kSmallestEntry + entry.text.size();
  for (const ByteRange& range : entry.ranges)
    size_wanted += 12 + range.before.size() + range.after.size();
  out.reserve(size_wanted);
  put(out, 0, 4);  // the size, set below
  put(out, entry.number, 8);
  put(out, static_cast<uint64_t>(entry.time_ms), 8);
  put(out, static_cast<uint8_t>(entry.kind), 1);
  put(out, (entry.not_recorded.empty() ? 0 : kGapFlag) | kWordSumFlag, 1);
  put(out, static_cast<uint16_t>(entry.unit), 2);
  put(out, static_cast<uint16_t>(entry.item), 2);
  put(out, static_cast<uint16_t>(entry.count_before), 2);
  put(out, static_cast<uint16_t>(entry.count_after), 2);
  put(out, entry.length_before, 4);
  put(out, entry.length_after, 4);
  put(out, entry.undoes, 8);
  put(out, entry.units, 4);
  put_bytes(out, entry.name.data(), entry.name.size());
  put(out, entry.text.size(), 4);
  put_bytes(out, reinterpret_cast<const uint8_t*>(entry.text.data()), entry.text.size());
  put(out, entry.ranges.size(), 4);
  for (const ByteRange& range : entry.ranges) {
    put(out, range.position, 4);
    put(out, range.before.size(), 4);
    put(out, range.after.size(), 4);
    put_bytes(out, range.before.data(), range.before.size());
    put_bytes(out, range.after.data(), range.after.size());
  }
  if (!entry.not_recorded.empty()) {
    put(out, entry.not_recorded.size(), 4);
    put_bytes(out, reinterpret_cast<const uint8_t*>(entry.not_recorded.data()),
              entry.not_recorded.size());
  }
  const size_t size = out.size() + kChecksumSize;
  for (int i = 0; i < 4; ++i)
    out[4 + static_cast<size_t>(i)] = static_cast<uint8_t>(size >> (8 * i));
  put(out, word_sum_64(out.data(), out.size()), 8);
  return out;
}

// Little-endian numbers at a place already known to lie within the entry.
static uint64_t number_at(const uint8_t* at, int size) {
  uint64_t value = 0;
  for (int i = 0; i < size; ++i) value |= uint64_t{at[i]} << (8 * i);
  return value;
}

// Where the fields of one entry whose checksum holds lie in its bytes:
// the fixed fields read, the text, the ranges and a gap's reason found,
// nothing copied; false when they do not fit its size.
struct EntryLayout {
  const uint8_t* text = nullptr;
  size_t text_size = 0;
  const uint8_t* ranges = nullptr;  // the first range's position
  size_t range_count = 0;
  const uint8_t* why = nullptr;  // a gap's reason
  size_t why_size = 0;
  uint8_t flags = 0;
};

// The fields of the first kFixedSize bytes, the name among them.
static void fixed_fields(const uint8_t* bytes, JournalEntry& entry, uint8_t& flags) {
  entry.number = number_at(bytes + 8, 8);
  entry.time_ms = static_cast<int64_t>(number_at(bytes + 16, 8));
  entry.kind = static_cast<ChangeKind>(bytes[24]);
  flags = bytes[25];
  entry.unit = static_cast<int16_t>(number_at(bytes + 26, 2));
  entry.item = static_cast<int16_t>(number_at(bytes + 28, 2));
  entry.count_before = static_cast<int16_t>(number_at(bytes + 30, 2));
  entry.count_after = static_cast<int16_t>(number_at(bytes + 32, 2));
  entry.length_before = static_cast<uint32_t>(number_at(bytes + 34, 4));
  entry.length_after = static_cast<uint32_t>(number_at(bytes + 38, 4));
  entry.undoes = number_at(bytes + 42, 8);
  entry.units = static_cast<uint32_t>(number_at(bytes + 50, 4));
  std::memcpy(entry.name.data(), bytes + 54, entry.name.size());
}
// After the name: the text's size and, past the text, the ranges' count.
constexpr size_t kTextSizeAt = 54 + kNameSize;
static_assert(kTextSizeAt + 8 == kFixedSize);

// One range's numbers as they lie in the entry.
struct RangeAt {
  uint64_t position, before, after;
};

static RangeAt range_at(const uint8_t* at) {
  return {number_at(at, 4), number_at(at + 4, 4), number_at(at + 8, 4)};
}

// The text, the ranges and a gap's reason walked over, every size checked
// against the bytes left.
static bool lay_out(const uint8_t* bytes, size_t size, uint8_t flags, EntryLayout& layout) {
  const uint8_t* const end = bytes + size;
  const uint8_t* at = bytes + kTextSizeAt;
  const auto left = [&] { return static_cast<size_t>(end - at); };
  layout.flags = flags;
  layout.text_size = number_at(at, 4);
  at += 4;
  if (layout.text_size > left()) return false;
  layout.text = at;
  at += layout.text_size;
  if (left() < 4) return false;
  layout.range_count = number_at(at, 4);
  at += 4;
  layout.ranges = at;
  for (size_t i = 0; i < layout.range_count; ++i) {
    if (left() < 12) return false;
    const RangeAt range = range_at(at);
    at += 12;
    if (range.before > left() || range.after > left() - range.before) return false;
    at += range.before + range.after;
  }
  if ((flags & kGapFlag) != 0) {
    if (left() < 4) return false;
    layout.why_size = number_at(at, 4);
    at += 4;
    if (layout.why_size > left()) return false;
    layout.why = at;
    at += layout.why_size;
  }
  return at == end;
}

// The ranges of a laid-out entry, one after the other.
template <typename Each>
static bool every_range(const EntryLayout& layout, const Each& each) {
  const uint8_t* at = layout.ranges;
  for (size_t i = 0; i < layout.range_count; ++i) {
    const RangeAt range = range_at(at);
    if (!each(range)) return false;
    at += 12 + range.before + range.after;
  }
  return true;
}

// Every range lies within the file as it was before and after the change,
// so that an undo never writes past what the file held; and where one
// length passes the other, a range ends at the longer one and starts at
// the shorter one or within the records a count can name (an item written
// past the end of a short file). So no undo, nor its redo, grows the file
// by much more than the bytes the entry holds.
static bool ranges_fit(const JournalEntry& entry, const EntryLayout& layout) {
  const bool grew = entry.length_after > entry.length_before;
  const uint64_t shorter = std::min(entry.length_before, entry.length_after);
  const uint64_t longer = std::max(entry.length_before, entry.length_after);
  // No bytes where a short file had none before (or after) is no write.
  const auto fits = [&](uint64_t position, uint64_t size, uint64_t length) {
    return size == 0 ? position <= longer : position + size <= length;
  };
  const bool within = every_range(layout, [&](const RangeAt& range) {
    return fits(range.position, range.before, entry.length_before) &&
           fits(range.position, range.after, entry.length_after);
  });
  const uint64_t last_start = std::max<uint64_t>(shorter, 2 + uint64_t{kRecordSize} * INT16_MAX);
  // A mark or a gap holds no bytes; neither is ever applied.
  const bool gap = (layout.flags & kGapFlag) != 0;
  const bool tail_held =
      shorter == longer || entry.kind == ChangeKind::undo || gap ||
      entry.kind == ChangeKind::interrupted || !every_range(layout, [&](const RangeAt& range) {
        const uint64_t size = grew ? range.after : range.before;
        return !(range.position <= last_start && range.position + size == longer);
      });
  return within && tail_held;
}

// An item or name edit names a unit and one of the items, a paste a unit:
// the history's line looks the item up in the item table.
static bool names_fit(const JournalEntry& entry) {
  switch (entry.kind) {
    case ChangeKind::item:
    case ChangeKind::name:
      return entry.unit >= 0 && entry.item >= 0 && entry.item < item_count();
    case ChangeKind::paste:
      return entry.unit >= 0;
    default:
      return true;
  }
}

// The fixed fields into entry and the rest laid out; false when the
// fields do not fit, as decode_entry tells.
static bool read_layout(const uint8_t* bytes, size_t size, JournalEntry& entry,
                        EntryLayout& layout) {
  if (size < kSmallestEntry) return false;
  uint8_t flags = 0;
  fixed_fields(bytes, entry, flags);
  if ((flags & ~(kGapFlag | kWordSumFlag)) != 0) return false;
  if (!lay_out(bytes, size - kChecksumSize, flags, layout)) return false;
  const bool gap = (flags & kGapFlag) != 0;
  const bool gap_fits = !gap || (layout.range_count == 0 && layout.why_size > 0 &&
                                 entry.kind > ChangeKind::file && entry.kind < ChangeKind::undo);
  const bool known = entry.kind >= ChangeKind::file && entry.kind <= ChangeKind::interrupted;
  return known && gap_fits && names_fit(entry) && ranges_fit(entry, layout);
}

// The first count ranges of a laid-out entry into entry; the ranges an
// entry decoded before holds are filled again, so that a walk over many
// entries with one entry allocates next to nothing.
static void copy_ranges(const EntryLayout& layout, size_t count, JournalEntry& entry) {
  const uint8_t* at = layout.ranges;
  entry.ranges.resize(count);
  for (ByteRange& range : entry.ranges) {
    const RangeAt found = range_at(at);
    at += 12;
    range.position = static_cast<uint32_t>(found.position);
    range.before.assign(at, at + found.before);
    at += found.before;
    range.after.assign(at, at + found.after);
    at += found.after;
  }
}

static void copy_rest(const EntryLayout& layout, size_t ranges, JournalEntry& entry) {
  entry.text.assign(reinterpret_cast<const char*>(layout.text), layout.text_size);
  copy_ranges(layout, ranges, entry);
  entry.not_recorded.assign(reinterpret_cast<const char*>(layout.why), layout.why_size);
}

bool decode_entry(const uint8_t* bytes, size_t size, JournalEntry& entry) {
  EntryLayout layout;
  if (!read_layout(bytes, size, entry, layout)) return false;
  copy_rest(layout, layout.range_count, entry);
  return true;
}

EntryHead entry_head(const uint8_t* bytes) {
  return {number_at(bytes + 8, 8), number_at(bytes + 42, 8), static_cast<ChangeKind>(bytes[24])};
}

bool entry_fits(const uint8_t* bytes, size_t size, EntryHead& head) {
  JournalEntry fields;
  EntryLayout layout;
  if (!read_layout(bytes, size, fields, layout)) return false;
  head.number = fields.number;
  head.undoes = fields.undoes;
  head.kind = fields.kind;
  return true;
}

void decode_entry_shown(const uint8_t* bytes, size_t size, JournalEntry& entry) {
  // Checked whole when it was read: only laid out again.
  EntryLayout layout;
  uint8_t flags = 0;
  fixed_fields(bytes, entry, flags);
  if (size < kSmallestEntry || !lay_out(bytes, size - kChecksumSize, flags, layout)) return;
  // Only these show a range, the first, on their line.
  const bool shows_range = entry.kind == ChangeKind::item || entry.kind == ChangeKind::name ||
                           entry.kind == ChangeKind::paste;
  copy_rest(layout, shows_range ? std::min<size_t>(layout.range_count, 1) : 0, entry);
}

uint32_t entry_size_at(const uint8_t* bytes) {
  return static_cast<uint32_t>(bytes[4] | (bytes[5] << 8) | (bytes[6] << 16)) |
         (static_cast<uint32_t>(bytes[7]) << 24);
}

bool entry_sums_words(const uint8_t* bytes) { return (bytes[25] & kWordSumFlag) != 0; }

uint64_t entry_checksum(const uint8_t* bytes, size_t size) {
  return entry_sums_words(bytes) ? word_sum_64(bytes, size - kChecksumSize)
                                 : fnv1a_64(bytes, size - kChecksumSize);
}

uint64_t entry_stored_checksum(const uint8_t* bytes, size_t size) {
  return number_at(bytes + size - kChecksumSize, kChecksumSize);
}

bool entry_checksum_holds(const uint8_t* bytes, size_t size) {
  return entry_stored_checksum(bytes, size) == entry_checksum(bytes, size);
}
