#pragma once
// An equipment file as a command-line job holds it: locked against the
// editor (shared for reading, exclusive for writing) and read whole.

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
  JobFile() = default;
  JobFile(const JobFile&) = delete;
  JobFile& operator=(const JobFile&) = delete;
  ~JobFile() { equipment_close(file); }
};

enum class JobAccess { read, write };

// Opens, locks and reads the file. False after a message on err; a file
// whose length does not match its count is read with a warning there.
bool job_file_open(JobFile& job, const std::string& path, JobAccess access, std::FILE* err);
// The bytes of an equipment file holding these units.
std::vector<uint8_t> equipment_image(const std::vector<UnitRecord>& units);
