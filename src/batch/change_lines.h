#pragma once
// What an import changes, in the lines that --diff prints for it.

#include <string>
#include <vector>

#include "data/item_table.h"

// One line per item that differs between the units both tables hold, then
// one per unit that only after holds ("4 Tiger: only in FILE", with path
// for FILE), in unit order.
std::vector<std::string> change_lines(const std::vector<UnitRecord>& before,
                                      const std::vector<UnitRecord>& after,
                                      const std::string& path);
