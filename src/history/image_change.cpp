#include "history/image_change.h"

#include <algorithm>

#include "data/file_io.h"
#include "history/backup.h"
#include "history/image_ranges.h"

ImageBefore image_before(const std::string& path) {
  ImageBefore before;
  before.read = read_whole_file(path, kLargestImage, before.bytes, before.why);
  return before;
}

static int16_t count_of(const std::vector<uint8_t>& bytes) {
  if (bytes.size() < 2) return 0;
  return static_cast<int16_t>(bytes[0] | (bytes[1] << 8));
}

// A unit's 50 bytes, as far as the image holds them.
static std::vector<uint8_t> record_in(const std::vector<uint8_t>& bytes, size_t unit) {
  const size_t from = std::min(bytes.size(), 2 + kRecordSize * unit);
  const size_t to = std::min(bytes.size(), from + kRecordSize);
  return {bytes.begin() + static_cast<long>(from), bytes.begin() + static_cast<long>(to)};
}

static uint32_t units_differing(const std::vector<uint8_t>& before,
                                const std::vector<uint8_t>& after) {
  const size_t longer = std::max(before.size(), after.size());
  uint32_t units = 0;
  for (size_t unit = 0; 2 + kRecordSize * unit < longer; ++unit)
    if (record_in(before, unit) != record_in(after, unit)) ++units;
  return units;
}

void journal_image_change(const std::string& path, const ImageBefore& before, ChangeKind kind,
                          const std::string& text, std::FILE* err) {
  std::vector<uint8_t> after;
  std::string why;
  Journal journal;
  bool recorded = before.read && read_whole_file(path, kLargestImage, after, why);
  if (!before.read) why = "the file could not be read before the change (" + before.why + ")";
  if (recorded) {
    JournalEntry entry;
    entry.kind = kind;
    entry.time_ms = journal_clock();
    entry.text = text;
    entry.count_before = count_of(before.bytes);
    entry.count_after = count_of(after);
    entry.length_before = static_cast<uint32_t>(before.bytes.size());
    entry.length_after = static_cast<uint32_t>(after.size());
    entry.units = units_differing(before.bytes, after);
    entry.ranges = image_ranges(before.bytes, after);
    recorded = journal_open(journal, path, why) && journal_append(journal, entry, why);
  }
  if (!recorded)
    std::fprintf(err, "quorvel: this change to %s cannot be undone with --undo: %s\n", path.c_str(),
                 why.c_str());
}
