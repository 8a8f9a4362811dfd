#include "history/interrupted_change.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstring>

#include "data/equipment_file.h"
#include "data/file_flush.h"
#include "data/file_io.h"
#include "data/held_signals.h"
#include "data/path_parts.h"
#include "data/write_mark.h"
#include "history/backup.h"
#include "history/backup_folder.h"
#include "history/guarded_change.h"
#include "history/journal.h"
#include "history/local_time.h"
#include "history/rollback_record.h"
#include "text/shown_text.h"

// "12:03", or "2026-12-24 12:03" when that was not today.
static std::string time_of_day(int64_t time_ms) {
  const std::string then = local_time_text(time_ms);
  const std::string today = local_time_text(journal_clock());
  const std::string minute = then.substr(0, 16);
  return then.compare(0, 10, today, 0, 10) == 0 ? minute.substr(11) : minute;
}

// What the change was, in the words of the line that tells of it, its
// article apart: "import of FILE from units.csv", "append to FILE".
static std::string change_of(const JournalEntry& change, const std::string& file) {
  const std::string unit = std::to_string(change.unit);
  switch (change.kind) {
    case ChangeKind::append:
      return "append to " + file;
    case ChangeKind::delete_unit:
      return "delete of unit " + unit + " of " + file;
    case ChangeKind::truncate:
      return "truncate of " + file;
    case ChangeKind::import:
      return "import of " + file + " from " + shown_path(change.text);
    case ChangeKind::restore:
      return "restore of " + file + " from " + shown_path(change.text);
    case ChangeKind::undo:
      return "undo of change " + std::to_string(change.undoes) + " of " + file;
    case ChangeKind::paste:
      return "paste into unit " + unit + " of " + file;
    default:
      return "change to " + file;
  }
}

// "An import of FILE from units.csv, interrupted at 12:03," as a line begins.
static std::string interrupted_change(const RollbackRecord& record, const std::string& path) {
  const std::string words = change_of(record.change, shown_path(path));
  const bool vowel = std::string("aeiou").find(words[0]) != std::string::npos;
  return (vowel ? "An " : "A ") + words + ", interrupted at " + time_of_day(record.change.time_ms) +
         ",";
}

// The entry the change appended, if it got so far, is cut off again, and a
// mark says what was taken back. The journal is left as it is when it
// cannot be used: the file is put back all the same.
static void journal_taken_back(const std::string& path, const RollbackRecord& record) {
  Journal journal;
  std::string why;
  if (!journal_open(journal, path, why) || !journal_cut_back(journal, record.journal_number, why))
    return;
  JournalEntry mark;
  mark.kind = ChangeKind::interrupted;
  mark.time_ms = journal_clock();
  mark.unit = record.change.unit;
  mark.count_before = mark.count_after = record.change.count_before;
  mark.length_before = mark.length_after = record.change.length_before;
  mark.text = change_of(record.change, "the file");
  journal_append(journal, mark, why);
}

static bool same_file_as_record(const EquipmentFile& file, const std::string& path,
                                const RollbackRecord& record) {
  struct stat status {};
  return fstat(file.descriptor.get(), &status) == 0 && status.st_dev == record.device &&
         status.st_ino == record.inode && real_path(path) == record.real;
}

// With the file's lock: the record is read again, as the writer that held
// the lock may have finished and removed it meanwhile.
static InterruptedOutcome take_back_locked(const EquipmentFile& file, const std::string& path,
                                           const std::string& record_path) {
  RollbackRecord record;
  if (!read_rollback(record_path, record)) {
    remove_rollback(record_path);
    return {};
  }
  const std::string change = interrupted_change(record, path);
  if (!same_file_as_record(file, path, record)) {
    remove_rollback(record_path);
    return {false,
            change + " was not taken back: " + path + " is no longer the file it was made to."};
  }
  std::string why;
  if (!put_back_change(file, record.change, why))
    return {true, change + " cannot be taken back (" + why + "); " + path +
                      " is not read until it is: run quorvel on it again."};
  if (record.journaled) journal_taken_back(path, record);
  remove_rollback(record_path);
  return {false, change + " was taken back."};
}

InterruptedOutcome take_back_interrupted(const std::string& path) {
  std::string why;
  const std::string folder = backup_folder_of(path, why);
  if (folder.empty()) return {};
  const std::string record_path = folder + "/" + kRollbackName;
  struct stat status {};
  if (lstat(record_path.c_str(), &status) != 0) return {};
  // Taken back whole once begun, as a job writes.
  const EndSignalsHeld held;
  EquipmentFile file;
  const OpenResult opened = equipment_open(file, path);
  switch (opened.status) {
    case OpenStatus::opened:
      break;
    // A live writer is still at work: readers wait for it as for any.
    case OpenStatus::locked:
    case OpenStatus::missing:
      return {};
    case OpenStatus::refused: {
      RollbackRecord record;
      if (equipment_in_use(path) || !read_rollback(record_path, record)) return {};
      return {true, interrupted_change(record, path) + " cannot be taken back (" + opened.reason +
                        "); " + path +
                        " is not read until it is: make it writable, then run quorvel on it "
                        "again."};
    }
  }
  InterruptedOutcome outcome = take_back_locked(file, path, record_path);
  equipment_close(file);
  return outcome;
}
