/*
 * Converts between the file's bytes and a vector of unit records, without touching a file. Reading
 * takes the count first and then each record through image_record_bytes, which keeps every access
 * inside the image.
 */
#include "data/equipment_image.h"

#include <algorithm>
#include <cstring>

// Low byte first and signed: FF FF gives -1, which image_units treats as no units.
int16_t image_count(std::span<const uint8_t> image) {
  if (image.size() < 2) return 0;
  return static_cast<int16_t>(image[0] | (image[1] << 8));
}

// For a 120-byte image, (120 - 2) / 50 is 2: unit 2 starts at 102 and gets 18 bytes, unit 3 gets
// none.
std::span<const uint8_t> image_record_bytes(std::span<const uint8_t> image, size_t unit) {
  // Asked without multiplying, so that no unit number wraps round.
  if (image.size() < 2 || unit > (image.size() - 2) / kRecordSize) return {};
  const size_t from = 2 + kRecordSize * unit;
  return image.subspan(from, std::min(image.size() - from, size_t{kRecordSize}));
}

std::vector<UnitRecord> image_units(std::span<const uint8_t> image) {
  const int16_t count = image_count(image);
  std::vector<UnitRecord> units(count > 0 ? static_cast<size_t>(count) : 0, UnitRecord{});
  for (size_t unit = 0; unit < units.size(); ++unit)
    std::ranges::copy(image_record_bytes(image, unit), units[unit].begin());
  return units;
}

// The records lie side by side in the vector as in the file: one copy.
static_assert(sizeof(UnitRecord) == kRecordSize);

std::vector<uint8_t> equipment_image(const std::vector<UnitRecord>& units) {
  const auto count = static_cast<uint16_t>(units.size());
  std::vector<uint8_t> bytes(2 + units.size() * kRecordSize);
  bytes[0] = static_cast<uint8_t>(count & 0xFF);
  bytes[1] = static_cast<uint8_t>(count >> 8);
  if (!units.empty()) std::memcpy(bytes.data() + 2, units.data(), units.size() * kRecordSize);
  return bytes;
}
