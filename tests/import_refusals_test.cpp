// What an import says of a CSV it refuses: every refused cell at once, with
// a line of advice for each kind, and the right words for a file that is
// no CSV at all or for the two files given the wrong way round. Nothing
// is written in any of these.

#include <gtest/gtest.h>

#include <filesystem>

#include "support/fixtures.h"
#include "support/import_advice.h"
#include "support/job_run.h"

namespace {

// Runs quorvel imports that must be refused and compares exit code, standard error, standard
// output and file bytes with exact expectations. The first test builds an equipment file and a CSV
// with 25 bad cells, then composes the expected report line by line for a real and a dry run. The
// second goes through a table of wrong inputs whose arguments and messages hold placeholders,
// filled in with the fixture's paths just before each run. Both write their input files before the
// run and read them back after it.
Bytes text_bytes(const std::string& text) { return Bytes(text.begin(), text.end()); }

class ImportRefusalsTest : public JobTest {};

// Twelve names that a spreadsheet took for numbers ("01" written back as
// "1"), twelve fractions, and a helper column: 25 cells of three kinds.
TEST_F(ImportRefusalsTest, EveryRefusedCellIsCountedTheFirstTwentyShownWithAdviceForEachKind) {
  Bytes file = equipment_bytes(13);
  std::string rows = "unit,Unit Label,Hard Attack,new cost\r\n";
  for (int unit = 1; unit <= 12; ++unit) {
    const std::string name = "0" + std::to_string(unit);
    // Clears the 20 bytes from the name's start first, so that nothing of the fixture's own name
    // is left behind the shorter new one.
    std::fill_n(file.begin() + static_cast<long>(position_of(unit, 0)), 20, 0);
    std::copy(name.begin(), name.end(), file.begin() + static_cast<long>(position_of(unit, 0)));
    rows += std::to_string(unit) + "," + std::to_string(unit) + ",40.5,5\r\n";
  }
  std::string lines = csv + ":1:4: unknown column \"new cost\"\n";
  for (int unit = 1; unit <= 10; ++unit) {
    const std::string at = csv + ":" + std::to_string(unit + 1);
    lines += at + ":2: Unit Label: \"0" + std::to_string(unit) + "\" would become \"" +
             std::to_string(unit) +
             "\", the same number written another way, as a spreadsheet writes it\n";
    // The header's line, two lines for each of units 1 to 9 and the label of unit 10 make 1 + 18 +
    // 1 = 20. The fraction of unit 10 and both cells of units 11 and 12 are the 5 left over.
    if (unit < 10)
      lines += at +
               ":3: Hard Attack: \"40.5\" is not a whole number; give a whole number from 0 "
               "to 255\n";
  }
  const std::string report = lines + "\u2026 and 5 more\n" + csv + ": 25 cells refused\n" +
                             kKnownColumns + "\n" + kNamesAsText + "\n" + kWholeNumbers + "\n";
  write_bytes(path, file);
  write_bytes(csv, text_bytes(rows));

  const JobRun run = quorvel({"--import", csv, path});
  EXPECT_EQ(run.exit_code, 2);
  EXPECT_EQ(run.err, report + "quorvel: nothing was written to " + path + "\n");
  EXPECT_EQ(run.out, "");
  EXPECT_EQ(read_bytes(path), file);

  // A dry run gives the same report and exit code, without the closing line that nothing was
  // written.
  const JobRun dry = quorvel({"--import", csv, path, "--dry-run"});
  EXPECT_EQ(dry.exit_code, 2);
  EXPECT_EQ(dry.err, report);
  EXPECT_EQ(dry.out, "");
  EXPECT_EQ(read_bytes(path), file);
  EXPECT_FALSE(std::filesystem::exists(options.state_home)) << "no backup, no journal";
}

TEST_F(ImportRefusalsTest, AFileThatIsNoCsvOrTheFilesTheWrongWayRoundAreToldAsSuch) {
  // The length is given because the bytes include zeros, at the first of which a string made from
  // the bare literal would end.
  const std::string zip("PK\x03\x04\x14\x00\x06\x00\x08\x00\x00\x00!\x00", 14);
  const std::string compound("\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1\x00\x00\x00\x00", 12);
  const std::string table = "unit,Hard Attack\r\n1,5\r\n";
  struct Case {
    const char* what;
    std::vector<std::string> arguments;  // CSV and FILE stand for csv and path
    Bytes csv_bytes;                     // what CSV holds
    std::string err;                     // CSV and FILE stand for the paths
  };
  const std::string spreadsheet = "CSV:1:1: this is a spreadsheet's own file; save it as CSV\n" +
                                  kSaveAsUtf8 + "\nquorvel: nothing was written to FILE\n";
  const Case cases[] = {
      {"an .xlsx or .ods (a zip archive)",
       {"--import", "CSV", "FILE"},
       text_bytes(zip + "xl/"),
       spreadsheet},
      {"an empty zip archive",
       {"--import", "CSV", "FILE"},
       text_bytes(std::string("PK\x05\x06", 4) + std::string(18, '\0')),
       spreadsheet},
      {"an old .xls", {"--import", "CSV", "FILE"}, text_bytes(compound), spreadsheet},
      {"a spreadsheet's file, in a dry run",
       {"-n", "--import", "CSV", "FILE"},
       text_bytes(zip),
       "CSV:1:1: this is a spreadsheet's own file; save it as CSV\n" + kSaveAsUtf8 + "\n"},
      {"an equipment file as the CSV",
       {"--import", "CSV", "FILE"},
       equipment_bytes(2),
       "CSV:1:1: this is an equipment file, not a CSV; the CSV comes first: quorvel --import CSV "
       "FILE\nquorvel: nothing was written to FILE\n"},
      {"an equipment file of no units as the CSV",
       {"--import", "CSV", "FILE"},
       Bytes{0, 0},
       "CSV:1:1: this is an equipment file, not a CSV; the CSV comes first: quorvel --import CSV "
       "FILE\nquorvel: nothing was written to FILE\n"},
      {"the two the wrong way round",
       {"--import", "FILE", "CSV"},
       text_bytes(table),
       "FILE:1:1: this is an equipment file, not a CSV; the CSV comes first: quorvel --import "
       "CSV FILE\nquorvel: nothing was written to CSV\n"},
      {"the wrong way round, in a dry run",
       {"--dry-run", "--import", "FILE", "CSV"},
       text_bytes(table),
       "FILE:1:1: this is an equipment file, not a CSV; the CSV comes first: quorvel --import "
       "CSV FILE\n"},
      {"a helper column left in",
       {"--import", "CSV", "FILE"},
       text_bytes("unit,Hard Attack,new cost\r\n1,5,60\r\n"),
       "CSV:1:3: unknown column \"new cost\"\n" + kKnownColumns +
           "\nquorvel: nothing was written to FILE\n"},
      {"a CSV in another character set",
       {"--import", "CSV", "FILE"},
       text_bytes("unit,Unit Label\r\n1,Panzer \xFC\r\n"),
       "CSV:2:2: \"Panzer \uFFFD\" is not UTF-8 text\n" + kSaveAsUtf8 +
           "\nquorvel: nothing was written to FILE\n"},
  };
  const Bytes file = equipment_bytes(3);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Both files are written anew for each case, and path holds the equipment file even when the
    // arguments are swapped.
    write_bytes(path, file);
    write_bytes(csv, c.csv_bytes);
    std::vector<std::string> arguments;
    for (const std::string& word : c.arguments)
      arguments.push_back(word == "CSV" ? csv : word == "FILE" ? path : word);
    // Given the wrong way round, the equipment file is the one read as CSV.
    const bool swapped = c.arguments.back() == "CSV";
    // The last argument is the file an import would write to, so it is the one the closing line
    // names.
    const std::string& second = swapped ? csv : path;
    std::string expected = c.err;
    // The search goes on behind the inserted value, so a path that itself contains the word is not
    // replaced again, which could loop forever.
    const auto put = [&](const std::string& word, const std::string& value) {
      for (size_t at = expected.find(word); at != std::string::npos;
           at = expected.find(word, at + value.size()))
        expected.replace(at, word.size(), value);
    };
    // Only the placeholder at the start of a position is replaced, told by its colon: the CSV and
    // FILE in the advice "quorvel --import CSV FILE" are literal words of the message and must
    // stay.
    put(swapped ? "FILE:1:1:" : "CSV:", swapped ? path + ":1:1:" : csv + ":");
    // In a dry run the expected text has no such line, and this replaces nothing.
    put("written to " + std::string(swapped ? "CSV" : "FILE"), "written to " + second);
    const JobRun run = quorvel(arguments);
    EXPECT_EQ(run.exit_code, 2);
    EXPECT_EQ(run.err, expected);
    EXPECT_EQ(run.out, "");
    EXPECT_EQ(read_bytes(path), file);
    // Matters most when the two are swapped, as the CSV is then the file the import would have
    // written.
    EXPECT_EQ(read_bytes(csv), c.csv_bytes);
  }
}

}  // namespace
