#pragma once
// The columns of a unit table as CSV: the unit number, one column per item
// named by its label without the padding dots, and the raw bytes of a name
// for the few names that text cannot carry.

#include <string>
#include <string_view>

#include "data/item_changes.h"

constexpr const char* kUnitColumn = "unit";
// Hex of all 20 name bytes, given only where bytes follow the name's zero.
constexpr const char* kNameBytesColumn = "Unit Label Bytes";

// Whether a header cell names the column: ASCII case and the blanks
// around the cell do not count, as spreadsheets change both.
bool names_column(std::string_view cell, std::string_view column);
// The item whose column the header cell names, or -1.
int item_of_column(std::string_view cell);
// Largest value a number item holds: 255, or 65535 for a 2-byte item.
unsigned item_maximum(int item);
