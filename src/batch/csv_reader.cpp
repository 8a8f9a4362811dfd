#include "batch/csv_reader.h"

#include <bit>
#include <cstdint>
#include <cstring>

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

// The field's text is the bytes between the quotes, unless a doubled quote
// stands for one: then it is written out into the row's room.
bool read_quoted(CsvCursor& c, CsvField& field, CsvRow& row, CsvError& error) {
  ++c.position;
  std::string* unquoted = nullptr;
  size_t piece = c.position;  // the first byte not yet in unquoted
  for (;;) {
    if (at_end(c)) return fail(error, field.line, field.column, "the quoted field is not closed");
    const char next = peek(c);
    if (next == '"') {
      if (c.position + 1 == c.text.size() || c.text[c.position + 1] != '"') break;
      if (unquoted == nullptr) unquoted = &row.unquoted.emplace_back();
      unquoted->append(c.text.substr(piece, c.position + 1 - piece));
      c.position += 2;
      piece = c.position;
    } else if (next == '\n' || next == '\r') {
      // A line break inside quotes belongs to the field, as written.
      skip_line_end(c);
    } else {
      ++c.position;
    }
  }
  const std::string_view rest = c.text.substr(piece, c.position - piece);
  if (unquoted != nullptr) {
    unquoted->append(rest);
    field.text = *unquoted;
  } else {
    field.text = rest;
  }
  ++c.position;  // the closing quote
  if (!at_end(c) && peek(c) != c.delimiter && !at_line_end(c))
    return fail(error, c.line, field.column,
                "text after a closing quote (a quote inside a field is written twice)");
  return true;
}

bool stops_field(char c, char delimiter) {
  return c == delimiter || c == '\n' || c == '\r' || c == '"';
}

// Where in the eight bytes at `at` the first that ends a plain field (the
// delimiter, a line end) or is wrong in it (a quote) stands; 8 for none.
// Eight bytes are looked at in a few steps, with no branch for each.
size_t first_stop(const char* at, char delimiter) {
  constexpr uint64_t kOnes = 0x0101010101010101u;
  constexpr uint64_t kHighs = 0x8080808080808080u;
  uint64_t word = 0;
  std::memcpy(&word, at, sizeof word);
  // A byte of v is flagged where it is zero; the lowest flag is exact.
  const auto zeros = [](uint64_t v) { return (v - kOnes) & ~v & kHighs; };
  const uint64_t found = zeros(word ^ (kOnes * static_cast<unsigned char>(delimiter))) |
                         zeros(word ^ (kOnes * '\n')) | zeros(word ^ (kOnes * '\r')) |
                         zeros(word ^ (kOnes * '"'));
  return found == 0 ? 8 : static_cast<size_t>(std::countr_zero(found)) / 8;
}

bool read_plain(CsvCursor& c, CsvField& field, CsvError& error) {
  const char* const begin = c.text.data() + c.position;
  const char* const end = c.text.data() + c.text.size();
  const char* at = begin;
  bool stopped = false;
  if constexpr (std::endian::native == std::endian::little) {
    while (!stopped && end - at >= 8) {
      const size_t stop = first_stop(at, c.delimiter);
      at += stop;
      stopped = stop < 8;
    }
  }
  if (!stopped)
    while (at != end && !stops_field(*at, c.delimiter)) ++at;
  c.position += static_cast<size_t>(at - begin);
  if (at != end && *at == '"')
    return fail(error, c.line, field.column,
                "a quote inside a field that does not start with one (quote the whole field)");
  field.text = std::string_view(begin, static_cast<size_t>(at - begin));
  return true;
}

}  // namespace

CsvCursor csv_start(std::string_view text, char delimiter) {
  CsvCursor cursor{text, 0, 1, delimiter};
  if (text.substr(0, 3) == "\xEF\xBB\xBF") cursor.position = 3;
  return cursor;
}

CsvRead csv_next_row(CsvCursor& cursor, size_t max_fields, CsvRow& row, CsvError& error) {
  row.fields.clear();
  row.unquoted.clear();
  if (at_end(cursor)) return CsvRead::end;
  size_t kept = 0;  // counted here rather than asked of the vector each field
  for (int column = 1;; ++column) {
    CsvField field{{}, cursor.line, column};
    const bool read = !at_end(cursor) && peek(cursor) == '"'
                          ? read_quoted(cursor, field, row, error)
                          : read_plain(cursor, field, error);
    if (!read) return CsvRead::malformed;
    // Past max_fields a field is read only to see that it is empty.
    if (kept < max_fields) {
      row.fields.push_back(field);
      ++kept;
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
