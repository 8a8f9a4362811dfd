// What an import prints of its changes, and --dry-run: the same lines with
// nothing written.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>

#include "data/equipment_file.h"
#include "support/fixtures.h"
#include "support/job_run.h"

namespace {

Bytes text_bytes(const std::string& text) { return Bytes(text.begin(), text.end()); }

// Every file under folder with its bytes, to see that nothing came, went
// or changed: backups and the journal alike.
std::map<std::string, Bytes> files_under(const std::string& folder) {
  // The map is empty for a folder that doesn't exist. Folders themselves are not entered, only the
  // files in them.
  std::map<std::string, Bytes> files;
  if (!std::filesystem::exists(folder)) return files;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(folder))
    if (entry.is_regular_file()) files[entry.path().string()] = read_bytes(entry.path().string());
  return files;
}

// The lines before the last one.
std::string all_but_last_line(const std::string& text) {
  // The search starts before the final line feed, so it finds the one that ends the line before:
  // "a\nb\n" gives "a\n". The text needs at least two characters, and a single line gives "".
  const size_t last = text.rfind('\n', text.size() - 2);
  return last == std::string::npos ? "" : text.substr(0, last + 1);
}

class ImportLinesTest : public ProgramTest {
 protected:
  JobRun quorvel(const std::vector<std::string>& arguments) {
    return run_quorvel(arguments, options);
  }
  // The backup that the import's last line names.
  std::string backup_named(const std::string& out) {
    // Reads the path out of the program's own sentence, up to the "; " that follows it, so it
    // depends on that wording. Without the sentence, as after --no-backup, it returns "".
    const std::string before = "The file as it was is in ";
    const size_t start = out.find(before);
    if (start == std::string::npos) return "";
    const size_t end = out.find("; ", start);
    return out.substr(start + before.size(), end - start - before.size());
  }
  // Can be set up from temp here because the base class, which owns temp, is constructed first.
  std::string csv = temp.file("units.csv");
};

TEST_F(ImportLinesTest, AnImportPrintsEachChangedItemAsDiffDoesThenTheCountAndTheBackup) {
  write_bytes(path, equipment_bytes(3));
  // Unit 1 already has a Hard Attack of 29 and unit 2 a Purchase Cost of 55, so neither gets a
  // line. Unit 4 lies two past the last unit, 2, so unit 3 is added as well, with an empty name,
  // and the count says 2 added.
  write_bytes(csv, text_bytes("unit,Unit Label,Hard Attack,Purchase Cost /12\n"
                              "1,Unit 1,29,7\n"
                              "2,Tiger II,5,55\n"
                              "4,Panther,0,0\n"));
  const JobRun run = quorvel({"--import", csv, path});
  ASSERT_EQ(run.exit_code, 0) << run.err;
  const std::string backup = backup_named(run.out);
  ASSERT_FALSE(backup.empty()) << run.out;
  EXPECT_EQ(run.out,
            "1 Unit 1: Purchase Cost /12 48 -> 7\n"
            "2 Unit 2: Unit Label \"Unit 2\" -> \"Tiger II\"\n"
            "2 Unit 2: Hard Attack 36 -> 5\n"
            "3 : only in " +
                path + "\n4 Panther: only in " + path + "\n" + path + ": from " + csv +
                ", units changed: 2, units added: 2\n" + "The file as it was is in " + backup +
                "; " + options.program_path + " --diff " + backup + " " + path +
                " shows the changes.\n");
  const JobRun diff = quorvel({"--diff", backup, path});
  // Exit code 1 means that differences were found, not that the job failed.
  EXPECT_EQ(diff.exit_code, 1);
  // The import's output without its backup line must be the lines of --diff, with the import's
  // count in place of the last one.
  EXPECT_EQ(all_but_last_line(run.out), all_but_last_line(diff.out) + path + ": from " + csv +
                                            ", units changed: 2, units added: 2\n");
}

TEST_F(ImportLinesTest, PastTwentyLinesTheRestAreLeftToDiffUnlessThereIsNoBackup) {
  write_bytes(path, equipment_bytes(30));
  // Hard Attack starts as unit * 7 + 22, from 22 for unit 0 to 190 for unit 24, so none is 0 yet
  // and all 25 units change.
  std::string text = "unit,Hard Attack\n";
  for (int unit = 0; unit < 25; ++unit) text += std::to_string(unit) + ",0\n";
  write_bytes(csv, text_bytes(text));
  std::string all;
  for (int unit = 0; unit < 25; ++unit)
    all += std::to_string(unit) + " Unit " + std::to_string(unit) + ": Hard Attack " +
           std::to_string((unit * 7 + 22) & 0xFF) + " -> 0\n";
  const std::string count = path + ": from " + csv + ", units changed: 25, units added: 0\n";
  std::string first_twenty;
  // Moves from line feed to line feed and keeps 20 of the 25 lines; the other 5 are the number in
  // the expected text.
  for (int line = 0, at = 0; line < 20; ++line) {
    const size_t end = all.find('\n', at) + 1;
    first_twenty += all.substr(at, end - at);
    at = static_cast<int>(end);
  }

  const JobRun backed_up = quorvel({"--import", csv, path});
  ASSERT_EQ(backed_up.exit_code, 0) << backed_up.err;
  const std::string backup = backup_named(backed_up.out);
  const std::string diff = options.program_path + " --diff " + backup + " " + path;
  EXPECT_EQ(backed_up.out, first_twenty + "\u2026 and 5 more; " + diff + " shows them all\n" +
                               count + "The file as it was is in " + backup + "; " + diff +
                               " shows the changes.\n");

  // The import above changed the file, so it is written again. Without a backup there is nothing
  // for --diff to compare with, and all 25 lines must be printed.
  write_bytes(path, equipment_bytes(30));
  const JobRun without = quorvel({"--no-backup", "--import", csv, path});
  EXPECT_EQ(without.exit_code, 0) << without.err;
  EXPECT_EQ(without.out, all + count);
}

TEST_F(ImportLinesTest, TheLinesLeftToDiffCountEveryChangedItemAndEveryAddedUnit) {
  write_bytes(path, equipment_bytes(30));
  std::string text = "unit,Soft Attack,Hard Attack,Air Attack\n";
  std::string first_twenty;
  for (int unit = 0; unit < 10; ++unit) {
    text += std::to_string(unit) + ",0,0,0\n";
    for (const auto& [item, offset] :
         {std::pair{"Soft Attack", 21}, {"Hard Attack", 22}, {"Air Attack", 23}})
      if (unit * 3 + offset - 21 < 20)
        first_twenty += std::to_string(unit) + " Unit " + std::to_string(unit) + ": " + item + " " +
                        std::to_string(unit * 7 + offset) + " -> 0\n";
  }
  // The file holds units 0 to 29, so these two are added right behind them. With 30 changed items
  // that makes 32 lines, 12 more than the 20 printed.
  text += "30,0,0,0\n31,0,0,0\n";
  write_bytes(csv, text_bytes(text));

  const JobRun run = quorvel({"--import", csv, path});
  ASSERT_EQ(run.exit_code, 0) << run.err;
  const std::string backup = backup_named(run.out);
  const std::string diff = options.program_path + " --diff " + backup + " " + path;
  // 30 items of 10 units, and 2 units added.
  EXPECT_EQ(run.out, first_twenty + "\u2026 and 12 more; " + diff + " shows them all\n" + path +
                         ": from " + csv + ", units changed: 10, units added: 2\n" +
                         "The file as it was is in " + backup + "; " + diff +
                         " shows the changes.\n");
}

TEST_F(ImportLinesTest, ADryRunPrintsEveryLineAndLeavesTheFileItsTimeAndTheBackupsAlone) {
  const Bytes file = equipment_bytes(30);
  write_bytes(path, file);
  // A first change, so that the backup folder exists and holds a backup.
  write_bytes(csv, text_bytes("unit,Hard Attack\n0,1\n"));
  ASSERT_EQ(quorvel({"--import", csv, path}).exit_code, 0);
  const Bytes before = read_bytes(path);
  // A fixed time far in the past: even a write of the very same bytes would move it to the present
  // and be seen.
  const timespec old_time[2] = {{1000000000, 0}, {1000000000, 0}};
  ASSERT_EQ(utimensat(AT_FDCWD, path.c_str(), old_time, 0), 0);
  // Taken after the first import, so a further backup or a longer journal would make the maps
  // differ.
  const auto backups = files_under(options.state_home);
  // A backup and its record of the real path, and the journal of changes.
  ASSERT_GE(backups.size(), 2u);

  std::string text = "unit,Hard Attack\n";
  // Unit 0 starts from 1 and not 22, because the first import has already changed it; the loop
  // below therefore leaves its line out.
  std::string lines = "0 Unit 0: Hard Attack 1 -> 0\n";
  for (int unit = 0; unit < 25; ++unit) {
    text += std::to_string(unit) + ",0\n";
    if (unit > 0)
      lines += std::to_string(unit) + " Unit " + std::to_string(unit) + ": Hard Attack " +
               std::to_string((unit * 7 + 22) & 0xFF) + " -> 0\n";
  }
  write_bytes(csv, text_bytes(text));
  // Both spellings run on the same file, and the second finds the same changes only if the first
  // wrote nothing. All 25 lines are expected, with no cut at 20, since a dry run makes no backup
  // to point --diff at.
  for (const std::string option : {"--dry-run", "-n"}) {
    const JobRun run = quorvel({"--import", csv, path, option});
    EXPECT_EQ(run.exit_code, 1) << run.err;
    EXPECT_EQ(run.err, "");
    EXPECT_EQ(run.out, lines + path + ": from " + csv +
                           ", units that would change: 25, units that would be added: 0; "
                           "nothing was written (--dry-run)\n");
    EXPECT_EQ(read_bytes(path), before);
    struct stat status {};
    ASSERT_EQ(stat(path.c_str(), &status), 0);
    EXPECT_EQ(status.st_mtim.tv_sec, 1000000000);
    EXPECT_EQ(files_under(options.state_home), backups);
  }
}

TEST_F(ImportLinesTest, ADryRunExitsAsDiffDoes) {
  const Bytes file = equipment_bytes(3);
  struct Case {
    std::string csv;
    int exit_code;
    std::string out, err;  // after the paths are put in
  };
  // The exit codes are those of a comparison: 0 for no change, 1 for changes, 2 for input that is
  // refused. In the last case 2:2 is the second line and second field of the CSV, where 300 is
  // more than a byte can hold.
  const Case cases[] = {
      {"unit,Hard Attack\n1,29\n", 0, "FILE already holds what CSV gives; nothing would change\n",
       ""},
      {"unit,Hard Attack\n1,30\n", 1,
       "1 Unit 1: Hard Attack 29 -> 30\nFILE: from CSV, units that would change: 1, units that "
       "would be added: 0; nothing was written (--dry-run)\n",
       ""},
      {"unit,Hard Attack\n1,300\n", 2, "",
       "CSV:2:2: Hard Attack: \"300\" is out of range; give a whole number from 0 to 255\n"},
  };
  const auto put_paths = [&](const std::string& text) { return with_paths(text, path, csv); };
  for (const Case& c : cases) {
    write_bytes(path, file);
    write_bytes(csv, text_bytes(c.csv));
    // Beside an open editor, as the reading jobs are.
    EquipmentFile editor;
    // The file stays open as in an editor during the run, and the dry run must give its normal
    // answer all the same.
    ASSERT_EQ(equipment_open(editor, path).status, OpenStatus::opened);
    const JobRun run = quorvel({"-n", "--import", csv, path});
    equipment_close(editor);
    EXPECT_EQ(run.exit_code, c.exit_code) << c.csv;
    EXPECT_EQ(run.out, put_paths(c.out));
    EXPECT_EQ(run.err, put_paths(c.err));
    EXPECT_EQ(read_bytes(path), file);
    // No import has written anything in this test, so even the folder for backups must not exist.
    EXPECT_FALSE(std::filesystem::exists(options.state_home)) << "no backup";
  }
  // A file that the import would refuse, refused as it would be.
  Bytes longer = file;
  // Three units need 152 bytes; one more makes 153, which no longer agrees with the count. The CSV
  // itself is good, so the refusal can only come from the file.
  longer.push_back(0);
  write_bytes(path, longer);
  back_date(path);
  write_bytes(csv, text_bytes("unit,Hard Attack\n1,30\n"));
  const JobRun refused = quorvel({"-n", "--import", csv, path});
  EXPECT_EQ(refused.exit_code, 2);
  EXPECT_NE(refused.err.find("quorvel: an import can't change " + path +
                             ": it holds 153 bytes, but its unit count of 3 needs 152\n"),
            std::string::npos)
      << refused.err;
  EXPECT_EQ(refused.out, "");
}

}  // namespace
