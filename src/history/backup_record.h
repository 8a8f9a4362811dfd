#pragma once
// The record of checksums in a backup folder: each backup's length and
// checksum, written when the backup is made, so that a damaged backup, or
// a file that the program did not make, is never put back. Backups made
// before there were checksums are recorded as such.

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

enum class BackupCheck {
  sound,      // its bytes are those recorded when it was made
  unchecked,  // made before backups had checksums: put back with a warning
  damaged,    // its bytes are not those recorded
  unlisted,   // the record does not list it: not made by the program
  not_own,    // it or the record is another user's, or others may write to it
};

// Records the backup just made in its folder (which holds the backups
// left after pruning): its checksum is added, gone backups are dropped.
bool record_backup(const std::string& backup, const std::vector<uint8_t>& bytes, std::string& why);
// How the bytes read from a backup stand against its folder's record.
BackupCheck check_backup(const std::string& backup, const std::vector<uint8_t>& bytes);
// The same, for size bytes.
BackupCheck check_backup(const std::string& backup, const uint8_t* bytes, size_t size);
// Why the backup, of that standing, is not put back, in words.
std::string refusal_of(const std::string& backup, BackupCheck check);
