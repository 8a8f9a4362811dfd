#pragma once
// A CSV of units applied to a unit table in memory: the units and columns
// it names are set, everything else stays. Every cell is checked first.

#include <string>
#include <string_view>
#include <vector>

#include "batch/csv_reader.h"
#include "data/item_table.h"

// How many refusals are kept to be shown; the rest are only counted.
constexpr size_t kRefusalsShown = 20;

// Every cell a CSV had refused, with what to do about each kind.
struct CsvRefusals {
  std::vector<CsvError> shown;      // the first kRefusalsShown, in the CSV's order
  size_t count = 0;                 // all of them
  std::vector<std::string> advice;  // one line for each kind found, in the order found
};

// Sets the cells the CSV names, appending all-zero units for unit numbers
// past the end. False, with every refused cell and units unchanged, when
// any cell is refused.
bool csv_to_units(std::string_view csv, std::vector<UnitRecord>& units, CsvRefusals& refused);
// As csv_to_units, but on false units may hold some of the CSV's cells: for
// a caller that keeps the table as it was, so that it is not copied twice.
bool csv_set_units(std::string_view csv, std::vector<UnitRecord>& units, CsvRefusals& refused);
// A file given as the CSV that is plainly something else (a spreadsheet's
// own file, an equipment file): false, with the refusal, before the file
// to change is opened.
bool csv_is_text(std::string_view csv, CsvRefusals& refused);
