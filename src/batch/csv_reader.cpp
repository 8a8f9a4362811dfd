#include "batch/csv_reader.h"

namespace {

bool at_end(const CsvCursor& c) { return c.position >= c.text.size(); }
char peek(const CsvCursor& c) { return c.text[c.position]; }
bool at_line_end(const CsvCursor& c) { return !at_end(c) && (peek(c) == '\n' || peek(c) == '\r'); }

// Steps over one line end: CRLF, LF, or a CR alone.
void skip_line_end(CsvCursor& c) {
  if (peek(c) == '\r' && c.position + 1 < c.text.size() && c.text[c.position + 1] == '\n')
    ++c.position;
  ++c.position;
  ++c.line;
}

bool fail(CsvError& error, int line, int column, const std::string& what) {
  error = {line, column, what};
  return false;
}

bool read_quoted(CsvCursor& c, CsvField& field, CsvError& error) {
  ++c.position;
  for (;;) {
    if (at_end(c)) return fail(error, field.line, field.column, "the quoted field is not closed");
    const char next = peek(c);
    if (next == '"') {
      ++c.position;
      if (at_end(c) || peek(c) != '"') break;
      field.text += '"';
      ++c.position;
    } else if (at_line_end(c)) {
      // A line break inside quotes belongs to the field, as written.
      const size_t start = c.position;
      skip_line_end(c);
      field.text.append(c.text.substr(start, c.position - start));
    } else {
      field.text += next;
      ++c.position;
    }
  }
  if (!at_end(c) && peek(c) != c.delimiter && !at_line_end(c))
    return fail(error, c.line, field.column,
                "text after a closing quote (a quote inside a field is written twice)");
  return true;
}

bool read_plain(CsvCursor& c, CsvField& field, CsvError& error) {
  const size_t start = c.position;
  while (!at_end(c) && peek(c) != c.delimiter && !at_line_end(c)) {
    if (peek(c) == '"')
      return fail(error, c.line, field.column,
                  "a quote inside a field that does not start with one (quote the whole field)");
    ++c.position;
  }
  field.text.assign(c.text.substr(start, c.position - start));
  return true;
}

}  // namespace

CsvCursor csv_start(std::string_view text, char delimiter) {
  CsvCursor cursor{text, 0, 1, delimiter};
  if (text.substr(0, 3) == "\xEF\xBB\xBF") cursor.position = 3;
  return cursor;
}

CsvRead csv_next_row(CsvCursor& cursor, size_t max_fields, CsvRow& row, CsvError& error) {
  row.clear();
  if (at_end(cursor)) return CsvRead::end;
  for (int column = 1;; ++column) {
    CsvField field;
    field.line = cursor.line;
    field.column = column;
    const bool read = !at_end(cursor) && peek(cursor) == '"' ? read_quoted(cursor, field, error)
                                                             : read_plain(cursor, field, error);
    if (!read) return CsvRead::malformed;
    if (row.size() < max_fields) {
      row.push_back(std::move(field));
    } else if (!field.text.empty()) {
      error = {field.line, field.column, ""};
      return CsvRead::too_many_fields;
    }
    if (at_end(cursor)) return CsvRead::row;
    if (peek(cursor) == cursor.delimiter) {
      ++cursor.position;
      continue;
    }
    skip_line_end(cursor);
    return CsvRead::row;
  }
}
