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

// The flags byte after the kind: a gap, whose reason follows its ranges.
constexpr uint8_t kGapFlag = 1;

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
  put(out, entry.not_recorded.empty() ? 0 : kGapFlag, 1);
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
  put(out, fnv1a_64(out.data(), out.size()), 8);
  return out;
}

// Reads the fields of one entry whose checksum holds; false when they do
// not fit its size.
class EntryReader {
 public:
  EntryReader(const uint8_t* bytes, size_t size) : bytes_(bytes), size_(size) {}
  uint64_t number(int size) {
    if (!take(static_cast<size_t>(size))) return 0;
    uint64_t value = 0;
    for (int i = 0; i < size; ++i) value |= uint64_t{bytes_[at_ - size + i]} << (8 * i);
    return value;
  }
  bool bytes(uint8_t* into, size_t size) {
    if (!take(size)) return false;
    if (size > 0) std::memcpy(into, bytes_ + at_ - size, size);
    return true;
  }
  bool bytes(std::vector<uint8_t>& into, size_t size) {
    if (size > size_ - at_) return fail();
    into.resize(size);
    return bytes(into.data(), size);
  }
  bool text(std::string& into, size_t size) {
    if (size > size_ - at_) return fail();
    into.assign(reinterpret_cast<const char*>(bytes_ + at_), size);
    at_ += size;
    return true;
  }
  bool ok() const { return ok_; }
  bool at_end() const { return at_ == size_; }

 private:
  bool take(size_t size) {
    if (!ok_ || size > size_ - at_) return fail();
    at_ += size;
    return true;
  }
  bool fail() {
    ok_ = false;
    return false;
  }
  const uint8_t* bytes_;
  size_t size_;
  size_t at_ = 0;
  bool ok_ = true;
};

// Every range lies within the file as it was before and after the change,
// so that an undo never writes past what the file held; and where one
// length passes the other, a range ends at the longer one and starts at
// the shorter one or within the records a count can name (an item written
// past the end of a short file). So no undo, nor its redo, grows the file
// by much more than the bytes the entry holds.
static bool ranges_fit(const JournalEntry& entry) {
  const bool grew = entry.length_after > entry.length_before;
  const uint64_t shorter = std::min(entry.length_before, entry.length_after);
  const uint64_t longer = std::max(entry.length_before, entry.length_after);
  // No bytes where a short file had none before (or after) is no write.
  const auto fits = [&](uint64_t position, size_t size, uint64_t length) {
    return size == 0 ? position <= longer : position + size <= length;
  };
  const bool within =
      std::all_of(entry.ranges.begin(), entry.ranges.end(), [&](const ByteRange& range) {
        return fits(range.position, range.before.size(), entry.length_before) &&
               fits(range.position, range.after.size(), entry.length_after);
      });
  const uint64_t last_start = std::max<uint64_t>(shorter, 2 + uint64_t{kRecordSize} * INT16_MAX);
  // A mark or a gap holds no bytes; neither is ever applied.
  const bool tail_held =
      shorter == longer || entry.kind == ChangeKind::undo || !entry.not_recorded.empty() ||
      entry.kind == ChangeKind::interrupted ||
      std::any_of(entry.ranges.begin(), entry.ranges.end(), [&](const ByteRange& range) {
        const size_t size = grew ? range.after.size() : range.before.size();
        return range.position <= last_start && uint64_t{range.position} + size == longer;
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

bool decode_entry(const uint8_t* bytes, size_t size, JournalEntry& entry) {
  EntryReader in(bytes, size - kChecksumSize);
  in.number(8);  // the magic and the size, checked by the caller
  entry.number = in.number(8);
  entry.time_ms = static_cast<int64_t>(in.number(8));
  entry.kind = static_cast<ChangeKind>(in.number(1));
  const uint64_t flags = in.number(1);
  entry.unit = static_cast<int16_t>(in.number(2));
  entry.item = static_cast<int16_t>(in.number(2));
  entry.count_before = static_cast<int16_t>(in.number(2));
  entry.count_after = static_cast<int16_t>(in.number(2));
  entry.length_before = static_cast<uint32_t>(in.number(4));
  entry.length_after = static_cast<uint32_t>(in.number(4));
  entry.undoes = in.number(8);
  entry.units = static_cast<uint32_t>(in.number(4));
  in.bytes(entry.name.data(), entry.name.size());
  in.text(entry.text, in.number(4));
  // The ranges an entry decoded before holds are filled again, so that a
  // walk over many entries with one entry allocates next to nothing.
  const uint64_t ranges = in.number(4);
  size_t decoded = 0;
  for (; decoded < ranges && in.ok(); ++decoded) {
    if (decoded == entry.ranges.size()) entry.ranges.emplace_back();
    ByteRange& range = entry.ranges[decoded];
    range.position = static_cast<uint32_t>(in.number(4));
    const uint64_t before = in.number(4);
    const uint64_t after = in.number(4);
    in.bytes(range.before, before);
    in.bytes(range.after, after);
  }
  entry.ranges.resize(decoded);
  if (flags == kGapFlag) {
    std::vector<uint8_t> why;
    in.bytes(why, in.number(4));
    entry.not_recorded.assign(why.begin(), why.end());
  }
  const bool gap_fits =
      flags == 0 || (flags == kGapFlag && entry.ranges.empty() && !entry.not_recorded.empty() &&
                     entry.kind > ChangeKind::file && entry.kind < ChangeKind::undo);
  const bool known = entry.kind >= ChangeKind::file && entry.kind <= ChangeKind::interrupted;
  return in.ok() && in.at_end() && known && gap_fits && names_fit(entry) && ranges_fit(entry);
}

uint32_t entry_size_at(const uint8_t* bytes) {
  return static_cast<uint32_t>(bytes[4] | (bytes[5] << 8) | (bytes[6] << 16)) |
         (static_cast<uint32_t>(bytes[7]) << 24);
}

bool entry_checksum_holds(const uint8_t* bytes, size_t size) {
  EntryReader sum(bytes + size - kChecksumSize, kChecksumSize);
  return sum.number(8) == fnv1a_64(bytes, size - kChecksumSize);
}
