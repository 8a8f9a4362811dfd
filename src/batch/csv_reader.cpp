#include "batch/csv_reader.h"

namespace {

struct Reader {
  std::string_view text;
  size_t position = 0;
  int line = 1;

  bool at_end() const { return position >= text.size(); }
  char peek() const { return text[position]; }
  bool at_line_end() const { return !at_end() && (peek() == '\n' || peek() == '\r'); }
  // Steps over one line end: CRLF, LF, or a CR alone.
  void skip_line_end() {
    if (peek() == '\r' && position + 1 < text.size() && text[position + 1] == '\n') ++position;
    ++position;
    ++line;
  }
};

bool fail(CsvError& error, int line, int column, const std::string& what) {
  error = {line, column, what};
  return false;
}

bool read_quoted(Reader& reader, CsvField& field, CsvError& error) {
  ++reader.position;
  for (;;) {
    if (reader.at_end())
      return fail(error, field.line, field.column, "the quoted field is not closed");
    const char c = reader.peek();
    if (c == '"') {
      ++reader.position;
      if (reader.at_end() || reader.peek() != '"') break;
      field.text += '"';
      ++reader.position;
    } else if (reader.at_line_end()) {
      // A line break inside quotes belongs to the field, as written.
      const size_t start = reader.position;
      reader.skip_line_end();
      field.text.append(reader.text.substr(start, reader.position - start));
    } else {
      field.text += c;
      ++reader.position;
    }
  }
  if (!reader.at_end() && reader.peek() != ',' && !reader.at_line_end())
    return fail(error, reader.line, field.column,
                "text after a closing quote (a quote inside a field is written twice)");
  return true;
}

bool read_plain(Reader& reader, CsvField& field, CsvError& error) {
  while (!reader.at_end() && reader.peek() != ',' && !reader.at_line_end()) {
    if (reader.peek() == '"')
      return fail(error, reader.line, field.column,
                  "a quote inside a field that does not start with one (quote the whole field)");
    field.text += reader.peek();
    ++reader.position;
  }
  return true;
}

}  // namespace

bool read_csv(std::string_view text, std::vector<CsvRow>& rows, CsvError& error) {
  rows.clear();
  Reader reader{text};
  if (text.substr(0, 3) == "\xEF\xBB\xBF") reader.position = 3;
  while (!reader.at_end()) {
    CsvRow row;
    for (;;) {
      CsvField field;
      field.line = reader.line;
      field.column = static_cast<int>(row.size()) + 1;
      const bool read = !reader.at_end() && reader.peek() == '"' ? read_quoted(reader, field, error)
                                                                 : read_plain(reader, field, error);
      if (!read) return false;
      row.push_back(std::move(field));
      if (reader.at_end()) break;
      if (reader.peek() == ',') {
        ++reader.position;
        continue;
      }
      reader.skip_line_end();
      break;
    }
    rows.push_back(std::move(row));
  }
  return true;
}
