#pragma once
// A unit table written as CSV (RFC 4180): a header row, then one row per
// unit. Import gives back the same records byte for byte.

#include <string>
#include <vector>

#include "data/item_table.h"

std::string units_to_csv(const std::vector<UnitRecord>& units);
