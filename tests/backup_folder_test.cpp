// Which backup folder a file's backups go to: two real paths that gave one
// folder name in the old naming keep apart backups, each folder records its
// real path, folders named the old way keep working, and a restore only
// ever puts back a backup of the same file.

#include <algorithm>
#include <filesystem>
#include <regex>

#include "support/backup_names.h"
#include "support/fixtures.h"
#include "support/job_run.h"

namespace {

namespace fs = std::filesystem;

const std::regex kBackupName(R"(\d{4}-\d\d-\d\dT\d\d-\d\d-\d\d\.\d{3}\.eqp)");

std::string text_of(const Bytes& bytes) { return std::string(bytes.begin(), bytes.end()); }
Bytes bytes_of(const std::string& text) { return Bytes(text.begin(), text.end()); }

class BackupFolderTest : public ProgramTest {
 protected:
  void SetUp() override {
    fs::create_directories(temp.file("t/c%d"));
    fs::create_directories(temp.file("t/c/d"));
    write_bytes(first, equipment_bytes(8));
    write_bytes(second, equipment_bytes(6));
  }

  std::string real(const std::string& file) const { return fs::canonical(file).string(); }
  // The folder's name: the base name and the hash of the real path.
  std::string name_of(const std::string& file) const { return backup_folder_name(real(file)); }
  // The old name: the real path with every "/" as "%".
  std::string plain_name(const std::string& file) const {
    std::string name = real(file);
    std::replace(name.begin(), name.end(), '/', '%');
    return name;
  }
  std::string folder(const std::string& name) const {
    return options.state_home + "/quorvel/backups/" + name;
  }
  std::string record_of(const std::string& name) const {
    return text_of(read_bytes(folder(name) + "/real-path"));
  }
  // The backups in a folder, oldest first: every other name is the record
  // or the journal of changes.
  std::vector<std::string> backups_in(const std::string& name) const {
    std::vector<std::string> backups;
    for (const auto& entry : fs::directory_iterator(folder(name))) {
      const std::string file = entry.path().filename().string();
      if (file == "real-path" || file == "checksums" || file == "journal") continue;
      EXPECT_TRUE(std::regex_match(file, kBackupName)) << file;
      backups.push_back(entry.path().string());
    }
    std::sort(backups.begin(), backups.end());
    return backups;
  }
  std::vector<std::string> folder_names() const {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder("")))
      names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
  }
  JobRun restore(const std::string& file) { return run_quorvel({"--restore", file}, options); }
  // A session that sets item 3 of unit 5 to value.
  RunResult set_item(const std::string& file, int value) {
    return run({file}, "5\r3 " + std::to_string(value) + "\rq\rq\r");
  }

  // Two files whose real paths gave one folder name in the old naming:
  // <temp>/t/c%d/x.eqp and <temp>/t/c/d%x.eqp both give ...%t%c%d%x.eqp.
  std::string first = temp.file("t/c%d/x.eqp");
  std::string second = temp.file("t/c/d%x.eqp");
};

TEST_F(BackupFolderTest, ARestoreAfterAnImportOfTheOtherFileRestoresNothing) {
  ASSERT_EQ(plain_name(first), plain_name(second));
  const std::string csv = temp.file("change.csv");
  write_bytes(csv, bytes_of("unit,Hard Attack\n1,5\n"));
  ASSERT_EQ(run_quorvel({"--import", csv, first}, options).exit_code, 0);
  Bytes imported = equipment_bytes(8);
  imported[position_of(1, 3)] = 5;
  ASSERT_EQ(read_bytes(first), imported);

  const JobRun restored = restore(second);
  EXPECT_EQ(restored.exit_code, 2);
  EXPECT_EQ(restored.out, "");
  EXPECT_EQ(restored.err,
            "quorvel: there is no backup of " + second + " in " + folder(name_of(second)) + "\n");
  EXPECT_EQ(read_bytes(second), equipment_bytes(6));
  EXPECT_EQ(read_bytes(first), imported);
  EXPECT_EQ(folder_names(), std::vector<std::string>{name_of(first)});
  EXPECT_EQ(record_of(name_of(first)), real(first) + "\n");
}

// The second folder's name ends in the FNV-1a hash of the real path.
TEST_F(BackupFolderTest, TwoPathsWithOneFolderNameKeepApartBackupsAndRestores) {
  // The test's own hash, against the published values.
  ASSERT_EQ(fnv1a_hex(""), "cbf29ce484222325");
  ASSERT_EQ(fnv1a_hex("a"), "af63dc4c8601ec8c");
  const Bytes first_edited = [] {
    Bytes bytes = equipment_bytes(8);
    bytes[position_of(5, 3)] = 11;
    return bytes;
  }();
  const Bytes second_edited = [] {
    Bytes bytes = equipment_bytes(6);
    bytes[position_of(5, 3)] = 22;
    return bytes;
  }();
  set_item(first, 11);
  const RunResult second_session = set_item(second, 22);
  ASSERT_EQ(read_bytes(first), first_edited);
  ASSERT_EQ(read_bytes(second), second_edited);

  const std::string plain = name_of(first);
  const std::string hashed = name_of(second);
  EXPECT_EQ(plain, "x.eqp-" + fnv1a_hex(real(first)));
  EXPECT_EQ(hashed, "d%x.eqp-" + fnv1a_hex(real(second)));
  EXPECT_EQ(folder_names(), (std::vector<std::string>{hashed, plain}));
  EXPECT_EQ(record_of(plain), real(first) + "\n");
  EXPECT_EQ(record_of(hashed), real(second) + "\n");
  const std::vector<std::string> of_first = backups_in(plain);
  const std::vector<std::string> of_second = backups_in(hashed);
  ASSERT_EQ(of_first.size(), 1u);
  ASSERT_EQ(of_second.size(), 1u);
  EXPECT_EQ(read_bytes(of_first[0]), equipment_bytes(8));
  EXPECT_EQ(read_bytes(of_second[0]), equipment_bytes(6));
  EXPECT_NE(second_session.out.find(" --diff " + of_second[0] + " "), std::string::npos)
      << second_session.out;

  // Each restore puts back its own file's bytes, whichever comes first.
  const JobRun second_restored = restore(second);
  EXPECT_EQ(second_restored.exit_code, 0) << second_restored.err;
  EXPECT_EQ(second_restored.out.rfind(
                "Restored " + second + " from the backup " + of_second[0] + ".\n", 0),
            0u)
      << second_restored.out;
  EXPECT_EQ(read_bytes(second), equipment_bytes(6));
  EXPECT_EQ(read_bytes(first), first_edited);
  const JobRun first_restored = restore(first);
  EXPECT_EQ(first_restored.exit_code, 0) << first_restored.err;
  EXPECT_EQ(read_bytes(first), equipment_bytes(8));
  EXPECT_EQ(read_bytes(second), equipment_bytes(6));
  EXPECT_EQ(backups_in(plain).size(), 2u);
  EXPECT_EQ(backups_in(hashed).size(), 2u);
}

// A folder named the old way, with its record, as the old naming gave the
// second of two clashing paths: it stays the file's folder.
TEST_F(BackupFolderTest, AFileKeepsTheFolderThatTheOldNamingGaveIt) {
  const std::string old = plain_name(second) + "%" + fnv1a_hex(real(second));
  fs::create_directories(folder(old));
  write_bytes(folder(old) + "/real-path", bytes_of(real(second) + "\n"));
  const std::string old_backup = folder(old) + "/2026-01-01T00-00-00.000.eqp";
  write_bytes(old_backup, equipment_bytes(3));
  set_item(second, 22);
  EXPECT_EQ(folder_names(), std::vector<std::string>{old});
  ASSERT_EQ(backups_in(old).size(), 2u);
  EXPECT_EQ(read_bytes(backups_in(old)[1]), equipment_bytes(6));
  const JobRun restored = restore(second);
  EXPECT_EQ(restored.exit_code, 0) << restored.err;
  EXPECT_EQ(read_bytes(second), equipment_bytes(6));
  EXPECT_EQ(folder_names(), std::vector<std::string>{old});
  EXPECT_EQ(backups_in(old).size(), 3u);
  EXPECT_EQ(read_bytes(old_backup), equipment_bytes(3));
}

TEST_F(BackupFolderTest, AFolderWithoutARecordBelongsToTheFileItIsNamedAfter) {
  struct Case {
    const char* name;
    bool restore;  // else a session that edits the file
  };
  for (const Case c : {Case{"restore", true}, Case{"session", false}}) {
    SCOPED_TRACE(c.name);
    fs::remove_all(options.state_home);
    write_bytes(first, equipment_bytes(8));
    // No other file that the old naming gives the same name.
    fs::remove(second);
    // A folder as it was made before folders had records.
    const std::string plain = plain_name(first);
    fs::create_directories(folder(plain));
    const std::string old = folder(plain) + "/2026-01-01T00-00-00.000.eqp";
    write_bytes(old, equipment_bytes(3));
    if (c.restore) {
      const JobRun restored = restore(first);
      EXPECT_EQ(restored.exit_code, 0) << restored.err;
      EXPECT_EQ(read_bytes(first), equipment_bytes(3));
    } else {
      set_item(first, 11);
    }
    EXPECT_EQ(folder_names(), std::vector<std::string>{plain});
    EXPECT_EQ(record_of(plain), real(first) + "\n");
    const std::vector<std::string> backups = backups_in(plain);
    ASSERT_EQ(backups.size(), 2u);
    EXPECT_EQ(backups[0], old);
    EXPECT_EQ(read_bytes(backups[1]), equipment_bytes(8));
  }
}

// Made before folders had records, the folder may hold either file's
// backups: neither file takes it, and no restore puts its backup back.
TEST_F(BackupFolderTest, AFolderWithoutARecordThatTwoFilesShareANameWithIsNeithersOwn) {
  const std::string plain = plain_name(first);
  fs::create_directories(folder(plain));
  const std::string old = folder(plain) + "/2026-01-01T00-00-00.000.eqp";
  write_bytes(old, equipment_bytes(3));
  for (const std::string& file : {first, second}) {
    SCOPED_TRACE(file);
    const Bytes before = read_bytes(file);
    const JobRun restored = restore(file);
    EXPECT_EQ(restored.exit_code, 2);
    EXPECT_EQ(restored.err,
              "quorvel: there is no backup of " + file + " in " + folder(name_of(file)) + "\n");
    EXPECT_EQ(read_bytes(file), before);
    set_item(file, 11);
    EXPECT_FALSE(fs::exists(folder(plain) + "/real-path"));
    ASSERT_EQ(backups_in(name_of(file)).size(), 1u);
    EXPECT_EQ(read_bytes(backups_in(name_of(file))[0]), before);
  }
  EXPECT_EQ(backups_in(plain), std::vector<std::string>{old});
}

// A folder's name keeps the first 64 bytes of a long base name, fewer
// where the 64th would cut a character in two.
TEST_F(BackupFolderTest, ALongBaseNameIsCutAtAWholeCharacter) {
  struct Case {
    std::string name, kept;
  };
  const Case cases[] = {
      {std::string(70, 'a') + ".eqp", std::string(64, 'a')},
      {std::string(63, 'a') + "\u00e9" + "b.eqp", std::string(63, 'a')},
      {std::string(62, 'a') + "\u20ac" + "b.eqp", std::string(62, 'a')},
      {std::string(61, 'a') + "\U0001F600" + "b.eqp", std::string(61, 'a')},
      {std::string(62, 'a') + "\u00e9" + "b.eqp", std::string(62, 'a') + "\u00e9"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string file = temp.file(c.name);
    write_bytes(file, equipment_bytes(4));
    set_item(file, 12);
    const std::string expected = c.kept + "-" + fnv1a_hex(real(file));
    EXPECT_TRUE(fs::is_directory(folder(expected))) << testing::PrintToString(folder_names());
  }
}

TEST_F(BackupFolderTest, WhenTheHashedNameIsTakenANumberIsAdded) {
  const std::string plain = plain_name(first);
  const std::string hashed = name_of(first);
  for (const std::string& name : {plain, hashed}) {
    fs::create_directories(folder(name));
    write_bytes(folder(name) + "/real-path", bytes_of("/else\n"));
    write_bytes(folder(name) + "/2026-01-01T00-00-00.000.eqp", equipment_bytes(3));
  }
  set_item(first, 11);
  EXPECT_EQ(folder_names(), (std::vector<std::string>{plain, hashed, hashed + "-2"}));
  EXPECT_EQ(record_of(hashed + "-2"), real(first) + "\n");
  ASSERT_EQ(backups_in(hashed + "-2").size(), 1u);
  EXPECT_EQ(read_bytes(backups_in(hashed + "-2")[0]), equipment_bytes(8));

  const JobRun restored = restore(first);
  EXPECT_EQ(restored.exit_code, 0) << restored.err;
  EXPECT_EQ(read_bytes(first), equipment_bytes(8));
  for (const std::string& name : {plain, hashed}) {
    EXPECT_EQ(record_of(name), "/else\n");
    EXPECT_EQ(backups_in(name).size(), 1u);
  }
}

// A file named "-odd.eqp" in the working folder: the printed commands name
// it by its real path, which no command line takes for an option.
TEST_F(BackupFolderTest, APrintedCommandNamesAFileStartingWithADashByItsRealPath) {
  options.working_dir = temp.path();
  write_bytes(temp.file("-odd.eqp"), equipment_bytes(8));
  const RunResult session = run({"--", "-odd.eqp"}, "5\r3 11\rq\rq\r");
  EXPECT_EQ(session.exit_code, 0);
  const std::string odd = real(temp.file("-odd.eqp"));
  const std::string program = options.program_path;
  const std::vector<std::string> backups = backups_in(name_of(odd));
  ASSERT_EQ(backups.size(), 1u);
  EXPECT_NE(session.out.find("\nBackup of -odd.eqp as it was before: " + backups[0] +
                             "; see the changes: " + program + " --diff " + backups[0] + " " + odd +
                             "; undo them: " + program + " --restore " + odd + "\n"),
            std::string::npos)
      << session.out;

  const JobRun restored = run_quorvel({"--restore=-odd.eqp"}, options);
  EXPECT_EQ(restored.exit_code, 0) << restored.err;
  EXPECT_NE(restored.out.find("; " + program + " --restore " + odd + " again undoes this.\n"),
            std::string::npos)
      << restored.out;
  EXPECT_EQ(read_bytes(temp.file("-odd.eqp")), equipment_bytes(8));
}

TEST_F(BackupFolderTest, TheImportNamesTheFileAndItsBackupAsShellWords) {
  const std::string file = temp.file("my game.eqp");
  write_bytes(file, equipment_bytes(8));
  const std::string csv = temp.file("change.csv");
  write_bytes(csv, bytes_of("unit,Hard Attack\n1,5\n"));
  const JobRun imported = run_quorvel({"--import", csv, file}, options);
  EXPECT_EQ(imported.exit_code, 0) << imported.err;
  const std::vector<std::string> backups = backups_in(name_of(file));
  ASSERT_EQ(backups.size(), 1u);
  EXPECT_NE(
      imported.out.find("The file as it was is in " + backups[0] + "; " + options.program_path +
                        " --diff '" + backups[0] + "' '" + real(file) + "' shows the changes.\n"),
      std::string::npos)
      << imported.out;
}

}  // namespace
