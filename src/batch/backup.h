#pragma once
// Backups of equipment files, one folder per file under the user's state
// folder, so that a bad edit can be undone.

#include <string>

// What one backup attempt did.
struct BackupOutcome {
  bool made = false;  // a backup of the file as it is now exists (new, or equal to the newest)
  std::string path;   // that backup's path, when made
  std::string why;    // why there is none, when not made
};

// Copies the file at path, as it is now, into its backup folder, unless the
// newest backup there already holds the same bytes; keeps the newest 20.
BackupOutcome back_up_file(const std::string& path);
