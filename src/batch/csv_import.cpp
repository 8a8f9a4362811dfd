#include "batch/csv_import.h"

#include <algorithm>
#include <map>
#include <optional>
#include <string>

#include "batch/csv_text.h"
#include "batch/name_guard.h"
#include "batch/unit_columns.h"
#include "data/equipment_file.h"
#include "data/name_text.h"

namespace {

constexpr int kUnitKind = -1;
constexpr int kNameBytesKind = -2;
constexpr int kUnknownKind = -3;
// A column the header leaves without a name: its cells must be empty.
constexpr int kUnnamedKind = -4;

// What each column of the CSV sets: an item number, or one of the kinds.
using Columns = std::vector<int>;

// How the spreadsheet wrote the CSV.
struct Dialect {
  CsvEncoding encoding = CsvEncoding::utf8;
  char delimiter = ',';
  // A semicolon CSV comes from a locale that writes decimal commas.
  char decimal_mark() const { return delimiter == ';' ? ',' : '.'; }
};

bool fail(CsvError& error, const CsvField& field, const std::string& what) {
  error = {field.line, field.column, what};
  return false;
}

// A cell's text as a message may quote it: one line of UTF-8, not too long.
std::string shown(const std::string& text) {
  const bool utf8 = is_utf8(text);
  size_t length = std::min(text.size(), size_t{40});
  while (length < text.size() && (static_cast<unsigned char>(text[length]) & 0xC0) == 0x80)
    --length;
  std::string out;
  for (const char c : text.substr(0, length)) {
    const auto byte = static_cast<unsigned char>(c);
    out += byte < 0x20 || byte == 0x7F || (byte >= 0x80 && !utf8) ? '?' : c;
  }
  if (length < text.size()) out += "...";
  return "\"" + out + "\"";
}

int kind_of(const std::string& name) {
  if (names_column(name, "")) return kUnnamedKind;
  if (names_column(name, kUnitColumn)) return kUnitKind;
  if (names_column(name, kNameBytesColumn)) return kNameBytesKind;
  const int item = item_of_column(name);
  return item >= 0 ? item : kUnknownKind;
}

// More than any header can name without naming a column twice.
constexpr size_t kMostHeaderFields = 1024;

bool names_a_column(const CsvField& field) {
  const int kind = kind_of(field.text);
  return kind != kUnknownKind && kind != kUnnamedKind;
}

// A field that is no UTF-8 text, from a CSV saved in another character set.
bool check_utf8(const CsvRow& row, CsvError& error) {
  for (const CsvField& field : row)
    if (!is_utf8(field.text))
      return fail(error, field,
                  shown(field.text) + " is not UTF-8 text; " + std::string(kSaveAsUtf8));
  return true;
}

constexpr char kDelimiters[] = {',', ';', '\t'};

const char* delimiter_name(char delimiter) {
  return delimiter == ',' ? "commas" : delimiter == ';' ? "semicolons" : "tabs";
}

// What the first line holds, for a header row that names no column.
std::string found_in(std::string_view text, const Dialect& dialect) {
  const std::string_view line = text.substr(0, text.find_first_of("\r\n"));
  if (line.find('\0') != std::string_view::npos)
    return "found zero bytes between the characters, as in UTF-16 text without a byte-order "
           "mark; " +
           std::string(kSaveAsUtf8);
  std::string found = std::string("found ") + encoding_name(dialect.encoding) + " text";
  if (!is_utf8(line)) found = "found text that is not UTF-8";
  size_t most = 0;
  char delimiter = 0;
  for (const char candidate : kDelimiters) {
    const auto count = static_cast<size_t>(std::count(line.begin(), line.end(), candidate));
    if (count > most) {
      most = count;
      delimiter = candidate;
    }
  }
  found += delimiter == 0 ? std::string(" with no comma, semicolon or tab")
                          : std::string(" with fields separated by ") + delimiter_name(delimiter);
  return found + ": " + shown(std::string(line));
}

// The delimiter is the one with which the header row names the most columns.
bool choose_delimiter(std::string_view text, Dialect& dialect) {
  size_t best = 0;
  for (const char delimiter : kDelimiters) {
    CsvCursor cursor = csv_start(text, delimiter);
    CsvRow header;
    CsvError ignored;
    if (csv_next_row(cursor, kMostHeaderFields, header, ignored) != CsvRead::row) continue;
    const auto named =
        static_cast<size_t>(std::count_if(header.begin(), header.end(), names_a_column));
    if (named > best) {
      best = named;
      dialect.delimiter = delimiter;
    }
  }
  return best > 0;
}

bool read_header(std::string_view text, Dialect& dialect, CsvCursor& cursor, Columns& columns,
                 CsvError& error) {
  if (text.empty()) {
    error = {1, 1, "the CSV is empty: a header row naming the columns is needed"};
    return false;
  }
  if (!choose_delimiter(text, dialect)) {
    error = {1, 1,
             "no header row: the first row must name the columns (unit, then item labels such "
             "as Purchase Cost /12), separated by commas, semicolons or tabs; " +
                 found_in(text, dialect)};
    return false;
  }
  cursor = csv_start(text, dialect.delimiter);
  CsvRow header;
  switch (csv_next_row(cursor, kMostHeaderFields, header, error)) {
    case CsvRead::end:
    case CsvRead::malformed:
      return false;
    case CsvRead::too_many_fields:
      error.what = "too many fields for a header";
      return false;
    case CsvRead::row:
      break;
  }
  if (!check_utf8(header, error)) return false;
  std::map<int, int> first_column;
  for (const CsvField& field : header) {
    const int kind = kind_of(field.text);
    if (kind == kUnknownKind) return fail(error, field, "unknown column " + shown(field.text));
    const auto [earlier, added] = first_column.emplace(kind, field.column);
    if (!added && kind != kUnnamedKind)
      return fail(error, field,
                  "column " + shown(field.text) + " is named twice (first in column " +
                      std::to_string(earlier->second) + ")");
    columns.push_back(kind);
  }
  if (first_column.count(kUnitKind) == 0)
    return fail(error, header[0], "no \"unit\" column: the header must name it");
  return true;
}

// A whole number from 0 to maximum, or a message saying what is wrong.
// A zero fraction after the decimal mark counts as none (40.0, or 40,0 in
// a CSV from a locale with decimal commas).
std::optional<unsigned> whole_number(const std::string& text, unsigned maximum, char mark,
                                     std::string& wrong) {
  const size_t point = text.find(mark);
  const bool zero_fraction = point != std::string::npos && point > 0 && point + 1 < text.size() &&
                             text.find_first_not_of('0', point + 1) == std::string::npos;
  const std::string whole = zero_fraction ? text.substr(0, point) : text;
  unsigned long long value = 0;
  bool digits = !whole.empty();
  for (const char c : whole) {
    if (c < '0' || c > '9') {
      digits = false;
      break;
    }
    value = value * 10 + static_cast<unsigned>(c - '0');
    if (value > maximum) break;
  }
  if (digits && value <= maximum) return static_cast<unsigned>(value);

  const std::string range = "give a whole number from 0 to " + std::to_string(maximum);
  const bool negative = text.size() > 1 && text[0] == '-' &&
                        text.find_first_not_of("0123456789", 1) == std::string::npos;
  if (text.empty())
    wrong = "the cell is empty; " + range;
  else if (negative)
    wrong = text.substr(0, 20) + " is negative; " + range;
  else if (!digits && mark == ',' && text.find('.') != std::string::npos &&
           text.find_first_not_of("0123456789.") == std::string::npos)
    wrong = shown(text) +
            " is not a whole number in a CSV separated by semicolons, where the "
            "decimal mark is a comma and \".\" may group thousands; " +
            range;
  else if (!digits)
    wrong = shown(text) + " is not a whole number; " + range;
  else
    wrong = shown(text) + " is out of range; " + range;
  return std::nullopt;
}

bool check_name(const CsvField& field, std::string& bytes, CsvError& error) {
  std::string why;
  if (!utf8_to_name(field.text, bytes, why))
    return fail(error, field, item_column_name(0) + ": " + shown(field.text) + " " + why);
  if (bytes.size() > static_cast<size_t>(kNameSize))
    return fail(error, field,
                item_column_name(0) + ": " + shown(field.text) + " is " +
                    std::to_string(bytes.size()) + " characters long; a name holds at most " +
                    std::to_string(kNameSize));
  bytes.resize(kNameSize, '\0');
  return true;
}

bool check_name_bytes(const CsvField& field, std::string& bytes, CsvError& error) {
  const std::string& hex = field.text;
  const auto digit = [](char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
  };
  const bool well_formed =
      hex.size() == 2 * static_cast<size_t>(kNameSize) &&
      std::all_of(hex.begin(), hex.end(), [&](char c) { return digit(c) >= 0; });
  // 40 digits make a number to a spreadsheet: 4.142E+039 for 4142000...
  const bool a_number = !hex.empty() && hex.size() < 2 * static_cast<size_t>(kNameSize) &&
                        hex.find_first_not_of("0123456789.,E+-") == std::string::npos;
  if (!well_formed)
    return fail(error, field,
                std::string(kNameBytesColumn) + ": " + shown(hex) + " is not " +
                    std::to_string(2 * kNameSize) + " hexadecimal digits (the name's bytes); " +
                    (a_number ? "a spreadsheet has written them as a number: set the " +
                                    std::string(kNameBytesColumn) +
                                    " column to Text when you open the CSV, or leave it and the "
                                    "Unit Label column out of "
                                    "the import"
                              : std::string("give them or leave the cell empty")));
  bytes.clear();
  for (size_t i = 0; i < hex.size(); i += 2)
    bytes += static_cast<char>(digit(hex[i]) * 16 + digit(hex[i + 1]));
  return true;
}

// The raw name bytes must show the name the row gives, if it gives one:
// an edit of one without the other would otherwise be lost unseen.
bool check_names_agree(const CsvField& bytes_field, const std::string& bytes,
                       const CsvField* name_field, CsvError& error) {
  if (name_field == nullptr) return true;
  const std::string name = name_to_utf8(reinterpret_cast<const uint8_t*>(bytes.data()), kNameSize);
  if (name == name_field->text) return true;
  return fail(error, bytes_field,
              std::string(kNameBytesColumn) + ": the bytes give the name " + shown(name) +
                  ", not " + shown(name_field->text) + " as in " + item_column_name(0) +
                  "; change or empty one of them");
}

// A name that a spreadsheet has rewritten on its own is no rename.
bool check_not_spreadsheets(const CsvField& field, const UnitRecord& record, CsvError& error) {
  // Far longer than anything a spreadsheet makes of a name; the length
  // check refuses such a cell.
  constexpr size_t kLongestRewrite = 64;
  if (field.text.size() > kLongestRewrite) return true;
  const std::string old_name = name_to_utf8(record.data(), kNameSize);
  const SpreadsheetChange change = spreadsheet_change(old_name, field.text);
  if (change == SpreadsheetChange::none) return true;
  const std::string label = item_column_name(0);
  std::string what = label + ": " + shown(old_name) + " would become " + shown(field.text);
  switch (change) {
    case SpreadsheetChange::number:
      what += ", the same number written another way, as a spreadsheet writes it";
      break;
    case SpreadsheetChange::formula:
      what +=
          ", and a spreadsheet may have worked out a name that starts with =, +, - or @ "
          "as a formula";
      break;
    case SpreadsheetChange::date:
      what += ", and a spreadsheet may have read a name like " + shown(old_name) +
              " as a date and written another date or a number for it";
      break;
    case SpreadsheetChange::truth_value:
      what += ", and a spreadsheet may have read a name like " + shown(old_name) +
              " as a truth value and written it in its own way";
      break;
    case SpreadsheetChange::none:
      break;
  }
  what += "; set the " + label + " column to Text when you open the CSV, or leave the " + label +
          " column out of the import";
  if (change == SpreadsheetChange::formula) what += " (such a name is renamed in the editor)";
  return fail(error, field, what);
}

bool all_empty(const CsvRow& row) {
  return std::all_of(row.begin(), row.end(), [](const CsvField& f) { return f.text.empty(); });
}

void set_number(UnitRecord& record, int item, unsigned number) {
  const auto offset = static_cast<size_t>(ItemTable[item].offset);
  record[offset] = static_cast<uint8_t>(number & 0xFF);
  if (ItemTable[item].size == 2) record[offset + 1] = static_cast<uint8_t>(number >> 8);
}

void set_name(UnitRecord& record, const std::string& bytes) {
  std::copy(bytes.begin(), bytes.end(), record.begin());
}

// The unit the row names, or a refusal; a unit past the end is appended.
UnitRecord* row_unit(const CsvRow& row, const Columns& columns, char mark, size_t unit_limit,
                     std::map<size_t, int>& unit_lines, std::vector<UnitRecord>& units,
                     CsvError& error) {
  const auto unit_at =
      static_cast<size_t>(std::find(columns.begin(), columns.end(), kUnitKind) - columns.begin());
  const CsvField& field = row[unit_at];
  std::string wrong;
  const std::optional<unsigned> unit =
      whole_number(field.text, static_cast<unsigned>(unit_limit - 1), mark, wrong);
  if (!unit) {
    fail(error, field, std::string(kUnitColumn) + ": " + wrong);
    return nullptr;
  }
  const auto [earlier, added] = unit_lines.emplace(*unit, field.line);
  if (!added) {
    fail(error, field,
         "unit " + std::to_string(*unit) + " is given twice (first on line " +
             std::to_string(earlier->second) + ")");
    return nullptr;
  }
  if (*unit >= units.size()) units.resize(*unit + 1, UnitRecord{});
  return &units[*unit];
}

// Checks every cell of one row and sets them in the unit it names.
bool apply_row(const CsvRow& row, const Columns& columns, char mark, size_t unit_limit,
               std::map<size_t, int>& unit_lines, std::vector<UnitRecord>& units, CsvError& error) {
  // A row may stop short only of unnamed columns: a cell that a named
  // column misses could not be told from an empty one left out by mistake.
  size_t needed = columns.size();
  while (columns[needed - 1] == kUnnamedKind) --needed;
  if (row.size() < needed) {
    error = {row.back().line, static_cast<int>(row.size()) + 1,
             "too few fields: the header names " + std::to_string(needed) +
                 " columns, this row has " + std::to_string(row.size())};
    return false;
  }
  if (!check_utf8(row, error)) return false;
  UnitRecord* record = row_unit(row, columns, mark, unit_limit, unit_lines, units, error);
  if (record == nullptr) return false;

  const CsvField* name_field = nullptr;
  const CsvField* bytes_field = nullptr;
  for (size_t i = 0; i < row.size(); ++i) {
    const CsvField& field = row[i];
    const int kind = columns[i];
    if (kind == kUnitKind) continue;
    if (kind == kUnnamedKind) {
      if (!field.text.empty())
        return fail(error, field,
                    shown(field.text) +
                        " stands in a column that the header leaves without a name; name the "
                        "column or empty the cell");
      continue;
    }
    if (kind == kNameBytesKind) {
      if (!field.text.empty()) bytes_field = &field;
      continue;
    }
    if (item_is_text(ItemTable[kind])) {
      std::string bytes;
      // A spreadsheet's rewrite may also be too long for a name
      // (1.23456789012346E+019): the reason comes first.
      if (!check_not_spreadsheets(field, *record, error) || !check_name(field, bytes, error))
        return false;
      set_name(*record, bytes);
      name_field = &field;
      continue;
    }
    std::string wrong;
    const std::optional<unsigned> number =
        whole_number(field.text, item_maximum(kind), mark, wrong);
    if (!number) return fail(error, field, item_column_name(kind) + ": " + wrong);
    set_number(*record, kind, *number);
  }
  // The raw bytes come last, so that they win over the name's text.
  if (bytes_field != nullptr) {
    std::string bytes;
    if (!check_name_bytes(*bytes_field, bytes, error) ||
        !check_names_agree(*bytes_field, bytes, name_field, error))
      return false;
    set_name(*record, bytes);
  }
  return true;
}

}  // namespace

bool csv_to_units(std::string_view csv, std::vector<UnitRecord>& units, CsvError& error) {
  Dialect dialect;
  std::string text;
  if (!csv_text(csv, text, dialect.encoding, error)) return false;
  CsvCursor cursor;
  Columns columns;
  if (!read_header(text, dialect, cursor, columns, error)) return false;
  const char mark = dialect.decimal_mark();

  // Units that exist may all be set; new ones only up to the last that
  // the editor could append. The table changes only when all is well.
  const size_t unit_limit = std::max(units.size(), size_t{kLastAppendableUnit} + 1);
  std::vector<UnitRecord> changed = units;
  std::map<size_t, int> unit_lines;
  CsvRow row;
  for (;;) {
    switch (csv_next_row(cursor, columns.size(), row, error)) {
      case CsvRead::end:
        units.swap(changed);
        return true;
      case CsvRead::too_many_fields:
        error.what =
            "too many fields: the header names " + std::to_string(columns.size()) + " columns";
        return false;
      case CsvRead::malformed:
        return false;
      case CsvRead::row:
        break;
    }
    if (all_empty(row)) continue;
    if (!apply_row(row, columns, mark, unit_limit, unit_lines, changed, error)) return false;
  }
}
