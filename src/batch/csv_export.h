#pragma once
// A unit table written as CSV (RFC 4180): a header row, then one row per
// unit. Import gives back the same records byte for byte.

#include <string>
#include <vector>

#include "data/item_table.h"

// delimiter: ',', or ';' or a tab for the spreadsheets that expect them.
std::string units_to_csv(const std::vector<UnitRecord>& units, char delimiter = ',');
