#include "history/backups_job.h"

#include <algorithm>
#include <cstdio>
#include <vector>

#include "data/equipment_image.h"
#include "data/equipment_snapshot.h"
#include "data/file_io.h"
#include "data/item_changes.h"
#include "data/item_table.h"
#include "history/backup.h"
#include "history/backup_folder.h"
#include "history/backup_record.h"
#include "history/checksum.h"
#include "history/local_time.h"
#include "history/printed_command.h"
#include "text/shown_text.h"

constexpr int kListed = 0;
constexpr int kNoBackups = 2;

// Items that differ between two files: those of the units both hold, and
// every item of a unit only one of them holds.
static size_t items_apart(const std::vector<UnitRecord>& a, const std::vector<UnitRecord>& b) {
  const size_t common = std::min(a.size(), b.size());
  size_t items = 0;
  for (size_t unit = 0; unit < common; ++unit)
    if (a[unit] != b[unit]) items += items_differing(a[unit], b[unit]);
  const size_t only = std::max(a.size(), b.size()) - common;
  return items + only * static_cast<size_t>(item_count());
}

// A backup as read, and its checksum.
struct ReadBackup {
  bool read = false;
  std::vector<uint8_t> bytes;
  std::string why;
  uint64_t sum = 0;
};

// Backups read and summed at once: their checksums are worked out side by
// side, each at the speed of the multiplier rather than of its latency.
constexpr size_t kSummedAtOnce = 4;

static std::string line_of(size_t number, const std::string& backup, bool file_there,
                           const std::vector<UnitRecord>& now, const ReadBackup& held) {
  char head[64];
  std::snprintf(head, sizeof head, "%3zu  %s  ", number,
                local_time_text(backup_time_of(backup)).c_str());
  if (!held.read) return head + held.why;
  const std::vector<uint8_t>& bytes = held.bytes;
  const BackupCheck check = check_backup_summed(backup, bytes.size(), held.sum);
  if (check == BackupCheck::damaged || check == BackupCheck::unlisted ||
      check == BackupCheck::not_own)
    return head + ("refused: " + refusal_of(backup, check));
  const std::vector<UnitRecord> units = image_units(bytes);
  std::string line = head + std::to_string(units.size()) + (units.size() == 1 ? " unit" : " units");
  if (file_there) {
    const size_t apart = items_apart(units, now);
    line += ", " + std::to_string(apart) + (apart == 1 ? " item differs" : " items differ");
  }
  if (check == BackupCheck::unchecked) line += " (made before checksums)";
  return line;
}

int list_backups(const std::string& path, std::FILE* out, std::FILE* err) {
  std::string why;
  const std::string folder = backup_folder_of(path, why);
  if (folder.empty()) {
    std::fprintf(err, "quorvel: no backup of %s: %s\n", shown_path(path).c_str(), why.c_str());
    return kNoBackups;
  }
  const std::vector<std::string> backups = backups_in(folder);
  if (backups.empty()) {
    std::fprintf(err, "quorvel: there is no backup of %s in %s\n", shown_path(path).c_str(),
                 shown_path(folder).c_str());
    return kNoBackups;
  }
  // Read as the other reading jobs read it, so that an editor at work
  // beside it is never seen half-way through a change.
  std::vector<uint8_t> bytes;
  int64_t length = 0;
  const SnapshotResult read = equipment_snapshot(path, bytes, length);
  if (read.status != SnapshotStatus::read && read.status != SnapshotStatus::missing) {
    std::fprintf(err, "quorvel: can't read %s: %s\n", shown_path(path).c_str(),
                 read.status == SnapshotStatus::refused ? read.reason.c_str()
                                                        : "it is being changed; try again");
    return kNoBackups;
  }
  const bool file_there = read.status == SnapshotStatus::read;
  std::fprintf(out, "Backups of %s in %s, newest first%s:\n", shown_path(path).c_str(),
               shown_path(folder).c_str(),
               file_there ? "" : " (the file is gone; a restore makes it anew)");
  const std::vector<UnitRecord> now = image_units(bytes);
  for (size_t first = 1; first <= backups.size(); first += kSummedAtOnce) {
    const size_t last = std::min(backups.size(), first + kSummedAtOnce - 1);
    std::vector<ReadBackup> held(last - first + 1);
    std::vector<const uint8_t*> pieces;
    std::vector<size_t> sizes;
    for (size_t number = first; number <= last; ++number) {
      ReadBackup& one = held[number - first];
      one.read =
          read_whole_file(backups[backups.size() - number], kLargestImage, one.bytes, one.why);
      pieces.push_back(one.bytes.data());
      sizes.push_back(one.bytes.size());
    }
    std::vector<uint64_t> sums(held.size());
    fnv1a_64_each(pieces.data(), sizes.data(), held.size(), sums.data());
    for (size_t number = first; number <= last; ++number) {
      held[number - first].sum = sums[number - first];
      std::fprintf(
          out, "%s\n",
          line_of(number, backups[backups.size() - number], file_there, now, held[number - first])
              .c_str());
    }
  }
  std::fprintf(out, "Put one back: %s --restore %s NUMBER\n", program_word().c_str(),
               file_word(path).c_str());
  return kListed;
}
