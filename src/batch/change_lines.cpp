#include "batch/change_lines.h"

#include "data/item_changes.h"
#include "data/name_text.h"
#include "text/shown_text.h"

std::vector<std::string> change_lines(const std::vector<UnitRecord>& before,
                                      const std::vector<UnitRecord>& after,
                                      const std::string& path) {
  std::vector<std::string> lines;
  for (size_t unit = 0; unit < before.size() && unit < after.size(); ++unit)
    for (int item = 0; item < item_count(); ++item)
      if (item_differs(before[unit], after[unit], item))
        lines.push_back(item_change_line(unit, before[unit], after[unit], item));
  for (size_t unit = before.size(); unit < after.size(); ++unit)
    lines.push_back(std::to_string(unit) + " " + name_to_utf8(after[unit].data(), kNameSize) +
                    ": only in " + shown_path(path));
  return lines;
}
