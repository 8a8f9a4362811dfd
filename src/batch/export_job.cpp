#include "batch/export_job.h"

#include <sys/stat.h>

#include "batch/csv_export.h"
#include "batch/job_file.h"
#include "data/file_replace.h"

// Writing the CSV over the equipment file itself would destroy it.
static bool same_file(const std::string& a, const std::string& b) {
  struct stat first {};
  struct stat second {};
  return stat(a.c_str(), &first) == 0 && stat(b.c_str(), &second) == 0 &&
         first.st_dev == second.st_dev && first.st_ino == second.st_ino;
}

int export_units(const std::string& path, const std::string& output_path, std::FILE* out,
                 std::FILE* err, char delimiter) {
  JobFile job;
  if (!job_file_open(job, path, JobAccess::read, err)) return kJobTrouble;
  const std::string csv = units_to_csv(job.units, delimiter);
  if (output_path.empty()) {
    if (std::fwrite(csv.data(), 1, csv.size(), out) != csv.size() || std::fflush(out) != 0) {
      std::fprintf(err, "quorvel: the CSV could not be written out\n");
      return kJobTrouble;
    }
    return kJobDone;
  }
  if (same_file(path, output_path)) {
    std::fprintf(err, "quorvel: %s is the equipment file itself; give another name to -o\n",
                 output_path.c_str());
    return kJobTrouble;
  }
  // A new file is put in place of the old one; a device or a pipe (such as
  // /dev/stdout) must not be replaced, and a symbolic link stays one.
  struct stat target {};
  if (stat(output_path.c_str(), &target) == 0 && !S_ISREG(target.st_mode)) {
    std::fprintf(err,
                 "quorvel: can't write %s: not a regular file; without -o the CSV goes to "
                 "standard output\n",
                 output_path.c_str());
    return kJobTrouble;
  }
  std::string why;
  if (!replace_file(file_behind_links(output_path), reinterpret_cast<const uint8_t*>(csv.data()),
                    csv.size(), why)) {
    std::fprintf(err, "quorvel: can't write %s: %s\n", output_path.c_str(), why.c_str());
    return kJobTrouble;
  }
  return kJobDone;
}
