#include "batch/job_file.h"

#include <sys/stat.h>

#include "data/equipment_image.h"
#include "data/equipment_snapshot.h"
#include "text/shown_text.h"

// For a job that writes: the editor's lock, so that neither changes the
// file under the other.
static bool open_locked(JobFile& job, const std::string& path, std::FILE* err) {
  const char* what = "change";
  // A named pipe would hold the open until someone writes to it, and a
  // device is no equipment file: neither is opened.
  struct stat named {};
  if (stat(path.c_str(), &named) == 0 && !S_ISREG(named.st_mode)) {
    std::fprintf(err, "quorvel: can't %s %s: not a regular file\n", what, shown_path(path).c_str());
    return false;
  }
  // A job that replaced the file between the open and the lock leaves the
  // lock on a file that has gone; open again then.
  for (int attempt = 0; attempt < 5; ++attempt) {
    const OpenResult opened = equipment_open(job.file, path);
    if (opened.status == OpenStatus::missing) {
      std::fprintf(err, "quorvel: can't find %s\n", shown_path(path).c_str());
      return false;
    }
    if (opened.status != OpenStatus::opened) {
      std::fprintf(err, "quorvel: can't %s %s: %s\n", what, shown_path(path).c_str(),
                   opened.reason.c_str());
      return false;
    }
    if (equipment_still_at(job.file, path)) return true;
    job.file = EquipmentFile();
  }
  std::fprintf(err, "quorvel: can't %s %s: it keeps being replaced\n", what,
               shown_path(path).c_str());
  return false;
}

static bool count_usable(const std::string& path, int16_t count, std::FILE* err) {
  if (count >= 0) return true;
  std::fprintf(err, "quorvel: %s is not an equipment file: its unit count reads as %d\n",
               shown_path(path).c_str(), count);
  return false;
}

static void warn_of_length(const JobFile& job, int16_t count, std::FILE* err) {
  const int64_t expected = record_position(count);
  if (job.length == expected) return;
  std::fprintf(err,
               "quorvel: warning: %s holds %lld bytes, but its %d units take %lld; units are "
               "read as the editor shows them (missing bytes as zero)%s\n",
               shown_path(job.path).c_str(), static_cast<long long>(job.length), count,
               static_cast<long long>(expected),
               job.length > expected ? " and the bytes after the last unit are left out" : "");
}

// The units as the screens show them: bytes the file lacks read as zero.
static bool take_units(JobFile& job, int16_t count, const std::vector<uint8_t>& bytes,
                       std::FILE* err) {
  if (!count_usable(job.path, count, err)) return false;
  warn_of_length(job, count, err);
  job.units = image_units(bytes);
  const auto end = static_cast<size_t>(record_position(count));
  if (bytes.size() > end)
    job.after_units.assign(bytes.begin() + static_cast<long>(end), bytes.end());
  return true;
}

bool job_file_read(JobFile& job, const std::string& path, std::FILE* err) {
  job.path = path;
  std::vector<uint8_t> bytes;
  const SnapshotResult read = equipment_snapshot(path, bytes, job.length);
  switch (read.status) {
    case SnapshotStatus::read:
      break;
    case SnapshotStatus::missing:
      std::fprintf(err, "quorvel: can't find %s\n", shown_path(path).c_str());
      return false;
    case SnapshotStatus::refused:
      std::fprintf(err, "quorvel: can't read %s: %s\n", shown_path(path).c_str(),
                   read.reason.c_str());
      return false;
    case SnapshotStatus::being_written:
      std::fprintf(err, "quorvel: can't read %s: a job is writing it; try again when it is done\n",
                   shown_path(path).c_str());
      return false;
    case SnapshotStatus::changing:
      std::fprintf(err,
                   "quorvel: can't read %s: it is changing too fast to be read whole; try "
                   "again\n",
                   shown_path(path).c_str());
      return false;
  }
  return take_units(job, image_count(bytes), bytes, err);
}

bool job_file_open(JobFile& job, const std::string& path, JobAccess access, std::FILE* err) {
  if (access == JobAccess::read) return job_file_read(job, path, err);
  job.path = path;
  if (!open_locked(job, path, err)) return false;
  int16_t count = 0;
  count_read(job.file, count);
  job.length = equipment_length(job.file);
  if (!count_usable(path, count, err)) return false;
  // Only an equipment file is rewritten: a text file, or a file whose count
  // is damaged, would grow into a binary table from one cell. An empty file
  // is a table of no units, so that an import can fill a new file.
  const int64_t expected = record_position(count);
  if (job.length != expected && job.length != 0) {
    std::fprintf(err,
                 "quorvel: can't change %s: it holds %lld bytes, but its unit count of %d needs "
                 "%lld; nothing was written\n",
                 shown_path(path).c_str(), static_cast<long long>(job.length), count,
                 static_cast<long long>(expected));
    return false;
  }
  records_read(job.file, count, job.units);
  return true;
}
