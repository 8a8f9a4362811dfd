#include "batch/job_file.h"

#include <sys/stat.h>

static bool open_locked(JobFile& job, const std::string& path, JobAccess access, std::FILE* err) {
  const char* what = access == JobAccess::read ? "read" : "change";
  // A named pipe would hold the open until someone writes to it, and a
  // device is no equipment file: neither is opened.
  struct stat named {};
  if (stat(path.c_str(), &named) == 0 && !S_ISREG(named.st_mode)) {
    std::fprintf(err, "quorvel: can't %s %s: not a regular file\n", what, path.c_str());
    return false;
  }
  // A job that replaced the file between the open and the lock leaves the
  // lock on a file that has gone; open again then.
  for (int attempt = 0; attempt < 5; ++attempt) {
    const OpenResult opened = access == JobAccess::read ? equipment_open_to_read(job.file, path)
                                                        : equipment_open(job.file, path);
    if (opened.status == OpenStatus::missing) {
      std::fprintf(err, "quorvel: can't find %s\n", path.c_str());
      return false;
    }
    if (opened.status != OpenStatus::opened) {
      std::fprintf(err, "quorvel: can't %s %s: %s\n", what, path.c_str(), opened.reason.c_str());
      return false;
    }
    if (equipment_still_at(job.file, path)) return true;
    equipment_close(job.file);
  }
  std::fprintf(err, "quorvel: can't %s %s: it keeps being replaced\n", what, path.c_str());
  return false;
}

bool job_file_open(JobFile& job, const std::string& path, JobAccess access, std::FILE* err) {
  job.path = path;
  if (!open_locked(job, path, access, err)) return false;
  int16_t count = 0;
  count_read(job.file, count);
  job.length = equipment_length(job.file);
  if (count < 0) {
    std::fprintf(err, "quorvel: %s is not an equipment file: its unit count reads as %d\n",
                 path.c_str(), count);
    return false;
  }
  const int64_t expected = record_position(count);
  // Only an equipment file is rewritten: a text file, or a file whose count
  // is damaged, would grow into a binary table from one cell. An empty file
  // is a table of no units, so that an import can fill a new file.
  if (access == JobAccess::write && job.length != expected && job.length != 0) {
    std::fprintf(err,
                 "quorvel: can't change %s: it holds %lld bytes, but its unit count of %d needs "
                 "%lld; nothing was written\n",
                 path.c_str(), static_cast<long long>(job.length), count,
                 static_cast<long long>(expected));
    return false;
  }
  if (job.length != expected)
    std::fprintf(err,
                 "quorvel: warning: %s holds %lld bytes, but its %d units take %lld; units are "
                 "read as the editor shows them (missing bytes as zero)%s\n",
                 path.c_str(), static_cast<long long>(job.length), count,
                 static_cast<long long>(expected),
                 job.length > expected ? " and the bytes after the last unit are left out" : "");
  job.units.resize(static_cast<size_t>(count));
  for (int unit = 0; unit < count; ++unit) record_read(job.file, unit, job.units[unit]);
  return true;
}

std::vector<uint8_t> equipment_image(const std::vector<UnitRecord>& units) {
  const auto count = static_cast<uint16_t>(units.size());
  std::vector<uint8_t> bytes = {static_cast<uint8_t>(count & 0xFF),
                                static_cast<uint8_t>(count >> 8)};
  bytes.reserve(2 + units.size() * kRecordSize);
  for (const UnitRecord& record : units) bytes.insert(bytes.end(), record.begin(), record.end());
  return bytes;
}
