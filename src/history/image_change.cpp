#include "history/image_change.h"

#include <algorithm>

#include "data/equipment_image.h"
#include "data/file_io.h"
#include "history/backup.h"
#include "history/image_ranges.h"
#include "text/shown_text.h"

ImageBefore image_before(const std::string& path) {
  ImageBefore before;
  before.read = read_whole_file(path, kLargestImage, before.bytes, before.why);
  return before;
}

static uint32_t units_differing(const std::vector<uint8_t>& before,
                                const std::vector<uint8_t>& after) {
  const size_t longer = std::max(before.size(), after.size());
  uint32_t units = 0;
  for (size_t unit = 0; 2 + kRecordSize * unit < longer; ++unit)
    if (!std::ranges::equal(image_record_bytes(before, unit), image_record_bytes(after, unit)))
      ++units;
  return units;
}

void journal_image_change(const std::string& path, const ImageBefore& before, ChangeKind kind,
                          const std::string& text, std::FILE* err) {
  std::vector<uint8_t> after;
  std::string why;
  const bool read = before.read && read_whole_file(path, kLargestImage, after, why);
  if (!before.read) why = "the file could not be read before the change (" + before.why + ")";
  JournalEntry entry;
  entry.kind = kind;
  entry.time_ms = journal_clock();
  entry.text = text;
  entry.count_before = image_count(before.bytes);
  entry.count_after = image_count(after);
  entry.length_before = static_cast<uint32_t>(before.bytes.size());
  entry.length_after = static_cast<uint32_t>(after.size());
  entry.units = units_differing(before.bytes, after);
  if (read) entry.ranges = image_ranges(before.bytes, after);
  Journal journal;
  std::string not_opened;
  const bool opened = journal_open(journal, path, not_opened);
  bool recorded = read && opened && journal_append(journal, entry, why);
  if (read && !opened) why = not_opened;
  // What the journal cannot take stands there as a gap, where it is usable,
  // so that no --undo goes past it.
  if (!recorded && opened) {
    JournalEntry gap = gap_of(entry, why);
    std::string ignored;
    journal_append(journal, gap, ignored);
  }
  if (!recorded)
    std::fprintf(err, "quorvel: this change to %s cannot be undone with --undo: %s\n",
                 shown_path(path).c_str(), why.c_str());
}
