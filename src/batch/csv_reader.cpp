#include "batch/csv_reader.h"

#include <array>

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
  field.text.clear();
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

// The bytes at which a plain field may stop: every delimiter there is, line
// ends and the quote. One look-up a byte instead of four comparisons.
constexpr std::array<bool, 256> kMayStop = [] {
  std::array<bool, 256> stops{};
  for (const unsigned char c : {',', ';', '\t', '\n', '\r', '"'}) stops[c] = true;
  return stops;
}();

bool read_plain(CsvCursor& c, CsvField& field, CsvError& error) {
  const char* const begin = c.text.data() + c.position;
  const char* const end = c.text.data() + c.text.size();
  const char* at = begin;
  for (; at != end; ++at) {
    const char next = *at;
    if (!kMayStop[static_cast<unsigned char>(next)] && next != c.delimiter) continue;
    if (next == c.delimiter || next == '\n' || next == '\r') break;
    if (next == '"') {
      c.position += static_cast<size_t>(at - begin);
      return fail(error, c.line, field.column,
                  "a quote inside a field that does not start with one (quote the whole field)");
    }
  }
  field.text.assign(begin, at);
  c.position += static_cast<size_t>(at - begin);
  return true;
}

}  // namespace

CsvCursor csv_start(std::string_view text, char delimiter) {
  CsvCursor cursor{text, 0, 1, delimiter};
  if (text.substr(0, 3) == "\xEF\xBB\xBF") cursor.position = 3;
  return cursor;
}

// The row's fields are read into those of the row before, so that their
// text is not made anew for every cell.
CsvRead csv_next_row(CsvCursor& cursor, size_t max_fields, CsvRow& row, CsvError& error) {
  size_t used = 0;
  const auto done = [&](CsvRead read) {
    row.resize(used);
    return read;
  };
  if (at_end(cursor)) return done(CsvRead::end);
  for (int column = 1;; ++column) {
    // Past max_fields the field is read into the spare one after them.
    if (row.size() <= used) row.emplace_back();
    CsvField& field = row[used];
    field.line = cursor.line;
    field.column = column;
    const bool read = !at_end(cursor) && peek(cursor) == '"' ? read_quoted(cursor, field, error)
                                                             : read_plain(cursor, field, error);
    if (!read) return done(CsvRead::malformed);
    if (used < max_fields) {
      ++used;
    } else if (!field.text.empty()) {
      error = {field.line, field.column, ""};
      return done(CsvRead::too_many_fields);
    }
    if (at_end(cursor)) return done(CsvRead::row);
    if (peek(cursor) == cursor.delimiter) {
      ++cursor.position;
      continue;
    }
    skip_line_end(cursor);
    return done(CsvRead::row);
  }
}
