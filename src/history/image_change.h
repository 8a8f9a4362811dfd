#pragma once
// A command-line job's change to a whole equipment file (an import, a
// restore), recorded in the file's journal as one entry.

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "history/journal.h"

// The file's bytes before the job writes it.
struct ImageBefore {
  bool read = false;
  std::vector<uint8_t> bytes;
  std::string why;  // why it could not be read, when not read
};
ImageBefore image_before(const std::string& path);
// After the job has written the file: its change, from the bytes before to
// the bytes the file holds now, as one journal entry; text names the CSV
// or the backup. A line on err says so when it cannot be recorded.
void journal_image_change(const std::string& path, const ImageBefore& before, ChangeKind kind,
                          const std::string& text, std::FILE* err);
