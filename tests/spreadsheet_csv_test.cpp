// CSVs as spreadsheets write them: their delimiters, encodings and
// numbers, and the names they rewrite on their own, which the import
// refuses.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <set>
#include <thread>

#include "batch/name_guard.h"
#include "support/fixtures.h"
#include "support/import_advice.h"
#include "support/job_run.h"

namespace {

// Copies the bytes as they are, with no conversion, so \xFC in a literal stays a lone byte that is
// not UTF-8.
Bytes text_bytes(const std::string& text) { return Bytes(text.begin(), text.end()); }

// text (ASCII and Latin-1 characters written as UTF-8) as UTF-16 with a
// byte-order mark.
Bytes utf16(const std::string& utf8, bool little_endian) {
  Bytes bytes = little_endian ? Bytes{0xFF, 0xFE} : Bytes{0xFE, 0xFF};
  for (size_t at = 0; at < utf8.size(); ++at) {
    auto c = static_cast<unsigned char>(utf8[at]);
    unsigned unit = c;
    // A lead byte of C0 or more takes the next byte with it: ü is C3 BC, and (3 << 6) | 3C gives
    // FC. Only two-byte sequences are handled, so text past U+07FF has to be given as raw UTF-16
    // bytes instead, as the surrogate cases do.
    if (c >= 0xC0) unit = ((c & 0x1F) << 6) | (static_cast<unsigned char>(utf8[++at]) & 0x3F);
    const auto low = static_cast<uint8_t>(unit & 0xFF);
    const auto high = static_cast<uint8_t>(unit >> 8);
    if (little_endian)
      bytes.insert(bytes.end(), {low, high});
    else
      bytes.insert(bytes.end(), {high, low});
  }
  return bytes;
}

Bytes without_mark(const Bytes& bytes) { return Bytes(bytes.begin() + 2, bytes.end()); }

// The names the file holds before each import: unit n is named kNames[n].
const std::vector<std::string> kNames = {
    "007",    "0042", "12.50", "1E5", "=1+1", "3/4",   "Apr-43", "Tiger",
    "7",      "-x",   "@home", "+5",  "1.5.", "10:30", "1,5",    "12345678901234567890",
    "Unit 16"};

// Builds on equipment_bytes, whose records start after two bytes and are 50 bytes long, with the
// name in the first 20. Unit 3's name is thus at 2 + 150 = 152. The digits of unit 15 fill all 20
// bytes, with no zero after them.
Bytes named_file() {
  Bytes file = equipment_bytes(static_cast<int16_t>(kNames.size()));
  for (size_t unit = 0; unit < kNames.size(); ++unit) {
    std::fill_n(file.begin() + 2 + 50 * static_cast<long>(unit), 20, 0);
    std::copy(kNames[unit].begin(), kNames[unit].end(), file.begin() + 2 + 50 * unit);
  }
  return file;
}

// A name set in unit's record.
void set_name(Bytes& file, int unit, const std::string& cp437) {
  // The name must be in code page 437 and at most 20 bytes long; a longer one would run into the
  // record's next item. The zeroes come first, as a short name would otherwise leave the end of
  // the old one behind it.
  std::fill_n(file.begin() + 2 + 50 * unit, 20, 0);
  std::copy(cp437.begin(), cp437.end(), file.begin() + 2 + 50 * unit);
}

class SpreadsheetCsvTest : public ProgramTest {
 protected:
  JobRun quorvel(const std::vector<std::string>& arguments) {
    return run_quorvel(arguments, options);
  }
  std::string csv = temp.file("units.csv");
};

// Starts with a line feed because it follows the reason on a line of its own; the editor's hint,
// where there is one, goes before it.
const std::string kWayOut =
    "\nset the Unit Label column to Text when you open the CSV, or leave the Unit Label column "
    "out of the import";
const std::string kNumbersAdvice =
    "\na number cell holds a whole number and nothing else: give the number columns a format "
    "without thousands separators or decimals";

// Each case imports a single name into a fresh copy of the file, so no case sees the rename of
// another. Whether a name is refused depends on the old name and the new one together: 7 is
// refused for the unit named 007 but 008 is not, and 1E5 is a fair name for Unit 16.
TEST_F(SpreadsheetCsvTest, ANameThatASpreadsheetRewroteIsRefusedAndARealRenameGoesThrough) {
  struct Case {
    int unit;
    std::string name;     // the cell
    std::string message;  // after "CSV:2:2: ", empty when the rename goes through
  };
  const std::string number = ", the same number written another way, as a spreadsheet writes it";
  const std::string formula =
      ", and a spreadsheet may have worked out a name that starts with =, +, - or @ as a "
      "formula";
  const auto date = [](const std::string& old_name) {
    return ", and a spreadsheet may have read a name like \"" + old_name +
           "\" as a date and written another date or a number for it";
  };
  // The number rows hold one value written two ways: the 20 digits of unit 15 keep 15, and
  // 123456789012345 followed by 67890 rounds up to 1.23456789012346E+19. For 3/4 the cell may be a
  // date, the quotient 0.75 or a day count, where 46085 is 4 March 2026. In 3/4 Howitzer and 12.5
  // Gun the new name is no number or date, so the rename passes.
  const Case cases[] = {
      {0, "7", "\"007\" would become \"7\"" + number},
      {1, "42", "\"0042\" would become \"42\"" + number},
      {2, "12.5", "\"12.50\" would become \"12.5\"" + number},
      {3, "100000", "\"1E5\" would become \"100000\"" + number},
      {3, "1.00E+05", "\"1E5\" would become \"1.00E+05\"" + number},
      {15, "1.23456789012346E+19",
       "\"12345678901234567890\" would become \"1.23456789012346E+19\"" + number},
      // As LibreOffice Calc 7.4 writes it: longer than a name may be.
      {15, "1.23456789012346E+019",
       "\"12345678901234567890\" would become \"1.23456789012346E+019\"" + number},
      {14, "1.5", "\"1,5\" would become \"1.5\"" + number},
      {4, "2", "\"=1+1\" would become \"2\"" + formula},
      {9, "#NAME?", "\"-x\" would become \"#NAME?\"" + formula},
      {10, "home", "\"@home\" would become \"home\"" + formula},
      {11, "5", "\"+5\" would become \"5\"" + formula},
      {5, "03/04/26", "\"3/4\" would become \"03/04/26\"" + date("3/4")},
      {5, "0.75", "\"3/4\" would become \"0.75\"" + date("3/4")},
      {5, "46085", "\"3/4\" would become \"46085\"" + date("3/4")},
      {6, "04/01/43", "\"Apr-43\" would become \"04/01/43\"" + date("Apr-43")},
      {6, "1943-04-01", "\"Apr-43\" would become \"1943-04-01\"" + date("Apr-43")},
      {12, "01.05.26", "\"1.5.\" would become \"01.05.26\"" + date("1.5.")},
      {13, "10:30:00 AM", "\"10:30\" would become \"10:30:00 AM\"" + date("10:30")},
      // Real renames.
      {7, "Tiger II", ""},
      {8, "8", ""},
      {0, "008", ""},
      {2, "12.5 Gun", ""},
      {5, "3/4 Howitzer", ""},
      {6, "Apr-44 Cadre", ""},
      {16, "1E5", ""},
      {16, "=Unit 16", ""},
      {7, "007", ""},
      // A name the export gave and the spreadsheet kept.
      {0, "007", ""},
      {4, "=1+1", ""},
      {5, "3/4", ""},
  };
  const Bytes file = named_file();
  for (const Case& c : cases) {
    write_bytes(path, file);
    write_bytes(csv,
                text_bytes("unit,Unit Label\r\n" + std::to_string(c.unit) + "," + c.name + "\r\n"));
    const JobRun run = quorvel({"--no-backup", "--import", csv, path});
    Bytes expected = file;
    if (c.message.empty()) {
      EXPECT_EQ(run.exit_code, 0) << c.name << ": " << run.err;
      set_name(expected, c.unit, c.name);
    } else {
      EXPECT_EQ(run.exit_code, 2) << c.name;
      std::string message = csv + ":2:2: Unit Label: " + c.message;
      if (c.message.find(formula) != std::string::npos)
        message += " (such a name is renamed in the editor)";
      message += kWayOut;
      EXPECT_EQ(run.err, message + "\nquorvel: nothing was written to " + path + "\n");
    }
    // The whole file is compared, so a refusal that wrote part of the import, or a rename that
    // touched another byte, fails here.
    EXPECT_EQ(read_bytes(path), expected) << c.name;
  }
}

TEST_F(SpreadsheetCsvTest, TheDelimitersEncodingsAndNumbersThatSpreadsheetsWriteAreRead) {
  struct Set {
    int unit, item, value;  // a one-byte number item
  };
  struct Case {
    std::string what;
    Bytes csv;
    std::vector<Set> sets;
    std::string name;     // unit 1's name afterwards, in code page 437, when it changes
    std::string message;  // after "CSV:", when refused
  };
  // The delimiter decides how a number is read: with semicolons 40,0 is 40 and 40.0 is refused,
  // with commas 40.00 is 40 and 40,0 is refused even in quotes. Tabs allow 40.0. Names come in as
  // Unicode and are expected in code page 437, where ü is 81 and é is 82. The lone FC is ü in
  // Windows-1252 but not UTF-8, so its message shows U+FFFD.
  const Case cases[] = {
      {"semicolons, decimal commas, quoted text cells",
       text_bytes("\"unit\";\"Unit Label\";\"Hard Attack\";\"Air Attack\"\r\n"
                  "1;\"Tiger, late\";40,0;7\r\n"),
       {{1, 3, 40}, {1, 4, 7}},
       "Tiger, late",
       ""},
      {"semicolons with a header followed by empty columns",
       text_bytes("unit;Hard Attack;;;\r\n1;5;;;\r\n2;6\r\n"),
       {{1, 3, 5}, {2, 3, 6}},
       "",
       ""},
      {"tabs",
       text_bytes("unit\tHard Attack\tUnit Label\r\n1\t40.0\tPz, 4\r\n"),
       {{1, 3, 40}},
       "Pz, 4",
       ""},
      {"a comma CSV with a zero fraction",
       text_bytes("unit,Hard Attack\n1.0,40.00\n"),
       {{1, 3, 40}},
       "",
       ""},
      {"UTF-16 LE with tabs, as Unicode text",
       utf16("unit\tUnit Label\tHard Attack\r\n1\tPanzer \u00FC\t40\r\n", true),
       {{1, 3, 40}},
       "Panzer \x81",
       ""},
      {"UTF-16 BE with commas",
       utf16("unit,Unit Label\r\n1,Pz \u00E9\r\n", false),
       {},
       "Pz \x82",
       ""},
      {"Windows-1252",
       text_bytes("unit;Unit Label\r\n1;Panzer \xFC\r\n"),
       {},
       "",
       "2:2: \"Panzer \uFFFD\" is not UTF-8 text\n" + kSaveAsUtf8},
      {"a fraction",
       text_bytes("unit,Hard Attack\n1,38.5\n"),
       {},
       "",
       "2:2: Hard Attack: \"38.5\" is not a whole number; give a whole number from 0 to 255" +
           kNumbersAdvice},
      {"a decimal point in a semicolon CSV",
       text_bytes("unit;Hard Attack\n1;40.0\n"),
       {},
       "",
       "2:2: Hard Attack: \"40.0\" is not a whole number in a CSV separated by semicolons, where "
       "the decimal mark is a comma and \".\" may group thousands; give a whole number from 0 "
       "to 255" +
           kNumbersAdvice},
      {"a decimal comma in a comma CSV",
       text_bytes("unit,Hard Attack\n1,\"40,0\"\n"),
       {},
       "",
       "2:2: Hard Attack: \"40,0\" is not a whole number; give a whole number from 0 to 255" +
           kNumbersAdvice},
      {"UTF-16 without a byte-order mark",
       without_mark(utf16("unit,Hard Attack\r\n1,5\r\n", true)),
       {},
       "",
       "1:1: no header row: the first row must name the columns (unit, then item labels such as "
       "Purchase Cost /12), separated by commas, semicolons or tabs; found zero bytes between "
       "the characters, as in UTF-16 text without a byte-order mark; " +
           kSaveAsUtf8},
      {"another delimiter",
       text_bytes("unit|Hard Attack\n1|5\n"),
       {},
       "",
       "1:1: no header row: the first row must name the columns (unit, then item labels such as "
       "Purchase Cost /12), separated by commas, semicolons or tabs; found UTF-8 text with no "
       "comma, semicolon or tab: \"unit|Hard Attack\""},
      {"a header that is no header, in UTF-16",
       utf16("Name;Cost\r\nTiger;5\r\n", true),
       {},
       "",
       "1:1: no header row: the first row must name the columns (unit, then item labels such as "
       "Purchase Cost /12), separated by commas, semicolons or tabs; found UTF-16 LE text with "
       "fields separated by semicolons: \"Name;Cost\""},
  };
  const Bytes file = equipment_bytes(3);
  for (const Case& c : cases) {
    write_bytes(path, file);
    write_bytes(csv, c.csv);
    const JobRun run = quorvel({"--no-backup", "--import", csv, path});
    Bytes expected = file;
    // An accepted import must change the listed bytes and the name and nothing else; a case with
    // no name expects the old one to stay.
    if (c.message.empty()) {
      EXPECT_EQ(run.exit_code, 0) << c.what << ": " << run.err;
      for (const Set& set : c.sets)
        expected[position_of(set.unit, set.item)] = static_cast<uint8_t>(set.value);
      if (!c.name.empty()) set_name(expected, 1, c.name);
    } else {
      EXPECT_EQ(run.exit_code, 2) << c.what;
      EXPECT_EQ(run.err, csv + ":" + c.message + "\nquorvel: nothing was written to " + path + "\n")
          << c.what;
    }
    EXPECT_EQ(read_bytes(path), expected) << c.what;
  }
}

TEST_F(SpreadsheetCsvTest, ExportWithSemicolonsOrTabsComesBackByteForByte) {
  Bytes file = equipment_bytes(3);
  // This name holds a semicolon, a comma and quotes, so it is quoted in each export with its own
  // quotes doubled; 12,50 below needs quotes only where the comma separates.
  set_name(file, 0, "A;B, \"C\"");
  set_name(file, 1, "12,50");
  write_bytes(path, file);
  const JobRun semicolons = quorvel({"--export", path, "--separator=;"});
  EXPECT_EQ(semicolons.exit_code, 0) << semicolons.err;
  EXPECT_EQ(semicolons.out.substr(0, 32), "unit;Unit Label;Unit Class;Soft ");
  EXPECT_NE(semicolons.out.find("\r\n0;\"A;B, \"\"C\"\"\";20;21;"), std::string::npos);
  EXPECT_NE(semicolons.out.find("\r\n1;12,50;27;"), std::string::npos);
  const JobRun tabs = quorvel({"--export", path, "--separator", "tab"});
  EXPECT_NE(tabs.out.find("\r\n0\t\"A;B, \"\"C\"\"\"\t20\t21\t"), std::string::npos);
  const JobRun commas = quorvel({"--export", path, "--separator", ","});
  EXPECT_EQ(commas.out, quorvel({"--export", path}).out);
  EXPECT_NE(commas.out.find("\r\n1,\"12,50\",27,"), std::string::npos);

  // The import is given no separator and has to find it from the text.
  for (const JobRun* exported : {&semicolons, &tabs, &commas}) {
    write_bytes(csv, text_bytes(exported->out));
    const std::string copy = temp.file("copy.eqp");
    // The copy starts with the two leading bytes and no record, so every record compared below
    // comes from the import.
    write_bytes(copy, {0, 0});
    const JobRun imported = quorvel({"--no-backup", "--import", csv, copy});
    EXPECT_EQ(imported.exit_code, 0) << imported.err;
    EXPECT_EQ(read_bytes(copy), file);
  }
  const JobRun wrong = quorvel({"--export", path, "--separator=|"});
  EXPECT_EQ(wrong.exit_code, 2);
  EXPECT_EQ(wrong.err,
            "quorvel: --separator takes a comma, a semicolon or tab, not \"|\"\nUsage: quorvel "
            "--export FILE --separator=,|;|tab\nTry 'quorvel --help' for more.\n");
  EXPECT_EQ(quorvel({"--list", path, "--separator=;"}).err,
            "quorvel: --separator goes with --export\nTry 'quorvel --help' for more.\n");
}

// The names of the demo file, as tools/make_demo writes them.
std::vector<std::string> demo_names(const TempDir& temp, int count) {
  // The file stays in temp under this name and each call writes it anew, which the import at the
  // end of the demo test relies on.
  const std::string demo = temp.file("demo.eqp");
  // The quotes keep a path with blanks one word for the shell; the path itself must hold no single
  // quote.
  const std::string command =
      std::string(MAKE_DEMO_BINARY) + " '" + demo + "' " + std::to_string(count);
  EXPECT_EQ(std::system(command.c_str()), 0);
  const Bytes bytes = read_bytes(demo);
  std::vector<std::string> names;
  for (int unit = 0; unit < count; ++unit) {
    const auto start = bytes.begin() + 2 + 50 * unit;
    // A name ends at its first zero byte, or after 20 bytes when it fills the field.
    names.emplace_back(start, std::find(start, start + 20, 0));
  }
  return names;
}

// LibreOffice Calc 7.4, opening a CSV as it comes and saving it again,
// also writes amounts and truth values its own way, and drops no-break
// spaces around a number.
TEST_F(SpreadsheetCsvTest,
       AmountsTruthValuesAndNumbersInNoBreakSpacesThatASpreadsheetRewroteAreRefused) {
  // These are code page 437 bytes: 9C is the pound sign and FF the no-break space. The pound's
  // literal is split, or the 3 would be read as part of its hex escape.
  const std::vector<std::string> names = {"$5",
                                          "50%",
                                          "(5)",
                                          "true",
                                          "False",
                                          "5-",
                                          "\x9c"
                                          "3",
                                          "Q1",
                                          "0\xff"};
  Bytes file = equipment_bytes(static_cast<int16_t>(names.size()));
  for (size_t unit = 0; unit < names.size(); ++unit)
    set_name(file, static_cast<int>(unit), names[unit]);
  struct Case {
    std::string row;      // as the spreadsheet saved it
    std::string message;  // after "CSV:2:2: Unit Label: ", empty when the rename goes through
  };
  const std::string number = ", the same number written another way, as a spreadsheet writes it";
  const auto truth = [](const std::string& old_name) {
    return ", and a spreadsheet may have read a name like \"" + old_name +
           "\" as a truth value and written it in its own way";
  };
  // Equal values are refused: 50% is 0.5, and (5) and 5- are both -5, as in accounts. A different
  // value is a rename, so (5) to (6) passes, and so does true to false, where only another
  // spelling of the same truth value counts as rewritten. One row uses a semicolon for the sake of
  // 50,00%, which a comma delimiter would cut in two.
  const Case cases[] = {
      {"0,$5.00", "\"$5\" would become \"$5.00\"" + number},
      {"1,50.00%", "\"50%\" would become \"50.00%\"" + number},
      {"1,0.5", "\"50%\" would become \"0.5\"" + number},
      {"1;50,00%", "\"50%\" would become \"50,00%\"" + number},
      {"2,-5", "\"(5)\" would become \"-5\"" + number},
      {"2,($5.00)", "\"(5)\" would become \"($5.00)\"" + number},
      {"5,-5", "\"5-\" would become \"-5\"" + number},
      {"6,\u00a33.00", "\"\u00a33\" would become \"\u00a33.00\"" + number},
      {"3,TRUE", "\"true\" would become \"TRUE\"" + truth("true")},
      {"4,FALSE", "\"False\" would become \"FALSE\"" + truth("False")},
      {"8,0", "\"0\u00a0\" would become \"0\"" + number},
      // Real renames.
      {"0,$6", ""},
      {"1,5%", ""},
      {"2,(6)", ""},
      {"3,false", ""},
      {"3,True Grit", ""},
      {"5,6-", ""},
      {"7,Q2", ""},
      {"8,1", ""},
  };
  for (const Case& c : cases) {
    write_bytes(path, file);
    const char delimiter = c.row.find(';') != std::string::npos ? ';' : ',';
    write_bytes(csv,
                text_bytes(std::string("unit") + delimiter + "Unit Label\r\n" + c.row + "\r\n"));
    const JobRun run = quorvel({"--no-backup", "--import", csv, path});
    Bytes expected = file;
    if (c.message.empty()) {
      EXPECT_EQ(run.exit_code, 0) << c.row << ": " << run.err;
      // Splits the row at its first delimiter into unit and name. The name goes into the file
      // unconverted, which holds because the accepted names are ASCII, the same in UTF-8 and code
      // page 437.
      const size_t cut = c.row.find(delimiter);
      set_name(expected, std::stoi(c.row.substr(0, cut)), c.row.substr(cut + 1));
    } else {
      EXPECT_EQ(run.exit_code, 2) << c.row;
      EXPECT_EQ(run.err, csv + ":2:2: Unit Label: " + c.message + kWayOut +
                             "\nquorvel: nothing was written to " + path + "\n");
    }
    EXPECT_EQ(read_bytes(path), expected) << c.row;
  }
}

TEST_F(SpreadsheetCsvTest, NameBytesThatASpreadsheetWroteAsANumberAreRefusedWithTheWayOut) {
  Bytes file = equipment_bytes(2);
  // The length is needed, as the text would otherwise end at its zero byte. In hexadecimal the
  // bytes are 4142000101 and so on, 40 digits with no letter among them, which a spreadsheet reads
  // as a number: 4.1420001010101E+039 is that number at 15 digits with the last zero dropped.
  const std::string name("AB\0\x01\x01\x01\x01\x01\x01\x01\x01\x01\x01\x01\x01\x01\x01\x01\x01\x01",
                         20);
  set_name(file, 0, name);
  write_bytes(path, file);
  // As LibreOffice Calc saved the export.
  write_bytes(csv, text_bytes("unit,Unit Label,Unit Label Bytes\r\n0,AB,4.1420001010101E+039\r\n"
                              "1,Unit 1,\r\n"));
  const JobRun run = quorvel({"--no-backup", "--import", csv, path});
  EXPECT_EQ(run.exit_code, 2);
  EXPECT_EQ(run.err, csv +
                         ":2:3: Unit Label Bytes: \"4.1420001010101E+039\" is not 40 hexadecimal "
                         "digits (the name's bytes); a spreadsheet has written them as a number: "
                         "set the Unit Label Bytes column to Text when you open the CSV, or leave "
                         "it and the Unit Label column out of the import\nquorvel: nothing was "
                         "written to " +
                         path + "\n");
  EXPECT_EQ(read_bytes(path), file);
}

// UTF-16 that is cut short or holds half of a surrogate pair is refused
// at its line; a whole pair is one character.
TEST_F(SpreadsheetCsvTest, BrokenUtf16IsRefusedAtItsLineAndAPairIsOneCharacter) {
  const Bytes header = without_mark(utf16("unit,Unit Label\r\n1,x\r\n0,Ti", true));
  const auto le = [&](const Bytes& tail) {
    Bytes bytes = {0xFF, 0xFE};
    bytes.insert(bytes.end(), header.begin(), header.end());
    bytes.insert(bytes.end(), tail.begin(), tail.end());
    return bytes;
  };
  const std::string pair = "the UTF-16 text holds half of a character pair; " + kSaveAsUtf8;
  struct Case {
    std::string what;
    Bytes csv;
    std::string message;  // after "CSV:"
  };
  const Case cases[] = {
      {"an odd length", le({'g', 0, 'e', 0, 'r', 0, '\r', 0, '\n', 0, 'A'}),
       "4:1: the UTF-16 text ends in the middle of a character; " + kSaveAsUtf8},
      {"a high surrogate at the end", le({0x3D, 0xD8}), "3:1: " + pair},
      {"a high surrogate before a letter", le({0x3D, 0xD8, 'x', 0, '\r', 0, '\n', 0}),
       "3:1: " + pair},
      {"a low surrogate alone", le({0x00, 0xDE, 'x', 0, '\r', 0, '\n', 0}), "3:1: " + pair},
      {"two high surrogates", le({0x3D, 0xD8, 0x3D, 0xD8, 0x00, 0xDE}), "3:1: " + pair},
      {"two high surrogates before a letter",
       le({0x3D, 0xD8, 0x3D, 0xD8, 'x', 0, '\r', 0, '\n', 0}), "3:1: " + pair},
      {"a high surrogate before a character past the pairs",
       le({0x3D, 0xD8, 0x00, 0xE0, '\r', 0, '\n', 0}), "3:1: " + pair},
      {"a pair, little-endian", le({0x3D, 0xD8, 0x00, 0xDE, '\r', 0, '\n', 0}),
       "3:2: Unit Label: \"Ti\U0001F600\" holds U+1F600, which code page 437 has not\na name "
       "holds at most 20 characters, printable ones that code page 437 (the game's own character "
       "set) has"},
  };
  const Bytes file = equipment_bytes(2);
  for (const Case& c : cases) {
    write_bytes(path, file);
    write_bytes(csv, c.csv);
    const JobRun run = quorvel({"--no-backup", "--import", csv, path});
    EXPECT_EQ(run.exit_code, 2) << c.what;
    EXPECT_EQ(run.err, csv + ":" + c.message + "\nquorvel: nothing was written to " + path + "\n")
        << c.what;
    EXPECT_EQ(read_bytes(path), file) << c.what;
  }
}

TEST_F(SpreadsheetCsvTest, NoDemoNameIsRefusedWhenRenamedToAnyOtherDemoName) {
  const std::vector<std::string> names = demo_names(temp, 1310);
  const std::set<std::string> distinct(names.begin(), names.end());
  // Guards the test itself: with few distinct names it would pass and show little.
  ASSERT_GT(distinct.size(), 1000u);
  // A million pairs: each thread takes every n-th name as the old one.
  const std::vector<std::string> all(distinct.begin(), distinct.end());
  // hardware_concurrency may give 0 when it does not know, and with no thread at all the test
  // would check no pair and pass; hence at least one.
  const size_t threads = std::clamp<size_t>(std::thread::hardware_concurrency(), 1, 8);
  // Each thread writes to its own slot, so no lock is needed; the slots are read after the joins.
  std::vector<size_t> refused(threads, 0);
  std::vector<std::string> first(threads);
  std::vector<std::thread> workers;
  for (size_t t = 0; t < threads; ++t)
    workers.emplace_back([&, t] {
      // With 4 threads, thread 1 takes the old names 1, 5, 9 and so on, and tries each against all
      // the names, itself included, which must count as no change. The count goes up only for a
      // refusal, since && stops before it otherwise, and the pair is kept when the count was still
      // 0.
      for (size_t from = t; from < all.size(); from += threads)
        for (const std::string& to : all)
          if (spreadsheet_change(all[from], to) != SpreadsheetChange::none && refused[t]++ == 0)
            first[t] = all[from] + " -> " + to;
    });
  for (std::thread& worker : workers) worker.join();
  for (size_t t = 0; t < threads; ++t) EXPECT_EQ(refused[t], 0u) << first[t];

  // And through the import: every unit of the default demo file takes the
  // next unit's name.
  const std::vector<std::string> demo = demo_names(temp, 420);
  // demo_names has just written demo.eqp again, now with 420 units, so the file and the rows below
  // agree in number.
  write_bytes(path, read_bytes(temp.file("demo.eqp")));
  std::string text = "unit,Unit Label\n";
  // The remainder gives the last unit, 419, the name of unit 0. The names go in without quotes, so
  // none may hold a comma or a quote.
  for (size_t unit = 0; unit < demo.size(); ++unit)
    text += std::to_string(unit) + "," + demo[(unit + 1) % demo.size()] + "\n";
  write_bytes(csv, text_bytes(text));
  const JobRun run = quorvel({"--no-backup", "--import", csv, path});
  EXPECT_EQ(run.exit_code, 0) << run.err;
  const Bytes after = read_bytes(path);
  for (size_t unit = 0; unit < demo.size(); ++unit) {
    const auto start = after.begin() + 2 + 50 * static_cast<long>(unit);
    EXPECT_EQ(std::string(start, std::find(start, start + 20, 0)), demo[(unit + 1) % demo.size()]);
  }
}

// Calls spreadsheet_change directly, without an import, so that a pair put in the wrong class
// shows even when both classes would be refused.
TEST(NameGuardTest, DatesAreToldFromNumbersAndNames) {
  struct Case {
    std::string old_name, new_name;
    SpreadsheetChange change;
  };
  const Case cases[] = {
      {"3-4", "4-Mar", SpreadsheetChange::date},
      {"1943-04-01", "15432", SpreadsheetChange::date},
      {"1 April 1943", "01/04/1943", SpreadsheetChange::date},
      {"May 5", "5-May", SpreadsheetChange::date},
      {"4/1/43 12:00", "04/01/43 12:00 PM", SpreadsheetChange::date},
      {"3/4", "3/5", SpreadsheetChange::date},
      // Not dates, or not a date or a number given for one.
      {"1.5", "2.5", SpreadsheetChange::none},
      {"3/4", "Mar", SpreadsheetChange::none},
      {"3 Tank", "03/01/26", SpreadsheetChange::none},
      {"Mayfly 5", "5", SpreadsheetChange::none},
      {"1/2/3/4", "1", SpreadsheetChange::none},
      {"12 50", "1250", SpreadsheetChange::none},
      // Numbers.
      {"1.000", "1", SpreadsheetChange::number},
      {"1,000", "1000", SpreadsheetChange::number},
      // Groups of digits as French locales write them, which LibreOffice
      // Calc writes without the blanks.
      {"1 000", "1000", SpreadsheetChange::number},
      {"1\u00a0000,5", "1000.5", SpreadsheetChange::number},
      {"1\u202f000", "1000", SpreadsheetChange::number},
      {"1 000", "1001", SpreadsheetChange::none},
      {"1 00", "100", SpreadsheetChange::none},
      {"0.0", "0", SpreadsheetChange::number},
      {"1E5", "1E6", SpreadsheetChange::none},
      {"15", "20", SpreadsheetChange::none},
      {"1234567890123456", "1.23456789012346E+15", SpreadsheetChange::number},
      {"1234567890123456", "1.23456789012345E+15", SpreadsheetChange::none},
      // Rounded half up at the 15th digit; a name of 15 digits or fewer is
      // never rounded, and no spreadsheet writes 16 of them.
      {"1234567890123455", "1.23456789012346E+15", SpreadsheetChange::number},
      {"123456789012345", "123456789012300", SpreadsheetChange::none},
      {"12345678901234567", "12345678901234570", SpreadsheetChange::none},
      // Exponents in either case, and blanks before or after.
      {"1e5", "100000", SpreadsheetChange::number},
      {" 5", "5", SpreadsheetChange::number},
      {"5 ", "5", SpreadsheetChange::number},
      {"\u00a05", "5", SpreadsheetChange::number},
      {"5\u00a0", "5", SpreadsheetChange::number},
      // Groups of three digits after the first, which has one to three.
      {"123,456", "123456", SpreadsheetChange::number},
      {"1234,567", "1234567", SpreadsheetChange::none},
      {"1,2345", "12345", SpreadsheetChange::none},
      {"1,23", "123", SpreadsheetChange::none},
      {"1,23,456", "123456", SpreadsheetChange::none},
      {"1,2345,678", "12345678", SpreadsheetChange::none},
      // Months as spreadsheets abbreviate them.
      {"Sept-43", "09/01/43", SpreadsheetChange::date},
      {"Sep-43", "09/01/43", SpreadsheetChange::date},
      // The same name is no change, whatever it reads as.
      {"007", "007", SpreadsheetChange::none},
      {"=1+1", "=1+1", SpreadsheetChange::none},
      {"Apr-43", "Apr-43", SpreadsheetChange::none},
  };
  for (const Case& c : cases)
    EXPECT_EQ(spreadsheet_change(c.old_name, c.new_name), c.change)
        << c.old_name << " -> " << c.new_name;
}

}  // namespace
