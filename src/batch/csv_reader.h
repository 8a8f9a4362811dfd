#pragma once
// An RFC 4180 reader that knows where every field stands, so that a
// refusal can name its line and column. Spreadsheets' ways are accepted:
// CRLF or LF line ends, a UTF-8 byte-order mark, quoted fields holding
// delimiters, quotes and line breaks, and a semicolon or a tab in place
// of the comma. Rows are read one at a time, their fields as views of the
// text, so that a large input is never held twice.

#include <deque>
#include <string>
#include <string_view>
#include <vector>

struct CsvField {
  std::string_view text;  // in the text read, or in its row's own room
  int line = 0;           // the text file's line where the field starts, from 1
  int column = 0;         // the field's place in its row, from 1
};

// One row's fields. A field's text is a view of the text read; only a
// quoted field that holds a doubled quote is written out anew, into the
// row's own room. Both hold until the next row is read into it.
struct CsvRow {
  std::vector<CsvField> fields;
  std::deque<std::string> unquoted;  // a deque, so that no text moves as it grows

  size_t size() const { return fields.size(); }
  bool empty() const { return fields.empty(); }
  const CsvField& operator[](size_t i) const { return fields[i]; }
  const CsvField& back() const { return fields.back(); }
  std::vector<CsvField>::const_iterator begin() const { return fields.begin(); }
  std::vector<CsvField>::const_iterator end() const { return fields.end(); }
};

struct CsvError {
  int line = 0;
  int column = 0;
  std::string what;
};

// Where a reader stands in the text.
struct CsvCursor {
  std::string_view text;
  size_t position = 0;
  int line = 1;
  char delimiter = ',';
};

enum class CsvRead { row, end, too_many_fields, malformed };

// A cursor at the start of text, past a byte-order mark, reading fields
// separated by delimiter.
CsvCursor csv_start(std::string_view text, char delimiter = ',');
// Reads the next row. Empty fields past max_fields are read and dropped, as
// spreadsheets add them; too_many_fields, with the place of the first field
// past max_fields that is not empty in error, or malformed, with what is
// wrong, end the text.
CsvRead csv_next_row(CsvCursor& cursor, size_t max_fields, CsvRow& row, CsvError& error);
