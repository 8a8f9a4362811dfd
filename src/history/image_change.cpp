/*
 * Replaces a whole equipment file's bytes while keeping what is needed to take the change back.
 * rewrite_image reads the old image, opens the journal, leaves a rollback record, writes in place
 * and only then appends the journal entry; the guard's destructor removes the record last.
 * record_new_file has no old bytes to protect, so it goes straight to the journal. Both build
 * their entry with entry_of and hand it to record_entry.
 */
#include "history/image_change.h"

#include <algorithm>

#include "data/equipment_image.h"
#include "data/file_in_place.h"
#include "data/file_io.h"
#include "history/backup.h"
#include "history/guarded_change.h"
#include "history/image_ranges.h"
#include "text/shown_text.h"

ImageBefore image_before(const std::string& path) {
  ImageBefore before;
  before.read = read_whole_file(path, kLargestImage, before.bytes, before.why);
  return before;
}

// Counts over the longer image, so units added or removed count too. A longer image of 2 + 3 *
// kRecordSize bytes gives units 0, 1 and 2: unit 3 would start right at its end.
static uint32_t units_differing(const std::vector<uint8_t>& before,
                                const std::vector<uint8_t>& after) {
  const size_t longer = std::max(before.size(), after.size());
  uint32_t units = 0;
  for (size_t unit = 0; 2 + kRecordSize * unit < longer; ++unit)
    if (!std::ranges::equal(image_record_bytes(before, unit), image_record_bytes(after, unit)))
      ++units;
  return units;
}

// The change from the bytes before to the bytes after, as the journal
// keeps it.
static JournalEntry entry_of(const ImageChange& change, const std::vector<uint8_t>& before,
                             const std::vector<uint8_t>& after) {
  JournalEntry entry;
  entry.kind = change.kind;
  entry.time_ms = journal_clock();
  entry.text = change.text;
  entry.count_before = image_count(before);
  entry.count_after = image_count(after);
  entry.length_before = static_cast<uint32_t>(before.size());
  entry.length_after = static_cast<uint32_t>(after.size());
  entry.units = units_differing(before, after);
  entry.ranges = image_ranges(before, after);
  return entry;
}

// Appends the entry, or where the journal cannot take it but is usable,
// a gap in its place, so that no --undo goes past the change; a line on
// err says when it cannot be undone.
static void record_entry(const std::string& path, Journal& journal, bool opened,
                         JournalEntry& entry, std::string& not_recorded, std::FILE* err) {
  // When the journal was not opened, not_recorded already holds the reason.
  if (opened && journal_append(journal, entry, not_recorded)) return;
  std::string ignored;
  // The journal may not have been tried yet, as when the old bytes could not be read, so it is
  // opened here for the gap. Errors from this go to ignored, so that the user is told the first
  // reason.
  if (opened || journal_open(journal, path, ignored)) {
    JournalEntry gap = gap_of(entry, not_recorded);
    journal_append(journal, gap, ignored);
  }
  std::fprintf(err, "quorvel: this change to %s cannot be undone with --undo: %s\n",
               shown_path(path).c_str(), not_recorded.c_str());
}

InPlace rewrite_image(const std::string& path, const EquipmentFile& file,
                      const std::vector<uint8_t>& bytes, const ImageChange& change, std::FILE* err,
                      std::string& why) {
  const ImageBefore before = image_before(path);
  std::string not_recorded =
      before.read ? "" : "the file could not be read before the change (" + before.why + ")";
  Journal journal;
  // Opened before the write because the rollback record needs the number the entry will get; with
  // 0 the next run leaves the journal alone.
  const bool journal_opened =
      change.journaled && before.read && journal_open(journal, path, not_recorded);
  JournalEntry entry = entry_of(change, before.bytes, bytes);
  GuardedChange guard;
  std::string unsafe = not_recorded;
  if (before.read)
    guard.begin(path, file.descriptor.get(), entry, journal_opened ? journal.next_number : 0,
                unsafe);
  const InPlace written = write_in_place(file.descriptor.get(), bytes.data(), bytes.size(), why);
  if (written == InPlace::part_way) {
    // The record still knows the bytes before: the file is given them
    // again, or left to the next run with the record.
    const bool guarded = guard.guarding();
    std::string ignored;
    // guarded is taken beforehand, as give_back empties the guard's path whether it succeeds or
    // not. Its own error is dropped, so why still tells of the write that failed.
    if (guarded && guard.give_back(file, ignored)) return InPlace::as_it_was;
    why += guarded ? "; the next run of quorvel on it takes the change back"
                   : "; it could not be made safe against this";
  }
  if (written != InPlace::written) return written;
  if (!unsafe.empty())
    std::fprintf(err,
                 "quorvel: warning: this change to %s could not be made safe against being cut "
                 "short: %s\n",
                 shown_path(path).c_str(), unsafe.c_str());
  if (!change.journaled) return InPlace::written;
  // The guard is still alive here: a stop before it ends makes the next run put the old bytes back
  // and cut this entry off again.
  record_entry(path, journal, journal_opened, entry, not_recorded, err);
  return InPlace::written;
}

void record_new_file(const std::string& path, const std::vector<uint8_t>& bytes,
                     const ImageChange& change, std::FILE* err) {
  Journal journal;
  std::string not_recorded;
  const bool opened = journal_open(journal, path, not_recorded);
  // With an empty image before, length_before is 0 and all the bytes form one range at position 0
  // with nothing before it.
  JournalEntry entry = entry_of(change, {}, bytes);
  record_entry(path, journal, opened, entry, not_recorded, err);
}
