#include "history/checksum.h"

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

std::string fnv1a_64_hex(const void* bytes, size_t size) {
  char hex[17];
  std::snprintf(hex, sizeof hex, "%016llx", static_cast<unsigned long long>(fnv1a_64(bytes, size)));
  return hex;
}
