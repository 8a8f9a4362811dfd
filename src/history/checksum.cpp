#include "history/checksum.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>

uint64_t fnv1a_64(const void* bytes, size_t size) {
  uint64_t hash = 0xcbf29ce484222325u;
  const auto* at = static_cast<const unsigned char*>(bytes);
  for (size_t i = 0; i < size; ++i) {
    hash ^= at[i];
    hash *= 0x100000001b3u;
  }
  return hash;
}

void fnv1a_64_each(const uint8_t* const* pieces, const size_t* sizes, size_t count,
                   uint64_t* sums) {
  constexpr size_t kLanes = 8;
  for (size_t first = 0; first < count; first += kLanes) {
    const size_t lanes = std::min(kLanes, count - first);
    size_t common = SIZE_MAX;
    uint64_t hash[kLanes];
    for (size_t lane = 0; lane < lanes; ++lane) {
      hash[lane] = 0xcbf29ce484222325u;
      common = std::min(common, sizes[first + lane]);
    }
    // Every lane through the bytes they all have, then each through its rest.
    const auto step = [&](size_t i, size_t lane) {
      hash[lane] ^= pieces[first + lane][i];
      hash[lane] *= 0x100000001b3u;
    };
    for (size_t i = 0; i < common; ++i) {
      if (lanes == kLanes)
        for (size_t lane = 0; lane < kLanes; ++lane) step(i, lane);
      else
        for (size_t lane = 0; lane < lanes; ++lane) step(i, lane);
    }
    for (size_t lane = 0; lane < lanes; ++lane) {
      const uint8_t* piece = pieces[first + lane];
      for (size_t i = common; i < sizes[first + lane]; ++i) {
        hash[lane] ^= piece[i];
        hash[lane] *= 0x100000001b3u;
      }
      sums[first + lane] = hash[lane];
    }
  }
}

std::string checksum_hex(uint64_t sum) {
  char hex[17];
  std::snprintf(hex, sizeof hex, "%016llx", static_cast<unsigned long long>(sum));
  return hex;
}

std::string fnv1a_64_hex(const void* bytes, size_t size) {
  return checksum_hex(fnv1a_64(bytes, size));
}
