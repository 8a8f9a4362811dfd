#pragma once
// The byte ranges by which a whole-file change moved the file from one
// image to another, as a journal entry holds them.

#include <cstdint>
#include <vector>

#include "history/journal_entry.h"

// The ranges by which two whole images of a file differ: the count, the
// units' records that differ (those side by side in one range), and what
// lies past the shorter one.
std::vector<ByteRange> image_ranges(const std::vector<uint8_t>& before,
                                    const std::vector<uint8_t>& after);
