#pragma once
// The items that differ between two records, each as one line that names
// the unit, the item and both values, as every job that shows a change
// prints it.

#include <cstddef>
#include <string>

#include "data/item_table.h"

// An item's name in lines and CSV headers: its label without the padding
// dots ("Purchase Cost /12" for "Purchase Cost /12..").
const std::string& item_column_name(int item);
// Whether the item's bytes differ between the two records.
bool item_differs(const UnitRecord& a, const UnitRecord& b, int item);
// How many items differ between the two records.
int items_differing(const UnitRecord& a, const UnitRecord& b);
// "17 Brenn AA Battery: Hard Attack 4 -> 6": the unit's number and its old
// name, the item, the old and the new value (names quoted, or as bytes when
// the two differ only after their zero).
std::string item_change_line(size_t unit, const UnitRecord& before, const UnitRecord& after,
                             int item);
// The same line put at the end of line.
void append_item_change_line(std::string& line, size_t unit, const UnitRecord& before,
                             const UnitRecord& after, int item);
