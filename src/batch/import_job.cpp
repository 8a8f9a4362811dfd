#include "batch/import_job.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "batch/csv_import.h"
#include "batch/job_file.h"
#include "data/file_in_place.h"
#include "history/backup.h"
#include "history/image_change.h"
#include "history/printed_command.h"

// Far more than the largest table needs; a bigger file is no unit table.
constexpr uintmax_t kLargestCsv = 32u << 20;

static bool read_text(const std::string& path, std::string& text, std::FILE* err) {
  std::error_code error;
  const uintmax_t size = std::filesystem::file_size(path, error);
  if (error) {
    std::fprintf(err, "quorvel: can't read %s: %s\n", path.c_str(), error.message().c_str());
    return false;
  }
  if (size > kLargestCsv) {
    std::fprintf(err, "quorvel: can't read %s: too large for a unit table\n", path.c_str());
    return false;
  }
  std::ifstream in(path, std::ios::binary);
  text.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  if (!in.good() && !in.eof()) {
    std::fprintf(err, "quorvel: can't read %s: %s\n", path.c_str(), std::strerror(errno));
    return false;
  }
  return true;
}

static size_t units_changed(const std::vector<UnitRecord>& before,
                            const std::vector<UnitRecord>& after) {
  size_t changed = 0;
  for (size_t unit = 0; unit < before.size() && unit < after.size(); ++unit)
    if (before[unit] != after[unit]) ++changed;
  return changed;
}

// An import into the CSV itself would turn the table into a binary file.
static bool same_file(const std::string& a, const std::string& b) {
  struct stat first {};
  struct stat second {};
  return stat(a.c_str(), &first) == 0 && stat(b.c_str(), &second) == 0 &&
         first.st_dev == second.st_dev && first.st_ino == second.st_ino;
}

int import_units(const std::string& csv_path, const std::string& path, bool backups, std::FILE* out,
                 std::FILE* err) {
  if (same_file(csv_path, path)) {
    std::fprintf(err, "quorvel: %s and %s are the same file; nothing was written\n",
                 csv_path.c_str(), path.c_str());
    return kJobTrouble;
  }
  std::string csv;
  if (!read_text(csv_path, csv, err)) return kJobTrouble;
  JobFile job;
  if (!job_file_open(job, path, JobAccess::write, err)) return kJobTrouble;

  std::vector<UnitRecord> units = job.units;
  CsvError error;
  if (!csv_to_units(csv, units, error)) {
    std::fprintf(err, "%s:%d:%d: %s\n", csv_path.c_str(), error.line, error.column,
                 error.what.c_str());
    std::fprintf(err, "quorvel: nothing was written to %s\n", path.c_str());
    return kJobTrouble;
  }
  const std::vector<uint8_t> image = equipment_image(units);
  const size_t added = units.size() - job.units.size();
  const size_t changed = units_changed(job.units, units);
  if (added == 0 && changed == 0) {
    std::fprintf(out, "%s already holds what %s gives; nothing was written\n", path.c_str(),
                 csv_path.c_str());
    return kJobDone;
  }

  BackupOutcome backup;
  if (backups) {
    backup = back_up_file(path);
    if (!backup.made)
      std::fprintf(err, "quorvel: no backup of %s: %s; importing all the same\n", path.c_str(),
                   backup.why.c_str());
  }
  // In place, so that the file keeps its owner and its hard links; the
  // backup, flushed by now, covers a crash part-way.
  std::string why;
  const ImageBefore before = image_before(path);
  if (!write_in_place(job.file.descriptor, image.data(), image.size(), why)) {
    std::fprintf(err, "quorvel: can't write %s: %s; the file is as it was\n", path.c_str(),
                 why.c_str());
    return kJobTrouble;
  }
  if (backups) journal_image_change(path, before, ChangeKind::import, csv_path, err);
  std::fprintf(out, "%s: from %s, units changed: %zu, units added: %zu\n", path.c_str(),
               csv_path.c_str(), changed, added);
  if (backup.made)
    std::fprintf(out, "The file as it was is in %s; %s --diff %s %s shows the changes.\n",
                 backup.path.c_str(), program_word().c_str(), shell_word(backup.path).c_str(),
                 file_word(path).c_str());
  return kJobDone;
}
