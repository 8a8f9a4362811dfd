#include "history/backups_job.h"

#include <algorithm>
#include <bit>
#include <cstdio>
#include <cstring>
#include <span>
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

// The items' bytes in a record, as masks of its 50 bytes; usable only
// while no two items share a byte, as in the table the program knows.
struct ItemMasks {
  uint64_t covered = 0;  // the bytes of every item
  uint64_t last = 0;     // the last byte of each item
  bool disjoint = true;
};

static const ItemMasks& item_masks() {
  static const ItemMasks masks = [] {
    ItemMasks made;
    for (int item = 0; item < item_count(); ++item) {
      const ItemDescriptor& d = ItemTable[item];
      const uint64_t bytes = ((uint64_t{1} << d.size) - 1) << d.offset;
      made.disjoint = made.disjoint && (made.covered & bytes) == 0;
      made.covered |= bytes;
      made.last |= uint64_t{1} << (d.offset + d.size - 1);
    }
    return made;
  }();
  return masks;
}
static_assert(kRecordSize <= 64);

// A bit for each of the 8 bytes that differ between the words.
static uint64_t bytes_differing(uint64_t x, uint64_t y) {
  uint64_t t = x ^ y;
  t |= t >> 4;
  t |= t >> 2;
  t |= t >> 1;
  t &= 0x0101010101010101u;
  return (t * 0x0102040810204080u) >> 56;
}

// How many items differ between two records: from the mask of the bytes
// that differ, each item's low bytes added to all ones, so that it
// carries into the item's last byte exactly when one of them differs.
static int items_apart(const uint8_t* a, const uint8_t* b) {
  const ItemMasks& masks = item_masks();
  if (!masks.disjoint) {
    UnitRecord first{}, second{};
    std::memcpy(first.data(), a, kRecordSize);
    std::memcpy(second.data(), b, kRecordSize);
    return items_differing(first, second);
  }
  // Six whole words and the last two bytes.
  constexpr size_t kWords = kRecordSize / 8;
  uint64_t differ = 0;
  for (size_t word = 0; word < kWords; ++word) {
    uint64_t x = 0, y = 0;
    std::memcpy(&x, a + 8 * word, 8);
    std::memcpy(&y, b + 8 * word, 8);
    differ |= bytes_differing(x, y) << (8 * word);
  }
  for (size_t at = 8 * kWords; at < kRecordSize; ++at) differ |= uint64_t{a[at] != b[at]} << at;
  if (differ == 0) return 0;
  differ &= masks.covered;
  const uint64_t low = masks.covered & ~masks.last;
  const uint64_t carried = ((differ & low) + low) | differ;
  return std::popcount(carried & masks.last);
}

// A unit's record in an image, in place, or copied into room with the
// zeros a short image lacks.
static const uint8_t* record_in(const std::vector<uint8_t>& image, size_t unit, UnitRecord& room) {
  const std::span<const uint8_t> bytes = image_record_bytes(image, unit);
  if (bytes.size() == kRecordSize) return bytes.data();
  room.fill(0);
  std::copy(bytes.begin(), bytes.end(), room.begin());
  return room.data();
}

// Items that differ between two files: those of the units both hold, and
// every item of a unit only one of them holds.
static size_t items_apart(const std::vector<uint8_t>& a, const std::vector<uint8_t>& b) {
  const auto units = [](const std::vector<uint8_t>& image) {
    return static_cast<size_t>(std::max<int16_t>(image_count(image), 0));
  };
  const size_t common = std::min(units(a), units(b));
  size_t items = 0;
  UnitRecord room_a{}, room_b{};
  for (size_t unit = 0; unit < common; ++unit)
    items +=
        static_cast<size_t>(items_apart(record_in(a, unit, room_a), record_in(b, unit, room_b)));
  const size_t only = std::max(units(a), units(b)) - common;
  return items + only * static_cast<size_t>(item_count());
}

// One line of the list: the backup as read into bytes, or why it was not.
static std::string line_of(size_t number, const std::string& backup, bool file_there,
                           const std::vector<uint8_t>& now, bool read,
                           const std::vector<uint8_t>& bytes, const std::string& why) {
  char head[64];
  std::snprintf(head, sizeof head, "%3zu  %s  ", number,
                local_time_text(backup_time_of(backup)).c_str());
  if (!read) return head + why;
  const BackupCheck check = check_backup(backup, bytes);
  if (check == BackupCheck::damaged || check == BackupCheck::unlisted ||
      check == BackupCheck::not_own)
    return head + ("refused: " + refusal_of(backup, check));
  const size_t units = static_cast<size_t>(std::max<int16_t>(image_count(bytes), 0));
  std::string line = head + std::to_string(units) + (units == 1 ? " unit" : " units");
  if (file_there) {
    const size_t apart = items_apart(bytes, now);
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
  // Each backup read into the room of the one before.
  std::vector<uint8_t> held;
  std::string why_not;
  for (size_t number = 1; number <= backups.size(); ++number) {
    const std::string& backup = backups[backups.size() - number];
    why_not.clear();
    const bool read_it = read_whole_file(backup, kLargestImage, held, why_not);
    std::fprintf(out, "%s\n",
                 line_of(number, backup, file_there, bytes, read_it, held, why_not).c_str());
  }
  std::fprintf(out, "Put one back: %s --restore %s NUMBER\n", program_word().c_str(),
               file_word(path).c_str());
  return kListed;
}
