#pragma once
// One entry of a journal as bytes: its magic and size, its fields, the
// byte ranges it holds, and a checksum of everything before it.

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "data/item_table.h"

enum class ChangeKind : uint8_t {
  file = 1,  // the first entry: the real path of the file the journal is for
  item,
  name,
  paste,
  append,
  delete_unit,
  truncate,
  import,
  restore,
  undo,  // a mark: the change it names was taken back
  // A mark: a change that a stopped program left part-way was taken back
  // at the next run; text says what that change was.
  interrupted,
};

// Bytes at one position of the file: before holds what was there (fewer
// where the file was shorter), after what the change left there.
struct ByteRange {
  uint32_t position = 0;
  std::vector<uint8_t> before;
  std::vector<uint8_t> after;
  bool operator==(const ByteRange&) const = default;
};

struct JournalEntry {
  uint64_t number = 0;  // counted from 1 in the order the entries were made
  int64_t time_ms = 0;  // when, in milliseconds since 1970 (UTC)
  ChangeKind kind = ChangeKind::item;
  int16_t unit = -1;  // the unit an item edit, name edit, paste or append touched
  int16_t item = -1;  // the item an item or name edit touched
  int16_t count_before = 0;
  int16_t count_after = 0;
  uint32_t length_before = 0;  // the file's length in bytes
  uint32_t length_after = 0;
  uint64_t undoes = 0;                    // in an undo mark: the number of the change taken back
  uint32_t units = 0;                     // the units an import or restore changed or added
  std::array<uint8_t, kNameSize> name{};  // the unit's name before an item edit
  std::string text;  // the CSV of an import, the backup of a restore, the path of a file entry
  std::vector<ByteRange> ranges;
  // A gap: the change was made but could not be recorded, and why. It
  // holds no ranges, and no undo goes past it.
  std::string not_recorded;
  bool operator==(const JournalEntry&) const = default;
};

// The gap that stands in the journal for a change that could not be
// recorded: the change's fields without its bytes, and why.
JournalEntry gap_of(const JournalEntry& change, const std::string& why);

// The entry's bytes in the journal, checksum included.
std::vector<uint8_t> encode_entry(const JournalEntry& entry);

// Every entry starts with these four bytes and its size.
extern const uint8_t kEntryMagic[4];
// The fewest bytes an entry takes, its checksum included.
constexpr size_t kSmallestEntry = 90;
// The size given by the 8 bytes that begin an entry.
uint32_t entry_size_at(const uint8_t* bytes);
// Whether the checksum at the end of the size bytes of an entry holds.
bool entry_checksum_holds(const uint8_t* bytes, size_t size);
// Whether an entry's checksum is word_sum_64's rather than FNV-1a's (the
// entries written before word sums): told by a flag among its first bytes.
bool entry_sums_words(const uint8_t* bytes);
// The checksum of an entry's bytes, worked out, and as it stores it.
uint64_t entry_checksum(const uint8_t* bytes, size_t size);
uint64_t entry_stored_checksum(const uint8_t* bytes, size_t size);
// Reads the fields of an entry whose checksum holds, every one of them
// set anew (what entry held is only room); false when they do not fit its
// size, its kind is unknown or its ranges lie outside the file.
bool decode_entry(const uint8_t* bytes, size_t size, JournalEntry& entry);

// What a walk over the entries needs of each.
struct EntryHead {
  uint64_t number = 0;
  uint64_t undoes = 0;
  ChangeKind kind = ChangeKind::item;
};
// The head of an entry that fits, read from its fixed fields.
EntryHead entry_head(const uint8_t* bytes);
// As decode_entry, without copying anything but what head holds.
bool entry_fits(const uint8_t* bytes, size_t size, EntryHead& head);
// As decode_entry for an entry that fits, but of the ranges only what a
// line of the history shows: the first of an item or name edit or a paste.
void decode_entry_shown(const uint8_t* bytes, size_t size, JournalEntry& entry);
