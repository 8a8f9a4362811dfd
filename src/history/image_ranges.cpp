#include "history/image_ranges.h"

#include <algorithm>
#include <cstring>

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
  // Where the ranges lie is found first, so that each range's bytes are
  // copied once, into room of their size, rather than grown a record at a
  // time: an import of every unit is one range of megabytes.
  struct Span {
    size_t from, to;
  };
  std::vector<Span> spans;
  const size_t common = std::min(before.size(), after.size());
  for (size_t from = 0; from < common;) {
    // The count, then one record at a time.
    const size_t to = std::min(common, from < 2 ? size_t{2} : from + kRecordSize);
    // Records that differ side by side go in one range.
    if (std::memcmp(before.data() + from, after.data() + from, to - from) != 0) {
      if (!spans.empty() && spans.back().to == from)
        spans.back().to = to;
      else
        spans.push_back({from, to});
    }
    from = to;
  }
  std::vector<ByteRange> ranges;
  ranges.reserve(spans.size() + 1);
  for (const Span& span : spans)
    ranges.push_back(range_of(before, after, span.from, span.to, span.to));
  if (before.size() != after.size())
    ranges.push_back(range_of(before, after, common, before.size(), after.size()));
  return ranges;
}
