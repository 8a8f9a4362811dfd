#pragma once
// Backups of equipment files, one folder per file under the user's state
// folder, so that a bad edit can be undone. In a backup folder, the
// backups are the files named by the UTC time they were made, as
// 2026-12-25T10-30-00.000.eqp; every other file there (the records, a
// journal) is no backup, and pruning never touches it.

#include <cstdint>
#include <string>
#include <vector>

// How many backups of one file are kept: the newest ones.
constexpr size_t kBackupsKept = 20;
// The most bytes of a file that is backed up or put back, read whole into
// memory: far past any equipment file, as much as the jobs read of a CSV.
// A longer file gets no backup and no journal.
constexpr size_t kLargestImage = size_t{32} << 20;

// What one backup attempt did.
struct BackupOutcome {
  bool made = false;  // a backup of the file as it is now exists (new, or equal to the newest)
  std::string path;   // that backup's path, when made
  std::string why;    // why there is none, when not made
};

// Copies the file at path, as it is now, into its backup folder, unless the
// newest backup there already holds the same bytes; keeps the newest 20.
BackupOutcome back_up_file(const std::string& path);

// The backups in a backup folder, oldest first, as full paths; only the
// files named by the time they were made.
std::vector<std::string> backups_in(const std::string& folder);
// When a backup was made, from its name: milliseconds since 1970 (UTC).
int64_t backup_time_of(const std::string& backup);
