#include "history/backup_record.h"

#include <sys/stat.h>

#include <cstdio>
#include <map>
#include <sstream>

#include "data/file_io.h"
#include "data/file_replace.h"
#include "data/path_parts.h"
#include "history/backup.h"
#include "history/backup_folder.h"
#include "history/checksum.h"
#include "text/shown_text.h"

// One line a backup: its name, its length and its checksum, or its name
// and kBeforeChecksums. A checksum is FNV-1a's, or, marked kWordSum before
// it, word_sum_64's, which backups are given since and which costs a
// fraction of the time to check.
static const char kRecordName[] = "checksums";
static const char kHeading[] =
    "# quorvel backups: name, length in bytes, checksum (FNV-1a 64, or word-sum-64 and its sum)\n";
static const char kWordSum[] = "word-sum-64";
static const char kBeforeChecksums[] = "made-before-checksums";
// Far more than the lines of the backups a folder keeps.
constexpr size_t kLargestRecord = size_t{1} << 20;

static std::string entry_of(const std::vector<uint8_t>& bytes) {
  return std::to_string(bytes.size()) + " " + kWordSum + " " +
         checksum_hex(word_sum_64(bytes.data(), bytes.size()));
}

// The entry a record would hold for bytes, summed as recorded holds its
// sum: by word_sum_64 when it is so marked, else by FNV-1a.
static std::string entry_like(const std::string& recorded, const uint8_t* bytes, size_t size) {
  const std::string length = std::to_string(size) + " ";
  const std::string marked = length + kWordSum + " ";
  if (recorded.compare(0, marked.size(), marked) == 0)
    return marked + checksum_hex(word_sum_64(bytes, size));
  // A length that differs needs no sum to tell.
  if (recorded.compare(0, length.size(), length) != 0) return length;
  return length + checksum_hex(fnv1a_64(bytes, size));
}

// The record's entries by name; false when the folder has no record.
static bool read_record(const std::string& folder, std::map<std::string, std::string>& entries) {
  std::vector<uint8_t> bytes;
  std::string why;
  if (!read_whole_file(folder + "/" + kRecordName, kLargestRecord, bytes, why)) return false;
  std::istringstream lines(std::string(bytes.begin(), bytes.end()));
  for (std::string line; std::getline(lines, line);) {
    if (line.empty() || line[0] == '#') continue;
    const size_t space = line.find(' ');
    if (space != std::string::npos) entries[line.substr(0, space)] = line.substr(space + 1);
  }
  return true;
}

bool record_backup(const std::string& backup, const std::vector<uint8_t>& bytes, std::string& why) {
  const std::string folder = folder_part(backup);
  std::map<std::string, std::string> entries;
  const bool had_record = read_record(folder, entries);
  std::string text = kHeading;
  for (const std::string& held : backups_in(folder)) {
    const std::string name = name_part(held);
    std::string entry = entries.count(name) > 0 ? entries[name] : "";
    if (held == backup) entry = entry_of(bytes);
    if (entry.empty() && !had_record) entry = kBeforeChecksums;
    if (!entry.empty()) text += name + " " + entry + "\n";
  }
  std::string failed;
  if (replace_private_file(folder + "/" + kRecordName,
                           reinterpret_cast<const uint8_t*>(text.data()), text.size(), failed))
    return true;
  why = "cannot write " + shown_path(folder + "/" + kRecordName) + ": " + failed;
  return false;
}

// The backup, and the record that vouches for it, are the user's own and
// private, or whatever they hold is not trusted.
static std::string loose_part(const std::string& backup) {
  const std::string loose = not_private_because(backup);
  return !loose.empty() ? loose : not_private_because(folder_part(backup) + "/" + kRecordName);
}

BackupCheck check_backup(const std::string& backup, const uint8_t* bytes, size_t size) {
  if (!loose_part(backup).empty()) return BackupCheck::not_own;
  std::map<std::string, std::string> entries;
  if (!read_record(folder_part(backup), entries)) {
    // A record that is there but cannot be read vouches for nothing.
    struct stat status {};
    const std::string record = folder_part(backup) + "/" + kRecordName;
    return lstat(record.c_str(), &status) == 0 ? BackupCheck::unlisted : BackupCheck::unchecked;
  }
  const auto entry = entries.find(name_part(backup));
  if (entry == entries.end()) return BackupCheck::unlisted;
  if (entry->second == kBeforeChecksums) return BackupCheck::unchecked;
  return entry->second == entry_like(entry->second, bytes, size) ? BackupCheck::sound
                                                                 : BackupCheck::damaged;
}

BackupCheck check_backup(const std::string& backup, const std::vector<uint8_t>& bytes) {
  return check_backup(backup, bytes.data(), bytes.size());
}

std::string refusal_of(const std::string& backup, BackupCheck check) {
  switch (check) {
    case BackupCheck::not_own:
      return loose_part(backup);
    case BackupCheck::damaged:
      return "its bytes do not match the checksum recorded when it was made (it is damaged)";
    case BackupCheck::unlisted:
      return "the record of the folder's backups does not list it (damaged, or not made by "
             "quorvel)";
    case BackupCheck::sound:
    case BackupCheck::unchecked:
      break;
  }
  return "";
}
