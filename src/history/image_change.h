#pragma once
// A command-line job's change to a whole equipment file (an import, a
// restore): written in place all or nothing, and recorded in the file's
// journal as one entry.

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "data/equipment_file.h"
#include "data/file_in_place.h"
#include "history/journal.h"

// The file's bytes before the job writes it.
struct ImageBefore {
  bool read = false;
  std::vector<uint8_t> bytes;
  std::string why;  // why it could not be read, when not read
};
ImageBefore image_before(const std::string& path);

// What the job's change is: its kind, and the CSV or the backup it comes
// from (text); recorded in the journal when journaled.
struct ImageChange {
  ChangeKind kind;
  std::string text;
  bool journaled = true;
};

// Makes the file at path, open on file, hold bytes, in place: a stop
// part-way is taken back at the next run (a line on err says when that
// cannot be so), and the change goes into the journal as one entry (a line
// on err says when it cannot). When a write fails, why says so; the file
// is as it was, or, when not even the change's record could put it back,
// part-way, and why says whether the next run takes the change back.
InPlace rewrite_image(const std::string& path, const EquipmentFile& file,
                      const std::vector<uint8_t>& bytes, const ImageChange& change, std::FILE* err,
                      std::string& why);
// Records in the journal a file that the job made anew, from no file at
// all, holding bytes: an undo leaves it empty.
void record_new_file(const std::string& path, const std::vector<uint8_t>& bytes,
                     const ImageChange& change, std::FILE* err);
