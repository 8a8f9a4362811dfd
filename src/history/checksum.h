#pragma once
// The one checksum of the backups and the journal: FNV-1a, 64 bits, in
// which any one changed byte changes the sum.

#include <cstddef>
#include <cstdint>
#include <string>

// The checksum of size bytes.
uint64_t fnv1a_64(const void* bytes, size_t size);
// The checksums of count pieces at once, as fnv1a_64 gives each: the sums
// are worked out side by side, so that a journal of many small entries is
// checked at the speed of the multiplier rather than of its latency.
void fnv1a_64_each(const uint8_t* const* pieces, const size_t* sizes, size_t count, uint64_t* sums);
// The same, as 16 hex digits.
std::string fnv1a_64_hex(const void* bytes, size_t size);
// A checksum as 16 hex digits.
std::string checksum_hex(uint64_t sum);

// A checksum of the same promise as fnv1a_64 (any one changed byte changes
// it) at the speed of reading: four lanes of 8-byte words, each step a
// bijection of its lane, the lanes and the size mixed at the end. For new
// records of large images; fnv1a_64 stays for the records written before.
uint64_t word_sum_64(const void* bytes, size_t size);
