#pragma once
// A change of several writes to the open equipment file, made all or
// nothing against a stopped program: its rollback record (rollback_record.h)
// is left in the file's backup folder before the first write, and removed
// once the writes and the journal entry are done.

#include <cstdint>
#include <string>

#include "history/journal.h"

class GuardedChange {
 public:
  GuardedChange() = default;
  GuardedChange(const GuardedChange&) = delete;
  GuardedChange& operator=(const GuardedChange&) = delete;
  ~GuardedChange() { end(); }

  // Leaves the record of change (its kind, time, unit, undoes, text, count
  // and length before, and ranges holding the bytes before) to the file at
  // path, open on descriptor. journal_number is the number of the entry
  // that the change appends to the journal, 0 when it appends none. False,
  // with why, when no record can be left: the change is then not safe.
  bool begin(const std::string& path, int descriptor, const JournalEntry& change,
             uint64_t journal_number, std::string& why);
  // The change is done, or was given up with the file as it was: the
  // record goes. Also at the end of the guard's life.
  void end();

 private:
  std::string record_path_;
};
