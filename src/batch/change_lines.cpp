#include "batch/change_lines.h"

#include "data/item_changes.h"
#include "data/name_text.h"
#include "text/shown_text.h"

size_t change_lines(const std::vector<UnitRecord>& before, const std::vector<UnitRecord>& after,
                    const std::string& path, size_t most,
                    const std::function<void(const std::string&)>& line) {
  size_t lines = 0;
  for (size_t unit = 0; unit < before.size() && unit < after.size(); ++unit) {
    if (lines >= most) {
      if (before[unit] != after[unit])
        lines += static_cast<size_t>(items_differing(before[unit], after[unit]));
      continue;
    }
    for (int item = 0; item < item_count(); ++item)
      if (item_differs(before[unit], after[unit], item) && lines++ < most)
        line(item_change_line(unit, before[unit], after[unit], item));
  }
  for (size_t unit = before.size(); unit < after.size(); ++unit)
    if (lines++ < most)
      line(std::to_string(unit) + " " + name_to_utf8(after[unit].data(), kNameSize) + ": only in " +
           shown_path(path));
  return lines;
}
