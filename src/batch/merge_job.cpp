/*
 * Merges three unit tables by unit number and then by item, with ours as the starting point.
 * merge_units locks and reads ours, reads the other two, and runs merge_unit over the numbers up
 * to the longer side; the result, the presence flags and the conflict lines gather in one Merge.
 * settle_count must come last, as a gap shows only once the flags are all set. Ours is rewritten
 * before the conflicts are printed.
 */
#include "batch/merge_job.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "batch/job_file.h"
#include "data/equipment_image.h"
#include "data/file_in_place.h"
#include "data/item_changes.h"
#include "data/name_text.h"
#include "text/shown_text.h"

namespace {

// The three sides, and what the merge has made of them so far.
struct Merge {
  // References into the JobFiles of merge_units, which must outlive the Merge.
  const std::vector<UnitRecord>& base;
  const std::vector<UnitRecord>& ours;
  const std::vector<UnitRecord>& theirs;
  std::vector<UnitRecord> result;  // one per unit number up to the longer side
  std::vector<bool> present;       // whether the unit stays in the result
  std::vector<std::string> conflicts;
};

std::string unit_only_in(size_t unit, const UnitRecord& record, const char* side) {
  return std::to_string(unit) + " " + name_to_utf8(record.data(), kNameSize) + ": only in " + side;
}

void take_item(UnitRecord& into, const UnitRecord& from, int item) {
  const ItemDescriptor& d = ItemTable[item];
  std::memcpy(into.data() + d.offset, from.data() + d.offset, static_cast<size_t>(d.size));
}

// A unit both sides hold; base is null for one that both added.
UnitRecord merge_items(size_t unit, const UnitRecord* base, const UnitRecord& ours,
                       const UnitRecord& theirs, std::vector<std::string>& conflicts) {
  // Starting from ours leaves bytes that no item covers as ours has them. With base 5, ours 5 and
  // theirs 7 the item becomes 7; with 5, 6, 5 it stays 6; with 5, 6, 7 it stays 6 and is a
  // conflict. Without a base, any difference is a conflict.
  UnitRecord merged = ours;
  for (int item = 0; item < item_count(); ++item) {
    if (!item_differs(ours, theirs, item)) continue;
    if (base != nullptr && !item_differs(*base, ours, item))
      take_item(merged, theirs, item);
    else if (base == nullptr || item_differs(*base, theirs, item))
      conflicts.push_back(item_change_line(unit, ours, theirs, item));
  }
  return merged;
}

void merge_unit(Merge& m, size_t unit) {
  const bool in_base = unit < m.base.size();
  const bool in_ours = unit < m.ours.size();
  const bool in_theirs = unit < m.theirs.size();
  const UnitRecord* base = in_base ? &m.base[unit] : nullptr;
  if (in_ours && in_theirs) {
    m.result[unit] = merge_items(unit, base, m.ours[unit], m.theirs[unit], m.conflicts);
    m.present[unit] = true;
  } else if (in_ours) {
    // Taken out by theirs: gone, unless ours changed it meanwhile.
    m.result[unit] = m.ours[unit];
    // A unit that ours added has no base and stays.
    m.present[unit] = !in_base || *base != m.ours[unit];
    if (in_base && m.present[unit]) m.conflicts.push_back(unit_only_in(unit, m.ours[unit], "ours"));
  } else if (in_theirs) {
    m.result[unit] = m.theirs[unit];
    // A unit that ours took out stays out even if theirs changed it; the change is then told as a
    // conflict.
    m.present[unit] = !in_base;
    if (in_base && *base != m.theirs[unit])
      m.conflicts.push_back(unit_only_in(unit, m.theirs[unit], "theirs"));
  }
}

// The units kept must run from 0 without a gap; where they do not, the
// count is a conflict and ours is kept.
void settle_count(Merge& m) {
  // With no unit gone this is the table's size, so the search below starts at the end and finds
  // nothing.
  const auto first_gone =
      static_cast<size_t>(std::find(m.present.begin(), m.present.end(), false) - m.present.begin());
  const bool whole = std::find(m.present.begin() + static_cast<long>(first_gone), m.present.end(),
                               true) == m.present.end();
  if (whole) {
    m.result.resize(first_gone);
    return;
  }
  // Base 4, ours 5 and theirs 3 units: unit 3, unchanged, was dropped but unit 4 was added, so 3
  // comes back from ours. With ours and theirs swapped, unit 4 is reported and cut off by the
  // resize.
  for (size_t unit = 0; unit < m.result.size(); ++unit) {
    if (unit < m.ours.size() && !m.present[unit]) {
      m.result[unit] = m.ours[unit];
      m.conflicts.push_back(unit_only_in(unit, m.ours[unit], "ours"));
    } else if (unit >= m.ours.size() && m.present[unit]) {
      m.conflicts.push_back(unit_only_in(unit, m.theirs[unit], "theirs"));
    }
  }
  m.result.resize(m.ours.size());
}

}  // namespace

int merge_units(const std::string& base_path, const std::string& ours_path,
                const std::string& theirs_path, std::FILE* out, std::FILE* err) {
  JobFile ours;
  JobFile base;
  JobFile theirs;
  if (!job_file_open(ours, ours_path, JobAccess::write, err) ||
      !job_file_read(base, base_path, err) || !job_file_read(theirs, theirs_path, err))
    return kJobTrouble;

  Merge m{base.units, ours.units, theirs.units, {}, {}, {}};
  // Base units beyond both sides were taken out by both, so they need no visit and make no
  // conflict.
  const size_t longest = std::max(ours.units.size(), theirs.units.size());
  m.result.assign(longest, UnitRecord{});
  m.present.assign(longest, false);
  for (size_t unit = 0; unit < longest; ++unit) merge_unit(m, unit);
  settle_count(m);

  // Conflicts alone leave ours unchanged, and then nothing is written.
  if (m.result != ours.units) {
    const std::vector<uint8_t> image = equipment_image(m.result);
    std::string why;
    const InPlace outcome =
        write_in_place(ours.file.descriptor.get(), image.data(), image.size(), why);
    if (outcome != InPlace::written) {
      std::fprintf(err, "quorvel: can't write %s: %s; %s\n", shown_path(ours_path).c_str(),
                   why.c_str(),
                   outcome == InPlace::as_it_was ? "the file is as it was"
                                                 : "the file holds part of the merge");
      return kJobTrouble;
    }
  }
  if (m.conflicts.empty()) return kMergeClean;
  // Git names OURS by a file of its own; it names the real file after.
  std::fprintf(out, "quorvel: %zu %s, where ours is kept (ours -> theirs):\n", m.conflicts.size(),
               m.conflicts.size() == 1 ? "conflict" : "conflicts");
  for (const std::string& line : m.conflicts) std::fprintf(out, "%s\n", line.c_str());
  std::fflush(out);
  return kMergeConflicts;
}
