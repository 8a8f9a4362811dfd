#pragma once
// Unit names that a spreadsheet has changed on its own: a name that reads
// as a number, a formula or a date is rewritten when a CSV is opened and
// saved again, and the import must not take that for a rename.

#include <string_view>

enum class SpreadsheetChange { none, number, formula, date, truth_value };

// What a spreadsheet may have done to turn the name old_name into
// new_name: the same number written another way (007 and 7, 1E5 and
// 100000, a long number rounded, $5 and $5.00, 50% and 50.00%, (5) and
// -5), TRUE for true in another case, any change to a name that starts with
// =, +, - or @ (worked out as a formula), or a date or a number given for a
// name that reads as a date (3/4, Apr-43). none for any other change.
SpreadsheetChange spreadsheet_change(std::string_view old_name, std::string_view new_name);
