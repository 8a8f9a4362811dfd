#pragma once
// An equipment file as a command-line job holds it: read whole, and for a
// job that writes, locked against the editor.

#include <cstdio>
#include <string>
#include <vector>

#include "data/equipment_file.h"

constexpr int kJobDone = 0;
constexpr int kJobTrouble = 2;

struct JobFile {
  std::string path;
  EquipmentFile file;
  std::vector<UnitRecord> units;  // as the screens show them: missing bytes zero
  int64_t length = 0;             // the file's length in bytes
  // For a job that reads: the bytes after the last unit, as read with the
  // units (up to the longest file that a count can describe).
  std::vector<uint8_t> after_units;
};

enum class JobAccess { read, write };

// Opens, locks and reads the file; for reading, as job_file_read. False
// after a message on err; a file whose length does not match its count is
// read with a warning there.
bool job_file_open(JobFile& job, const std::string& path, JobAccess access, std::FILE* err);
// Reads the units as the file held them at one moment, taking no lock, so
// that it works beside an open editor and never sees half a change. The
// file is not kept open. False after a message on err, as job_file_open.
bool job_file_read(JobFile& job, const std::string& path, std::FILE* err);
