#pragma once
// The journal of one equipment file's changes, kept beside its backups:
// each change is one entry that holds the bytes it replaced and the bytes
// it wrote, so that it can be taken back later. The journal is only ever
// appended to (an undo appends a mark for the change it took back), every
// entry carries a checksum, and past a limit the oldest entries go first.

#include <array>
#include <cstdint>
#include <string>
#include <unordered_set>
#include <vector>

#include "data/item_table.h"

// The most a journal holds; past it the oldest entries are dropped until
// it is half full.
constexpr uint64_t kJournalLimit = uint64_t{16} << 20;
// The journal's name in the file's backup folder: no backup is named so.
constexpr const char kJournalName[] = "journal";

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
  bool operator==(const JournalEntry&) const = default;
};

// One journal as a session appends to it.
struct Journal {
  std::string path;  // the journal's own path
  std::string real;  // the real path of the equipment file it is for
  uint64_t next_number = 1;
  uint64_t size = 0;
  uint64_t limit = kJournalLimit;
};

// The entry's bytes in the journal, checksum included.
std::vector<uint8_t> encode_entry(const JournalEntry& entry);

// Reads one entry from the size bytes it takes (its checksum last):
// false when the checksum fails or the fields do not fit.
bool entry_from_bytes(const uint8_t* bytes, size_t size, JournalEntry& entry);

// What reading a journal found: its changes and marks, oldest first.
struct JournalContents {
  std::vector<JournalEntry> entries;  // the file entry left out
  std::vector<uint64_t> starts;       // where each of them begins in the journal
  std::string real;                   // the path its file entry names
  uint64_t good_size = 0;             // bytes up to the end of the last whole entry
  bool torn = false;                  // a last entry cut short after good_size
};
// Reads the journal at path; false, with why, when an entry is damaged or
// the journal is no journal. A torn last entry is reported, not read.
bool read_journal(const std::string& path, JournalContents& contents, std::string& why);

// Opens the journal of the equipment file at file_path for appending,
// making it (and the backup folder) when missing and cutting off a torn
// last entry. False, with why, when it cannot be used: it is damaged, it is
// another file's, or it cannot be made.
bool journal_open(Journal& journal, const std::string& file_path, std::string& why);
// Numbers the entry and appends it; false, with why, when it cannot be
// written or is larger than journal_entry_limit.
bool journal_append(Journal& journal, JournalEntry& entry, std::string& why);
// Cuts off the entries numbered from number on, which a change cut short
// appended, and a torn one; false, with why, when it cannot.
bool journal_cut_back(Journal& journal, uint64_t number, std::string& why);
// The most bytes one entry may take: half the journal's limit, so that the
// journal never grows past its limit and the newest change always fits.
uint64_t journal_entry_limit(const Journal& journal);
// Why a change of that many bytes cannot be recorded.
std::string too_large_why(const Journal& journal, uint64_t bytes);

// The journal of the equipment file at file_path as the jobs read it:
// false, with why, when there is none or it cannot be used (damaged, torn,
// another file's). journal_path is set whenever a journal was looked for.
bool journal_load(const std::string& file_path, std::string& journal_path,
                  JournalContents& contents, std::string& why);

// The numbers of the changes that have an undo mark, found in one pass:
// for walking a whole journal, which may hold a hundred thousand entries.
std::unordered_set<uint64_t> undone_numbers(const std::vector<JournalEntry>& entries);

// The ranges by which two whole images of a file differ: the count, each
// unit's record that differs, and what lies past the shorter one.
std::vector<ByteRange> image_ranges(const std::vector<uint8_t>& before,
                                    const std::vector<uint8_t>& after);
// Now, in milliseconds since 1970.
int64_t journal_clock();
