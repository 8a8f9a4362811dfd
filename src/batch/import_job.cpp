#include "batch/import_job.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstring>

#include "batch/change_lines.h"
#include "batch/csv_import.h"
#include "batch/job_file.h"
#include "data/equipment_image.h"
#include "data/file_io.h"
#include "data/held_signals.h"
#include "data/path_parts.h"
#include "history/backup.h"
#include "history/image_change.h"
#include "history/printed_command.h"
#include "text/shown_text.h"

// Far more than the largest table needs; a bigger file is no unit table.
constexpr size_t kLargestCsv = size_t{32} << 20;

// Read as a stream up to the limit, so that a CSV from a pipe is read too
// and a file that grows while it is read is still held to the limit.
// The bytes are held once: the CSV is read through a view of them.
static bool read_text(const std::string& path, std::vector<uint8_t>& bytes, std::FILE* err) {
  const UniqueFd file(open(path.c_str(), O_RDONLY | O_NOCTTY | O_CLOEXEC));
  const StreamRead read =
      file.valid() ? read_to_end(file.get(), kLargestCsv, bytes) : StreamRead::failed;
  if (read == StreamRead::failed)
    std::fprintf(err, "quorvel: can't read %s: %s\n", shown_path(path).c_str(),
                 std::strerror(errno));
  if (read == StreamRead::too_large)
    std::fprintf(err, "quorvel: can't read %s: too large for a unit table\n",
                 shown_path(path).c_str());
  return read == StreamRead::read;
}

// Lines shown after an import that made a backup; --diff gives the rest.
constexpr size_t kLinesShown = 20;

// Every refused cell, up to a screenful, then their count and what to do.
static void print_refusals(const std::string& csv_path, const CsvRefusals& refused,
                           std::FILE* err) {
  for (const CsvError& error : refused.shown)
    std::fprintf(err, "%s:%d:%d: %s\n", shown_path(csv_path).c_str(), error.line, error.column,
                 error.what.c_str());
  if (refused.count > refused.shown.size())
    std::fprintf(err, "\u2026 and %zu more\n", refused.count - refused.shown.size());
  if (refused.count > 1)
    std::fprintf(err, "%s: %zu cells refused\n", shown_path(csv_path).c_str(), refused.count);
  for (const std::string& advice : refused.advice) std::fprintf(err, "%s\n", advice.c_str());
}

// The CSV's values set in units; false after the refusals on err, with
// units part-changed.
static bool apply_csv(const std::string& csv_path, std::string_view csv,
                      std::vector<UnitRecord>& units, std::FILE* err) {
  CsvRefusals refused;
  if (csv_set_units(csv, units, refused)) return true;
  print_refusals(csv_path, refused, err);
  return false;
}

// Checked before the file to change is opened, so that a wrong file or
// arguments the wrong way round are told as such.
static bool check_csv_is_text(const std::string& csv_path, std::string_view csv, std::FILE* err) {
  CsvRefusals refused;
  if (csv_is_text(csv, refused)) return true;
  print_refusals(csv_path, refused, err);
  return false;
}

// The first `shown` change lines on out; gives the count of them all.
static size_t print_lines(const JobFile& job, const std::vector<UnitRecord>& units, size_t shown,
                          std::FILE* out) {
  return change_lines(job.units, units, job.path, shown, out);
}

static size_t units_changed(const std::vector<UnitRecord>& before,
                            const std::vector<UnitRecord>& after) {
  size_t changed = 0;
  for (size_t unit = 0; unit < before.size() && unit < after.size(); ++unit)
    if (before[unit] != after[unit]) ++changed;
  return changed;
}

int import_units(const std::string& csv_path, const std::string& path, bool backups, std::FILE* out,
                 std::FILE* err) {
  if (same_file(csv_path, path)) {
    std::fprintf(err, "quorvel: %s and %s are the same file; nothing was written\n",
                 shown_path(csv_path).c_str(), shown_path(path).c_str());
    return kJobTrouble;
  }
  std::vector<uint8_t> bytes;
  if (!read_text(csv_path, bytes, err)) return kJobTrouble;
  const std::string_view csv(reinterpret_cast<const char*>(bytes.data()), bytes.size());
  if (!check_csv_is_text(csv_path, csv, err)) {
    std::fprintf(err, "quorvel: nothing was written to %s\n", shown_path(path).c_str());
    return kJobTrouble;
  }
  JobFile job;
  if (!job_file_open(job, path, JobAccess::write, err)) return kJobTrouble;

  std::vector<UnitRecord> units = job.units;
  if (!apply_csv(csv_path, csv, units, err)) {
    std::fprintf(err, "quorvel: nothing was written to %s\n", shown_path(path).c_str());
    return kJobTrouble;
  }
  // The CSV is done with: its room goes before the file's images are made.
  std::vector<uint8_t>().swap(bytes);
  const std::vector<uint8_t> image = equipment_image(units);
  const size_t added = units.size() - job.units.size();
  const size_t changed = units_changed(job.units, units);
  if (added == 0 && changed == 0) {
    std::fprintf(out, "%s already holds what %s gives; nothing was written\n",
                 shown_path(path).c_str(), shown_path(csv_path).c_str());
    return kJobDone;
  }

  BackupOutcome backup;
  {
    // Ended by a signal only once the file is whole again, and no
    // temporary file of the backup is left.
    const EndSignalsHeld held;
    if (backups) {
      backup = back_up_file(path);
      if (!backup.made)
        std::fprintf(err, "quorvel: no backup of %s: %s; importing all the same\n",
                     shown_path(path).c_str(), backup.why.c_str());
    }
    // In place, so that the file keeps its owner and its hard links; the
    // backup, flushed by now, covers a crash part-way.
    std::string why;
    const InPlace written =
        rewrite_image(path, job.file, image, {ChangeKind::import, csv_path, backups}, err, why);
    if (written != InPlace::written) {
      std::fprintf(err, "quorvel: can't write %s: %s%s\n", shown_path(path).c_str(), why.c_str(),
                   written == InPlace::as_it_was ? "; the file is as it was" : "");
      return kJobTrouble;
    }
  }
  // Without a backup there is nothing to compare with later: every line.
  const size_t shown = backup.made ? kLinesShown : SIZE_MAX;
  const size_t lines = print_lines(job, units, shown, out);
  if (lines > shown)
    std::fprintf(out, "\u2026 and %zu more; %s --diff %s %s shows them all\n", lines - shown,
                 program_word().c_str(), shell_word(backup.path).c_str(), file_word(path).c_str());
  std::fprintf(out, "%s: from %s, units changed: %zu, units added: %zu\n", shown_path(path).c_str(),
               shown_path(csv_path).c_str(), changed, added);
  if (backup.made)
    std::fprintf(out, "The file as it was is in %s; %s --diff %s %s shows the changes.\n",
                 shown_path(backup.path).c_str(), program_word().c_str(),
                 shell_word(backup.path).c_str(), file_word(path).c_str());
  return kJobDone;
}

int import_dry_run(const std::string& csv_path, const std::string& path, std::FILE* out,
                   std::FILE* err) {
  if (same_file(csv_path, path)) {
    std::fprintf(err, "quorvel: %s and %s are the same file; an import would write nothing\n",
                 shown_path(csv_path).c_str(), shown_path(path).c_str());
    return kJobTrouble;
  }
  std::vector<uint8_t> bytes;
  if (!read_text(csv_path, bytes, err)) return kJobTrouble;
  const std::string_view csv(reinterpret_cast<const char*>(bytes.data()), bytes.size());
  JobFile job;
  if (!check_csv_is_text(csv_path, csv, err) || !job_file_read(job, path, err)) return kJobTrouble;
  // What the import refuses, as it refuses it: only equipment files.
  const int64_t expected = record_position(static_cast<int>(job.units.size()));
  if (job.length != expected && job.length != 0) {
    std::fprintf(err,
                 "quorvel: an import can't change %s: it holds %lld bytes, but its unit count of "
                 "%zu needs %lld\n",
                 shown_path(path).c_str(), static_cast<long long>(job.length), job.units.size(),
                 static_cast<long long>(expected));
    return kJobTrouble;
  }
  std::vector<UnitRecord> units = job.units;
  if (!apply_csv(csv_path, csv, units, err)) return kJobTrouble;
  const size_t lines = print_lines(job, units, SIZE_MAX, out);
  if (lines == 0)
    std::fprintf(out, "%s already holds what %s gives; nothing would change\n",
                 shown_path(path).c_str(), shown_path(csv_path).c_str());
  else
    std::fprintf(out,
                 "%s: from %s, units that would change: %zu, units that would be added: %zu; "
                 "nothing was written (--dry-run)\n",
                 shown_path(path).c_str(), shown_path(csv_path).c_str(),
                 units_changed(job.units, units), units.size() - job.units.size());
  if (std::fflush(out) != 0 || std::ferror(out)) {
    std::fprintf(err, "quorvel: the changes could not be written out\n");
    return kJobTrouble;
  }
  return lines == 0 ? kImportSame : kImportDifferent;
}
