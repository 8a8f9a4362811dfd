#pragma once
// The record that a change of several writes leaves in its file's backup
// folder while it is under way: the bytes and the length it is about to
// replace, so that a change cut short by a stopped program is taken back
// at the next run. It is written whole before the first write to the file,
// and removed after the last write and the journal entry: its removal is
// what makes the change done.

#include <cstdint>
#include <string>
#include <vector>

#include "history/journal_entry.h"

// The record's name in the file's backup folder: no backup is named so.
constexpr const char kRollbackName[] = "unfinished-change";
// The largest record read back, well past what one change replaces.
constexpr size_t kLargestRollback = size_t{64} << 20;

struct RollbackRecord {
  uint64_t device = 0;  // the equipment file, as it was open when the change began
  uint64_t inode = 0;
  std::string real;             // its real path
  bool journaled = false;       // the change goes into the journal...
  uint64_t journal_number = 0;  // ...as the entry of this number
  // What the change is: kind, time, unit, undoes (for an undo, the change
  // it takes back), text, count_before, length_before; its ranges hold
  // the bytes before only.
  JournalEntry change;
};

// The record's bytes, its checksum last.
std::vector<uint8_t> encode_rollback(const RollbackRecord& record);
// False when the bytes are no whole record (one cut short while it was
// written, before any write to the file).
bool decode_rollback(const std::vector<uint8_t>& bytes, RollbackRecord& record);

// Writes the record at path, private to the user; false, with why, when
// it cannot.
bool write_rollback(const std::string& path, const RollbackRecord& record, std::string& why);
// Reads the record at path; false when there is none, or only one cut
// short while it was written (before any write to the file).
bool read_rollback(const std::string& path, RollbackRecord& record);
// Removes the record at path; false when it is still there.
bool remove_rollback(const std::string& path);
