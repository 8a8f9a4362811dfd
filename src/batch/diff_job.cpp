#include "batch/diff_job.h"

#include <algorithm>
#include <cstdlib>

#include "batch/change_lines.h"
#include "batch/job_file.h"
#include "text/shown_text.h"

constexpr int kDiffSame = 0;
constexpr int kDiffDifferent = 1;

static std::string plural(size_t n, const char* one, const char* many) {
  return std::to_string(n) + " " + (n == 1 ? one : many);
}

// The units agree only as the screens show them: said when the files'
// bytes differ all the same, past the last unit or by a missing byte.
static bool print_length_line(const JobFile& a, const JobFile& b, std::FILE* out) {
  const bool well_formed = a.length == record_position(static_cast<int>(a.units.size())) &&
                           b.length == record_position(static_cast<int>(b.units.size()));
  if (a.length != b.length) {
    if (well_formed) return false;  // the units only one holds say it
    std::fprintf(out, "lengths differ: %s holds %lld bytes, %s holds %lld\n",
                 shown_path(a.path).c_str(), static_cast<long long>(a.length),
                 shown_path(b.path).c_str(), static_cast<long long>(b.length));
    return true;
  }
  const int64_t last_unit_end = record_position(static_cast<int>(a.units.size()));
  if (a.units.size() != b.units.size() || a.length <= last_unit_end ||
      a.after_units == b.after_units)
    return false;
  std::fprintf(out, "the bytes after the last unit differ: both files hold %lld bytes\n",
               static_cast<long long>(a.length));
  return true;
}

static int print_differences(const JobFile& a, const JobFile& b, std::FILE* out, std::FILE* err) {
  size_t items = 0;
  size_t units = 0;
  const size_t common = std::min(a.units.size(), b.units.size());
  const JobFile& longer = a.units.size() > b.units.size() ? a : b;
  {
    LineBuffer lines(out);
    for (size_t unit = 0; unit < common; ++unit) {
      const size_t changed = unit_change_lines(unit, a.units[unit], b.units[unit], SIZE_MAX, lines);
      items += changed;
      if (changed > 0) ++units;
    }
    for (size_t unit = common; unit < longer.units.size(); ++unit)
      only_in_line(unit, longer.units[unit], longer.path, lines);
  }

  const size_t only = longer.units.size() - common;
  const bool bytes_differ = print_length_line(a, b, out);
  std::string summary =
      plural(items, "item", "items") + " changed in " + plural(units, "unit", "units");
  if (only > 0) summary += ", " + plural(only, "unit", "units") + " only in " + longer.path;
  std::fprintf(out, "%s\n", summary.c_str());
  if (std::fflush(out) != 0 || std::ferror(out)) {
    std::fprintf(err, "quorvel: the differences could not be written out\n");
    return kJobTrouble;
  }
  return items == 0 && only == 0 && !bytes_differ ? kDiffSame : kDiffDifferent;
}

int diff_units(const std::string& old_path, const std::string& new_path, std::FILE* out,
               std::FILE* err) {
  JobFile a;
  JobFile b;
  if (!job_file_open(a, old_path, JobAccess::read, err) ||
      !job_file_open(b, new_path, JobAccess::read, err))
    return kJobTrouble;
  return print_differences(a, b, out, err);
}

enum class GitSide { read, not_equipment, trouble };

// One side of git's call: /dev/null stands for a file that is not there
// (new, or deleted), a table of no units; the lines name it as git does.
// Git gives an external diff every file that changed, so a file whose
// length is not its count's is no equipment file and is passed over.
static GitSide read_git_side(JobFile& job, const std::string& file, const std::string& shown,
                             std::FILE* err) {
  if (file == "/dev/null") {
    job.path = file;
    // The length an empty table has, so that no length line is said.
    job.length = record_position(0);
    return GitSide::read;
  }
  char* said = nullptr;
  size_t said_size = 0;
  std::FILE* warnings = open_memstream(&said, &said_size);
  if (warnings == nullptr) return job_file_read(job, file, err) ? GitSide::read : GitSide::trouble;
  const bool read = job_file_read(job, file, warnings);
  std::fclose(warnings);
  const std::string message(said, said_size);
  std::free(said);
  if (read && job.length != record_position(static_cast<int>(job.units.size())) && job.length != 0)
    return GitSide::not_equipment;
  std::fputs(message.c_str(), err);
  job.path = shown;
  return read ? GitSide::read : GitSide::trouble;
}

int git_diff_units(const std::vector<std::string>& words, std::FILE* out, std::FILE* err) {
  // path old-file old-hex old-mode new-file new-hex new-mode [new-path message]
  const std::string& path = words[0];
  const std::string& new_path = words.size() > 7 ? words[7] : path;
  std::fprintf(out, "diff --quorvel a/%s b/%s\n", shown_path(path).c_str(),
               shown_path(new_path).c_str());
  JobFile a;
  JobFile b;
  const GitSide old_side = read_git_side(a, words[1], "a/" + path, err);
  const GitSide new_side = read_git_side(b, words[4], "b/" + new_path, err);
  if (old_side == GitSide::trouble || new_side == GitSide::trouble) return kJobTrouble;
  if (old_side == GitSide::not_equipment || new_side == GitSide::not_equipment) {
    std::fprintf(out,
                 "%s is no equipment file (its length is not its unit count's); not compared\n",
                 shown_path(path).c_str());
    return kJobDone;
  }
  // Git stops at an external diff that exits other than 0, so a difference
  // is no failure here.
  return print_differences(a, b, out, err) == kJobTrouble ? kJobTrouble : kJobDone;
}
