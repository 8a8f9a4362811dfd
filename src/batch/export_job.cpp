#include "batch/export_job.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "batch/csv_export.h"
#include "batch/export_target.h"
#include "batch/job_file.h"
#include "data/file_in_place.h"
#include "data/file_io.h"
#include "data/file_replace.h"
#include "data/held_signals.h"
#include "data/path_parts.h"
#include "text/shown_text.h"

static int to_standard_output(const std::string& csv, std::FILE* out, std::FILE* err) {
  if (std::fwrite(csv.data(), 1, csv.size(), out) != csv.size() || std::fflush(out) != 0) {
    std::fprintf(err, "quorvel: the CSV could not be written out\n");
    return kJobTrouble;
  }
  return kJobDone;
}

// An existing file is written in place, so that it stays its owner's, and
// only when the user may open it for writing. One that allows no writing
// at all is refused even to root, as the editor refuses it.
static bool write_existing(const std::string& target, const struct stat& named,
                           const std::string& csv, std::string& why) {
  if ((named.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH)) == 0) {
    why = "the file is read-only";
    return false;
  }
  std::string not_opened;
  const UniqueFd file = open_regular(target, O_RDWR | O_NOFOLLOW, not_opened);
  if (!file.valid() && errno != EINVAL) {
    why = not_opened;
    return false;
  }
  struct stat opened {};
  bool written = file.valid() && fstat(file.get(), &opened) == 0 && opened.st_dev == named.st_dev &&
                 opened.st_ino == named.st_ino;
  if (!written) {
    why = "the file changed while it was opened; the file is as it was";
    return false;
  }
  const InPlace outcome =
      write_in_place(file.get(), reinterpret_cast<const uint8_t*>(csv.data()), csv.size(), why);
  if (outcome == InPlace::as_it_was) why += "; the file is as it was";
  if (outcome == InPlace::part_way) why += "; the file holds part of the CSV";
  return outcome == InPlace::written;
}

int export_units(const std::string& path, const std::string& output_path, std::FILE* out,
                 std::FILE* err, char delimiter) {
  JobFile job;
  if (!job_file_open(job, path, JobAccess::read, err)) return kJobTrouble;
  const std::string csv = units_to_csv(job.units, delimiter);
  if (output_path.empty() || output_path == "-") return to_standard_output(csv, out, err);
  std::string target;
  std::string why;
  if (!export_target(output_path, target, why)) {
    std::fprintf(err, "quorvel: can't write %s: %s\n", shown_path(output_path).c_str(),
                 why.c_str());
    return kJobTrouble;
  }
  if (same_file(path, target)) {
    std::fprintf(err, "quorvel: %s is the equipment file itself; give another name to -o\n",
                 shown_path(output_path).c_str());
    return kJobTrouble;
  }
  // A device or a pipe (such as /dev/stdout) is not written to.
  struct stat named {};
  const bool exists = lstat(target.c_str(), &named) == 0;
  if (exists && !S_ISREG(named.st_mode)) {
    std::fprintf(err,
                 "quorvel: can't write %s: not a regular file; without -o the CSV goes to "
                 "standard output\n",
                 shown_path(output_path).c_str());
    return kJobTrouble;
  }
  bool written;
  {
    // Ended by a signal only once the file is whole (or as it was) and no
    // temporary file is left. A new file appears whole or not at all.
    const EndSignalsHeld held;
    written =
        exists ? write_existing(target, named, csv, why)
               : create_file(target, reinterpret_cast<const uint8_t*>(csv.data()), csv.size(), why);
  }
  if (!written) {
    std::fprintf(err, "quorvel: can't write %s: %s\n", shown_path(output_path).c_str(),
                 why.c_str());
    return kJobTrouble;
  }
  return kJobDone;
}
