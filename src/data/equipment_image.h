#pragma once
// An equipment file as bytes in memory, as the jobs and the history take
// it whole: the 2-byte unit count, then one 50-byte record per unit.

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "data/item_table.h"

// The unit count the image starts with; 0 for an image too short to hold one.
int16_t image_count(std::span<const uint8_t> image);
// A unit's record as far as the image holds it: up to 50 bytes, fewer or
// none where the image ends.
std::span<const uint8_t> image_record_bytes(std::span<const uint8_t> image, size_t unit);
// The units as the screens read them: as many as the count says (none for
// a negative count), bytes the image lacks zero.
std::vector<UnitRecord> image_units(std::span<const uint8_t> image);
// The bytes of an equipment file holding these units.
std::vector<uint8_t> equipment_image(const std::vector<UnitRecord>& units);
