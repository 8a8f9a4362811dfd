// The session backup and quorvel --restore: what lands in the backup
// folder, what the end line says, and what a restore puts back.

#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <regex>

#include "data/equipment_file.h"
#include "data/file_flush.h"
#include "history/printed_command.h"
#include "history/restore.h"
#include "screens/program_state.h"
#include "support/backup_names.h"
#include "support/fixtures.h"

namespace {

namespace fs = std::filesystem;

// Sessions print the banner and an empty line first. The tests compare the whole output with this
// plus the expected end line, so one stray word from a run fails them.
const std::string kBannerOut = std::string(kBannerLine) + "\n\n";
// A backup's name: the UTC time it was made, to the millisecond.
const std::regex kBackupName(R"(\d{4}-\d\d-\d\dT\d\d-\d\d-\d\d\.\d{3}\.eqp)");

// Sets XDG_STATE_HOME for one scope, and puts it back after.
class StateHome {
 public:
  // The old value is copied into old_ before setenv, because the pointer from getenv may stop
  // being valid once the variable is set again. had_ keeps an unset variable apart from one set to
  // the empty string, so that the destructor can unset it again instead of leaving it empty.
  explicit StateHome(const std::string& value) {
    const char* old = std::getenv("XDG_STATE_HOME");
    had_ = old != nullptr;
    if (had_) old_ = old;
    setenv("XDG_STATE_HOME", value.c_str(), 1);
  }
  ~StateHome() {
    if (had_)
      setenv("XDG_STATE_HOME", old_.c_str(), 1);
    else
      unsetenv("XDG_STATE_HOME");
  }
  // With a copy the destructor would run twice, and the first run would put the old value back
  // while the other object still counts on the new one.
  StateHome(const StateHome&) = delete;
  StateHome& operator=(const StateHome&) = delete;

 private:
  bool had_ = false;
  std::string old_;
};

// exit_code starts at -1, which no test expects, so a value that was never set can't pass for a
// success (0) or a refusal (2).
struct Restored {
  int exit_code = -1;
  std::string out;
  std::string err;
};

// Closing the stream sets the text and its size.
std::string text_of(std::FILE* stream, char*& captured, size_t& size) {
  // The stream writes captured and size through the addresses given to open_memstream, and they
  // are current only after a flush or a close. Both come in by reference for that reason: copies
  // taken at the call could still hold the null and 0 from before. The buffer is the caller's to
  // free, which is done once the string has its own copy.
  std::fclose(stream);
  std::string text(captured, size);
  free(captured);
  return text;
}

// Runs sessions on path and looks at what they leave under options.state_home. A typical test
// writes the file, sends keys through run, run_on or set_item, then reads the folder with
// backups_of and compares the output with made_line. restore goes around the command line and
// calls restore_backup directly, with both streams captured. folder_for, backups_of and made_line
// resolve the file with fs::canonical, which throws when it is missing, so the file must exist
// when they are called.
class BackupTest : public ProgramTest {
 protected:
  // The folder of a file's backups: named by its base name and the hash of
  // its real path.
  std::string folder_for(const std::string& file) const {
    return options.state_home + "/quorvel/backups/" +
           backup_folder_name(fs::canonical(file).string());
  }

  // The backups of a file, oldest first; every name must be a time.
  std::vector<std::string> backups_of(const std::string& file) const {
    std::vector<std::string> names;
    // With an error code, a folder that does not exist gives an empty list instead of an
    // exception, so a backup that was never made shows up as a wrong count in the test.
    std::error_code error;
    for (const auto& entry : fs::directory_iterator(folder_for(file), error)) {
      const std::string name = entry.path().filename().string();
      // Besides the backups, the folder records the real path it is for.
      if (name == "real-path") {
        const Bytes record = read_bytes(entry.path().string());
        EXPECT_EQ(std::string(record.begin(), record.end()), fs::canonical(file).string() + "\n");
        continue;
      }
      // And the record of checksums and the journal of the changes.
      if (name == "checksums" || name == "journal") continue;
      // A name of another form fails the test, so a half-written or temporary file left in the
      // folder is noticed too.
      EXPECT_TRUE(std::regex_match(name, kBackupName)) << name;
      names.push_back(entry.path().string());
    }
    // The directory comes in no set order. The names are times with fields of fixed width, the
    // year first, so sorting them as text sorts them by time: 2999-01-01T00-00-00.000.eqp comes
    // before 2999-01-01T00-00-00.001.eqp.
    std::sort(names.begin(), names.end());
    return names;
  }

  // The printed commands name the program by its path (it was not started
  // through PATH) and the file by its real path.
  std::string made_line(const std::string& file, const std::string& backup) const {
    // The line opens with the file as it was given, while its two commands hold the real path. For
    // a session on link.eqp the two differ: the backup is said to be of link.eqp, and the commands
    // name a/panzequp.eqp.
    const std::string program = options.program_path;
    const std::string real = fs::canonical(file).string();
    return "Backup of " + file + " as it was before: " + backup + "; see the changes: " + program +
           " --diff " + backup + " " + real + "; undo them: " + program + " --restore " + real +
           "\n";
  }

  Restored restore(const std::string& file, const std::string& chosen = "") {
    // restore_backup is called in this process and gets no state folder as an argument, so the
    // test's own folder is set in the environment. The guard lives until the function returns and
    // so covers the call.
    const StateHome state(options.state_home);
    char* out_text = nullptr;
    size_t out_size = 0;
    char* err_text = nullptr;
    size_t err_size = 0;
    std::FILE* out = open_memstream(&out_text, &out_size);
    std::FILE* err = open_memstream(&err_text, &err_size);
    Restored restored;
    // The messages name the program, so its word is chosen before restore_backup prints anything;
    // the tests expect options.program_path there.
    choose_program_word("", options.program_path);
    // None chosen: the newest that differs from the file.
    restored.exit_code = restore_backup(file, chosen, out, err);
    restored.out = text_of(out, out_text, out_size);
    restored.err = text_of(err, err_text, err_size);
    return restored;
  }

  // A session that sets item 3 of unit 5 to value.
  RunResult set_item(const std::string& file, int value) {
    // With value 12 the keys open unit 5, set item 3 to 12, leave the unit and leave the program.
    // The file needs at least six units: a number past the last unit appends instead of opening
    // one that is there.
    return run({file}, "5\r3 " + std::to_string(value) + "\rq\rq\r");
  }
};

Bytes with_zero_unit(Bytes file, int unit) {
  // A file is a two-byte count and then 50 bytes for each unit, so unit 5 starts at 2 + 50 * 5 =
  // 252. The file is taken by value, and the caller's bytes stay as they were.
  std::fill_n(file.begin() + static_cast<long>(2 + 50 * unit), 50, 0);
  return file;
}

// The table holds units 0 to 9. Opening unit 12 therefore appends up to it and makes 13 units,
// deleting unit 9 leaves 9, and t 4 keeps the first 4. The paste has no copy before it and so puts
// in an all-zero unit. Whatever the change, the single backup must hold the ten units untouched.
TEST_F(BackupTest, EveryKindOfChangeMakesOneBackupOfTheFileAsItWas) {
  struct Case {
    const char* name;
    std::string keys;
    Bytes after;
  };
  const Bytes before = equipment_bytes(10);
  const Case cases[] = {
      {"item edit", "5\r3 12\rq\rq\r", with_byte(before, position_of(5, 3), 12)},
      {"paste", "5\rp\rq\rq\r", with_zero_unit(before, 5)},
      {"append", "12\rq\rq\r", with_count(before, 13)},
      {"delete", "9\rd\rq\r", with_count(before, 9)},
      {"truncate", "t 4\rq\r", with_count(before, 4)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A backup left by the case before would equal this case's file, so no new one would be made
    // and the checks would pass on the old copy.
    fs::remove_all(options.state_home);
    const RunResult result = run_on(before, c.keys);
    EXPECT_EQ(result.exit_code, 0);
    EXPECT_EQ(read_bytes(path), c.after);
    const std::vector<std::string> backups = backups_of(path);
    ASSERT_EQ(backups.size(), 1u);
    EXPECT_EQ(read_bytes(backups[0]), before);
    EXPECT_EQ(result.out, kBannerOut + made_line(path, backups[0]));
  }
}

// The keys stop right after the edit, with no q for the unit or the program. The end line and exit
// code 0 must come on this way out as well.
TEST_F(BackupTest, ASessionEndedByTheEndOfInputStillSaysWhereTheBackupIs) {
  const RunResult result = run_on(equipment_bytes(10), "5\r3 12\r");
  EXPECT_EQ(result.exit_code, 0);
  const std::vector<std::string> backups = backups_of(path);
  ASSERT_EQ(backups.size(), 1u);
  EXPECT_EQ(result.out, kBannerOut + made_line(path, backups[0]));
}

// The state folder must not even be created, since a backup is made only when something is about
// to be written. In the keys, the escape byte and the c after it stand in two literals: in one,
// the hex escape would take the c as another digit.
TEST_F(BackupTest, ASessionThatOnlyLooksMakesNoBackupAndSaysNothing) {
  write_bytes(path, equipment_bytes(200));
  // Pages, a unit, its help, a copy, the pause: nothing that writes.
  const RunResult result =
      run("z\ra\r5\rh3\r\x1b"
          "c\ri\rq\ri\rq\r");
  EXPECT_EQ(result.exit_code, 0);
  EXPECT_EQ(result.out, kBannerOut);
  EXPECT_FALSE(fs::exists(options.state_home + "/quorvel"));
  EXPECT_EQ(read_bytes(path), equipment_bytes(200));
}

// Unit 5 is edited and copied, unit 7 gets the paste, opening unit 20 makes 21 units, and t 8 cuts
// back to units 0 to 7. What is left of the session is thus the edit in unit 5 and its copy in
// unit 7. Four writes still give one backup, taken before the first of them.
TEST_F(BackupTest, TheBackupHoldsTheFileFromBeforeTheFirstChangeOfTheSession) {
  const Bytes before = equipment_bytes(10);
  // An edit, a paste over another unit, an append and a truncate.
  const RunResult result = run_on(before, "5\r3 12\rc\rq\r7\rp\rq\r20\rq\rt 8\rq\r");
  Bytes after = with_byte(before, position_of(5, 3), 12);
  // Taken after the edit is in, because the copy was made then: unit 7 must get the new value 12
  // in item 3 too. It goes to 2 + 50 * 7 = 352.
  const Bytes unit5 = record_bytes(after, 5);
  std::copy(unit5.begin(), unit5.end(), after.begin() + 2 + 50 * 7);
  EXPECT_EQ(read_bytes(path), with_count(after, 8));
  const std::vector<std::string> backups = backups_of(path);
  ASSERT_EQ(backups.size(), 1u);
  EXPECT_EQ(read_bytes(backups[0]), before);
  EXPECT_EQ(result.out, kBannerOut + made_line(path, backups[0]));
}

// The first backup holds the file before 12 was written, the second the file with 12 in it. The
// last value, 13, is in no backup, since the third session changes nothing and so saves nothing.
TEST_F(BackupTest, EachChangingSessionAddsOneBackupAndLookingAddsNone) {
  const Bytes start = equipment_bytes(10);
  write_bytes(path, start);
  set_item(path, 12);
  set_item(path, 13);
  run("5\rq\rq\r");
  const std::vector<std::string> backups = backups_of(path);
  ASSERT_EQ(backups.size(), 2u);
  EXPECT_EQ(read_bytes(backups[0]), start);
  EXPECT_EQ(read_bytes(backups[1]), with_byte(start, position_of(5, 3), 12));
}

// Both files have the same base name, so only the hash of the path keeps their folders apart. They
// differ in size, 8 and 6 units, which makes a backup in the wrong folder show in its bytes.
TEST_F(BackupTest, BackupsAreKeptApartByTheFilesRealPath) {
  fs::create_directories(temp.file("a"));
  fs::create_directories(temp.file("b"));
  const std::string a = temp.file("a/panzequp.eqp");
  const std::string b = temp.file("b/panzequp.eqp");
  const std::string link = temp.file("link.eqp");
  write_bytes(a, equipment_bytes(8));
  write_bytes(b, equipment_bytes(6));
  fs::create_symlink(a, link);
  set_item(a, 1);
  set_item(b, 2);
  // Through the link it is a's file, and so a's folder.
  const RunResult through_link = set_item(link, 3);

  // /tmp/x/a/panzequp.eqp has the folder panzequp.eqp-<hash of the path>.
  const std::string real = fs::canonical(temp.path()).string();
  EXPECT_EQ(folder_for(a), options.state_home + "/quorvel/backups/panzequp.eqp-" +
                               fnv1a_hex(real + "/a/panzequp.eqp"));
  EXPECT_EQ(folder_for(b), options.state_home + "/quorvel/backups/panzequp.eqp-" +
                               fnv1a_hex(real + "/b/panzequp.eqp"));
  const std::vector<std::string> of_a = backups_of(a);
  const std::vector<std::string> of_b = backups_of(b);
  ASSERT_EQ(of_a.size(), 2u);
  ASSERT_EQ(of_b.size(), 1u);
  EXPECT_EQ(read_bytes(of_a[0]), equipment_bytes(8));
  EXPECT_EQ(read_bytes(of_a[1]), with_byte(equipment_bytes(8), position_of(5, 3), 1));
  EXPECT_EQ(read_bytes(of_b[0]), equipment_bytes(6));
  EXPECT_EQ(through_link.out, kBannerOut + made_line(link, of_a[1]));
}

TEST_F(BackupTest, TheNewestTwentyAreKept) {
  const Bytes start = equipment_bytes(10);
  write_bytes(path, start);
  // Item 3 of unit 5 starts as 5 * 7 + 22 = 57, a value that none of the 25 sessions writes. Each
  // session therefore really changes the file and has a new state to back up.
  for (int session = 1; session <= 25; ++session) set_item(path, session);
  const std::vector<std::string> backups = backups_of(path);
  ASSERT_EQ(backups.size(), 20u);
  // Backup k holds the file before session k: sessions 6 to 25 are left,
  // in the order they were made.
  for (size_t i = 0; i < backups.size(); ++i)
    EXPECT_EQ(read_bytes(backups[i]),
              with_byte(start, position_of(5, 3), static_cast<uint8_t>(i + 5)))
        << backups[i];
}

// The held value is 57. The first session still makes a backup, because the write is asked for
// even though it changes nothing. The second finds the newest backup equal to the file, adds none,
// and names the one that is there in its end line.
TEST_F(BackupTest, ABackupEqualToTheNewestIsNotMadeAgain) {
  const Bytes start = equipment_bytes(10);
  write_bytes(path, start);
  const uint8_t held = start[position_of(5, 3)];
  // Writing the value the item holds changes no byte.
  const RunResult first = set_item(path, held);
  const RunResult second = set_item(path, held);
  const std::vector<std::string> backups = backups_of(path);
  ASSERT_EQ(backups.size(), 1u);
  EXPECT_EQ(read_bytes(backups[0]), start);
  EXPECT_EQ(first.out, kBannerOut + made_line(path, backups[0]));
  EXPECT_EQ(second.out, kBannerOut + made_line(path, backups[0]));
}

// The option on the command line and the setting in options must each be enough alone, so each
// case leaves the other one at its permissive value. The edit goes through, the end line stays
// away, and the state folder is not made.
TEST_F(BackupTest, NoBackupTurnsItAllOff) {
  struct Case {
    const char* name;
    std::vector<std::string> arguments;
    bool backups;
  };
  const Case cases[] = {
      {"the option", {"--no-backup", path}, true},
      {"the start setting", {path}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    write_bytes(path, equipment_bytes(10));
    options.backups = c.backups;
    const RunResult result = run(c.arguments, "5\r3 12\rq\rq\r");
    EXPECT_EQ(result.exit_code, 0);
    EXPECT_EQ(result.out, kBannerOut);
    EXPECT_EQ(read_bytes(path), with_byte(equipment_bytes(10), position_of(5, 3), 12));
    EXPECT_FALSE(fs::exists(options.state_home));
  }
}

// A failed backup does not hold up the edit or change the exit code. The output has two parts, as
// the missing folder costs two things: the backup, and the record from which the change could be
// undone. The file that stands in the way must keep its three bytes.
TEST_F(BackupTest, ABackupFolderThatCannotBeMadeLeavesTheChangeAndSaysSo) {
  // A file where the state folder should be: no user can make folders in it.
  write_bytes(options.state_home, {1, 2, 3});
  const RunResult result = run_on(equipment_bytes(10), "5\r3 12\rq\rq\r");
  EXPECT_EQ(result.exit_code, 0);
  EXPECT_EQ(read_bytes(path), with_byte(equipment_bytes(10), position_of(5, 3), 12));
  EXPECT_EQ(result.out, kBannerOut + "No backup of " + path + " was made (cannot make the folder " +
                            options.state_home +
                            "/quorvel: Not a directory); the changes were written without one.\n" +
                            "1 change of " + path + " cannot be undone: cannot make the folder " +
                            options.state_home + "/quorvel: Not a directory.\n");
  EXPECT_EQ(read_bytes(options.state_home), (Bytes{1, 2, 3}));
}

// Holds the real calls while the test has its own rename in place. It stands outside the test
// because the replacement gets only the arguments of a rename and must find the real one from
// there.
FileFlushCalls system_flush_calls;

int rename_failing_for_the_record(const char* from, const char* to, unsigned flags) {
  const std::string target = to;
  // The ten characters are the length of "/checksums". The size is checked first, because for a
  // shorter name the subtraction would wrap and substr would throw. Renames to other targets go on
  // to the real call, so only the record fails.
  if (target.size() >= 10 && target.substr(target.size() - 10) == "/checksums") {
    errno = EIO;
    return -1;
  }
  return system_flush_calls.rename(from, to, flags);
}

// A backup that its record cannot list would never be put back: it is
// not left in the folder, and the session says no backup was made.
TEST_F(BackupTest, ABackupWhoseRecordCannotBeWrittenIsNotLeftBehind) {
  // A first session with the real calls leaves one backup and a valid record. The second, with the
  // failing rename, must leave both exactly like that, though its edit to 13 is written.
  write_bytes(path, equipment_bytes(10));
  set_item(path, 12);
  const std::vector<std::string> held = backups_of(path);
  ASSERT_EQ(held.size(), 1u);
  const Bytes record = read_bytes(folder_for(path) + "/checksums");
  system_flush_calls = file_flush_calls();
  file_flush_calls().rename = rename_failing_for_the_record;
  const RunResult result = set_item(path, 13);
  // The real calls go back in before the checks, so that neither these nor later tests run with
  // the failing rename.
  file_flush_calls() = system_flush_calls;
  EXPECT_EQ(read_bytes(path), with_byte(equipment_bytes(10), position_of(5, 3), 13));
  EXPECT_EQ(backups_of(path), held);
  EXPECT_EQ(read_bytes(folder_for(path) + "/checksums"), record);
  EXPECT_NE(result.out.find("No backup of " + path + " was made (cannot write " + folder_for(path) +
                            "/checksums: " + std::strerror(EIO) + ")"),
            std::string::npos)
      << result.out;
}

// A relative state folder would depend on where the program is started. The run must use
// .local/state under HOME instead, so HOME points into the temporary folder while it lasts.
TEST_F(BackupTest, ARelativeStateHomeIsIgnoredForTheHomeFolder) {
  const std::string home = temp.file("home");
  fs::create_directories(home);
  const char* old_home = std::getenv("HOME");
  const std::string saved_home = old_home != nullptr ? old_home : "";
  setenv("HOME", home.c_str(), 1);
  options.state_home = "relative/state";
  // If the relative folder were used after all, it would be made under this working folder, just
  // where the last check looks for it.
  options.working_dir = temp.path();
  run_on(equipment_bytes(10), "5\r3 12\rq\rq\r");
  setenv("HOME", saved_home.c_str(), 1);
  // folder_for builds its path from options.state_home, so this has to name the folder the run
  // really used before backups_of is called.
  options.state_home = home + "/.local/state";
  ASSERT_EQ(backups_of(path).size(), 1u);
  EXPECT_EQ(read_bytes(backups_of(path)[0]), equipment_bytes(10));
  EXPECT_FALSE(fs::exists(temp.file("relative")));
}

// Call the opened bytes O and the edited ones E. The backups start as O and the file as E. The
// first restore saves E and puts back O; the second finds E as the newest that differs, saves O
// and puts back E; the third goes to O again. Each restore undoes the last, as the file is always
// backed up before it is replaced.
TEST_F(BackupTest, RestoreThenRestoreAgainGivesBackTheStateBeforeTheFirstRestore) {
  const Bytes opened = equipment_bytes(10);
  const Bytes edited = with_byte(opened, position_of(5, 3), 12);
  write_bytes(path, opened);
  set_item(path, 12);
  ASSERT_EQ(read_bytes(path), edited);

  const Restored first = restore(path);
  EXPECT_EQ(first.exit_code, 0) << first.err;
  EXPECT_EQ(read_bytes(path), opened);
  std::vector<std::string> backups = backups_of(path);
  ASSERT_EQ(backups.size(), 2u);
  EXPECT_EQ(read_bytes(backups[1]), edited) << "the restore backs up the file first";
  EXPECT_EQ(first.out, "Restored " + path + " from the backup " + backups[0] + ".\nBackup of " +
                           path + " as it was before: " + backups[1] + "; " + options.program_path +
                           " --restore " + fs::canonical(path).string() + " again undoes this.\n");
  EXPECT_EQ(first.err, "");

  const Restored second = restore(path);
  EXPECT_EQ(second.exit_code, 0) << second.err;
  EXPECT_EQ(read_bytes(path), edited);
  backups = backups_of(path);
  ASSERT_EQ(backups.size(), 3u);
  EXPECT_NE(second.out.find("Restored " + path + " from the backup " + backups[1] + ".\n"),
            std::string::npos)
      << second.out;

  const Restored third = restore(path);
  EXPECT_EQ(third.exit_code, 0) << third.err;
  EXPECT_EQ(read_bytes(path), opened);
}

// The mode is changed after the session, so the 0640 can come only from the file as it stands at
// the restore, not from a mode seen when the backup was made.
TEST_F(BackupTest, RestoreOnTheCommandLineKeepsTheFilesMode) {
  write_bytes(path, equipment_bytes(10));
  set_item(path, 12);
  ASSERT_EQ(chmod(path.c_str(), 0640), 0);
  const RunResult result = run({"--restore", path}, "");
  EXPECT_EQ(result.exit_code, 0);
  EXPECT_EQ(read_bytes(path), equipment_bytes(10));
  EXPECT_NE(result.out.find("Restored " + path + " from the backup "), std::string::npos)
      << result.out;
  EXPECT_TRUE(result.backend->modes().empty()) << "the screen is not touched";
  struct stat status {};
  ASSERT_EQ(stat(path.c_str(), &status), 0);
  EXPECT_EQ(status.st_mode & 07777, 0640u);
}

// A restore that renamed its new file onto the link's own name would turn the link into a plain
// file and leave the real one edited. The link must survive and the bytes behind it change.
TEST_F(BackupTest, RestoreThroughALinkPutsTheBytesBehindTheLink) {
  write_bytes(path, equipment_bytes(10));
  const std::string link = temp.file("link.eqp");
  fs::create_symlink(path, link);
  set_item(path, 12);
  EXPECT_EQ(restore(link).exit_code, 0);
  EXPECT_TRUE(fs::is_symlink(link));
  EXPECT_EQ(read_bytes(path), equipment_bytes(10));
}

// The message names the folder where backups would be, but looking for them must not create it or
// the state folder above it.
TEST_F(BackupTest, RestoreWithoutABackupSaysSoAndChangesNothing) {
  write_bytes(path, equipment_bytes(10));
  const Restored restored = restore(path);
  EXPECT_EQ(restored.exit_code, 2);
  EXPECT_EQ(restored.out, "");
  EXPECT_EQ(restored.err,
            "quorvel: there is no backup of " + path + " in " + folder_for(path) + "\n");
  EXPECT_EQ(read_bytes(path), equipment_bytes(10));
  EXPECT_FALSE(fs::exists(options.state_home));
}

// path is never written here. folder_for can't be used on it either, because canonical needs a
// file that exists, so the expected text is spelled out without a folder.
TEST_F(BackupTest, RestoreOfAMissingFileSaysSo) {
  const Restored restored = restore(path);
  EXPECT_EQ(restored.exit_code, 2);
  EXPECT_EQ(restored.err,
            "quorvel: can't find " + path + ", and there is no backup to make it anew from\n");
  EXPECT_FALSE(fs::exists(path));
}

// The open EquipmentFile stands in for an editor at work on the file. The refusal has to come
// before the restore's own backup, which is why the count must stay at one.
TEST_F(BackupTest, RestoreOfAFileOpenInTheEditorIsRefused) {
  write_bytes(path, equipment_bytes(10));
  set_item(path, 12);
  const Bytes edited = read_bytes(path);
  EquipmentFile editor;
  ASSERT_EQ(equipment_open(editor, path).status, OpenStatus::opened);
  const Restored restored = restore(path);
  equipment_close(editor);
  EXPECT_EQ(restored.exit_code, 2);
  EXPECT_EQ(restored.err,
            "quorvel: " + path + " is open in another quorvel; quit it first, then restore\n");
  EXPECT_EQ(read_bytes(path), edited);
  EXPECT_EQ(backups_of(path).size(), 1u);
}

// The session writes the value the item holds, which gives a backup equal to the file. Without a
// chosen backup the restore wants the newest that differs, and here there is none.
TEST_F(BackupTest, RestoreOfAFileEqualToItsOnlyBackupHasNothingToPutBack) {
  write_bytes(path, equipment_bytes(10));
  set_item(path, equipment_bytes(10)[position_of(5, 3)]);
  const Restored restored = restore(path);
  EXPECT_EQ(restored.exit_code, 2);
  const std::vector<std::string> backups = backups_of(path);
  ASSERT_EQ(backups.size(), 1u);
  EXPECT_EQ(restored.err, "quorvel: " + path + " holds the same bytes as its only backup, " +
                              backups[0] + ": nothing to restore\n");
  EXPECT_EQ(read_bytes(path), equipment_bytes(10));
}

TEST_F(BackupTest, RestoreThatCannotBackUpTheFileFirstRestoresNothing) {
  write_bytes(path, equipment_bytes(10));
  set_item(path, 12);
  const Bytes edited = read_bytes(path);
  // A newest file named as a backup from a clock far ahead, and a folder
  // where the next backup's name falls: the backup of the file as it is
  // now cannot be written, whoever runs the test. The real backup is
  // number 2.
  const std::string folder = folder_for(path);
  // Its two units differ from the file, so the backup before the restore can't be skipped as equal
  // to the newest. With the newest name ahead of the clock, the next name is one millisecond after
  // it, where the folder stands.
  write_bytes(folder + "/2999-01-01T00-00-00.000.eqp", equipment_bytes(2));
  fs::create_directories(folder + "/2999-01-01T00-00-00.001.eqp");
  const Restored restored = restore(path, "2");
  EXPECT_EQ(restored.exit_code, 2);
  EXPECT_EQ(restored.err, "quorvel: " + path +
                              " cannot be backed up as it is now, so nothing was restored: "
                              "cannot write " +
                              folder + "/2999-01-01T00-00-00.001.eqp: Is a directory\n");
  EXPECT_EQ(restored.out, "");
  EXPECT_EQ(read_bytes(path), edited);
}

// Every folder made on the way to a backup is the user's alone, whatever
// the umask would let others have.
TEST_F(BackupTest, TheFoldersMadeForBackupsArePrivateToTheUser) {
  struct Case {
    const char* name;
    std::vector<std::string> arguments;
    std::string keys;
  };
  const std::string csv = temp.file("change.csv");
  const std::string change = "unit,Hard Attack\n1,5\n";
  write_bytes(csv, Bytes(change.begin(), change.end()));
  const Case cases[] = {
      {"a session", {path}, "5\r3 12\rq\rq\r"},
      {"an import", {"--import", csv, path}, ""},
  };
  // With a umask of 0 the system takes away no permission bits, so the modes checked below are the
  // ones the program asked for itself. The destructor puts the old mask back even when an ASSERT
  // leaves the test early.
  struct NoMask {
    mode_t old = umask(0);
    ~NoMask() { umask(old); }
  } no_mask;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove_all(options.state_home);
    write_bytes(path, equipment_bytes(10));
    const RunResult result = run(c.arguments, c.keys);
    EXPECT_EQ(result.exit_code, 0) << result.out;
    // The backup is found by its content, so the walk below starts from where the run really put
    // it and not from a path the test worked out.
    const std::vector<std::string> backups = files_holding(options.state_home, equipment_bytes(10));
    ASSERT_EQ(backups.size(), 1u);
    // The journal, which holds the bytes of every change, is the user's alone.
    struct stat journal {};
    const std::string journal_path = fs::path(backups[0]).parent_path().string() + "/journal";
    ASSERT_EQ(lstat(journal_path.c_str(), &journal), 0) << journal_path;
    EXPECT_EQ(journal.st_mode & 07777, 0600u);
    // From the backup's folder up to the state folder, which the run made too.
    for (fs::path folder = fs::path(backups[0]).parent_path();; folder = folder.parent_path()) {
      struct stat status {};
      // lstat does not follow links, so a symbolic link in the place of a folder fails the next
      // check.
      ASSERT_EQ(lstat(folder.c_str(), &status), 0) << folder;
      EXPECT_TRUE(S_ISDIR(status.st_mode)) << folder;
      EXPECT_EQ(status.st_mode & 07777, 0700u) << folder;
      EXPECT_EQ(status.st_uid, geteuid()) << folder;
      if (folder == fs::path(options.state_home)) break;
      // The parent of the root is the root itself. Without this stop, a backup outside the state
      // folder would keep the loop going forever.
      ASSERT_NE(folder, folder.parent_path()) << "not under the state folder";
    }
  }
}

// Only pieces of the help are looked for, so the rest may be reworded freely. The last check keeps
// out the phrase "no undo", which would contradict the restore the text describes.
TEST_F(BackupTest, TheUsageTextSaysWhereTheBackupIsAndHowToRestore) {
  const RunResult help = run({"--help"}, "");
  EXPECT_EQ(help.exit_code, 0);
  for (const char* told :
       {"  quorvel --restore FILE [BACKUP] ", "  quorvel --backups FILE ", "  --no-backup ",
        "~/.local/state/quorvel/backups/", "$XDG_STATE_HOME",
        "quorvel --restore FILE puts the newest\ncopy back", "  quorvel --restore panzequp.eqp 2\n",
        "  quorvel --backups panzequp.eqp\n", "a damaged one, or one quorvel\n"})
    EXPECT_NE(help.out.find(told), std::string::npos) << told << "\n" << help.out;
  EXPECT_EQ(help.out.find("no undo"), std::string::npos) << help.out;
}

}  // namespace
