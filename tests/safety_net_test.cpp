// The jobs that change a file after the session (--undo, --restore) and
// what they say: each writes the file that the path names when it is
// locked, records what it made, and says plainly when nothing is recorded.

#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>

#include "data/file_space.h"
#include "history/locked_file.h"
#include "support/backup_names.h"
#include "support/fixtures.h"
#include "support/job_run.h"

namespace {

namespace fs = std::filesystem;

// How many more times the lock's seam puts a new file in the path's place.
int replacements_left = 0;

// Another job's rename of a new file, with the same bytes, over the path.
void replace_file(const std::string& path) {
  // Once the count is used up the hook does nothing, so a job that tries its lock again finds the
  // same file still in place.
  if (replacements_left <= 0) return;
  --replacements_left;
  const std::string draft = path + ".new";
  // The draft lies in the same folder, so the rename swaps it in on one filesystem. The bytes stay
  // equal: a comparison of contents would miss the swap, and what changes is which file the path
  // names.
  write_bytes(draft, read_bytes(path));
  fs::rename(draft, path);
}

// The fixture for the tests below. Most of them write a file at path, edit it with run(), then
// call quorvel() for a job and compare the exit code, the messages and the bytes left on disk.
class SafetyNetTest : public ProgramTest {
 protected:
  void TearDown() override {
    // The hook table outlives a single test, so an empty hook goes back in; otherwise the next
    // test's locks would still call replace_file.
    lock_calls().locked = [](const std::string&) {};
    replacements_left = 0;
  }
  // Passes the fixture's own options, so a job works under the same state_home that folder() looks
  // into.
  JobRun quorvel(const std::vector<std::string>& arguments) {
    return run_quorvel(arguments, options);
  }
  // The folder's name is derived from the canonical path, and fs::canonical throws when the file
  // is missing. So this, journal() and newest_backup() must be called while path exists; a test
  // that deletes the file asks for the names first.
  std::string folder() const {
    return options.state_home + "/quorvel/backups/" +
           backup_folder_name(fs::canonical(path).string());
  }
  std::string journal() const { return folder() + "/journal"; }
  // The newest backup, as --restore would put it back.
  std::string newest_backup() const {
    // Takes the greatest path as text, which is the newest backup as long as the names sort by
    // age. With no .eqp file in the folder the result is an empty string.
    std::string newest;
    for (const auto& entry : fs::directory_iterator(folder()))
      if (entry.path().extension() == ".eqp") newest = std::max(newest, entry.path().string());
    return newest;
  }
  // The file replaced this many times, each between the lock and the check.
  void replace_when_locked(int times) {
    // The hook stays installed after the count runs out, so times says how many locks see a
    // replacement, and later ones pass undisturbed.
    replacements_left = times;
    lock_calls().locked = replace_file;
  }
};

TEST_F(SafetyNetTest, UndoWritesTheFileThatThePathNamesWhenItWasReplacedBeforeTheLock) {
  const Bytes before = equipment_bytes(10);
  write_bytes(path, before);
  // The keys of a session, with \r as Enter: choose unit 5, set its item 3 to 12, then leave with
  // two q. The byte at position_of(5, 3) is the one that changes.
  run("5\r3 12\rq\rq\r");
  const Bytes edited = read_bytes(path);
  // If the session had changed nothing, an undo that did nothing would pass too.
  ASSERT_NE(edited, before);
  replace_when_locked(1);
  const JobRun undone = quorvel({"--undo", path});
  EXPECT_EQ(undone.exit_code, 0) << undone.err;
  EXPECT_EQ(read_bytes(path), before);
  // Shows that the replacement did take place; without this the test would also pass if the lock
  // never called the hook.
  EXPECT_EQ(replacements_left, 0);
}

TEST_F(SafetyNetTest, RestoreWritesTheFileThatThePathNamesWhenItWasReplacedBeforeTheLock) {
  const Bytes before = equipment_bytes(10);
  write_bytes(path, before);
  run("5\r3 12\rq\rq\r");
  ASSERT_NE(read_bytes(path), before);
  replace_when_locked(1);
  // Without a number --restore takes the newest backup. The one session saved the file as it stood
  // before its edit, so the bytes must come back equal to before.
  const JobRun restored = quorvel({"--restore", path});
  EXPECT_EQ(restored.exit_code, 0) << restored.err;
  EXPECT_EQ(read_bytes(path), before);
}

TEST_F(SafetyNetTest, AFileThatKeepsBeingReplacedIsNeitherUndoneNorRestored) {
  const Bytes before = equipment_bytes(10);
  write_bytes(path, before);
  run("5\r3 12\rq\rq\r");
  const Bytes edited = read_bytes(path);
  const Bytes journal_bytes = read_bytes(journal());
  struct Case {
    const char* job;
    const char* option;
  };
  // Both jobs must refuse in the same words, apart from the verb, and leave the file as the
  // session left it, so the second case can start from the same bytes.
  for (const Case c : {Case{"undo", "--undo"}, Case{"restore", "--restore"}}) {
    SCOPED_TRACE(c.job);
    // A hundred is meant to be more than the job will try, so it meets a new file at each lock
    // until it gives up. The count is set again for each case because the job before has used part
    // of it.
    replace_when_locked(100);
    const JobRun refused = quorvel({c.option, path});
    EXPECT_EQ(refused.exit_code, 2);
    EXPECT_EQ(refused.out, "");
    EXPECT_EQ(refused.err,
              "quorvel: can't " + std::string(c.job) + " " + path + ": it keeps being replaced\n");
    EXPECT_EQ(read_bytes(path), edited);
    EXPECT_EQ(read_bytes(journal()), journal_bytes) << "no mark, no entry";
  }
}

// Follows a restore onto a deleted file through the history and back. The undo leaves an empty
// file in place; it does not delete it.
TEST_F(SafetyNetTest, AFileMadeAnewByARestoreIsInTheHistoryAndAnUndoEmptiesIt) {
  const Bytes before = equipment_bytes(10);
  write_bytes(path, before);
  run("5\r3 12\rq\rq\r");
  // The backup and the journal lie under state_home, so they outlast the file and the restore can
  // make it again from them.
  fs::remove(path);
  const JobRun made = quorvel({"--restore", path});
  ASSERT_EQ(made.exit_code, 0) << made.err;
  ASSERT_EQ(read_bytes(path), before);
  EXPECT_EQ(made.err, "");
  const std::string from = "from the backup ";
  // Cuts the backup's name out of the message. The end is sought as a full stop with a line break,
  // as the name has a dot of its own before eqp.
  const size_t at = made.out.find(from) + from.size();
  const std::string backup = made.out.substr(at, made.out.find(".\n") - at);
  const JobRun history = quorvel({"--history", path});
  EXPECT_NE(history.out.find("  restore from " + backup + ": 10 units\n"), std::string::npos)
      << history.out;
  // The undo must name the same change that --history listed, with the same backup and the same
  // count of 10 units.
  const JobRun undone = quorvel({"--undo", path});
  EXPECT_EQ(undone.exit_code, 0) << undone.err;
  EXPECT_NE(undone.out.find("(restore from " + backup + ": 10 units)."), std::string::npos)
      << undone.out;
  EXPECT_TRUE(fs::exists(path));
  EXPECT_EQ(read_bytes(path), Bytes{}) << "no unit, as there was no file";
}

TEST_F(SafetyNetTest, UndoWithNothingRecordedSaysSo) {
  write_bytes(path, equipment_bytes(10));
  const JobRun none = quorvel({"--undo", path});
  EXPECT_EQ(none.exit_code, 2);
  EXPECT_EQ(none.err, "quorvel: nothing was undone: no change of " + path + " is recorded\n");

  // A journal that holds its file's path and no change.
  run("5\r3 12\rq\rq\r");
  Bytes bytes = read_bytes(journal());
  // Bytes 4 to 7 hold, lowest byte first, the offset at which the header with the path ends. Bytes
  // 0x2C 0x01 0x00 0x00, for instance, would give 0x12C, which is 300.
  const size_t first = bytes[4] | bytes[5] << 8 | bytes[6] << 16 | bytes[7] << 24;
  // The offset must lie inside the journal, or the resize below would cut nothing off, or even pad
  // it with zeros, and the change would still be there.
  ASSERT_LT(first, bytes.size());
  bytes.resize(first);
  write_bytes(journal(), bytes);
  // Read after the session, so the check below shows that the refused undo left the edit in place.
  const Bytes edited = read_bytes(path);
  const JobRun empty = quorvel({"--undo", path});
  EXPECT_EQ(empty.exit_code, 2);
  EXPECT_EQ(empty.err, "quorvel: nothing was undone: no change of " + path + " is recorded\n");
  EXPECT_EQ(read_bytes(path), edited);
  const JobRun history = quorvel({"--history", path});
  EXPECT_EQ(history.exit_code, 2);
  EXPECT_EQ(history.err,
            "quorvel: no history of " + path + ": no change of " + path + " is recorded\n");
}

TEST_F(SafetyNetTest, ADamagedJournalSaysWhichFileToMoveAwayToStartAfresh) {
  write_bytes(path, equipment_bytes(10));
  run("5\r3 12\rq\rq\r");
  Bytes bytes = read_bytes(journal());
  // Flips one bit near the end. The length stays as it was, so the checksum is what gives the
  // damage away.
  bytes[bytes.size() - 20] ^= 0x01;
  write_bytes(journal(), bytes);
  // The advice shared by both jobs and the session. The jobs end it with a line break, the session
  // with a full stop first, so the ending is added at each check.
  const std::string told = "; to start a new journal, move " + journal() +
                           " away (the changes it holds can then no longer be undone)";
  for (const char* option : {"--undo", "--history"}) {
    SCOPED_TRACE(option);
    const JobRun refused = quorvel({option, path});
    EXPECT_EQ(refused.exit_code, 2);
    EXPECT_NE(refused.err.find("is damaged (its checksum fails)" + told + "\n"), std::string::npos)
        << refused.err;
  }
  // The damaged journal does not stop the edit: 13 is written to the file, as the last check of
  // this test relies on.
  const RunResult session = run("5\r3 13\rq\rq\r");
  EXPECT_NE(session.out.find(told + ".\n"), std::string::npos) << session.out;
  // Moved away as told, the next change starts a new journal.
  fs::rename(journal(), journal() + ".old");
  run("5\r3 14\rq\rq\r");
  const JobRun undone = quorvel({"--undo", path});
  EXPECT_EQ(undone.exit_code, 0) << undone.err;
  // The new journal knows one change, from 13 to 14, so its undo gives 13 and not the 12 or the
  // first value that the old journal held.
  EXPECT_EQ(read_bytes(path)[position_of(5, 3)], 13);
}

// One byte of a file, read without reading the rest.
int read_bytes_at(const std::string& file, size_t position) {
  std::ifstream in(file, std::ios::binary);
  in.seekg(static_cast<std::streamoff>(position));
  // get() gives -1 at the end of the file or after a failed open or seek, so a bad position can't
  // pass for a byte's value.
  return in.get();
}

mode_t mode_of(const std::string& file) {
  // Zeroed first, so when stat fails the check reports the file and the function returns mode 0
  // rather than a random one.
  struct stat status {};
  EXPECT_EQ(stat(file.c_str(), &status), 0) << file;
  // Drops the file type and keeps the permission bits with setuid, setgid and sticky, so a stray
  // special bit would show up as well.
  return status.st_mode & 07777;
}

TEST_F(SafetyNetTest, TheBackupsAndTheJournalAreMadePrivateWhateverTheUmask) {
  // With a mask of 0 nothing is taken away from the mode a file is created with, so 0600 must come
  // from the program itself. The mask belongs to the whole process and is put back before the
  // checks.
  const mode_t old_mask = umask(0);
  write_bytes(path, equipment_bytes(10));
  run("5\r3 12\rq\rq\r");
  quorvel({"--restore", path});
  umask(old_mask);
  // Goes through all that lies in the folder, so the journal, the backups and the checksums record
  // are held to the same mode.
  for (const auto& entry : fs::directory_iterator(folder())) {
    SCOPED_TRACE(entry.path().string());
    EXPECT_EQ(mode_of(entry.path().string()), 0600u);
  }
}

TEST_F(SafetyNetTest, AJournalThatOthersMayWriteIsRefusedWithTheReason) {
  const Bytes before = equipment_bytes(10);
  write_bytes(path, before);
  run("5\r3 12\rq\rq\r");
  const Bytes edited = read_bytes(path);
  fs::permissions(journal(), fs::perms(0666));
  // A second name: one that others could write through, so not made private.
  fs::create_hard_link(journal(), temp.file("journal-too"));
  // Taken after the mode and the link are changed, to show at the end that neither the jobs nor
  // the session wrote to the refused journal.
  const Bytes journal_bytes = read_bytes(journal());
  const std::string reason = "the journal is refused: " + journal() +
                             " may be written by others (mode 0666) and has 2 links; chmod 600 " +
                             journal() + " makes it private";
  const JobRun undo = quorvel({"--undo", path});
  EXPECT_EQ(undo.exit_code, 2);
  EXPECT_EQ(undo.err, "quorvel: nothing was undone: " + reason + "\n");
  EXPECT_EQ(read_bytes(path), edited);
  const JobRun history = quorvel({"--history", path});
  EXPECT_EQ(history.exit_code, 2);
  EXPECT_EQ(history.err, "quorvel: no history of " + path + ": " + reason + "\n");
  // The session reports the refusal in its closing output, counting the change that cannot be
  // undone, where the jobs exit with 2.
  const RunResult session = run("5\r3 13\rq\rq\r");
  EXPECT_NE(session.out.find("1 change of " + path + " cannot be undone: " + reason + ".\n"),
            std::string::npos)
      << session.out;
  EXPECT_EQ(read_bytes(journal()), journal_bytes);
  // Write permission for the group alone is refused here too, since the second link is still
  // there; the message must quote the mode as it now is.
  fs::permissions(journal(), fs::perms(0620));
  EXPECT_NE(quorvel({"--undo", path}).err.find("(mode 0620)"), std::string::npos);
}

TEST_F(SafetyNetTest, AJournalOfAnotherUserIsRefusedWithTheReason) {
  if (geteuid() != 0) GTEST_SKIP() << "only root can give a file to another user";
  write_bytes(path, equipment_bytes(10));
  run("5\r3 12\rq\rq\r");
  const Bytes edited = read_bytes(path);
  // Root can still open the file after the chown, so the refusal comes from the check of the owner
  // and not from a failed open.
  ASSERT_EQ(chown(journal().c_str(), 12345, 12345), 0);
  const JobRun undo = quorvel({"--undo", path});
  EXPECT_EQ(undo.exit_code, 2);
  EXPECT_EQ(undo.err, "quorvel: nothing was undone: the journal is refused: " + journal() +
                          " belongs to another user (uid 12345), not to you\n");
  EXPECT_EQ(read_bytes(path), edited);
}

TEST_F(SafetyNetTest, ABackupOrItsRecordThatOthersMayWriteIsNeverPutBack) {
  const Bytes before = equipment_bytes(10);
  for (const char* loose : {"backup", "checksums"}) {
    SCOPED_TRACE(loose);
    // Each pass starts without backups or records, so the loose file of the first pass can't
    // affect the second. The file is written afresh as well, or setting 12 again would change
    // nothing.
    fs::remove_all(options.state_home);
    write_bytes(path, before);
    run("5\r3 12\rq\rq\r");
    const Bytes edited = read_bytes(path);
    const std::string backup = newest_backup();
    const std::string file = std::string(loose) == "backup" ? backup : folder() + "/checksums";
    // Mode 0646 lets others write while the group may just read, so the check has to look at the
    // bits for others. The second link below keeps the file from being quietly made private.
    fs::permissions(file, fs::perms(0646));
    fs::create_hard_link(file, temp.file(std::string(loose) + "-too"));
    const std::string reason = file +
                               " may be written by others (mode 0646) and has 2 links; chmod 600 " +
                               file + " makes it private";
    const JobRun restored = quorvel({"--restore", path, "1"});
    EXPECT_EQ(restored.exit_code, 2);
    // The message names the backup first and then the file at fault, which in the second pass is
    // the checksums record and not the backup.
    EXPECT_EQ(restored.err, "quorvel: the backup " + backup + " is refused: " + reason +
                                "; nothing was restored\n");
    EXPECT_EQ(read_bytes(path), edited);
    const JobRun listed = quorvel({"--backups", path});
    EXPECT_NE(listed.out.find("  refused: " + reason + "\n"), std::string::npos) << listed.out;
  }
}

// Under umask 002 earlier versions left the journal, the backups and their
// record writable by the user's group: in the user's own private folder,
// each of one link is made private quietly and used.
TEST_F(SafetyNetTest, TheUsersOwnFilesThatTheGroupMayWriteAreMadePrivateAndUsed) {
  const Bytes before = equipment_bytes(10);
  write_bytes(path, before);
  run("5\r3 12\rq\rq\r");
  const Bytes edited = read_bytes(path);
  // A second session gives the undo something to take back, to the bytes in edited, and adds a
  // second backup for the numbered restore below.
  run("5\r3 13\rq\rq\r");
  for (const auto& entry : fs::directory_iterator(folder()))
    fs::permissions(entry.path(), fs::perms(0664));
  const JobRun undo = quorvel({"--undo", path});
  EXPECT_EQ(undo.exit_code, 0) << undo.err;
  EXPECT_EQ(undo.err, "");
  EXPECT_EQ(read_bytes(path), edited);
  EXPECT_EQ(mode_of(journal()), 0600u);
  // Loosened once more because the undo has tightened the journal, so the next two jobs meet
  // group-writable files again.
  for (const auto& entry : fs::directory_iterator(folder()))
    fs::permissions(entry.path(), fs::perms(0664));
  const JobRun listed = quorvel({"--backups", path});
  EXPECT_EQ(listed.out.find("refused"), std::string::npos) << listed.out;
  // Fetched before the restore, so the mode checked at the end is that of a backup loosened above
  // and not of one the restore itself might make.
  const std::string backup = newest_backup();
  // Backup 2 is asked for because its bytes differ from those the undo has just put back, and the
  // last comparison needs a visible change.
  const JobRun restored = quorvel({"--restore", path, "2"});
  EXPECT_EQ(restored.exit_code, 0) << restored.err;
  EXPECT_EQ(restored.err, "");
  EXPECT_NE(read_bytes(path), edited);
  for (const std::string& file : {journal(), folder() + "/checksums", backup}) {
    SCOPED_TRACE(file);
    EXPECT_EQ(mode_of(file), 0600u);
  }
}

// A change too large for the journal (a truncate that cuts off a long tail
// past the count) stands there as a gap: --undo stops at it with the
// reason, as u does, and never walks past it into a state the file never had.
TEST_F(SafetyNetTest, UndoStopsAtAChangeThatCouldNotBeRecorded) {
  const Bytes units = equipment_bytes(10);
  write_bytes(path, units);
  // Nine MiB, 9437184 bytes, though the ten units need just the start of it. The truncate would
  // have to record this whole tail to be undone.
  fs::resize_file(path, uintmax_t{9} << 20);
  // The first session makes two changes: item 4 of unit 3 becomes 9, then t 5 cuts the file to 5
  // units. The next session sets the same item to 8, so the gap has a recorded change on either
  // side.
  run("3\r4 9\rq\rt 5\rq\r");
  run("3\r4 8\rq\rq\r");
  // The state between the sessions: the item at 9, the count at 5 and the long tail gone. Undo may
  // return to this point and no further.
  const Bytes cut = with_count(with_byte(units, position_of(3, 4), 9), 5);
  ASSERT_EQ(read_bytes(path), with_byte(cut, position_of(3, 4), 8));
  const std::string why = "it is too large for the journal (";
  const JobRun history = quorvel({"--history", path});
  EXPECT_NE(history.out.find("  truncate: 10 -> 5 units  (not recorded: " + why), std::string::npos)
      << history.out;
  const JobRun first = quorvel({"--undo", path});
  EXPECT_EQ(first.exit_code, 0) << first.err;
  // The changes are numbered from the oldest: the edit to 9 is 1, the truncate 2, the edit to 8 is
  // 3. Undoing 3 already warns that 2 blocks the way.
  EXPECT_NE(first.out.find("\nNo undo goes further: change 2 of "), std::string::npos) << first.out;
  EXPECT_EQ(read_bytes(path), cut);
  // Asked twice, since a refused undo must not use up the gap and let the next one reach the edit
  // behind it.
  for (int again = 0; again < 2; ++again) {
    const JobRun stopped = quorvel({"--undo", path});
    EXPECT_EQ(stopped.exit_code, 2);
    EXPECT_NE(stopped.err.find("(truncate: 10 -> 5 units) cannot be undone: it could not be "
                               "recorded (" +
                               why),
              std::string::npos)
        << stopped.err;
    EXPECT_NE(stopped.err.find("); no undo goes past it, and nothing was written\n"),
              std::string::npos)
        << stopped.err;
    EXPECT_EQ(read_bytes(path), cut) << "the item edit before the truncate stays";
  }
}

// The journal's first write, the change's entry, fails as on a full disk;
// every other write (the file's, the gap's after it) goes through.
FileSpaceCalls system_space;
int journal_writes = 0;
ssize_t journal_full_write(int descriptor, const void* bytes, size_t size, off_t position) {
  char link[64];
  // The hook gets a bare descriptor, so the file's name is read from the link that Linux keeps
  // under /proc/self/fd. If that fails the name is empty and the write goes through.
  std::snprintf(link, sizeof link, "/proc/self/fd/%d", descriptor);
  std::error_code error;
  const std::string name = fs::read_symlink(link, error).filename().string();
  // The name is tested first, so writes to other files don't advance the count, and the second
  // write to the journal, the gap, succeeds.
  if (name == "journal" && ++journal_writes == 1) {
    errno = ENOSPC;
    return -1;
  }
  // Uses the saved table: file_space_calls().write_at is this function while the test runs, and
  // calling it would never end.
  return system_space.write_at(descriptor, bytes, size, position);
}

// An import or a restore that the journal could not take stands there as
// a gap: --history shows it as not recorded, and --undo stops at it with
// the reason rather than going past it.
TEST_F(SafetyNetTest, AnImportOrARestoreThatCouldNotBeRecordedStopsUndo) {
  const std::string csv = temp.file("units.csv");
  std::string text = "unit,Hard Attack\n";
  for (int unit = 0; unit < 10; ++unit) text += std::to_string(unit) + ",77\n";
  write_bytes(csv, Bytes(text.begin(), text.end()));
  struct Case {
    std::vector<std::string> job;
    std::string history;  // its line in --history, before the reason (BACKUP the newest)
    bool gone = false;    // the file is deleted first: the restore makes it anew
  };
  // The unit counts follow from the two sessions below. The newest backup was made before unit 6
  // was edited, so restoring it changes 1 unit; with the file deleted, all 10 are new.
  const Case cases[] = {
      {{"--import", csv, path}, "  import " + csv + ": 10 units"},
      {{"--restore", path}, "  restore from BACKUP: 1 unit"},
      {{"--restore", path}, "  restore from BACKUP: 10 units", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.history);
    fs::remove_all(options.state_home);
    write_bytes(path, equipment_bytes(10));
    run("5\r3 12\rq\rq\r");
    run("6\r3 13\rq\rq\r");
    std::string expected = c.history;
    // The name is filled in before the file is deleted, as newest_backup() needs it to exist. The
    // import's line has no BACKUP in it and stays as it is.
    if (const size_t at = expected.find("BACKUP"); at != std::string::npos)
      expected.replace(at, 6, newest_backup());
    if (c.gone) fs::remove(path);
    // The table is copied before its write_at is swapped, so the hook can pass writes on and the
    // whole table can be put back right after the job.
    system_space = file_space_calls();
    journal_writes = 0;
    file_space_calls().write_at = journal_full_write;
    const JobRun changed = quorvel(c.job);
    file_space_calls() = system_space;
    // The change itself succeeds and the exit code is 0; the loss of its undo is told on the error
    // stream.
    EXPECT_EQ(changed.exit_code, 0) << changed.err;
    const std::string why = "cannot write " + journal() + ": No space left on device";
    EXPECT_NE(changed.err.find("quorvel: this change to " + path +
                               " cannot be undone with --undo: " + why + "\n"),
              std::string::npos)
        << changed.err;
    const Bytes after = read_bytes(path);
    const JobRun history = quorvel({"--history", path});
    EXPECT_EQ(history.exit_code, 0) << history.err;
    EXPECT_NE(history.out.find(expected + "  (not recorded: " + why + ")\n"), std::string::npos)
        << history.out;
    for (int again = 0; again < 2; ++again) {
      const JobRun stopped = quorvel({"--undo", path});
      EXPECT_EQ(stopped.exit_code, 2);
      EXPECT_NE(stopped.err.find("cannot be undone: it could not be recorded (" + why +
                                 "); no undo goes past it, and nothing was written\n"),
                std::string::npos)
          << stopped.err;
      EXPECT_EQ(read_bytes(path), after) << "the edits before it stay";
    }
  }
}

// The address space the process holds now, from /proc/self/statm.
rlim_t address_space_now() {
  std::ifstream statm("/proc/self/statm");
  unsigned long long pages = 0;
  statm >> pages;
  // The first number in statm is the total size in pages, so it is multiplied by the page size:
  // 50000 pages of 4096 bytes make 204800000 bytes.
  return static_cast<rlim_t>(pages) * static_cast<rlim_t>(sysconf(_SC_PAGESIZE));
}

// A 4 KB equipment file made 1 GiB long, all of it a hole: under a memory
// limit far below that, the editor and every job run through it, as no
// part of the file is read whole, and the editor makes no backup of it.
TEST_F(SafetyNetTest, AFileFarPastItsCountIsNotReadWholeUnderAMemoryLimit) {
  const uintmax_t length = uintmax_t{1} << 30;
  write_bytes(path, equipment_bytes(10));
  fs::resize_file(path, length);
  const std::string csv = temp.file("units.csv");
  write_bytes(csv, {'u', 'n', 'i', 't', ',', 'I', 'D', '\n'});
  const auto started = std::chrono::steady_clock::now();
  // Runs in a child because the limit holds for a whole process and, with the hard limit lowered
  // too, may not be raised again. The child's findings come back as text through report_fd.
  const ChildRun child = in_child_reporting([&](int report_fd) {
    // The limit is counted from what the process already holds, plus 256 MiB: room for ordinary
    // work, but a quarter of what reading the 1 GiB file whole would take.
    const rlim_t cap = address_space_now() + (rlim_t{256} << 20);
    const rlimit limit{cap, cap};
    // The codes 120 here and 121 below tell a failed setup or report apart from the session's own
    // exit code.
    if (setrlimit(RLIMIT_AS, &limit) != 0) return 120;
    const RunResult session = run_program({path}, keys_from_text("5\r3 12\rq\rq\r"), options);
    std::string report = session.out;
    const std::vector<std::vector<std::string>> jobs = {
        {"--list", path}, {"--export", path},  {"--backups", path},     {"--history", path},
        {"--undo", path}, {"--restore", path}, {"--import", csv, path}, {"--diff", path, path}};
    // Each job adds a line with its name and exit code. The codes are not checked later: the line
    // itself shows that the job came back under the limit.
    for (const auto& arguments : jobs)
      report +=
          arguments[0] + " " + std::to_string(run_quorvel(arguments, options).exit_code) + "\n";
    if (write(report_fd, report.data(), report.size()) != static_cast<ssize_t>(report.size()))
      return 121;
    return session.exit_code;
  });
  EXPECT_TRUE(WIFEXITED(child.status) && WEXITSTATUS(child.status) == 0) << child.status;
  // A bound on time as well, since reading through the hole piece by piece could fit the memory
  // limit and still be slow.
  EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(20));
  const std::string& out = child.report;
  EXPECT_NE(out.find("No backup of " + path + " was made (cannot read " + path +
                     ": it holds more than 33554432 bytes); the changes were written without "
                     "one.\n"),
            std::string::npos)
      << out;
  EXPECT_NE(out.find("1 change of " + path +
                     " cannot be undone: the file is 1073741824 bytes "
                     "long, more than the 33554432 bytes that are backed up and journaled.\n"),
            std::string::npos)
      << out;
  // The line break before the name ties the match to the start of a report line, so a job named
  // inside a message does not count.
  for (const char* job : {"--list", "--export", "--backups", "--history", "--undo", "--restore",
                          "--import", "--diff"})
    EXPECT_NE(out.find(std::string("\n") + job + " "), std::string::npos) << job << " ran\n" << out;
  EXPECT_EQ(fs::file_size(path), length);
  EXPECT_EQ(read_bytes_at(path, position_of(5, 3)), 12);
  // Nothing under the state folder: no backup, no journal.
  size_t files = 0;
  // The folder may not exist, and the iterator would throw on it. Empty folders are allowed, as
  // regular files are what is counted.
  if (fs::exists(options.state_home))
    for (const auto& entry : fs::recursive_directory_iterator(options.state_home))
      if (entry.is_regular_file()) ++files;
  EXPECT_EQ(files, 0u);
}

}  // namespace
