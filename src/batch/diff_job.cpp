#include "batch/diff_job.h"

#include <algorithm>

#include "batch/job_file.h"
#include "data/item_changes.h"
#include "data/name_text.h"
#include "text/shown_text.h"

constexpr int kDiffSame = 0;
constexpr int kDiffDifferent = 1;

static std::string name_of(const UnitRecord& record) {
  return name_to_utf8(record.data(), kNameSize);
}

static size_t print_changes(size_t unit, const UnitRecord& a, const UnitRecord& b, std::FILE* out) {
  size_t changed = 0;
  for (int item = 0; item < item_count(); ++item) {
    if (!item_differs(a, b, item)) continue;
    std::fprintf(out, "%s\n", item_change_line(unit, a, b, item).c_str());
    ++changed;
  }
  return changed;
}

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

int diff_units(const std::string& old_path, const std::string& new_path, std::FILE* out,
               std::FILE* err) {
  JobFile a;
  JobFile b;
  if (!job_file_open(a, old_path, JobAccess::read, err) ||
      !job_file_open(b, new_path, JobAccess::read, err))
    return kJobTrouble;

  size_t items = 0;
  size_t units = 0;
  const size_t common = std::min(a.units.size(), b.units.size());
  for (size_t unit = 0; unit < common; ++unit) {
    const size_t changed = print_changes(unit, a.units[unit], b.units[unit], out);
    items += changed;
    if (changed > 0) ++units;
  }
  const JobFile& longer = a.units.size() > b.units.size() ? a : b;
  for (size_t unit = common; unit < longer.units.size(); ++unit)
    std::fprintf(out, "%zu %s: only in %s\n", unit, name_of(longer.units[unit]).c_str(),
                 shown_path(longer.path).c_str());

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
