/*
 * Computes two 64-bit sums that detect damage but are not cryptographic: FNV-1a, byte by byte, and
 * a faster sum over 8-byte words in four lanes. Both become fixed-width hex text, which backup
 * records store and compare. Changing a constant or step in either would make check_backup report
 * backups already recorded with it as damaged.
 */
#include "history/checksum.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>

uint64_t fnv1a_64(const void* bytes, size_t size) {
  uint64_t hash = 0xcbf29ce484222325u;
  const auto* at = static_cast<const unsigned char*>(bytes);
  for (size_t i = 0; i < size; ++i) {
    hash ^= at[i];
    hash *= 0x100000001b3u;
  }
  return hash;
}

// Gives each piece the same sum as fnv1a_64, running up to eight together; sums needs room for
// count results. Ten pieces go as a batch of eight, then one of two.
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
    // With sizes 5 and 3, both lanes step through 3 bytes here, and the first finishes its last 2
    // below.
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

namespace {

constexpr uint64_t kWordPrime = 0x9e3779b97f4a7c15u;  // odd, so a step is a bijection

// Every step can be undone, so different values never mix to the same result.
uint64_t mix_64(uint64_t value) {
  value ^= value >> 33;
  value *= 0xff51afd7ed558ccdu;
  value ^= value >> 33;
  value *= 0xc4ceb9fe1a85ec53u;
  value ^= value >> 33;
  return value;
}

uint64_t word_at(const unsigned char* at) {
  uint64_t word = 0;
  std::memcpy(&word, at, sizeof word);
  return word;
}

}  // namespace

uint64_t word_sum_64(const void* bytes, size_t size) {
  const auto* at = static_cast<const unsigned char*>(bytes);
  uint64_t lane[4] = {0xcbf29ce484222325u, 0x84222325cbf29ce4u, 0x100000001b3u, 0x1b300000001u};
  size_t i = 0;
  for (; i + 32 <= size; i += 32)
    for (size_t l = 0; l < 4; ++l) lane[l] = (lane[l] ^ word_at(at + i + 8 * l)) * kWordPrime;
  // The last words, short of a whole round, zero-filled; the size tells
  // their length apart.
  unsigned char tail[32] = {};
  if (size > i) std::memcpy(tail, at + i, size - i);
  // Only lanes that the tail reaches take a word: for size 41, i is 32, so lanes 0 and 1 do.
  for (size_t l = 0; l < 4 && i + 8 * l < size; ++l)
    lane[l] = (lane[l] ^ word_at(tail + 8 * l)) * kWordPrime;
  uint64_t sum = mix_64(size);
  for (size_t l = 0; l < 4; ++l) sum = mix_64(sum ^ mix_64(lane[l]) ^ l);
  return sum;
}
