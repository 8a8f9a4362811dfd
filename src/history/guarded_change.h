#pragma once
// A change of several writes to the open equipment file, made all or
// nothing against a stopped program: its rollback record (rollback_record.h)
// is left in the file's backup folder before the first write, and removed
// once the writes and the journal entry are done.

#include <cstdint>
#include <string>

#include "data/equipment_file.h"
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
  // A write of the change failed part-way: the file is given the bytes
  // and the length the record holds, and flushed, and the record goes.
  // When that fails too, false with why, and the record stays, so that
  // the next run takes the change back; the file must not be changed
  // again until then.
  bool give_back(const EquipmentFile& file, std::string& why);
  // Whether a record was left.
  bool guarding() const { return !record_path_.empty(); }

 private:
  std::string record_path_;
};

// The bytes and the length from before the change put back into the open
// file, and flushed; false with why when a write fails.
bool put_back_change(const EquipmentFile& file, const JournalEntry& change, std::string& why);
