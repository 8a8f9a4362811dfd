#pragma once
// An RFC 4180 reader that knows where every field stands, so that a
// refusal can name its line and column. Spreadsheets' ways are accepted:
// CRLF or LF line ends, a UTF-8 byte-order mark, quoted fields holding
// commas, quotes and line breaks.

#include <string>
#include <string_view>
#include <vector>

struct CsvField {
  std::string text;
  int line = 0;    // the text file's line where the field starts, from 1
  int column = 0;  // the field's place in its row, from 1
};

using CsvRow = std::vector<CsvField>;

struct CsvError {
  int line = 0;
  int column = 0;
  std::string what;
};

// Splits text into rows of fields; false, with the first error, when the
// text is no well-formed CSV.
bool read_csv(std::string_view text, std::vector<CsvRow>& rows, CsvError& error);
