// The clipboard as whole-program runs on the scripted console: its column
// and menu entries, copy and paste, and the clipboard file on disk.

#include <grp.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>

#include "app/main.h"
#include "console/console.h"
#include "screens/program_files.h"
#include "screens/program_state.h"
#include "support/fixtures.h"

namespace {

namespace fs = std::filesystem;

// Used as both user and group id, by the child that gives up root and as the owner of the foreign
// home folder.
constexpr int kUnprivileged = 65534;

// Gives the sample record as plain bytes, so that it can be compared with the clipboard file and
// with a record cut out of the equipment file.
Bytes record_of(int unit) {
  const UnitRecord record = sample_record(unit);
  return Bytes(record.begin(), record.end());
}

// The text of one item row as the column shows it, from a record's bytes.
std::string item_row(const Bytes& record, int item) {
  // The number is padded to two places, as on the screen: item 1 of unit 5 gives " 1) Unit
  // Class............55", where 55 is 5 * 7 + 20.
  char number[12];
  std::snprintf(number, sizeof number, "%2d", item);
  return number + label_text(item) + shown_value(record, item);
}

// Whether the clipboard column shows exactly this record.
::testing::AssertionResult column_shows(const ScreenBuffer& screen, const Bytes& record) {
  // Returns at the first row that differs and quotes it, since one wrong record would otherwise
  // report nearly all rows. Padding to 40 columns makes leftovers of an earlier drawing count as a
  // difference.
  for (int item = 0; item < item_count(); ++item) {
    std::string row = item_row(record, item);
    row.resize(40, ' ');
    if (row_text(screen, item + 1, 41, 80) != row)
      return ::testing::AssertionFailure()
             << "row " << item + 1 << " reads \"" << row_text(screen, item + 1, 41, 80) << "\"";
  }
  return ::testing::AssertionSuccess();
}

// Looks at the text of the 29 item rows in the right half. The menu on row 42 is not part of it
// and is checked apart.
bool column_is_empty(const ScreenBuffer& screen) {
  for (int row = 1; row <= 29; ++row)
    if (row_text(screen, row, 41, 80) != std::string(40, ' ')) return false;
  return true;
}

std::vector<std::string> names_in(const std::string& folder) {
  std::vector<std::string> names;
  for (const fs::directory_entry& entry : fs::directory_iterator(folder))
    names.push_back(entry.path().filename().string());
  // Directory iteration has no fixed order, so the names are sorted before they are compared with
  // a list.
  std::sort(names.begin(), names.end());
  return names;
}

// The files in the temporary folder outlive a run, while the clipboard in memory does not. run_on
// puts a new equipment file in place first and leaves the clipboard file alone; run goes on with
// the files as the last run left them.
class ClipboardTest : public ProgramTest {
 protected:
  // The program's own folder is the first choice for the clipboard. Tests that move it to the data
  // folder name that path themselves.
  std::string clipboard_file = temp.file("bin/quorvel.clp");
};

TEST_F(ClipboardTest, CopyThenPasteOnAnotherUnit) {
  const Bytes before = equipment_bytes(20);
  // Opens unit 5, copies it, goes back to the list, opens unit 9 and pastes. The clipboard has to
  // survive the change of unit.
  const RunResult result = run_on(before, "5\rc\rq\r9\rp\r");
  const Bytes after = read_bytes(path);
  EXPECT_EQ(record_bytes(after, 9), record_of(5));
  Bytes expected = before;
  const Bytes five = record_of(5);
  // Records of 50 bytes follow a two-byte head, so unit 9 begins at byte 2 + 9 * 50 = 452.
  std::copy(five.begin(), five.end(), expected.begin() + 2 + 9 * 50);
  EXPECT_EQ(after, expected) << "nothing but unit 9 changed";
  const ScreenBuffer& screen = result.screen();
  EXPECT_TRUE(column_shows(screen, record_of(5)));
  // After the paste the unit on the left and the clipboard on the right hold the same record, so
  // both halves must read alike.
  for (int row = 1; row <= 29; ++row)
    EXPECT_EQ(row_text(screen, row, 1, 40), row_text(screen, row, 41, 80)) << row;
}

TEST_F(ClipboardTest, TheColumnShowsItemsInTheScreensColours) {
  const RunResult result = run_on(equipment_bytes(20), "5\rc\r");
  const ScreenBuffer& screen = result.screen();
  for (int item = 0; item < item_count(); ++item) {
    const std::string row = item_row(record_of(5), item);
    // The two columns of the item number have colour 12; from column 43 on, label and value have
    // colour 15.
    EXPECT_TRUE(text_at(screen, 41, item + 1, row.substr(0, 2), 12, 1)) << item;
    EXPECT_TRUE(text_at(screen, 43, item + 1, row.substr(2), 15, 1)) << item;
  }
  EXPECT_TRUE(text_at(screen, 60, 1, "Unit 5")) << "the name at column 60";
  // Item 1 is the byte at offset 20, so unit 5 shows 35 + 20 = 55, on row 2 because item 0 takes
  // row 1.
  EXPECT_TRUE(text_at(screen, 67, 2, std::to_string((5 * 7 + 20) & 0xFF))) << "numbers at 67";
}

TEST_F(ClipboardTest, PasteWithAnEmptyClipboardWritesFiftyZeros) {
  const Bytes before = equipment_bytes(20);
  // No copy comes before the paste, and p is still carried out: it writes the zeros of a clipboard
  // that was never filled.
  run_on(before, "9\rp\r");
  Bytes expected = before;
  std::fill(expected.begin() + 2 + 9 * 50, expected.begin() + 2 + 10 * 50, 0);
  EXPECT_EQ(read_bytes(path), expected);
}

TEST_F(ClipboardTest, FlushEmptiesTheClipboardAndItsEntriesGo) {
  const RunResult held = run_on(equipment_bytes(20), "5\rc\r");
  EXPECT_FALSE(column_is_empty(held.screen()));
  EXPECT_TRUE(
      text_at(held.screen(), 1, 42, "F - flush clipboard   W - write clipboard to disk   "));

  const RunResult flushed = run_on(equipment_bytes(20), "5\rc\rf\r");
  EXPECT_TRUE(column_is_empty(flushed.screen()));
  // No clipboard file exists here, so with F and W gone nothing is left to offer and the whole row
  // is blank.
  EXPECT_TRUE(text_at(flushed.screen(), 1, 42, std::string(80, ' ')));

  run_on(equipment_bytes(20), "5\rc\rf\rw\r");
  EXPECT_FALSE(fs::exists(clipboard_file)) << "an empty clipboard is not written";
  // The paste shows what the blank column cannot: flushing clears the bytes themselves, not just
  // the mark that a record is held.
  run_on(equipment_bytes(20), "5\rc\rf\rq\r9\rp\r");
  EXPECT_EQ(record_bytes(read_bytes(path), 9), Bytes(50, 0)) << "flushing zeroed the record";
}

TEST_F(ClipboardTest, WriteThenReadGivesTheSameClipboardInANewRun) {
  // An older, shorter file is put there first, so the write has to replace a file and not just
  // create one.
  write_bytes(clipboard_file, Bytes(10, 'O'));
  run_on(equipment_bytes(20), "5\rc\rw\r");
  EXPECT_EQ(read_bytes(clipboard_file), record_of(5));
  // The clipboard file must be alone in the folder, with no temporary file of the write left
  // beside it.
  EXPECT_EQ(names_in(temp.file("bin")), std::vector<std::string>{"quorvel.clp"});

  // The file from the last run is there, yet it is not loaded at the start; it takes an r to fill
  // the clipboard.
  const RunResult shown = run("9\r");
  EXPECT_TRUE(column_is_empty(shown.screen())) << "a new run starts empty";
  const RunResult read = run("9\rr\r");
  EXPECT_TRUE(column_shows(read.screen(), record_of(5)));
  run("9\rr\rp\r");
  EXPECT_EQ(record_bytes(read_bytes(path), 9), record_of(5));
}

TEST_F(ClipboardTest, ANewClipboardFileIsMadeWithTheUsualPermissions) {
  // The mask belongs to the whole process. It is set so that the result does not depend on the
  // caller's, giving 0666 less 022 = 0644, and put back before an assertion can end the test.
  const mode_t mask = umask(022);
  run_on(equipment_bytes(20), "5\rc\rw\r");
  umask(mask);
  struct stat status {};
  ASSERT_EQ(stat(clipboard_file.c_str(), &status), 0);
  EXPECT_EQ(status.st_mode & 0777, 0644u);
}

TEST_F(ClipboardTest, AnExistingClipboardFileKeepsItsPermissions) {
  write_bytes(clipboard_file, Bytes(10, 'O'));
  // 0600 differs from the 0644 a new file gets under this mask, so a replacement made with the
  // usual permissions would show.
  ASSERT_EQ(chmod(clipboard_file.c_str(), 0600), 0);
  const mode_t mask = umask(022);
  run_on(equipment_bytes(20), "5\rc\rw\r");
  umask(mask);
  EXPECT_EQ(read_bytes(clipboard_file), record_of(5));
  struct stat status {};
  ASSERT_EQ(stat(clipboard_file.c_str(), &status), 0);
  // The wider mask takes in the set-user-ID, set-group-ID and sticky bits, which must stay clear
  // too.
  EXPECT_EQ(status.st_mode & 07777, 0600u);
}

TEST_F(ClipboardTest, AShortFileReplacesOnlyTheBytesItHolds) {
  const Bytes ten = {'A', 'B', 'C', 'D', 'E', 'F', 'G', 'H', 'I', 'J'};
  write_bytes(clipboard_file, ten);
  const RunResult empty = run_on(equipment_bytes(20), "9\rr\rp\r");
  Bytes expected = ten;
  // With nothing copied before, the ten letters lie over a record of zeros, so bytes 10 to 49 are
  // zero.
  expected.resize(50, 0);
  EXPECT_EQ(record_bytes(read_bytes(path), 9), expected);
  EXPECT_TRUE(column_shows(empty.screen(), expected));

  // The ten-byte file is still in place. This time unit 5 is held when it is read, so bytes 10 to
  // 49 keep that unit's values.
  run_on(equipment_bytes(20), "5\rc\rq\r9\rr\rp\r");
  expected = record_of(5);
  std::copy(ten.begin(), ten.end(), expected.begin());
  EXPECT_EQ(record_bytes(read_bytes(path), 9), expected);
}

// An empty file holds no bytes to replace, yet it is read: the clipboard
// holds a record, the one it held before or all zeros.
TEST_F(ClipboardTest, AnEmptyFileReadSetsTheFlagAndKeepsTheRecord) {
  write_bytes(clipboard_file, {});
  // The three entries take 22 + 30 + 28 = 80 columns, so this text is the complete row and can be
  // compared without padding.
  const std::string offered =
      "F - flush clipboard   W - write clipboard to disk   R - read clipboard from disk";
  const RunResult empty = run_on(equipment_bytes(20), "9\rr\r");
  EXPECT_TRUE(column_shows(empty.screen(), Bytes(50, 0)));
  // F and W appear although no byte was read, which shows that the clipboard now counts as holding
  // a record.
  EXPECT_EQ(row_text(empty.screen(), 42), offered);

  const RunResult held = run_on(equipment_bytes(20), "5\rc\rq\r9\rr\r");
  EXPECT_TRUE(column_shows(held.screen(), record_of(5)));
  EXPECT_EQ(row_text(held.screen(), 42), offered);
  // Reading changes the clipboard alone; without a p the equipment file stays byte for byte as it
  // was.
  EXPECT_EQ(read_bytes(path), equipment_bytes(20));
  EXPECT_EQ(read_bytes(clipboard_file), Bytes{});
}

TEST_F(ClipboardTest, ALongFileGivesItsFirstFiftyBytes) {
  Bytes sixty(60);
  // Neighbouring bytes differ, so a read that starts at the wrong place gives another record. The
  // last ten bytes must be left out.
  for (size_t i = 0; i < sixty.size(); ++i) sixty[i] = static_cast<uint8_t>('a' + i % 26);
  write_bytes(clipboard_file, sixty);
  run_on(equipment_bytes(20), "9\rr\rp\r");
  EXPECT_EQ(record_bytes(read_bytes(path), 9), Bytes(sixty.begin(), sixty.begin() + 50));
}

TEST_F(ClipboardTest, AFreshlyAppendedUnitCopiesAsZeros) {
  // The file has units 0 to 399, so 405 lies past its end and opening it makes new units, whose
  // records are all zeros.
  const RunResult result = run_on(equipment_bytes(400), "405\rc\r");
  EXPECT_TRUE(column_shows(result.screen(), Bytes(50, 0)));
  // The label takes 19 columns from 41 on, and the empty name leaves the 21 from 60 to 80 blank.
  EXPECT_TRUE(text_at(result.screen(), 41, 1, " 0) Unit Label....." + std::string(21, ' ')));
  // The clipboard counts as filled because of the copy, not because of its content: a record of
  // zeros is offered for flushing and writing like another.
  EXPECT_TRUE(
      text_at(result.screen(), 1, 42, "F - flush clipboard   W - write clipboard to disk   "));
}

TEST_F(ClipboardTest, ATwoByteItemShowsLowByteFirst) {
  Bytes record(50, 0);
  // Item 23 lies at bytes 42 and 43: 0x2C + 256 * 0x01 = 44 + 256 = 300. Taken the other way
  // round, the bytes would give 11265.
  record[42] = 0x2C;
  record[43] = 0x01;
  write_bytes(clipboard_file, record);
  const RunResult result = run_on(equipment_bytes(3), "0\rr\r");
  // The blank after the number makes sure that no further digit follows.
  EXPECT_TRUE(text_at(result.screen(), 67, 24, "300 ", 15, 1));
}

TEST_F(ClipboardTest, RowFortyTwoOffersWhatTheClipboardAllows) {
  const std::string f = "F - flush clipboard   ";
  const std::string w = "W - write clipboard to disk   ";
  const std::string r = "R - read clipboard from disk";
  struct Case {
    bool file;
    std::string keys;
    std::string row;
  };
  // F and W depend on a held record, R on the file. The cases go through all four combinations;
  // without F and W the R entry moves to the left edge.
  const Case cases[] = {
      {true, "5\rc\r", f + w + r},
      {true, "5\r", r + std::string(52, ' ')},
      {false, "5\rc\r", f + w + std::string(28, ' ')},
      {false, "5\r", std::string(80, ' ')},
  };
  for (const Case& c : cases) {
    std::error_code ignored;
    fs::remove(clipboard_file, ignored);
    // What the file holds does not matter here, since no r is typed; that it exists is enough.
    if (c.file) write_bytes(clipboard_file, record_of(1));
    const RunResult result = run_on(equipment_bytes(20), c.keys);
    EXPECT_EQ(row_text(result.screen(), 42), c.row) << c.file << " " << c.keys;
  }
  // The full row, key by key in its colours.
  write_bytes(clipboard_file, record_of(1));
  const ScreenBuffer screen = run_on(equipment_bytes(20), "5\rc\r").screen();
  EXPECT_TRUE(text_at(screen, 1, 42, "F", 12, 1));
  EXPECT_TRUE(text_at(screen, 2, 42, f.substr(1), 15, 1));
  // Each entry starts where the one before it ends: W at 1 + 22 = 23 and R at 23 + 30 = 53.
  EXPECT_TRUE(text_at(screen, 23, 42, "W", 12, 1));
  EXPECT_TRUE(text_at(screen, 24, 42, w.substr(1), 15, 1));
  EXPECT_TRUE(text_at(screen, 53, 42, "R", 12, 1));
  EXPECT_TRUE(text_at(screen, 54, 42, r.substr(1), 15, 1));
  EXPECT_TRUE(text_at(screen, 1, 43, std::string(51, ' '))) << "the row below stays as drawn";
}

TEST_F(ClipboardTest, ReadIsRefusedWhileNoFileWasSeen) {
  // No file at the drawing of unit 5; it is made before "r" is typed (key 2),
  // so "r" finds a file that no drawing of this visit has seen.
  write_bytes(path, equipment_bytes(20));
  // Keys count from 0 and a hook runs before its key is read: 5 is key 0, Return is key 1 and r is
  // key 2.
  HookBackend backend(keys_from_text("5\rr\r"),
                      {{2, [&] { write_bytes(clipboard_file, record_of(1)); }}});
  run_on_backend(backend, {path}, options);
  const ScreenBuffer& last = backend.last_frame();
  EXPECT_TRUE(text_at(last, 1, 42, "R - read clipboard from disk")) << "seen from now on";
  // The last drawing offers R because it found the file, but the r was judged by what the drawings
  // before it had seen.
  EXPECT_TRUE(column_is_empty(last)) << "but r was refused";
}

TEST_F(ClipboardTest, AFileRemovedAfterItWasSeenReadsAsNothing) {
  write_bytes(clipboard_file, record_of(1));
  write_bytes(path, equipment_bytes(20));
  // Keys 0 and 1 open unit 5; the file goes before key 2 is read.
  HookBackend backend(keys_from_text("5\rz\rr\r"),
                      {{2, [&] { std::remove(clipboard_file.c_str()); }}});
  // A file that vanishes between the offer and the read must not end the program with an error.
  EXPECT_EQ(run_on_backend(backend, {path}, options).exit_code, 0);

  bool offered = false;
  // The offer stands in an earlier frame, so all frames are searched; the last one is drawn after
  // the file has gone.
  for (const ScreenBuffer& frame : backend.frames())
    offered = offered || text_at(frame, 1, 42, "R - read clipboard from disk");
  EXPECT_TRUE(offered) << "R was offered while the file was there";
  const ScreenBuffer& last = backend.last_frame();
  // The unit screen is still up, so the r that read nothing did not leave it.
  EXPECT_TRUE(text_at(last, 1, 41, "Q - back to the unit list"));
  EXPECT_TRUE(text_at(last, 1, 42, std::string(80, ' '))) << "R is gone";
  EXPECT_TRUE(column_is_empty(last)) << "r read nothing";
}

TEST_F(ClipboardTest, ADirectoryInTheFilesPlaceReadsAsNothing) {
  fs::create_directories(clipboard_file);
  const RunResult result = run_on(equipment_bytes(20), "5\rr\r");
  EXPECT_TRUE(column_is_empty(result.screen()));
  // Nor is it offered, so "r" is no command at all.
  for (const ScreenBuffer& frame : result.backend->frames())
    EXPECT_EQ(row_text(frame, 42).find("R - read"), std::string::npos);
  EXPECT_TRUE(text_at(result.screen(), 1, 42, std::string(80, ' ')));
}

TEST_F(ClipboardTest, AFailedWriteKeepsTheOldFileAndTheClipboard) {
  const Bytes old(10, 'O');
  write_bytes(clipboard_file, old);
  write_bytes(path, equipment_bytes(20));
  // The file size limit makes the write fail for every user, root too.
  const int code = in_child([&] {
    // By default this signal ends the process when a write passes the limit. Ignored, it lets the
    // write return an error that the program can handle.
    signal(SIGXFSZ, SIG_IGN);
    // Twenty bytes are fewer than the 50 of a record, so the file cannot be written in full.
    const rlimit cap{20, 20};
    // 77 stands for a setup that could not be made. The parent turns it into a skipped test, apart
    // from 1 for a wrong result.
    if (setrlimit(RLIMIT_FSIZE, &cap) != 0) return 77;
    const RunResult result = run_program({path}, keys_from_text("5\rc\rw\r"), options);
    const bool kept = column_shows(result.screen(), record_of(5)) &&
                      text_at(result.screen(), 1, 42, "F - flush clipboard");
    return kept ? 0 : 1;
  });
  if (code == 77) GTEST_SKIP() << "the file size limit cannot be set";
  EXPECT_EQ(code, 0) << "the clipboard still holds unit 5";
  // The old ten bytes must be whole, which would not be so if the program had written straight
  // into the existing file.
  EXPECT_EQ(read_bytes(clipboard_file), old);
  EXPECT_EQ(names_in(temp.file("bin")), std::vector<std::string>{"quorvel.clp"})
      << "the temporary file is removed";
}

TEST_F(ClipboardTest, AFileInTheFoldersPlaceMakesTheWriteFail) {
  // No program folder: the clipboard goes to the data folder, whose parent is a file.
  write_bytes(temp.file("blocker"), Bytes(3, 'b'));
  // The folder named here does not exist, which leads the program to the data folder. That one
  // cannot be made either, because its parent is a regular file.
  options.program_path = temp.file("gone/quorvel");
  options.user_data_dir = temp.file("blocker/quorvel");
  const RunResult result = run_on(equipment_bytes(20), "5\rc\rw\r");
  EXPECT_EQ(read_bytes(temp.file("blocker")), Bytes(3, 'b'));
  EXPECT_TRUE(column_shows(result.screen(), record_of(5)));
  // The program must not make its own missing folder just to hold the clipboard.
  EXPECT_FALSE(fs::exists(temp.file("gone")));
}

// The screen goes on as usual; after the session a line says that the
// clipboard file does not hold the clipboard, and why.
TEST_F(ClipboardTest, AFailedWriteIsToldAfterTheSession) {
  // A directory under the file's name makes the write fail with the system's "Is a directory", the
  // reason quoted in the line below.
  fs::create_directories(clipboard_file);
  const RunResult result = run_on(equipment_bytes(20), "5\rc\rw\r");
  EXPECT_EQ(result.out, std::string(kBannerLine) + "\n\nThe clipboard could not be written to " +
                            clipboard_file + ": Is a directory.\n");
  EXPECT_TRUE(column_shows(result.screen(), record_of(5)));
}

// Only the last w counts: once one has written the file, nothing is told.
TEST_F(ClipboardTest, AWriteThatWorksAfterAFailedOneLeavesNoLine) {
  fs::create_directories(clipboard_file);
  write_bytes(path, equipment_bytes(20));
  // Keys 4 and 5 are the first w; the folder in its way goes before key 6.
  HookBackend backend(keys_from_text("5\rc\rw\rw\r"), {{6, [&] { fs::remove(clipboard_file); }}});
  const ProgramOutcome outcome = run_on_backend(backend, {path}, options);
  EXPECT_EQ(outcome.out, std::string(kBannerLine) + "\n\n");
  EXPECT_EQ(read_bytes(clipboard_file), record_of(5));
}

TEST_F(ClipboardTest, AMissingDataFolderIsMadeForTheWrite) {
  options.program_path = temp.file("gone/quorvel");
  // More than one level is missing, so the write has to create the parents as well as the last
  // folder.
  options.user_data_dir = temp.file("data/deep/quorvel");
  run_on(equipment_bytes(20), "5\rc\rw\r");
  EXPECT_EQ(read_bytes(temp.file("data/deep/quorvel/quorvel.clp")), record_of(5));
  // A new run must look in the same data folder for reading, or the clipboard written there could
  // not be found again.
  const RunResult back = run("9\rr\r");
  EXPECT_TRUE(column_shows(back.screen(), record_of(5)));
}

TEST_F(ClipboardTest, AnUnwritableProgramFolderPutsTheFileInTheDataFolder) {
  const std::string bin = temp.file("bin");
  write_bytes(path, equipment_bytes(20));
  // Root may write to a folder whatever its permission bits say, so as root the test has to change
  // user instead of the folder's mode.
  const bool root = geteuid() == 0;
  if (root) {
    // The child runs as an unprivileged user: it may pass through the
    // folder, write the equipment file and make the data folder.
    chmod(temp.path().c_str(), 0755);
    chmod(path.c_str(), 0666);
    fs::create_directories(temp.file("data"));
    chmod(temp.file("data").c_str(), 0777);
  } else {
    chmod(bin.c_str(), 0555);
  }
  const int code = in_child([&] {
    if (root &&
        (setgroups(0, nullptr) != 0 || setgid(kUnprivileged) != 0 || setuid(kUnprivileged) != 0))
      return 77;
    // Asks the system whether the folder is really closed to this user. If it is not, the test
    // would prove nothing and is skipped.
    if (access(bin.c_str(), W_OK) == 0) return 77;
    run_program({path}, keys_from_text("5\rc\rw\r"), options);
    // The second run starts with an empty clipboard, so it can show unit 5 only by reading the
    // file that the first one wrote.
    const RunResult second = run_program({path}, keys_from_text("9\rr\rp\r"), options);
    return column_shows(second.screen(), record_of(5)) ? 0 : 1;
  });
  // Write permission comes back before any check can end the test, so that the folder can be
  // cleared away.
  chmod(bin.c_str(), 0755);
  if (code == 77) GTEST_SKIP() << "the program's folder cannot be made unwritable";
  EXPECT_EQ(code, 0) << "the second run read the clipboard back";
  EXPECT_EQ(read_bytes(temp.file("data/quorvel/quorvel.clp")), record_of(5));
  EXPECT_FALSE(fs::exists(temp.file("bin/quorvel.clp")));
  EXPECT_EQ(record_bytes(read_bytes(path), 9), record_of(5));
}

// Run as root with another user's HOME (as sudo may leave it), the data
// folder must not be made in that home.
TEST_F(ClipboardTest, TheDataFolderIsNeverInAnotherUsersHome) {
  if (geteuid() != 0) GTEST_SKIP() << "only root can hand a folder to another user";
  const std::string home = temp.file("home/u2");
  fs::create_directories(home);
  ASSERT_EQ(chown(home.c_str(), kUnprivileged, kUnprivileged), 0);
  const int code = in_child([&] {
    // Changed in the child, so the environment of the test process stays as it is.
    setenv("HOME", home.c_str(), 1);
    // This variable takes precedence over HOME as the place for user data, so it must be unset for
    // HOME to matter.
    unsetenv("XDG_DATA_HOME");
    const std::string folder = user_data_folder();
    // rfind with position 0 matches at the start alone, so this asks whether the folder's path
    // begins with the home's.
    return folder.rfind(home, 0) == 0 ? 1 : 0;
  });
  EXPECT_EQ(code, 0) << "the data folder was put under " << home;
}

TEST_F(ClipboardTest, WordsThatOnlyBeginWithACommandDoNothing) {
  // The clipboard holds unit 5, the file holds other bytes, unit 19 is the
  // last: each command letter alone would change one of them.
  const Bytes on_disk(50, 'X');
  // Each word begins with a letter that is a command or might be taken for one, followed by one
  // character too many.
  for (const std::string word : {"pz", "cp", "dd", "ff", "ww", "rr", "qq", "ii", "c1", "p5"}) {
    write_bytes(clipboard_file, on_disk);
    const Bytes before = equipment_bytes(20);
    // Unit 5 is held while unit 19 is open, so a paste would change the file and a copy the
    // column. The x after the word is one more entry that must do nothing.
    const std::string keys = "5\rc\rq\r19\r" + word + "\rx\r";
    const RunResult result = run_on(before, keys);
    EXPECT_EQ(read_bytes(path), before) << word;
    EXPECT_EQ(read_bytes(clipboard_file), on_disk) << word;
    EXPECT_TRUE(column_shows(result.screen(), record_of(5))) << word;
    EXPECT_TRUE(text_at(result.screen(), 1, 42, "F - flush clipboard   W - write")) << word;
    EXPECT_TRUE(text_at(result.screen(), 1, 41, "Q - back to the unit list")) << word;
    // All keys must have been read, so no word ended the session early.
    EXPECT_EQ(result.backend->keys_read(), keys.size()) << word;
    EXPECT_TRUE(result.backend->delays().empty()) << word;
  }
}

TEST_F(ClipboardTest, ReadStaysAcceptedForTheVisitOnceTheFileWasSeen) {
  // Seen at the first drawing; gone at the second (key 2 on); back with
  // other bytes before "r" is typed (key 4).
  write_bytes(clipboard_file, record_of(1));
  write_bytes(path, equipment_bytes(20));
  HookBackend backend(keys_from_text("5\rx\rr\r"),
                      {{2, [&] { std::remove(clipboard_file.c_str()); }},
                       {4, [&] { write_bytes(clipboard_file, record_of(7)); }}});
  run_on_backend(backend, {path}, options);
  // The frames are indexed below, so there must be enough of them. Frame n is the one on the
  // screen when key n is awaited.
  ASSERT_GE(backend.frames().size(), 5u);
  EXPECT_TRUE(text_at(backend.frames()[2], 1, 42, "R - read clipboard from disk"));
  EXPECT_TRUE(text_at(backend.frames()[4], 1, 42, std::string(80, ' '))) << "R not shown";
  // Unit 7 and not unit 1 shows that r reads the file as it is at that moment, not as it was when
  // first seen.
  EXPECT_TRUE(column_shows(backend.last_frame(), record_of(7))) << "r was accepted";
}

TEST_F(ClipboardTest, EachVisitStartsWithTheFileNotSeen) {
  // Seen on unit 5; removed before unit 9 is opened (key 4) and made again
  // after its drawing, before "r" (key 6).
  write_bytes(clipboard_file, record_of(1));
  write_bytes(path, equipment_bytes(20));
  // The keys 5, Return, q, Return are 0 to 3, so 9 is key 4 and r is key 6. The file is away
  // exactly while unit 9 is opened and drawn.
  HookBackend backend(keys_from_text("5\rq\r9\rr\r"),
                      {{4, [&] { std::remove(clipboard_file.c_str()); }},
                       {6, [&] { write_bytes(clipboard_file, record_of(1)); }}});
  run_on_backend(backend, {path}, options);
  ASSERT_GE(backend.frames().size(), 7u);
  // Unit 5 did see the file. Without this check, the refusal on unit 9 would not show that the
  // mark ends with the visit.
  EXPECT_TRUE(text_at(backend.frames()[2], 1, 42, "R - read clipboard from disk"));
  EXPECT_TRUE(text_at(backend.frames()[6], 1, 41, "Q - back to the unit list"));
  EXPECT_TRUE(text_at(backend.frames()[6], 1, 42, std::string(80, ' ')));
  const ScreenBuffer& last = backend.last_frame();
  EXPECT_TRUE(text_at(last, 1, 1, " 0) Unit Label.....Unit 9 "));
  // The file is back when r is typed, so the column can be empty only because unit 9 had not seen
  // it.
  EXPECT_TRUE(column_is_empty(last)) << "r was refused on unit 9";
}

TEST_F(ClipboardTest, AFailedReadKeepsTheHeldRecordAndItsFlag) {
  write_bytes(clipboard_file, record_of(1));
  write_bytes(path, equipment_bytes(20));
  // Unit 5 is copied (keys 2 and 3); the file goes before "r" (key 4).
  HookBackend backend(keys_from_text("5\rc\rr\r"),
                      {{4, [&] { std::remove(clipboard_file.c_str()); }}});
  run_on_backend(backend, {path}, options);
  const ScreenBuffer& last = backend.last_frame();
  EXPECT_TRUE(column_shows(last, record_of(5)));
  // F and W still stand, so the failed read left the record marked as held; only R goes with the
  // file.
  EXPECT_EQ(row_text(last, 42),
            "F - flush clipboard   W - write clipboard to disk   " + std::string(28, ' '));
  EXPECT_EQ(record_bytes(read_bytes(path), 5), record_of(5));
}

}  // namespace
