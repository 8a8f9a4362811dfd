#include "history/image_ranges.h"

#include <algorithm>

static ByteRange range_of(const std::vector<uint8_t>& before, const std::vector<uint8_t>& after,
                          size_t from, size_t to_before, size_t to_after) {
  ByteRange range;
  range.position = static_cast<uint32_t>(from);
  range.before.assign(before.begin() + static_cast<long>(from),
                      before.begin() + static_cast<long>(to_before));
  range.after.assign(after.begin() + static_cast<long>(from),
                     after.begin() + static_cast<long>(to_after));
  return range;
}

std::vector<ByteRange> image_ranges(const std::vector<uint8_t>& before,
                                    const std::vector<uint8_t>& after) {
  std::vector<ByteRange> ranges;
  const size_t common = std::min(before.size(), after.size());
  for (size_t from = 0; from < common;) {
    // The count, then one record at a time.
    const size_t to = std::min(common, from < 2 ? size_t{2} : from + kRecordSize);
    // Records that differ side by side go in one range: an import of
    // every unit is then one range, not one per unit.
    if (!std::equal(before.begin() + static_cast<long>(from),
                    before.begin() + static_cast<long>(to),
                    after.begin() + static_cast<long>(from))) {
      if (!ranges.empty() && ranges.back().position + ranges.back().after.size() == from) {
        ranges.back().before.insert(ranges.back().before.end(),
                                    before.begin() + static_cast<long>(from),
                                    before.begin() + static_cast<long>(to));
        ranges.back().after.insert(ranges.back().after.end(),
                                   after.begin() + static_cast<long>(from),
                                   after.begin() + static_cast<long>(to));
      } else {
        ranges.push_back(range_of(before, after, from, to, to));
      }
    }
    from = to;
  }
  if (before.size() != after.size())
    ranges.push_back(range_of(before, after, common, before.size(), after.size()));
  return ranges;
}
