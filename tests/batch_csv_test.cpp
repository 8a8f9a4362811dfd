// quorvel --export, --import and --list as whole-program runs: the CSV
// written, the file's bytes after an import, and every refusal.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <random>
#include <thread>

#include "data/equipment_file.h"
#include "screens/program_state.h"
#include "support/fixtures.h"
#include "support/import_advice.h"
#include "support/job_run.h"

namespace {

using namespace std::string_literals;

// After the unit number come the name and 28 number columns, which is why rows of empty units
// below end in repeat(",0", 28). The order also gives the item numbers used with position_of: Unit
// Label is 0, Hard Attack 3, Purchase Cost /12 22 and Image Number 23.
const std::string kHeader =
    "unit,Unit Label,Unit Class,Soft Attack,Hard Attack,Air Attack,Naval Attack,Ground Defense,"
    "Air Defense,Close/ASW Defense,Target Type,Bomber Spec1,Bomber Spec2,Initiative,Range,"
    "Spotting,Surface/Air Unit,Movement Method,Movement Allowance,Max Fuel,Max Ammo,Unknown (10),"
    "Unknown (6),Purchase Cost /12,Image Number,Animation Number,Release Month,Release Year,"
    "Last Year Available,Transportability";

std::string repeat(const std::string& text, int times) {
  std::string out;
  for (int i = 0; i < times; ++i) out += text;
  return out;
}

Bytes text_bytes(const std::string& text) { return Bytes(text.begin(), text.end()); }

// The count goes in low byte first: 1310 units are 0x051E and give the bytes 1E 05. The records
// follow without anything between them.
Bytes with_count(const std::vector<UnitRecord>& units) {
  Bytes bytes = {static_cast<uint8_t>(units.size() & 0xFF),
                 static_cast<uint8_t>(units.size() >> 8)};
  for (const UnitRecord& record : units) bytes.insert(bytes.end(), record.begin(), record.end());
  return bytes;
}

// Tests write path and csv, run quorvel with the arguments of one job, and compare the exit code,
// both outputs and the bytes of the file. Expected tables mostly start from equipment_bytes and
// are changed by hand at single positions, so that any byte touched beyond these shows up as a
// difference.
class BatchCsvTest : public JobTest {
 protected:
  // Export of file, then import into an empty file: the bytes that gives.
  Bytes round_trip(const Bytes& file) {
    // The import goes into a table of no units, so every byte of the result must have come through
    // the CSV; nothing can be right just because it was there before. The table may hold at most
    // 1310 units, the most an import can add up to.
    write_bytes(path, file);
    const JobRun exported = quorvel({"--export", path, "-o", csv});
    EXPECT_EQ(exported.exit_code, 0) << exported.err;
    EXPECT_EQ(exported.err, "");
    write_bytes(copy, {0, 0});
    const JobRun imported = quorvel({"--no-backup", "--import", csv, copy});
    EXPECT_EQ(imported.exit_code, 0) << imported.err;
    EXPECT_EQ(imported.err, "");
    return read_bytes(copy);
  }

  std::string copy = temp.file("copy.eqp");
};

// Items are single bytes from record byte 20 on, except for the image and animation numbers, which
// take two bytes each, low byte first. For unit 1, byte 20 is 7 + 20 = 27, and the image number
// comes from bytes 42 and 43 as 49 + 50 * 256 = 12849.
TEST_F(BatchCsvTest, ExportWritesAHeaderAndOneRowPerUnit) {
  write_bytes(path, equipment_bytes(2));
  const JobRun run = quorvel({"--export", path});
  EXPECT_EQ(run.exit_code, 0);
  EXPECT_EQ(run.err, "");
  // sample_record: name "Unit n", byte i of the record (n * 7 + i) & 0xFF.
  EXPECT_EQ(run.out, kHeader + "\r\n" +
                         "0,Unit 0,20,21,22,23,24,25,26,27,28,29,30,31,32,33,34,35,36,37,38,39,"
                         "40,41,11050,11564,46,47,48,49\r\n"
                         "1,Unit 1,27,28,29,30,31,32,33,34,35,36,37,38,39,40,41,42,43,44,45,46,"
                         "47,48,12849,13363,53,54,55,56\r\n");
}

// Names are stored in code page 437, where 81, 9A and E1 are ü, Ü and ß, and where the low byte 01
// has a picture, ☺. A comma, a quote or a leading blank calls for quotes, and a quote inside is
// doubled. The no-break space from FF at the end of the last name does not.
TEST_F(BatchCsvTest, NamesAreUtf8AndQuotedWhenTheyHoldCommasQuotesOrBlanksAtTheEnds) {
  std::vector<UnitRecord> units(4, UnitRecord{});
  const std::string names[] = {"Pz \x81\x9A\xE1", "A, \"B\"", " lead", "\x01\x7F\xFF"};
  for (size_t u = 0; u < 4; ++u) std::copy(names[u].begin(), names[u].end(), units[u].begin());
  write_bytes(path, with_count(units));
  const JobRun run = quorvel({"--export", path});
  EXPECT_EQ(run.exit_code, 0);
  const std::string zeros = repeat(",0", 28) + "\r\n";
  EXPECT_EQ(run.out, kHeader + "\r\n" + "0,Pz üÜß" + zeros + "1,\"A, \"\"B\"\"\"" + zeros +
                         "2,\" lead\"" + zeros + "3,☺⌂\u00A0" + zeros);
}

// A name ends at its first zero, so the AB in the last name byte of unit 1 would be lost in the
// label alone. It brings in the extra column with all 20 bytes as 40 hexadecimal digits: Tiger,
// fourteen zeros, ab. Unit 0 has only zeros after its name and leaves the cell empty.
TEST_F(BatchCsvTest, NameBytesAfterTheZeroGetAColumnOfTheirOwnOnlyWhereNeeded) {
  std::vector<UnitRecord> units(2, UnitRecord{});
  const std::string plain = "Tiger";
  std::copy(plain.begin(), plain.end(), units[0].begin());
  std::copy(plain.begin(), plain.end(), units[1].begin());
  units[1][19] = 0xAB;
  write_bytes(path, with_count(units));
  const JobRun run = quorvel({"--export", path});
  const std::string zeros = repeat(",0", 28);
  EXPECT_EQ(run.out, kHeader + ",Unit Label Bytes\r\n" + "0,Tiger" + zeros + ",\r\n" + "1,Tiger" +
                         zeros + ",54696765720000000000000000000000000000ab\r\n");
}

TEST_F(BatchCsvTest, EveryByteValueInEveryPositionComesBackByteForByte) {
  // 1310 units: unit u holds (37u + 11p) & 0xFF at record byte p, so each
  // position takes all 256 values, and names have zeros with bytes after.
  std::vector<UnitRecord> units(1310);
  // 37 is odd, so over 256 units in a row a position runs through all 256 values before it
  // repeats. Unit 0 shows the other aim: its first name byte is 0 and the next is 11, an empty
  // name with bytes behind it.
  for (size_t u = 0; u < units.size(); ++u)
    for (size_t p = 0; p < kRecordSize; ++p)
      units[u][p] = static_cast<uint8_t>((37 * u + 11 * p) & 0xFF);
  const Bytes file = with_count(units);
  EXPECT_EQ(round_trip(file), file);
}

TEST_F(BatchCsvTest, RandomFilesComeBackByteForByte) {
  // The seed is fixed, so each run of the test makes the same files and a failure can be repeated
  // from its round number.
  std::mt19937 random(15);
  for (int round = 0; round < 12; ++round) {
    // Round 0 is the table of no units, whose export is a header alone. The other rounds hold up
    // to 1310 units, as many as an import into an empty table may add.
    const size_t count = round == 0 ? 0 : random() % 1311;
    std::vector<UnitRecord> units(count);
    for (UnitRecord& record : units) {
      for (uint8_t& byte : record) byte = static_cast<uint8_t>(random());
      // Mostly plain names, as real files hold, some cut short by a zero.
      if (random() % 3 == 0)
        std::fill(record.begin() + random() % kNameSize, record.begin() + kNameSize, 0);
    }
    const Bytes file = with_count(units);
    EXPECT_EQ(round_trip(file), file) << "round " << round << ", " << count << " units";
  }
}

// The limit of units 0 to 1309 is on adding, not on setting. The same CSV is imported twice: into
// a file that already has 1400 units, where it sets them all, and into one with 1310, where its
// last 90 rows would have to append.
TEST_F(BatchCsvTest, UnitsPastTheLastTheEditorAppendsMaySetButNotAdd) {
  // 1400 units: more than the editor would append, but the file has them.
  std::vector<UnitRecord> units(1400);
  // The bytes run from 1 to 200 and are never zero, so in the all-zero target every byte of every
  // unit has to change.
  for (size_t u = 0; u < units.size(); ++u) units[u].fill(static_cast<uint8_t>(u % 200 + 1));
  const Bytes file = with_count(units);
  write_bytes(path, file);
  ASSERT_EQ(quorvel({"--export", path, "-o", csv}).exit_code, 0);
  write_bytes(copy, with_count(std::vector<UnitRecord>(1400)));
  const JobRun onto_its_count = quorvel({"--no-backup", "--import", csv, copy});
  EXPECT_EQ(onto_its_count.exit_code, 0) << onto_its_count.err;
  EXPECT_EQ(read_bytes(copy), file);

  write_bytes(copy, with_count(std::vector<UnitRecord>(1310)));
  const JobRun past_the_end = quorvel({"--no-backup", "--import", csv, copy});
  EXPECT_EQ(past_the_end.exit_code, 2);
  // Units 1310 to 1399, on lines 1312 to 1401: the first 20 shown.
  std::string refused;
  for (int unit = 1310; unit < 1330; ++unit)
    refused += csv + ":" + std::to_string(unit + 2) + ":1: unit: \"" + std::to_string(unit) +
               "\" is out of range; give a whole number from 0 to 1309\n";
  EXPECT_EQ(past_the_end.err, refused + "\u2026 and 70 more\n" + csv +
                                  ": 90 cells refused\nquorvel: nothing was written to " + copy +
                                  "\n");
}

// The CSV opens with a byte order mark, puts unit last and names only some columns, in an order of
// its own. The changes are still reported in the order of the items: name, cost, image number.
TEST_F(BatchCsvTest, ASpreadsheetsCsvImportsAsTheSameValues) {
  write_bytes(path, equipment_bytes(3));
  write_bytes(csv, text_bytes("\xEF\xBB\xBF"
                              "Purchase Cost /12,Image Number,Unit Label,unit\r\n"
                              "12,300,\"Brenn, AA \"\"Flak\"\"\",0\r\n"
                              "255,65535,\"Two, \u00FC\",2\r\n"));
  const JobRun run = quorvel({"--no-backup", "--import", csv, path});
  EXPECT_EQ(run.exit_code, 0) << run.err;
  EXPECT_EQ(run.err, "");
  EXPECT_EQ(run.out,
            "0 Unit 0: Unit Label \"Unit 0\" -> \"Brenn, AA \"Flak\"\"\n"
            "0 Unit 0: Purchase Cost /12 41 -> 12\n"
            "0 Unit 0: Image Number 11050 -> 300\n"
            "2 Unit 2: Unit Label \"Unit 2\" -> \"Two, \u00FC\"\n"
            "2 Unit 2: Purchase Cost /12 55 -> 255\n"
            "2 Unit 2: Image Number 14648 -> 65535\n" +
                path + ": from " + csv + ", units changed: 2, units added: 0\n");
  Bytes expected = equipment_bytes(3);
  // Names are filled up to 20 bytes with zeros, because the cell replaces the whole name field: 16
  // characters and 4 zeros here, 6 and 14 for the second.
  const std::string first = std::string("Brenn, AA \"Flak\"") + std::string(4, '\0');
  const std::string second = std::string("Two, \x81") + std::string(14, '\0');
  std::copy(first.begin(), first.end(), expected.begin() + 2);
  std::copy(second.begin(), second.end(), expected.begin() + 2 + 100);
  expected[position_of(0, 22)] = 12;
  // 300 is 0x012C, so the image number is stored as 44 and then 1. 65535 fills both of its bytes
  // with FF.
  expected[position_of(0, 23)] = 44;
  expected[position_of(0, 23) + 1] = 1;
  expected[position_of(2, 22)] = 255;
  expected[position_of(2, 23)] = 0xFF;
  expected[position_of(2, 23) + 1] = 0xFF;
  EXPECT_EQ(read_bytes(path), expected);
}

// Column positions count even where the header names nothing, so a value stays under its own
// heading when an empty column stands before it. Cells in unnamed columns are accepted only while
// they are empty; the test of bad CSVs has the other side.
TEST_F(BatchCsvTest, ASpreadsheetsEmptyColumnsAndCellsAndItsWaysWithHeaderNamesAreAccepted) {
  struct Set {
    int unit, item, value;  // a one-byte number item
  };
  struct Case {
    std::string csv;
    std::vector<Set> sets;
  };
  const Case cases[] = {
      // Empty columns at the end of the header, with or without their cells.
      {"unit,Hard Attack,,\r\n0,9,,\r\n2,8\r\n", {{0, 3, 9}, {2, 3, 8}}},
      // An empty column between named ones; blanks alone name nothing either.
      {"unit,,Hard Attack, \t\n1,,7,\n", {{1, 3, 7}}},
      // Rows with more cells than the header, all of them empty.
      {"unit,Hard Attack\n0,1,,,\n1,2,\"\"\n", {{0, 3, 1}, {1, 3, 2}}},
      // Header names in any ASCII case, with blanks around them.
      {"Unit , HARD ATTACK,\tpurchase cost /12\n2,5,6\n", {{2, 3, 5}, {2, 22, 6}}},
      // Rows with every cell empty, between the others and at the end: skipped.
      {"unit,Hard Attack\n0,9\n\n,\n\"\",\"\"\r\n,,,\n2,8\n\n,\n", {{0, 3, 9}, {2, 3, 8}}},
      // Far more empty columns than any header names.
      {"unit,Hard Attack" + repeat(",", 3000) + "\n0,4" + repeat(",", 3000) + "\n", {{0, 3, 4}}},
  };
  for (const Case& c : cases) {
    write_bytes(path, equipment_bytes(3));
    write_bytes(csv, text_bytes(c.csv));
    const JobRun run = quorvel({"--no-backup", "--import", csv, path});
    EXPECT_EQ(run.exit_code, 0) << c.csv;
    EXPECT_EQ(run.err, "") << c.csv;
    // Starts from the untouched table and changes only the listed items, so a value that landed in
    // a neighbouring column or unit makes the comparison fail.
    Bytes expected = equipment_bytes(3);
    for (const Set& set : c.sets)
      expected[position_of(set.unit, set.item)] = static_cast<uint8_t>(set.value);
    EXPECT_EQ(read_bytes(path), expected) << c.csv;
  }
}

// The name column is text and takes another way than the number columns, so it gets its own test
// for the match without regard to case. Tiger is one character shorter than Unit 0, and the zeros
// after it must wipe out the old last character.
TEST_F(BatchCsvTest, AHeaderNameInAnotherCaseKeepsTheNameColumn) {
  write_bytes(path, equipment_bytes(1));
  write_bytes(csv, text_bytes("UNIT,unit label\n0,Tiger\n"));
  const JobRun run = quorvel({"--no-backup", "--import", csv, path});
  EXPECT_EQ(run.exit_code, 0) << run.err;
  Bytes expected = equipment_bytes(1);
  const std::string name = std::string("Tiger") + std::string(15, '\0');
  std::copy(name.begin(), name.end(), expected.begin() + 2);
  EXPECT_EQ(read_bytes(path), expected);
}

// The rows come with unit 2 before unit 0, so they need no order. The offsets are written out here
// instead of taken from position_of: the purchase cost is record byte 41, which for unit 2 is 2 +
// 50 * 2 + 41 = 143.
TEST_F(BatchCsvTest, APartialImportChangesExactlyTheCellsNamed) {
  write_bytes(path, equipment_bytes(3));
  write_bytes(csv, text_bytes("unit,Purchase Cost /12\n2,99\n0,7\n"));
  const JobRun run = quorvel({"--no-backup", "--import", csv, path});
  EXPECT_EQ(run.exit_code, 0) << run.err;
  Bytes expected = equipment_bytes(3);
  expected[2 + 50 * 2 + 41] = 99;
  expected[2 + 41] = 7;
  EXPECT_EQ(read_bytes(path), expected);
}

// Writing a new file over the link's name would break the link and leave the table behind it
// unchanged, so both the link and the bytes it leads to are checked.
TEST_F(BatchCsvTest, AnImportThroughASymbolicLinkChangesTheFileItNamesAndKeepsTheLink) {
  write_bytes(path, equipment_bytes(3));
  const std::string link = temp.file("link.eqp");
  std::filesystem::create_symlink(path, link);
  write_bytes(csv, text_bytes("unit,Purchase Cost /12\n2,99\n"));
  const JobRun run = quorvel({"--no-backup", "--import", csv, link});
  EXPECT_EQ(run.exit_code, 0) << run.err;
  EXPECT_TRUE(std::filesystem::is_symlink(link));
  Bytes expected = equipment_bytes(3);
  expected[2 + 50 * 2 + 41] = 99;
  EXPECT_EQ(read_bytes(path), expected);
}

// The file has units 0 and 1. A row for unit 4 needs units 2 and 3 as well, so three are added and
// 2 and 3 stay all zero. Unit 4 counts as added, not as changed, even though it got a value.
TEST_F(BatchCsvTest, AUnitPastTheEndAppendsAllZeroUnits) {
  write_bytes(path, equipment_bytes(2));
  write_bytes(csv, text_bytes("unit,Hard Attack\n4,9\n"));
  const JobRun run = quorvel({"--no-backup", "--import", csv, path});
  EXPECT_EQ(run.exit_code, 0) << run.err;
  EXPECT_EQ(run.out, "2 : only in " + path + "\n3 : only in " + path + "\n4 : only in " + path +
                         "\n" + path + ": from " + csv + ", units changed: 0, units added: 3\n");
  // The header counts 5 units, but only two records are there yet; the resize brings the file to 2
  // + 5 * 50 = 252 bytes with zeros. Hard Attack is record byte 22.
  Bytes expected = equipment_bytes(5, 2);
  expected.resize(2 + 5 * 50, 0);
  expected[2 + 4 * 50 + 22] = 9;
  EXPECT_EQ(read_bytes(path), expected);
}

// Hard Attack of unit 1 is 7 + 22 = 29 already, so the cell changes no byte. The run has backups
// on, and its empty error output shows that it finds out there is nothing to do without a word
// about one.
TEST_F(BatchCsvTest, AnImportThatChangesNothingWritesNothing) {
  write_bytes(path, equipment_bytes(2));
  write_bytes(csv, text_bytes("unit,Hard Attack\n1,29\n"));
  const JobRun run = quorvel({"--import", csv, path});
  EXPECT_EQ(run.exit_code, 0);
  EXPECT_EQ(run.out, path + " already holds what " + csv + " gives; nothing was written\n");
  EXPECT_EQ(run.err, "") << "no backup is needed either";
  EXPECT_EQ(read_bytes(path), equipment_bytes(2));
}

TEST_F(BatchCsvTest, WithoutABackupTheImportSaysSoAndGoesOn) {
  write_bytes(temp.file("state"), {1});  // a file where the backup folder would go
  const char* saved = getenv("XDG_STATE_HOME");
  // The value is copied before setenv, which may make the pointer from getenv invalid. The pointer
  // itself is used later only to tell set from unset.
  const std::string saved_value = saved != nullptr ? saved : "";
  setenv("XDG_STATE_HOME", temp.file("state").c_str(), 1);
  write_bytes(path, equipment_bytes(2));
  write_bytes(csv, text_bytes("unit,Hard Attack\n1,5\n"));
  const JobRun run = quorvel({"--import", csv, path});
  if (saved != nullptr)
    setenv("XDG_STATE_HOME", saved_value.c_str(), 1);
  else
    unsetenv("XDG_STATE_HOME");
  EXPECT_EQ(run.exit_code, 0);
  // rfind with position 0 can match only at the start, so this checks how the message begins. The
  // reason in the middle depends on the system and is left open; the next check covers the end.
  EXPECT_EQ(run.err.rfind("quorvel: no backup of " + path + ": ", 0), 0u) << run.err;
  EXPECT_NE(run.err.find("; importing all the same\n"), std::string::npos) << run.err;
  Bytes expected = equipment_bytes(2);
  expected[position_of(1, 3)] = 5;
  EXPECT_EQ(read_bytes(path), expected);
}

// Each case runs on the same three units and must leave them as they are, since one refused cell
// stops the whole import. Backups are on in these runs, and the exact error text shows that a
// refused import says nothing about them.
TEST_F(BatchCsvTest, ABadCsvIsRefusedAtItsLineAndColumnAndNothingIsWritten) {
  // A std::string, as one case has a zero byte in its text; written with the s suffix, the literal
  // keeps its full length instead of ending there.
  struct Case {
    std::string csv;
    std::string message;  // after "CSV:"
  };
  // The positions are line and column, with columns counted in cells and not in characters. Lines
  // are those of the text, so a quoted cell with a line break moves later rows down. Explanations
  // such as kNameText come after the refusals, and a count of refused cells is printed only from
  // two on.
  const Case cases[] = {
      {"unit,Hard Attack\n0,256\n",
       "2:2: Hard Attack: \"256\" is out of range; give a whole number from 0 to 255"},
      {"unit,Image Number\n1,65536\n",
       "2:2: Image Number: \"65536\" is out of range; give a whole number from 0 to 65535"},
      {"unit,Hard Attack\n0,12a\n",
       "2:2: Hard Attack: \"12a\" is not a whole number; give a whole number from 0 to 255\n" +
           kWholeNumbers},
      {"unit,Hard Attack\n0,\n",
       "2:2: Hard Attack: the cell is empty; give a whole number from 0 to 255"},
      {"unit,Hard Attack\n0,-1\n",
       "2:2: Hard Attack: -1 is negative; give a whole number from 0 to 255"},
      {"unit,Hard Attack,Armour\n0,1,2\n", "1:3: unknown column \"Armour\"\n" + kKnownColumns},
      {"unit,Hard Attack,Hard Attack\n",
       "1:3: column \"Hard Attack\" is named twice (first in column 2)"},
      {"Hard Attack\n5\n", "1:1: no \"unit\" column: the header must name it"},
      {"unit,Hard Attack\n0,1\n2,3\n0,4\n", "4:1: unit 0 is given twice (first on line 2)"},
      {"unit,Hard Attack\n1310,1\n",
       "2:1: unit: \"1310\" is out of range; give a whole number from 0 to 1309"},
      {"unit,Unit Label\n1,ABCDEFGHIJKLMNOPQRSTU\n",
       "2:2: Unit Label: \"ABCDEFGHIJKLMNOPQRSTU\" is 21 characters long; a name holds at most "
       "20\n" +
           kNameText},
      {"unit,Unit Label\n1,Tiger \u20AC\n",
       "2:2: Unit Label: \"Tiger \u20AC\" holds U+20AC, which code page 437 has not\n" + kNameText},
      {"unit,Unit Label\n1,Tiger \xFF\n",
       "2:2: \"Tiger \uFFFD\" is not UTF-8 text\n" + kSaveAsUtf8},
      {"0,Tiger,12\n",
       "1:1: no header row: the first row must name the columns (unit, then item labels such "
       "as Purchase Cost /12), separated by commas, semicolons or tabs; found UTF-8 text with "
       "fields separated by commas: \"0,Tiger,12\""},
      {"", "1:1: the CSV is empty: a header row naming the columns is needed"},
      {"unit,Hard Attack\n0,1,2\n", "2:3: too many fields: the header names 2 columns"},
      {"unit,Hard Attack,Air Attack\n0,1\n",
       "2:3: too few fields: the header names 3 columns, this row has 2"},
      {"unit,Hard Attack,,\n0\n",
       "2:2: too few fields: the header names 2 columns, this row has 1"},
      {"unit,Hard Attack,,\n0,1,x\n",
       "2:3: \"x\" stands in a column that the header leaves without a name; name the column or "
       "empty the cell"},
      {"unit,,Hard Attack\n0,1,2\n",
       "2:2: \"1\" stands in a column that the header leaves without a name; name the column or "
       "empty the cell"},
      {"unit,Hard Attack,,\n0,1,,,x\n", "2:5: too many fields: the header names 4 columns"},
      {"unit,Hard Attack\n0,1,,\n1,256\n0,2\n",
       "3:2: Hard Attack: \"256\" is out of range; give a whole number from 0 to 255\nCSV:4:1: "
       "unit 0 is given twice (first on line 2)\nCSV: 2 cells refused"},
      {"Unit,HARD ATTACK,unit\n", "1:3: column \"unit\" is named twice (first in column 1)"},
      {"unit, Armour \n", "1:2: unknown column \" Armour \"\n" + kKnownColumns},
      {"unit,Hard_Attack\n", "1:2: unknown column \"Hard_Attack\"\n" + kKnownColumns},
      {",,\n0,1\n",
       "1:1: no header row: the first row must name the columns (unit, then item labels such "
       "as Purchase Cost /12), separated by commas, semicolons or tabs; found UTF-8 text with "
       "fields separated by commas: \",,\""},
      {"unit,Unit Label,Hard Attack\n0,x,1\n1,\"two\nlines\",1\n",
       "3:2: Unit Label: \"two\u25D9lines\" holds the control character U+000A\n" + kNameText},
      {"unit,Unit Label\n0,\"two\r\nlines\"\n",
       "2:2: Unit Label: \"two\u266A\u25D9lines\" holds the control character U+000D\n" +
           kNameText},
      {"unit,Unit Label\n0,Tab\there\n",
       "2:2: Unit Label: \"Tab\u25CBhere\" holds the control character U+0009\n" + kNameText},
      {"unit,Unit Label\n0,a\x01\n",
       "2:2: Unit Label: \"a\u263A\" holds the control character U+0001\n" + kNameText},
      {"unit,Unit Label\n0,a\x1F\n",
       "2:2: Unit Label: \"a\u25BC\" holds the control character U+001F\n" + kNameText},
      {"unit,Unit Label\n0,a\x7F\n",
       "2:2: Unit Label: \"a\u2302\" holds the control character U+007F\n" + kNameText},
      {"unit,Unit Label\n0,a\0b\n"s,
       "2:2: Unit Label: \"a b\" holds the control character U+0000\n" + kNameText},
      // C1 controls (CSI, NEL) and ESC drive a terminal as well: escaped as
      // a path's are.
      {"unit,Ar\u009B2Jmour\n", "1:2: unknown column \"Ar\uFFFD2Jmour\"\n" + kKnownColumns},
      {"unit,Hard Attack\n0,1\u0085\x1b[2J\n",
       "2:2: Hard Attack: \"1\uFFFD\u2190[2J\" is not a whole number; give a whole number from 0 "
       "to 255\n" +
           kWholeNumbers},
      {"unit,Unit Label\n0,a\u009Db\n",
       "2:2: Unit Label: \"a\uFFFDb\" holds U+009D, which code page 437 has not\n" + kNameText},
      {"unit,Unit Label\n0,\"Tiger\n", "2:2: the quoted field is not closed"},
      {"unit,Unit Label\n0,Ti\"ger\n",
       "2:2: a quote inside a field that does not start with one (quote the whole field)"},
      {"unit,Unit Label\n0,\"Tiger\"x\n",
       "2:2: text after a closing quote (a quote inside a field is written twice)"},
      {"unit,Unit Label Bytes\n0,zz\n",
       "2:2: Unit Label Bytes: \"zz\" is not 40 hexadecimal digits (the name's bytes); give them "
       "or leave the cell empty"},
      {"unit,Unit Label,Unit Label Bytes\n0,Panther,5469676572000000000000000000000000000001\n",
       "2:3: Unit Label Bytes: the bytes give the name \"Tiger\", not \"Panther\" as in Unit "
       "Label; change or empty one of them"},
  };
  const Bytes file = equipment_bytes(3);
  for (const Case& c : cases) {
    write_bytes(path, file);
    write_bytes(csv, text_bytes(c.csv));
    const JobRun run = quorvel({"--import", csv, path});
    EXPECT_EQ(run.exit_code, 2) << c.csv;
    std::string message = c.message;
    // Puts the real path for each CSV that stands right before a colon; "the CSV is empty" has
    // none there and stays. Moving on by the length of the path keeps the search from finding the
    // same letters inside a path just put in.
    for (size_t at = message.find("CSV:"); at != std::string::npos; at = message.find("CSV:", at))
      message.replace(at, 3, csv), at += csv.size();
    EXPECT_EQ(run.err, csv + ":" + message + "\nquorvel: nothing was written to " + path + "\n")
        << c.csv;
    EXPECT_EQ(run.out, "");
    EXPECT_EQ(read_bytes(path), file) << c.csv;
  }
}

// Fields longer than a word, fields at the very end of the text with no
// line end after them, and quoted fields with doubled quotes, two in one
// row: each read whole, as it stands, and each refusal quoting its own.
TEST_F(BatchCsvTest, LongQuotedAndLastFieldsAreReadWhole) {
  // The cases use tabs, commas and semicolons, and two of them end without a line end, so the last
  // cell has only the end of the text to close it.
  struct Case {
    std::string csv;
    int exit_code;
    std::string out, err;  // CSV and FILE for the paths
  };
  // The name is 10 characters, one quote and 11 more, which makes 22: a doubled quote counts once.
  // Both cells of the row are refused, each with its own text, and the advice for the two kinds
  // comes after the count.
  const std::string kTooLong =
      "CSV:2:2: Unit Label: \"Abcdefghij\"klmnopqrstu\" is 22 characters long; a name holds at "
      "most 20\nCSV:2:3: Hard Attack: \"1\"2\" is not a whole number; give a whole number from 0 "
      "to 255\nCSV: 2 cells refused\n" +
      kNameText + "\n" + kWholeNumbers + "\nquorvel: nothing was written to FILE\n";
  const Case cases[] = {
      {"unit\tUnit Label\tHard Attack\r\n1\tA long name here\t7\r\n2\t\"Quoted, a name\"\t8", 0,
       "1 Unit 1: Unit Label \"Unit 1\" -> \"A long name here\"\n1 Unit 1: Hard Attack 29 -> 7\n"
       "2 Unit 2: Unit Label \"Unit 2\" -> \"Quoted, a name\"\n2 Unit 2: Hard Attack 36 -> 8\n"
       "FILE: from CSV, units changed: 2, units added: 0\n",
       ""},
      {"unit,Unit Label,Hard Attack\n0,Abcdefghijk\"lm,7\n", 2, "",
       "CSV:2:2: a quote inside a field that does not start with one (quote the whole field)\n"
       "quorvel: nothing was written to FILE\n"},
      {"unit,Unit Label,Hard Attack\n0,\"Abcdefghij\"\"klmnopqrstu\",\"1\"\"2\"\n", 2, "",
       kTooLong},
      {"unit;Unit Label;Hard Attack\n1;\"Ti\"\"ger\";\"9\"\n2;\"two \"\"quoted\"\" words\";10", 0,
       "1 Unit 1: Unit Label \"Unit 1\" -> \"Ti\"ger\"\n1 Unit 1: Hard Attack 29 -> 9\n"
       "2 Unit 2: Unit Label \"Unit 2\" -> \"two \"quoted\" words\"\n2 Unit 2: Hard Attack 36 -> "
       "10\n"
       "FILE: from CSV, units changed: 2, units added: 0\n",
       ""},
  };
  const auto put_paths = [&](const std::string& text) { return with_paths(text, path, csv); };
  for (const Case& c : cases) {
    // The table is made anew for each case, so the old values in the expected output, 29 for unit
    // 1 and 36 for unit 2, hold whatever an earlier case wrote.
    write_bytes(path, equipment_bytes(3));
    write_bytes(csv, text_bytes(c.csv));
    const JobRun run = quorvel({"--no-backup", "--import", csv, path});
    EXPECT_EQ(run.exit_code, c.exit_code) << c.csv;
    EXPECT_EQ(run.out, put_paths(c.out)) << c.csv;
    EXPECT_EQ(run.err, put_paths(c.err)) << c.csv;
  }
  // The file still holds what the last case imported, so that case must stay last and must be one
  // that succeeds.
  const Bytes imported = read_bytes(path);
  // The literal has 18 characters, and the length of 19 takes in the zero that ends it. With the
  // one added below this makes the 20 bytes of a name field.
  const std::string name("two \"quoted\" words", 19);
  EXPECT_EQ(Bytes(imported.begin() + static_cast<long>(position_of(2, 0)),
                  imported.begin() + static_cast<long>(position_of(2, 0)) + 20),
            text_bytes(name + std::string(1, '\0')));
  EXPECT_EQ(imported[position_of(2, 3)], 10);
}

// A name cell is checked even when it gives the bytes the unit already
// holds: a control character there is refused all the same, and the
// name an ASCII cell gives clears what stood after the name's zero.
TEST_F(BatchCsvTest, ANameCellIsCheckedEvenWhenItGivesTheBytesTheUnitHolds) {
  // Unit 0 is given a name with a tab in it directly in the file, as a CSV could not. The import
  // then offers the very same name, so a check made only on changed cells would let it through.
  Bytes file = equipment_bytes(2);
  const std::string tab("Tab\there", 8);
  std::copy(tab.begin(), tab.end(), file.begin() + static_cast<long>(position_of(0, 0)));
  // The length is given because the literal has a zero in the middle; without it the string would
  // stop after Tiger and the two bytes behind would not be there.
  const std::string tiger("Tiger\0xy", 8);
  std::copy(tiger.begin(), tiger.end(), file.begin() + static_cast<long>(position_of(1, 0)));

  write_bytes(path, file);
  write_bytes(csv, text_bytes("unit,Unit Label\n0,Tab\there\n"));
  const JobRun refused = quorvel({"--import", csv, path});
  EXPECT_EQ(refused.exit_code, 2);
  EXPECT_EQ(refused.err, csv +
                             ":2:2: Unit Label: \"Tab\u25CBhere\" holds the control character "
                             "U+0009\n" +
                             kNameText + "\nquorvel: nothing was written to " + path + "\n");
  EXPECT_EQ(read_bytes(path), file);

  // The refused run left the file alone, so this one starts from the same bytes. Its name equals
  // what unit 1 shows, and still the file changes: x and y, at name bytes 6 and 7, become zero.
  write_bytes(csv, text_bytes("unit,Unit Label\n1,Tiger\n"));
  const JobRun renamed = quorvel({"--no-backup", "--import", csv, path});
  EXPECT_EQ(renamed.exit_code, 0) << renamed.err;
  Bytes cleared = file;
  cleared[position_of(1, 0) + 6] = 0;
  cleared[position_of(1, 0) + 7] = 0;
  EXPECT_EQ(read_bytes(path), cleared);
}

// A CSV of up to 32 MiB is read; one byte more is refused before it is
// read. The one at the limit is refused too, for its rows, and the zeros
// that fill it to the limit make a row too short, which only reading to
// its end finds.
TEST_F(BatchCsvTest, ACsvOfMoreThan32MiBIsRefusedUnread) {
  struct Case {
    uintmax_t size;
    std::string err;
  };
  // Both sizes are refused, but the messages tell how far the program got. At exactly 32 MiB there
  // are complaints about single cells, so the text was read; one byte more gives a single message
  // about the size.
  const Case cases[] = {
      {uintmax_t{32} << 20, csv +
                                ":2:2: Hard Attack: \"256\" is out of range; give a whole number "
                                "from 0 to 255\n" +
                                csv +
                                ":3:2: too few fields: the header names 2 columns, this row has "
                                "1\n" +
                                csv + ": 2 cells refused\nquorvel: nothing was written to " + path +
                                "\n"},
      {(uintmax_t{32} << 20) + 1, "quorvel: can't read " + csv + ": too large for a unit table\n"},
  };
  const Bytes file = equipment_bytes(3);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.size);
    write_bytes(path, file);
    write_bytes(csv, text_bytes("unit,Hard Attack\n0,256\n"));
    std::filesystem::resize_file(csv, c.size);
    const JobRun run = quorvel({"--import", csv, path});
    EXPECT_EQ(run.exit_code, 2);
    EXPECT_EQ(run.err, c.err);
    EXPECT_EQ(run.out, "");
    EXPECT_EQ(read_bytes(path), file);
  }
}

// An empty file is a table of no units, which the import fills without a
// word about its length.
TEST_F(BatchCsvTest, AnImportIntoAnEmptyFileFillsItWithoutAWarning) {
  // Zero bytes are fewer than even the two of the count, yet the error output must stay empty.
  // That sets this file apart from one whose count promises more units than it holds, which does
  // bring a warning on export.
  write_bytes(path, {});
  write_bytes(csv, text_bytes("unit,Hard Attack\n0,5\n"));
  const JobRun run = quorvel({"--no-backup", "--import", csv, path});
  EXPECT_EQ(run.exit_code, 0);
  EXPECT_EQ(run.err, "");
  // One unit takes 2 + 50 = 52 bytes: the count 1, and the 5 at offset 2 + 22 = 24.
  Bytes expected(52, 0);
  expected[0] = 1;
  expected[position_of(0, 3)] = 5;
  EXPECT_EQ(read_bytes(path), expected);
}

// The reason in the message tells which of the two files failed, and a folder in the place of the
// CSV is reported as such. The good table is compared after each case, including the one that
// names another file.
TEST_F(BatchCsvTest, ACsvOrFileThatCannotBeReadIsRefused) {
  const Bytes file = equipment_bytes(2);
  write_bytes(path, file);
  write_bytes(csv, text_bytes("unit,Hard Attack\n0,1\n"));
  struct Case {
    std::string csv, file, err;
  };
  const Case cases[] = {
      {temp.file("none.csv"), path,
       "quorvel: can't read " + temp.file("none.csv") + ": No such file or directory\n"},
      {temp.path(), path, "quorvel: can't read " + temp.path() + ": Is a directory\n"},
      {csv, temp.file("none.eqp"), "quorvel: can't find " + temp.file("none.eqp") + "\n"},
  };
  for (const Case& c : cases) {
    const JobRun run = quorvel({"--no-backup", "--import", c.csv, c.file});
    EXPECT_EQ(run.exit_code, 2);
    EXPECT_EQ(run.err, c.err);
    EXPECT_EQ(read_bytes(path), file);
  }
}

// A CSV may come through a pipe (csvcut ... | quorvel --import
// /dev/stdin); the size limit holds however it comes.
TEST_F(BatchCsvTest, ACsvFromAPipeIsReadAndOneTooLargeIsRefused) {
  // The import reads the pipe on this thread while a second thread writes to it, since neither end
  // of a pipe gets along without the other.
  const Bytes file = equipment_bytes(2);
  write_bytes(path, file);
  const std::string pipe = temp.file("pipe.csv");
  ASSERT_EQ(mkfifo(pipe.c_str(), 0600), 0);
  // The writer gives up when no reader comes, so that a failing import
  // cannot hang the test.
  std::thread writer([&] {
    int out = -1;
    for (int tries = 0; out < 0 && tries < 2000; ++tries) {
      // With O_NONBLOCK, opening for writing fails at once while there is no reader, where a plain
      // open would wait. The loop tries again every 5 milliseconds, up to 2000 times, so it waits
      // about ten seconds at most. O_CLOEXEC keeps a program started meanwhile from inheriting the
      // writing end and holding the pipe open.
      out = open(pipe.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
      if (out < 0) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    if (out < 0) return;
    // A reader is there now, so the flag is cleared and the write waits for room instead of
    // failing or stopping halfway.
    fcntl(out, F_SETFL, 0);
    const std::string text = "unit,Hard Attack\r\n1,99\r\n";
    EXPECT_EQ(write(out, text.data(), text.size()), static_cast<ssize_t>(text.size()));
    // Closing the last writing end is what gives the reader its end of file; without it the import
    // would wait for more.
    close(out);
  });
  const JobRun piped = quorvel({"--no-backup", "--import", pipe, path});
  // Joined before the checks: the thread uses variables of this test, and a thread object
  // destroyed while still joinable ends the whole program.
  writer.join();
  EXPECT_EQ(piped.exit_code, 0) << piped.err;
  EXPECT_EQ(piped.out, "1 Unit 1: Hard Attack 29 -> 99\n" + path + ": from " + pipe +
                           ", units changed: 1, units added: 0\n");
  Bytes expected = file;
  expected[position_of(1, 3)] = 99;
  EXPECT_EQ(read_bytes(path), expected);

  // One byte past 32 MiB.
  std::string large = "unit,Hard Attack\r\n1,7\r\n";
  // The line ends that fill the text are empty rows, which an import skips, and the one real row
  // is valid. So nothing but the size can be the reason for the refusal.
  large.resize((size_t{32} << 20) + 1, '\n');
  write_bytes(csv, Bytes(large.begin(), large.end()));
  const JobRun refused = quorvel({"--no-backup", "--import", csv, path});
  EXPECT_EQ(refused.exit_code, 2);
  EXPECT_EQ(refused.err, "quorvel: can't read " + csv + ": too large for a unit table\n");
  EXPECT_EQ(read_bytes(path), expected);
}

// The two halves are mirror images: first an import meets a file held open, then the editor does.
// In both, --list still works, because it only reads and takes no lock.
TEST_F(BatchCsvTest, AFileOpenInTheEditorIsRefusedToAWriterAndAWritersFileByTheEditor) {
  const Bytes file = equipment_bytes(3);
  write_bytes(path, file);
  write_bytes(csv, text_bytes("unit,Hard Attack\n0,1\n"));
  {
    // An EquipmentFile opened by the test holds the file just as a running editor would. It is
    // closed before the block ends, so the second half can open the file again.
    EquipmentFile editor;
    ASSERT_EQ(equipment_open(editor, path).status, OpenStatus::opened);
    const JobRun import = quorvel({"--no-backup", "--import", csv, path});
    EXPECT_EQ(import.exit_code, 2);
    EXPECT_EQ(import.err, "quorvel: can't change " + path + ": another quorvel is using it\n");
    const JobRun list = quorvel({"--list", path});
    EXPECT_EQ(list.exit_code, 0) << "a reader takes no lock";
    EXPECT_EQ(list.err, "");
    equipment_close(editor);
  }
  EXPECT_EQ(read_bytes(path), file);

  EquipmentFile job;
  ASSERT_EQ(equipment_open(job, path).status, OpenStatus::opened);
  const RunResult editor = run_program({path}, keys_from_text("q\r"), options);
  const JobRun import = quorvel({"--no-backup", "--import", csv, path});
  const JobRun list = quorvel({"--list", path});
  // The file is let go only after all three runs, the editor's among them, have met it in use.
  equipment_close(job);
  EXPECT_EQ(import.err, "quorvel: can't change " + path + ": another quorvel is using it\n");
  EXPECT_EQ(list.exit_code, 0) << "a reader takes no lock";
  EXPECT_EQ(read_bytes(path), file);
  EXPECT_EQ(editor.exit_code, 2);
  EXPECT_EQ(editor.out, std::string(kBannerLine) + "\n\nCan't open " + path +
                            " for reading and writing: another quorvel is using it\n");
}

// The count says 2 units, which take 2 + 2 * 50 = 102 bytes, but only unit 0 is there. Unit 1 is
// exported with an empty name and zeros. The warning goes to the error output, so the CSV on
// standard output can still be piped on.
TEST_F(BatchCsvTest, AShortFileIsExportedAsTheScreensShowItWithAWarning) {
  write_bytes(path, equipment_bytes(2, 1));
  back_date(path);
  const JobRun run = quorvel({"--export", path});
  EXPECT_EQ(run.exit_code, 0);
  EXPECT_EQ(run.err, "quorvel: warning: " + path +
                         " holds 52 bytes, but its 2 units take 102; units are read as the "
                         "editor shows them (missing bytes as zero)\n");
  EXPECT_NE(run.out.find("\r\n1," + repeat(",0", 28) + "\r\n"), std::string::npos) << run.out;
}

// Writing the CSV there would destroy the table it was made from, so the output is compared with
// the input before anything is written.
TEST_F(BatchCsvTest, ExportRefusesToWriteOverTheEquipmentFile) {
  write_bytes(path, equipment_bytes(2));
  const JobRun run = quorvel({"--export", path, "-o", path});
  EXPECT_EQ(run.exit_code, 2);
  EXPECT_EQ(run.err,
            "quorvel: " + path + " is the equipment file itself; give another name to -o\n");
  EXPECT_EQ(read_bytes(path), equipment_bytes(2));
}

// The old content must be gone from the file behind the link. The expected bytes come from a
// second export to standard output, which also shows that both ways out give the same CSV.
TEST_F(BatchCsvTest, ExportThroughASymbolicLinkWritesTheFileItNamesAndKeepsTheLink) {
  write_bytes(path, equipment_bytes(1));
  const std::string link = temp.file("link.csv");
  write_bytes(csv, text_bytes("old"));
  std::filesystem::create_symlink(csv, link);
  const JobRun run = quorvel({"--export", path, "-o", link});
  EXPECT_EQ(run.exit_code, 0) << run.err;
  EXPECT_TRUE(std::filesystem::is_symlink(link));
  EXPECT_EQ(read_bytes(csv), text_bytes(quorvel({"--export", path}).out));
}

// Nobody reads from the pipe, so a plain open for writing would wait without end; the kind of file
// has to be looked at first. The last check also rules out that a regular file was put in its
// place.
TEST_F(BatchCsvTest, ExportRefusesAnOutputThatIsNoRegularFileAndLeavesItAsItIs) {
  write_bytes(path, equipment_bytes(1));
  const std::string pipe = temp.file("pipe");
  ASSERT_EQ(mkfifo(pipe.c_str(), 0600), 0);
  const JobRun run = quorvel({"--export", path, "-o", pipe});
  EXPECT_EQ(run.exit_code, 2);
  EXPECT_EQ(run.err, "quorvel: can't write " + pipe +
                         ": not a regular file; without -o the CSV goes to standard output\n");
  EXPECT_EQ(std::filesystem::status(pipe).type(), std::filesystem::file_type::fifo);
}

// The last name fills all 20 bytes and has no zero to end it, so the listing has to stop at the
// width of the field. Unit 1 starts with a zero and keeps its line, with nothing after the tab.
TEST_F(BatchCsvTest, ListShowsNumberTabAndNameInUtf8) {
  std::vector<UnitRecord> units(3, UnitRecord{});
  const std::string names[] = {"Panzer \x9A", "", "ABCDEFGHIJKLMNOPQRST"};
  for (size_t u = 0; u < 3; ++u) std::copy(names[u].begin(), names[u].end(), units[u].begin());
  units[1][5] = 'x';  // after the zero: not shown
  write_bytes(path, with_count(units));
  const JobRun run = quorvel({"--list", path});
  EXPECT_EQ(run.exit_code, 0);
  EXPECT_EQ(run.out, "0\tPanzer Ü\n1\t\n2\tABCDEFGHIJKLMNOPQRST\n");
  EXPECT_EQ(quorvel({"--list", temp.file("none.eqp")}).err,
            "quorvel: can't find " + temp.file("none.eqp") + "\n");
}

}  // namespace
