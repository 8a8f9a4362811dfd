#include "batch/csv_import.h"

#include <algorithm>
#include <cstring>
#include <map>
#include <optional>
#include <string>

#include "batch/csv_text.h"
#include "batch/name_guard.h"
#include "batch/unit_columns.h"
#include "data/equipment_file.h"
#include "data/equipment_image.h"
#include "data/name_text.h"
#include "text/shown_text.h"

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

// What to do about a kind of refusal: one line, shown once however many
// cells it concerns.
enum class Advice { none, save_as_utf8, known_columns, whole_numbers, names_as_text, name_text };

std::string known_columns() {
  std::string names = kUnitColumn;
  for (int item = 0; item < item_count(); ++item) names += ", " + item_column_name(item);
  return names + ", " + kNameBytesColumn;
}

std::string advice_text(Advice advice) {
  switch (advice) {
    case Advice::save_as_utf8:
      return kSaveAsUtf8;
    case Advice::known_columns:
      return "the columns known: " + known_columns() +
             "; leave it out, or rename it to one of these";
    case Advice::whole_numbers:
      return "a number cell holds a whole number and nothing else: give the number columns a "
             "format without thousands separators or decimals";
    case Advice::names_as_text:
      return "set the Unit Label column to Text when you open the CSV, or leave the Unit Label "
             "column out of the import";
    case Advice::name_text:
      return "a name holds at most 20 characters, printable ones that code page 437 (the game's "
             "own character set) has";
    case Advice::none:
      break;
  }
  return "";
}

// Gathers every refusal, so that one run shows them all.
struct Refuser {
  CsvRefusals& out;
  void add(int line, int column, std::string what, Advice advice = Advice::none) {
    ++out.count;
    if (out.shown.size() < kRefusalsShown) out.shown.push_back({line, column, std::move(what)});
    if (advice == Advice::none) return;
    std::string text = advice_text(advice);
    if (std::find(out.advice.begin(), out.advice.end(), text) == out.advice.end())
      out.advice.push_back(std::move(text));
  }
  void add(const CsvField& field, std::string what, Advice advice = Advice::none) {
    add(field.line, field.column, std::move(what), advice);
  }
  void add(const CsvError& error) { add(error.line, error.column, error.what); }
};

// A cell's text as a message may quote it: one line, not too long, its
// control characters (C1 too) and bytes that are no UTF-8 escaped as a
// path's are, so that no cell drives the terminal.
std::string shown(std::string_view text) {
  size_t length = std::min(text.size(), size_t{40});
  while (length < text.size() && (static_cast<unsigned char>(text[length]) & 0xC0) == 0x80)
    --length;
  std::string out = shown_path(text.substr(0, length));
  if (length < text.size()) out += "...";
  return "\"" + out + "\"";
}

int kind_of(std::string_view name) {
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

// The columns the header names. False when no row can be read by it;
// a column that cannot be used is refused and its cells left alone.
bool read_header(std::string_view text, Dialect& dialect, CsvCursor& cursor, Columns& columns,
                 Refuser& refuse) {
  if (text.empty()) {
    refuse.add(1, 1, "the CSV is empty: a header row naming the columns is needed");
    return false;
  }
  if (!choose_delimiter(text, dialect)) {
    refuse.add(1, 1,
               "no header row: the first row must name the columns (unit, then item labels such "
               "as Purchase Cost /12), separated by commas, semicolons or tabs; " +
                   found_in(text, dialect));
    return false;
  }
  cursor = csv_start(text, dialect.delimiter);
  CsvRow header;
  CsvError error;
  switch (csv_next_row(cursor, kMostHeaderFields, header, error)) {
    case CsvRead::end:
    case CsvRead::malformed:
      refuse.add(error);
      return false;
    case CsvRead::too_many_fields:
      error.what = "too many fields for a header";
      refuse.add(error);
      return false;
    case CsvRead::row:
      break;
  }
  std::map<int, int> first_column;
  for (const CsvField& field : header) {
    int kind = kUnknownKind;
    if (!is_utf8(field.text))
      refuse.add(field, shown(field.text) + " is not UTF-8 text", Advice::save_as_utf8);
    else if ((kind = kind_of(field.text)) == kUnknownKind)
      refuse.add(field, "unknown column " + shown(field.text), Advice::known_columns);
    const auto [earlier, added] = first_column.emplace(kind, field.column);
    if (!added && kind != kUnnamedKind && kind != kUnknownKind) {
      refuse.add(field, "column " + shown(field.text) + " is named twice (first in column " +
                            std::to_string(earlier->second) + ")");
      kind = kUnknownKind;
    }
    columns.push_back(kind);
  }
  if (first_column.count(kUnitKind) > 0) return true;
  refuse.add(header[0], "no \"unit\" column: the header must name it");
  return false;
}

// A whole number from 0 to maximum, or a message saying what is wrong.
// A zero fraction after the decimal mark counts as none (40.0, or 40,0 in
// a CSV from a locale with decimal commas).
// A cell that is no number at all gets the advice on number formats.
std::optional<unsigned> whole_number(std::string_view text, unsigned maximum, char mark,
                                     std::string& wrong, Advice& advice) {
  const size_t point = text.find(mark);
  const bool zero_fraction = point != std::string::npos && point > 0 && point + 1 < text.size() &&
                             text.find_first_not_of('0', point + 1) == std::string::npos;
  const std::string_view whole = zero_fraction ? text.substr(0, point) : text;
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
  advice = Advice::none;
  const bool negative = text.size() > 1 && text[0] == '-' &&
                        text.find_first_not_of("0123456789", 1) == std::string::npos;
  if (text.empty()) {
    wrong = "the cell is empty; " + range;
  } else if (negative) {
    wrong = std::string(text.substr(0, 20)) + " is negative; " + range;
  } else if (digits) {
    wrong = shown(text) + " is out of range; " + range;
  } else if (mark == ',' && text.find('.') != std::string::npos &&
             text.find_first_not_of("0123456789.") == std::string::npos) {
    wrong = shown(text) +
            " is not a whole number in a CSV separated by semicolons, where the decimal mark is "
            "a comma and \".\" may group thousands; " +
            range;
    advice = Advice::whole_numbers;
  } else {
    wrong = shown(text) + " is not a whole number; " + range;
    advice = Advice::whole_numbers;
  }
  return std::nullopt;
}

// Most cells are digits alone, and in range: those are read here, without
// the making of a message, the rest by whole_number.
inline bool quick_number(std::string_view text, unsigned maximum, unsigned& number) {
  if (text.empty() || text.size() > 9) return false;
  unsigned plain = 0;
  bool digits = true;  // looked at once, after the loop, rather than a branch a digit
  for (const char c : text) {
    const unsigned digit = static_cast<unsigned>(static_cast<unsigned char>(c)) - '0';
    digits &= digit <= 9;
    plain = plain * 10 + digit;
  }
  if (!digits || plain > maximum) return false;
  number = plain;
  return true;
}

inline std::optional<unsigned> plain_number(std::string_view text, unsigned maximum, char mark,
                                            std::string& wrong, Advice& advice) {
  unsigned number = 0;
  if (quick_number(text, maximum, number)) return number;
  return whole_number(text, maximum, mark, wrong, advice);
}

bool check_name(const CsvField& field, std::string& bytes, Refuser& refuse) {
  std::string why;
  if (!utf8_to_name(field.text, bytes, why)) {
    refuse.add(field, item_column_name(0) + ": " + shown(field.text) + " " + why,
               Advice::name_text);
    return false;
  }
  if (bytes.size() > static_cast<size_t>(kNameSize)) {
    refuse.add(field,
               item_column_name(0) + ": " + shown(field.text) + " is " +
                   std::to_string(bytes.size()) + " characters long; a name holds at most " +
                   std::to_string(kNameSize),
               Advice::name_text);
    return false;
  }
  bytes.resize(kNameSize, '\0');
  return true;
}

bool check_name_bytes(const CsvField& field, std::string& bytes, Refuser& refuse) {
  const std::string_view hex = field.text;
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
  if (!well_formed) {
    refuse.add(field,
               std::string(kNameBytesColumn) + ": " + shown(hex) + " is not " +
                   std::to_string(2 * kNameSize) + " hexadecimal digits (the name's bytes); " +
                   (a_number ? "a spreadsheet has written them as a number: set the " +
                                   std::string(kNameBytesColumn) +
                                   " column to Text when you open the CSV, or leave it and the "
                                   "Unit Label column out of "
                                   "the import"
                             : std::string("give them or leave the cell empty")));
    return false;
  }
  bytes.clear();
  for (size_t i = 0; i < hex.size(); i += 2)
    bytes += static_cast<char>(digit(hex[i]) * 16 + digit(hex[i + 1]));
  return true;
}

// The raw name bytes must show the name the row gives, if it gives one:
// an edit of one without the other would otherwise be lost unseen.
bool check_names_agree(const CsvField& bytes_field, const std::string& bytes,
                       const CsvField* name_field, Refuser& refuse) {
  if (name_field == nullptr) return true;
  const std::string name = name_to_utf8(reinterpret_cast<const uint8_t*>(bytes.data()), kNameSize);
  if (name == name_field->text) return true;
  refuse.add(bytes_field, std::string(kNameBytesColumn) + ": the bytes give the name " +
                              shown(name) + ", not " + shown(name_field->text) + " as in " +
                              item_column_name(0) + "; change or empty one of them");
  return false;
}

// A name that a spreadsheet has rewritten on its own is no rename.
bool check_not_spreadsheets(const CsvField& field, const UnitRecord& record, Refuser& refuse) {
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
          "as a formula (such a name is renamed in the editor)";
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
  refuse.add(field, what, Advice::names_as_text);
  return false;
}

// Eight bytes at a time: a large table is read for it once.
bool is_ascii(std::string_view text) {
  uint64_t high = 0;
  size_t at = 0;
  for (; at + 8 <= text.size(); at += 8) {
    uint64_t word = 0;
    std::memcpy(&word, text.data() + at, sizeof word);
    high |= word;
  }
  for (; at < text.size(); ++at) high |= static_cast<unsigned char>(text[at]);
  return (high & 0x8080808080808080u) == 0;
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

// The name cell gives the name the unit has, in printable ASCII and with
// only zeros after it: the cell changes nothing and needs no checks, as
// for most rows of an exported table.
bool names_itself(std::string_view text, const UnitRecord& record) {
  if (text.size() > static_cast<size_t>(kNameSize)) return false;
  for (size_t i = 0; i < text.size(); ++i)
    if (text[i] < 0x20 || text[i] > 0x7E || static_cast<uint8_t>(text[i]) != record[i])
      return false;
  for (size_t i = text.size(); i < static_cast<size_t>(kNameSize); ++i)
    if (record[i] != 0) return false;
  return true;
}

// What one pass over the rows keeps.
struct RowRules {
  const Columns& columns;
  char mark;                        // the decimal mark
  size_t unit_limit;                // one past the last unit a row may name
  size_t unit_at = 0;               // the unit's column
  size_t needed = 0;                // the columns that a row must reach
  std::vector<int> unit_lines{};    // by unit: the line that gave it, 0 for none yet
  bool ascii = false;               // the whole text is ASCII, so every cell is UTF-8
  std::vector<uint8_t> readable{};  // the row's cells that are UTF-8, kept from row to row
  // By item, looked up once rather than for every cell.
  std::vector<uint8_t> text_items{};
  std::vector<unsigned> maximums{};
  // By column: where a number item's cell goes, for the cells of most
  // columns, read without looking at their kind.
  struct NumberColumn {
    bool number = false;
    bool two_bytes = false;
    size_t offset = 0;
    unsigned maximum = 0;
  };
  std::vector<NumberColumn> numbers{};
};

// The unit the row names, or null after a refusal; a unit past the end
// is appended.
UnitRecord* row_unit(const CsvField& field, RowRules& rules, std::vector<UnitRecord>& units,
                     Refuser& refuse) {
  std::string wrong;
  Advice advice = Advice::none;
  const std::optional<unsigned> unit = plain_number(
      field.text, static_cast<unsigned>(rules.unit_limit - 1), rules.mark, wrong, advice);
  if (!unit) {
    refuse.add(field, std::string(kUnitColumn) + ": " + wrong, advice);
    return nullptr;
  }
  if (rules.unit_lines.size() <= *unit) rules.unit_lines.resize(rules.unit_limit, 0);
  int& first_line = rules.unit_lines[*unit];
  if (first_line != 0) {
    refuse.add(field, "unit " + std::to_string(*unit) + " is given twice (first on line " +
                          std::to_string(first_line) + ")");
    return nullptr;
  }
  first_line = field.line;
  if (*unit >= units.size()) units.resize(*unit + 1, UnitRecord{});
  return &units[*unit];
}

// Checks every cell of one row and sets them in the unit it names. The
// cells of a row whose unit is refused are still checked, on a blank unit.
void apply_row(const CsvRow& row, RowRules& rules, std::vector<UnitRecord>& units,
               Refuser& refuse) {
  const Columns& columns = rules.columns;
  const size_t needed = rules.needed;
  if (row.size() < needed) {
    refuse.add(row.back().line, static_cast<int>(row.size()) + 1,
               "too few fields: the header names " + std::to_string(needed) +
                   " columns, this row has " + std::to_string(row.size()));
    return;
  }
  std::vector<uint8_t>& readable = rules.readable;
  if (readable.size() != row.size() || !rules.ascii) readable.assign(row.size(), 1);
  for (size_t i = 0; i < row.size() && !rules.ascii; ++i) {
    readable[i] = is_utf8(row[i].text);
    if (!readable[i] && columns[i] != kUnknownKind)
      refuse.add(row[i], shown(row[i].text) + " is not UTF-8 text", Advice::save_as_utf8);
  }
  const size_t unit_at = rules.unit_at;
  UnitRecord* record = readable[unit_at] ? row_unit(row[unit_at], rules, units, refuse) : nullptr;
  UnitRecord blank{};
  const bool known = record != nullptr;
  if (!known) record = &blank;

  const CsvField* name_field = nullptr;
  const CsvField* bytes_field = nullptr;
  for (size_t i = 0; i < row.size(); ++i) {
    const CsvField& field = row[i];
    if (!readable[i]) continue;
    const RowRules::NumberColumn& number_column = rules.numbers[i];
    if (unsigned quick = 0;
        number_column.number && quick_number(field.text, number_column.maximum, quick)) {
      (*record)[number_column.offset] = static_cast<uint8_t>(quick & 0xFF);
      if (number_column.two_bytes)
        (*record)[number_column.offset + 1] = static_cast<uint8_t>(quick >> 8);
      continue;
    }
    const int kind = columns[i];
    if (kind == kUnitKind || kind == kUnknownKind) continue;
    if (kind == kUnnamedKind) {
      if (!field.text.empty())
        refuse.add(field, shown(field.text) +
                              " stands in a column that the header leaves without a name; name "
                              "the column or empty the cell");
      continue;
    }
    if (kind == kNameBytesKind) {
      if (!field.text.empty()) bytes_field = &field;
      continue;
    }
    if (rules.text_items[static_cast<size_t>(kind)]) {
      if (names_itself(field.text, *record)) {
        name_field = &field;
        continue;
      }
      std::string bytes;
      // A spreadsheet's rewrite may also be too long for a name
      // (1.23456789012346E+019): the reason comes first.
      if ((known && !check_not_spreadsheets(field, *record, refuse)) ||
          !check_name(field, bytes, refuse))
        continue;
      set_name(*record, bytes);
      name_field = &field;
      continue;
    }
    const unsigned maximum = rules.maximums[static_cast<size_t>(kind)];
    std::string wrong;
    Advice advice = Advice::none;
    const std::optional<unsigned> number =
        whole_number(field.text, maximum, rules.mark, wrong, advice);
    if (!number)
      refuse.add(field, item_column_name(kind) + ": " + wrong, advice);
    else
      set_number(*record, kind, *number);
  }
  // The raw bytes come last, so that they win over the name's text.
  if (bytes_field != nullptr) {
    std::string bytes;
    if (check_name_bytes(*bytes_field, bytes, refuse) &&
        check_names_agree(*bytes_field, bytes, name_field, refuse))
      set_name(*record, bytes);
  }
}

bool starts_with(std::string_view text, std::string_view start) {
  return text.substr(0, start.size()) == start;
}

// A 16-bit count and its records, with the zeros that pad every name.
bool is_equipment_image(std::string_view bytes) {
  if (bytes.size() < 2) return false;
  const int16_t count =
      image_count(std::span(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size()));
  return count >= 0 && static_cast<int64_t>(bytes.size()) == record_position(count) &&
         bytes.find('\0') != std::string_view::npos;
}

}  // namespace

bool csv_is_text(std::string_view csv, CsvRefusals& refused) {
  Refuser refuse{refused};
  // Zip (.xlsx, .ods) and the older compound file (.xls).
  if (starts_with(csv, "PK\x03\x04") || starts_with(csv, "PK\x05\x06") ||
      starts_with(csv, "\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1")) {
    refuse.add(1, 1, "this is a spreadsheet's own file; save it as CSV", Advice::save_as_utf8);
    return false;
  }
  if (is_equipment_image(csv)) {
    refuse.add(1, 1,
               "this is an equipment file, not a CSV; the CSV comes first: quorvel --import CSV "
               "FILE");
    return false;
  }
  return true;
}

bool csv_set_units(std::string_view csv, std::vector<UnitRecord>& units, CsvRefusals& refused) {
  if (!csv_is_text(csv, refused)) return false;
  Refuser refuse{refused};
  Dialect dialect;
  std::string converted;
  std::string_view text;
  if (CsvError error; !csv_text(csv, converted, text, dialect.encoding, error)) {
    refuse.add(error);
    return false;
  }
  CsvCursor cursor;
  Columns columns;
  if (!read_header(text, dialect, cursor, columns, refuse)) return false;

  // Units that exist may all be set; new ones only up to the last that
  // the editor could append.
  RowRules rules{columns, dialect.decimal_mark(),
                 std::max(units.size(), size_t{kLastAppendableUnit} + 1)};
  rules.unit_at =
      static_cast<size_t>(std::find(columns.begin(), columns.end(), kUnitKind) - columns.begin());
  // A row may stop short only of unnamed columns: a cell that a named
  // column misses could not be told from an empty one left out by mistake.
  rules.needed = columns.size();
  while (columns[rules.needed - 1] == kUnnamedKind) --rules.needed;
  rules.ascii = is_ascii(text);
  for (int item = 0; item < item_count(); ++item) {
    rules.text_items.push_back(item_is_text(ItemTable[item]));
    rules.maximums.push_back(item_maximum(item));
  }
  for (const int kind : columns) {
    RowRules::NumberColumn column;
    if (kind >= 0 && !rules.text_items[static_cast<size_t>(kind)])
      column = {true, ItemTable[kind].size == 2, static_cast<size_t>(ItemTable[kind].offset),
                item_maximum(kind)};
    rules.numbers.push_back(column);
  }
  CsvRow row;
  for (;;) {
    CsvError error;
    switch (csv_next_row(cursor, columns.size(), row, error)) {
      case CsvRead::end:
        return refused.count == 0;
      case CsvRead::too_many_fields:
        error.what =
            "too many fields: the header names " + std::to_string(columns.size()) + " columns";
        refuse.add(error);
        return false;
      case CsvRead::malformed:
        refuse.add(error);
        return false;
      case CsvRead::row:
        break;
    }
    if (all_empty(row)) continue;
    apply_row(row, rules, units, refuse);
  }
}

// The table changes only when all is well.
bool csv_to_units(std::string_view csv, std::vector<UnitRecord>& units, CsvRefusals& refused) {
  std::vector<UnitRecord> changed = units;
  if (!csv_set_units(csv, changed, refused)) return false;
  units.swap(changed);
  return true;
}
