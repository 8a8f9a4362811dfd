#pragma once
// The equipment file the job benchmarks work on: units named "Unit N",
// every other byte set; shift makes another file with every number
// different.

#include <string>

inline std::string numbered_units(int units, int shift) {
  std::string bytes = {static_cast<char>(units & 0xFF), static_cast<char>(units >> 8)};
  for (int unit = 0; unit < units; ++unit) {
    std::string record = "Unit " + std::to_string(unit);
    record.resize(50, '\0');
    for (int i = 20; i < 50; ++i)
      record[static_cast<size_t>(i)] = static_cast<char>(unit * 7 + i + shift);
    bytes += record;
  }
  return bytes;
}
