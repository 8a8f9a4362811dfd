#pragma once
// A CSV of units applied to a unit table in memory: the units and columns
// it names are set, everything else stays. Every cell is checked first.

#include <string_view>
#include <vector>

#include "batch/csv_reader.h"
#include "data/item_table.h"

// Sets the cells the CSV names, appending all-zero units for unit numbers
// past the end. False, with the first error and units unchanged, when any
// cell is refused.
bool csv_to_units(std::string_view csv, std::vector<UnitRecord>& units, CsvError& error);
