#pragma once
// The one checksum of the backups and the journal: FNV-1a, 64 bits, in
// which any one changed byte changes the sum.

#include <cstddef>
#include <cstdint>
#include <string>

// The checksum of size bytes.
uint64_t fnv1a_64(const void* bytes, size_t size);
// The same, as 16 hex digits.
std::string fnv1a_64_hex(const void* bytes, size_t size);
