#pragma once
// What an import changes, in the lines that --diff prints for it.

#include <cstddef>
#include <functional>
#include <string>
#include <vector>

#include "data/item_table.h"

// One line per item that differs between the units both tables hold, then
// one per unit that only after holds ("4 Tiger: only in FILE", with path
// for FILE), in unit order. Only the first `most` lines are made and given
// to line, so that a count of a million changes costs no text; gives the
// count of them all.
size_t change_lines(const std::vector<UnitRecord>& before, const std::vector<UnitRecord>& after,
                    const std::string& path, size_t most,
                    const std::function<void(const std::string&)>& line);
