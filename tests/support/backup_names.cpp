/*
 * Builds a backup folder's name from a real path, hashing the whole path so that equal base names
 * in different folders stay apart.
 */
#include "support/backup_names.h"

#include <cstdint>
#include <cstdio>

std::string fnv1a_hex(const std::string& text) {
  uint64_t hash = 0xcbf29ce484222325u;
  for (const char c : text) hash = (hash ^ static_cast<unsigned char>(c)) * 0x100000001b3u;
  char hex[17];
  std::snprintf(hex, sizeof hex, "%016llx", static_cast<unsigned long long>(hash));
  return hex;
}

std::string backup_folder_name(const std::string& real) {
  std::string base = real.substr(real.rfind('/') + 1);
  if (base.size() > 64) {
    // Steps back over UTF-8 continuation bytes, so that a character straddling byte 64 is dropped
    // whole.
    size_t end = 64;
    while (end > 0 && (static_cast<unsigned char>(base[end]) & 0xC0) == 0x80) --end;
    base.resize(end);
  }
  return base + "-" + fnv1a_hex(real);
}
