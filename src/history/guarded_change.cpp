/*
 * Keeps the bytes a change is about to overwrite in a record on disk, so that a change cut short
 * can be taken back by this process or by the next run. begin must come before the first write;
 * after it either end removes the record, or give_back reads it and restores the file through
 * put_back_change. They share record_path_: while it is empty, end does nothing and give_back
 * fails.
 */
#include "history/guarded_change.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstring>

#include "data/file_flush.h"
#include "data/path_parts.h"
#include "data/write_mark.h"
#include "history/backup_folder.h"
#include "history/rollback_record.h"
#include "text/shown_text.h"

bool GuardedChange::begin(const std::string& path, int descriptor, const JournalEntry& change,
                          uint64_t journal_number, std::string& why) {
  // A record this guard still holds goes first, as it can keep the path of one only.
  end();
  struct stat status {};
  RollbackRecord record;
  if (fstat(descriptor, &status) != 0) {
    why = std::strerror(errno);
    return false;
  }
  // The next run compares device, inode and real path with the file it finds, and puts nothing
  // back when one differs.
  record.device = status.st_dev;
  record.inode = status.st_ino;
  record.real = real_path(path);
  if (record.real.empty()) {
    why = "cannot find the real path of " + shown_path(path) + ": " + std::strerror(errno);
    return false;
  }
  record.journaled = journal_number > 0;
  record.journal_number = journal_number;
  // The change with its ranges' bytes before only: the bytes after, for an
  // import megabytes, are never needed to take it back, so never copied.
  JournalEntry& kept = record.change;
  kept.number = change.number;
  kept.time_ms = change.time_ms;
  kept.kind = change.kind;
  kept.unit = change.unit;
  kept.item = change.item;
  kept.count_before = kept.count_after = change.count_before;
  kept.length_before = kept.length_after = change.length_before;
  kept.undoes = change.undoes;
  kept.units = change.units;
  kept.name = change.name;
  kept.text = change.text;
  kept.not_recorded = change.not_recorded;
  kept.ranges.reserve(change.ranges.size());
  for (const ByteRange& range : change.ranges)
    kept.ranges.push_back({range.position, range.before, {}});
  // The folder is claimed even with backups off: the record needs it.
  const std::string folder = claim_backup_folder(path, why);
  if (folder.empty()) return false;
  const std::string record_path = folder + "/" + kRollbackName;
  if (!write_rollback(record_path, record, why)) return false;
  // Set only once the record is written, so that a failed begin leaves guarding() false.
  record_path_ = record_path;
  return true;
}

void GuardedChange::end() {
  if (record_path_.empty()) return;
  remove_rollback(record_path_);
  record_path_.clear();
}

bool GuardedChange::give_back(const EquipmentFile& file, std::string& why) {
  RollbackRecord record;
  if (record_path_.empty() || !read_rollback(record_path_, record)) {
    why = "its record cannot be read";
    record_path_.clear();
    return false;
  }
  if (!put_back_change(file, record.change, why)) {
    // With the path forgotten, the destructor's end() cannot remove the record the next run needs.
    record_path_.clear();
    return false;
  }
  end();
  return true;
}

// Grown or cut to the length first, so that no write then fails for room.
bool put_back_change(const EquipmentFile& file, const JournalEntry& change, std::string& why) {
  const WriteMark mark(file.descriptor.get());
  // Cleared so that no older error is reported; a failure that sets no errno is told as EIO.
  errno = 0;
  bool done = length_write(file, change.length_before);
  for (const ByteRange& range : change.ranges)
    done = done && bytes_write(file, range.position, range.before.data(), range.before.size());
  done = done && file_flush_calls().flush(file.descriptor.get()) == 0;
  if (!done) why = std::strerror(errno != 0 ? errno : EIO);
  return done;
}
