// Taking changes back: "u" in the screens and quorvel --undo after the
// session give the file back byte for byte, length included, and refuse
// (writing nothing) when the file no longer holds what a change wrote.

#include "history/undo.h"

#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <filesystem>
#include <functional>
#include <regex>

#include "data/file_space.h"
#include "history/journal_load.h"
#include "screens/program_state.h"
#include "support/backup_names.h"
#include "support/fixtures.h"
#include "support/job_run.h"
#include "support/refusing_disk.h"

namespace {

namespace fs = std::filesystem;

const std::string kUnitScreen = "Q - back to the unit list";

// Ten units and, past the count, the bytes of two more: a file whose
// length is not what its count says, which every undo must give back too.
Bytes file_with_tail() { return equipment_bytes(10, 12); }
// Ten units by the count and the bytes of seven: edits past its end grow it.
Bytes short_file() { return equipment_bytes(10, 7); }

class UndoTest : public ProgramTest {
 protected:
  JobRun quorvel(const std::vector<std::string>& arguments) {
    return run_quorvel(arguments, options);
  }
  // The journal in the file's backup folder.
  std::string journal_of(const std::string& file) const {
    return options.state_home + "/quorvel/backups/" +
           backup_folder_name(fs::canonical(file).string()) + "/journal";
  }
  std::string journal() const { return journal_of(path); }
};

struct ChangeCase {
  const char* name;
  std::string change;  // keys that make the change and end at the list
  std::string undo;    // keys that undo it with u and quit
};

// Each kind of change the screens make, with the keys that undo it in the
// same session: at the unit screen for a change of the unit's record, at
// the list for a change of the count (the list then quits).
const ChangeCase kChangeCases[] = {
    {"item edit", "5\r3 12\r", "u\rq\rq\r"},
    {"item edit past the end of a short file", "8\r3 12\r", "u\rq\rq\r"},
    {"name edit", "5\r0 Tiger\r", "u\rq\rq\r"},
    {"paste of a full clipboard", "3\rc\rq\r5\rp\r", "u\rq\rq\r"},
    {"paste of an empty clipboard", "5\rp\r", "u\rq\rq\r"},
    {"append", "14\rq\r", "u\rq\r"},
    {"delete", "9\rd\r", "u\rq\r"},
    {"truncate", "t 4\r", "u\rq\r"},
};

// The session keeps its newest changes whole, a few hundred at most; u
// goes on past them with the older ones read back from the journal.
TEST_F(UndoTest, UPastTheChangesKeptReadsTheOlderOnesBackFromTheJournal) {
  const Bytes before = equipment_bytes(10);
  write_bytes(path, before);
  std::string keys = "5\r";
  for (int edit = 0; edit < 600; ++edit)
    keys += (edit % 2 == 0 ? "3 " : "4 ") + std::to_string(edit % 200 + 1) + "\r";
  Bytes edited = before;
  edited[position_of(5, 3)] = 199;
  edited[position_of(5, 4)] = 200;
  run(keys + "q\rq\r");
  ASSERT_EQ(read_bytes(path), edited);
  // In a session of its own, all but the first ten edits taken back.
  write_bytes(path, before);
  for (int edit = 0; edit < 590; ++edit) keys += "u\r";
  run(keys + "q\rq\r");
  Bytes ten_left = before;
  ten_left[position_of(5, 3)] = 9;
  ten_left[position_of(5, 4)] = 10;
  EXPECT_EQ(read_bytes(path), ten_left);
}

TEST_F(UndoTest, TheLineAfterASessionOffersOnlyWhatIsLeftToShowOrUndo) {
  write_bytes(path, equipment_bytes(10));
  const RunResult all_undone = run("5\r3 12\r4 13\ru\ru\rq\rq\r");
  EXPECT_EQ(read_bytes(path), equipment_bytes(10));
  EXPECT_NE(all_undone.out.find("Every change made to " + path +
                                " in this session was undone; it is as it was (the backup from "
                                "before: "),
            std::string::npos)
      << all_undone.out;
  EXPECT_EQ(all_undone.out.find("--diff"), std::string::npos) << all_undone.out;
  EXPECT_EQ(all_undone.out.find("--restore"), std::string::npos) << all_undone.out;

  const RunResult one_left = run("5\r3 12\r4 13\ru\rq\rq\r");
  EXPECT_NE(one_left.out.find("; see the changes: "), std::string::npos) << one_left.out;
  EXPECT_NE(one_left.out.find("; undo them: "), std::string::npos) << one_left.out;
  EXPECT_EQ(one_left.out.find("was undone"), std::string::npos) << one_left.out;
}

TEST_F(UndoTest, EachChangeUndoneWithUGivesTheFileBackByteForByte) {
  for (const Bytes& before : {equipment_bytes(10), file_with_tail(), short_file()}) {
    for (const ChangeCase& c : kChangeCases) {
      SCOPED_TRACE(std::string(c.name) + ", " + std::to_string(before.size()) + " bytes");
      fs::remove_all(options.state_home);
      write_bytes(path, before);
      const RunResult changed = run(c.change + c.undo.substr(c.undo.find('q')));
      ASSERT_NE(read_bytes(path), before) << "the change is made";
      fs::remove_all(options.state_home);
      write_bytes(path, before);
      const RunResult undone = run(c.change + c.undo);
      EXPECT_EQ(read_bytes(path), before);
      EXPECT_EQ(undone.backend->beeps(), 0);
      EXPECT_EQ(undone.exit_code, 0);
    }
  }
}

TEST_F(UndoTest, UAtTheListOpensTheUnitWithItsOldValueAndThenShowsItsPage) {
  const Bytes before = equipment_bytes(200);
  // An edit of unit 100 on the second page, back on the first page, then u.
  const RunResult result = run_on(before, "100\r3 12\rq\ra\ru\r");
  EXPECT_EQ(read_bytes(path), before);
  EXPECT_TRUE(text_at(result.screen(), 1, 41, kUnitScreen));
  const Bytes record = record_bytes(before, 100);
  EXPECT_TRUE(text_at(result.screen(), 1, 4, " 3" + label_text(3) + shown_value(record, 3) + " "));
  EXPECT_TRUE(text_at(result.screen(), 1, 1, " 0" + label_text(0) + "Unit 100 "));

  const RunResult left = run_on(before, "100\r3 12\rq\ra\ru\rq\r");
  EXPECT_TRUE(text_at(left.screen(), 1, 1, " 80) Unit 80 ")) << "the page of unit 100";

  // New changes in the unit screen that u opened: the list still knows
  // which unit's page to show.
  std::string edits;
  for (int value = 1; value <= 40; ++value) edits += "4 " + std::to_string(value) + "\r";
  const RunResult edited = run_on(before, "100\r3 12\rq\ra\ru\r" + edits + "q\r");
  EXPECT_TRUE(text_at(edited.screen(), 1, 1, " 80) Unit 80 ")) << "the page of unit 100";
}

TEST_F(UndoTest, UAtTheListAfterAChangeOfTheCountShowsThePageOfTheFirstUnitItAddsOrTakesAway) {
  struct Case {
    const char* keys;
    const char* row1;
  };
  const Case cases[] = {
      // Undoing the truncate to 90 brings back units 90 to 199: their page.
      {"t 90\ra\ru\r", " 80) Unit 80 "},
      // Undoing the append of units 200 to 250 takes them away: the page of
      // unit 200 is gone, so the last page.
      {"250\rq\ra\ra\ra\ru\r", "160) Unit 160 "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.keys);
    const RunResult result = run_on(equipment_bytes(200), c.keys);
    EXPECT_EQ(read_bytes(path), equipment_bytes(200));
    EXPECT_TRUE(text_at(result.screen(), 1, 1, c.row1));
  }
}

TEST_F(UndoTest, UAtAUnitScreenOpenedByAnAppendLeavesTheCountAlone) {
  const Bytes before = equipment_bytes(10);
  const Bytes appended = with_count(before, 13);
  const RunResult nothing = run_on(before, "12\ru\r");
  EXPECT_EQ(read_bytes(path), appended);
  EXPECT_EQ(nothing.backend->beeps(), 1);
  EXPECT_TRUE(text_at(nothing.screen(), 1, 41, kUnitScreen));

  const RunResult edited = run_on(before, "12\r3 7\ru\ru\r");
  EXPECT_EQ(read_bytes(path), appended) << "the edit undone, the append not";
  EXPECT_EQ(edited.backend->beeps(), 1);
}

TEST_F(UndoTest, UAtTheUnitScreenTakesBackOnlyThatUnitsChangesNewestFirst) {
  const Bytes before = equipment_bytes(10);
  // Unit 5: item 3 to 12, then 13; unit 7: item 3 to 99; back at unit 5, u.
  const RunResult once = run_on(before, "5\r3 12\r3 13\rq\r7\r3 99\rq\r5\ru\r");
  const Bytes edited7 = with_byte(before, position_of(7, 3), 99);
  EXPECT_EQ(read_bytes(path), with_byte(edited7, position_of(5, 3), 12));
  const RunResult twice = run_on(before, "5\r3 12\r3 13\rq\r7\r3 99\rq\r5\ru\ru\ru\r");
  EXPECT_EQ(read_bytes(path), edited7);
  EXPECT_EQ(twice.backend->beeps(), 1) << "nothing of unit 5 left to undo";
}

// Unit 8's edit, then a truncate that cuts unit 8 off and an append that
// brings it back as zeros: the edit lies under the two changes of the
// count, so u at unit 8 does not reach it, and u at the list then takes
// all three back in turn.
TEST_F(UndoTest, UAtTheUnitScreenDoesNotReachUnderAChangeOfTheCountThatCutTheUnit) {
  const Bytes before = equipment_bytes(10);
  ASSERT_NE(before[position_of(8, 3)], 0);
  const std::string changes = "8\r3 0\rq\rt 5\r8\r";
  const RunResult at_unit = run_on(before, changes + "u\rq\rq\r");
  Bytes expected = with_count(before, 5);
  expected = with_count(expected, 9);
  EXPECT_EQ(read_bytes(path), expected) << "unit 8 as the append made it, all zeros";
  EXPECT_EQ(at_unit.backend->beeps(), 1);

  const RunResult all = run_on(before, changes + "u\rq\ru\ru\ru\rq\rq\r");
  EXPECT_EQ(read_bytes(path), before);
  EXPECT_EQ(all.backend->beeps(), 1) << "only the u at unit 8";
}

TEST_F(UndoTest, UWithNothingToUndoBeepsAndWritesNothing) {
  for (const std::string keys : {"u\r", "5\ru\r", "5\r3 12\ru\ru\r", "t 4\ru\ru\r"}) {
    SCOPED_TRACE(keys);
    fs::remove_all(options.state_home);
    const RunResult result = run_on(file_with_tail(), keys);
    EXPECT_EQ(read_bytes(path), file_with_tail());
    EXPECT_EQ(result.backend->beeps(), 1);
  }
}

TEST_F(UndoTest, AChainOfThirtyChangesUndoneOneAtATimeReachesTheFileAsTheSessionOpenedIt) {
  const Bytes before = file_with_tail();
  std::string keys = "3\rc\rq\r";
  std::string undo;
  // Thirty changes of every kind; each u at the list that undoes a change
  // of a record opens that unit, so a q follows it.
  for (int round = 0; round < 5; ++round) {
    const std::string unit = std::to_string(round + 1);
    const std::string value = std::to_string(40 + round);
    keys += unit + "\r3 " + value + "\r0 Name" + value + "\rp\rq\r";  // item, name, paste
    keys += std::to_string(20 + round) + "\rq\r";                     // append
    keys += std::to_string(20 + round) + "\rd\r";                     // delete
    keys += "t " + std::to_string(9 - round) + "\r";                  // truncate
    undo += "u\ru\ru\ru\rq\ru\rq\ru\rq\r";
  }
  const RunResult result = run_on(before, keys + undo + "q\r");
  EXPECT_EQ(read_bytes(path), before);
  EXPECT_EQ(result.backend->beeps(), 0);
  // Thirty changes and thirty undo marks, nothing else.
  const RunResult more = run_on(before, keys + undo + "u\rq\r");
  EXPECT_EQ(read_bytes(path), before);
  EXPECT_EQ(more.backend->beeps(), 1) << "back at the file as the session opened it";
}

TEST_F(UndoTest, UBeepsAndWritesNothingWhenAnotherProgramChangedTheBytesSince) {
  const Bytes before = equipment_bytes(10);
  write_bytes(path, before);
  const std::string keys = "5\r3 12\ru\rq\r";
  const Bytes foreign = with_byte(with_byte(before, position_of(5, 3), 12), position_of(5, 3), 77);
  // Before the key "u" (the 7th) is read, another program writes item 3.
  HookBackend backend(keys_from_text(keys), {{7, [&] { write_bytes(path, foreign); }}});
  run_on_backend(backend, {path}, options);
  EXPECT_EQ(read_bytes(path), foreign);
  EXPECT_EQ(backend.beeps(), 1);
}

// A file whose bytes past the count are longer than a journal may grow:
// the truncate that cuts them cannot be recorded, is said so, and leaves
// the journal usable for the changes after it.
TEST_F(UndoTest, AChangeTooLargeForTheJournalIsToldAndLeavesTheJournalUsable) {
  const Bytes units = equipment_bytes(10);
  write_bytes(path, units);
  fs::resize_file(path, uintmax_t{9} << 20);
  // An edit, the truncate, and u at the list: it stops at the truncate.
  const RunResult cut = run("3\r4 9\rq\rt 5\ru\rq\r");
  const Bytes edited = with_byte(units, position_of(3, 4), 9);
  ASSERT_EQ(read_bytes(path), with_count(edited, 5));
  EXPECT_EQ(cut.backend->beeps(), 1);
  EXPECT_NE(cut.out.find("\n1 change of " + path +
                         " cannot be undone: it is too large for the journal ("),
            std::string::npos)
      << cut.out;
  run("3\r4 8\rq\rq\r");
  EXPECT_LE(fs::file_size(journal()), uintmax_t{16} << 20);
  const JobRun undone = quorvel({"--undo", path});
  EXPECT_EQ(undone.exit_code, 0) << undone.err;
  EXPECT_EQ(read_bytes(path), with_count(edited, 5)) << "the item edit after the truncate undone";
}

// A journal entry with a good checksum whose length before lies far past
// the bytes it holds: an undo would grow the file by 64 MiB of nothing.
TEST_F(UndoTest, AnEntryThatWouldGrowTheFileBeyondItsBytesIsRefused) {
  const Bytes before = equipment_bytes(10);
  write_bytes(path, with_count(before, 5));
  run("3\r4 9\r4 0\rq\rq\r");  // the journal made, with two entries
  const Bytes file = read_bytes(path);
  JournalContents contents;
  std::string why;
  ASSERT_TRUE(read_journal(journal(), contents, why)) << why;
  Bytes bytes = read_bytes(journal());
  bytes.resize(contents.good_size - encode_entry(contents.entries.back()).size());
  JournalEntry forged;
  forged.number = 2;
  forged.kind = ChangeKind::truncate;
  forged.count_before = 10;
  forged.count_after = 5;
  forged.length_before = 64u << 20;
  forged.length_after = static_cast<uint32_t>(file.size());
  forged.ranges = {{0, {10, 0}, {5, 0}}, {static_cast<uint32_t>(file.size()), Bytes(500, 1), {}}};
  const Bytes encoded = encode_entry(forged);
  bytes.insert(bytes.end(), encoded.begin(), encoded.end());
  write_bytes(journal(), bytes);
  const JobRun undone = quorvel({"--undo", path});
  EXPECT_EQ(undone.exit_code, 2);
  EXPECT_NE(undone.err.find("is damaged (its fields do not fit)"), std::string::npos) << undone.err;
  EXPECT_EQ(read_bytes(path), file);
}

// A journal near its limit holds well over a hundred thousand entries:
// --history and --undo read it in one pass, not one pass per entry.
TEST_F(UndoTest, HistoryAndUndoOfAFullJournalTakeSeconds) {
  const Bytes before = equipment_bytes(10);
  write_bytes(path, before);
  run("5\r3 12\rq\rq\r");
  Bytes bytes = read_bytes(journal());
  JournalContents contents;
  std::string why;
  ASSERT_TRUE(read_journal(journal(), contents, why)) << why;
  JournalEntry change = contents.entries.at(0);
  change.ranges.at(0).before = change.ranges.at(0).after;  // 12 -> 12
  constexpr uint64_t kChanges = 70000;
  uint64_t number = 1;
  for (uint64_t i = 0; i < kChanges; ++i) {
    change.number = ++number;
    JournalEntry mark = undo_mark(change);
    mark.number = ++number;
    for (const JournalEntry* entry : {&change, &mark}) {
      const Bytes encoded = encode_entry(*entry);
      bytes.insert(bytes.end(), encoded.begin(), encoded.end());
    }
  }
  ASSERT_LT(bytes.size(), uintmax_t{16} << 20);
  write_bytes(journal(), bytes);
  const auto start = std::chrono::steady_clock::now();
  const JobRun history = quorvel({"--history", path});
  const JobRun undone = quorvel({"--undo", path});
  const auto took = std::chrono::steady_clock::now() - start;
  EXPECT_EQ(history.exit_code, 0) << history.err;
  // A line for each change and each undo mark.
  EXPECT_EQ(std::count(history.out.begin(), history.out.end(), '\n'), 1 + 2 * int64_t{kChanges});
  EXPECT_EQ(undone.exit_code, 0) << undone.err;
  EXPECT_EQ(undone.out.rfind("Undid change 1 of ", 0), 0u) << undone.out;
  EXPECT_EQ(read_bytes(path), before);
  EXPECT_LT(took, std::chrono::seconds(30));
}

TEST_F(UndoTest, UndoAfterTheSessionGivesEachChangeBack) {
  for (const Bytes& before : {equipment_bytes(10), file_with_tail(), short_file()}) {
    for (const ChangeCase& c : kChangeCases) {
      SCOPED_TRACE(std::string(c.name) + ", " + std::to_string(before.size()) + " bytes");
      fs::remove_all(options.state_home);
      write_bytes(path, before);
      run(c.change + c.undo.substr(c.undo.find('q')));
      ASSERT_NE(read_bytes(path), before);
      const JobRun undone = quorvel({"--undo", path});
      EXPECT_EQ(undone.exit_code, 0) << undone.err;
      EXPECT_EQ(read_bytes(path), before);
      EXPECT_EQ(undone.out.rfind("Undid change 1 of ", 0), 0u) << undone.out;
      const JobRun again = quorvel({"--undo", path});
      EXPECT_EQ(again.exit_code, 2);
      EXPECT_EQ(again.err, "quorvel: every recorded change to " + path + " is undone already\n");
      EXPECT_EQ(read_bytes(path), before);
    }
  }
}

// Each undo's mark is the next entry: numbered on from the last, and
// written at the journal's end, right after it.
TEST_F(UndoTest, EachUndoMarkIsNumberedOnFromTheLastEntryAndFollowsIt) {
  write_bytes(path, equipment_bytes(10));
  run("3\r4 9\r4 0\rq\rq\r");  // changes 1 and 2
  for (uint64_t undoes : {2u, 1u}) {
    SCOPED_TRACE(undoes);
    ASSERT_EQ(quorvel({"--undo", path}).exit_code, 0);
  }
  JournalContents contents;
  std::string why;
  ASSERT_TRUE(read_journal(journal(), contents, why)) << why;
  ASSERT_EQ(contents.entries.size(), 4u);
  for (size_t i = 0; i < contents.entries.size(); ++i) EXPECT_EQ(contents.entries[i].number, i + 1);
  EXPECT_EQ(contents.entries[2].kind, ChangeKind::undo);
  EXPECT_EQ(contents.entries[2].undoes, 2u);
  EXPECT_EQ(contents.entries[3].undoes, 1u);
  EXPECT_EQ(contents.good_size, read_bytes(journal()).size());
  EXPECT_FALSE(contents.torn);
}

TEST_F(UndoTest, UndoSaysWhatItUndidAndWhatAnotherUndoWouldTakeBack) {
  const Bytes before = equipment_bytes(10);
  write_bytes(path, before);
  const int old_value = before[position_of(5, 3)];
  run("5\r3 12\r3 13\rq\rq\r");
  const std::string time = R"(\d{4}-\d\d-\d\d \d\d:\d\d:\d\d)";
  const JobRun first = quorvel({"--undo", path});
  EXPECT_EQ(first.exit_code, 0);
  EXPECT_TRUE(std::regex_match(
      first.out,
      std::regex("Undid change 2 of " + time + R"( \(unit 5 Unit 5: Hard Attack 12 -> 13\)\.\n)" +
                 options.program_path + " --undo " + path + " again undoes change 1 of " + time +
                 R"( \(unit 5 Unit 5: Hard Attack )" + std::to_string(old_value) +
                 R"( -> 12\)\.\n)")))
      << first.out;
  const JobRun second = quorvel({"--undo", path});
  EXPECT_TRUE(
      std::regex_match(second.out, std::regex("Undid change 1 of " + time +
                                              R"( \(unit 5 Unit 5: Hard )"
                                              R"(Attack )" +
                                              std::to_string(old_value) + R"( -> 12\)\.\n)")))
      << second.out;
  EXPECT_EQ(read_bytes(path), before);
}

TEST_F(UndoTest, UndoAfterAnImportOrARestoreGivesTheFileFromBeforeIt) {
  const Bytes before = equipment_bytes(10);
  const std::string csv = temp.file("units.csv");
  const std::string text = "unit,Purchase Cost /12\n2,99\n0,7\n12,5\n";
  write_bytes(csv, Bytes(text.begin(), text.end()));
  write_bytes(path, before);
  const JobRun imported = quorvel({"--import", csv, path});
  ASSERT_EQ(imported.exit_code, 0) << imported.err;
  ASSERT_NE(read_bytes(path), before);
  const JobRun history = quorvel({"--history", path});
  EXPECT_NE(history.out.find("  import " + csv + ": 5 units\n"), std::string::npos) << history.out;
  const JobRun undone = quorvel({"--undo", path});
  EXPECT_EQ(undone.exit_code, 0) << undone.err;
  EXPECT_EQ(read_bytes(path), before);

  // A session's edit, then a restore of the backup it made.
  fs::remove_all(options.state_home);
  run("5\r3 12\rq\rq\r");
  const Bytes edited = read_bytes(path);
  const JobRun restored = quorvel({"--restore", path});
  ASSERT_EQ(restored.exit_code, 0);
  ASSERT_EQ(read_bytes(path), before);
  const std::string from = "from the backup ";
  const size_t at = restored.out.find(from) + from.size();
  const std::string backup = restored.out.substr(at, restored.out.find(".\n") - at);
  const JobRun restore_undone = quorvel({"--undo", path});
  EXPECT_EQ(restore_undone.exit_code, 0) << restore_undone.err;
  EXPECT_EQ(read_bytes(path), edited);
  EXPECT_NE(restore_undone.out.find(" (restore from " + backup + ": 1 unit).\n"), std::string::npos)
      << restore_undone.out;
}

TEST_F(UndoTest, AnImportWhoseJournalCannotBeWrittenSaysItCannotBeUndone) {
  // A file where the state folder should be: no folder can be made in it.
  write_bytes(options.state_home, {1, 2, 3});
  write_bytes(path, equipment_bytes(10));
  const std::string csv = temp.file("units.csv");
  const std::string text = "unit,Purchase Cost /12\n2,99\n";
  write_bytes(csv, Bytes(text.begin(), text.end()));
  const JobRun imported = quorvel({"--import", csv, path});
  EXPECT_EQ(imported.exit_code, 0);
  EXPECT_EQ(read_bytes(path)[position_of(2, 22)], 99);
  EXPECT_NE(imported.err.find("quorvel: this change to " + path +
                              " cannot be undone with --undo: cannot make the folder " +
                              options.state_home + "/quorvel: Not a directory\n"),
            std::string::npos)
      << imported.err;
}

TEST_F(UndoTest, UndoRefusesAFileChangedSinceAndNamesTheUnitAndItem) {
  const Bytes before = equipment_bytes(10);
  write_bytes(path, before);
  run("17\rq\r5\r3 12\rq\rq\r");
  Bytes changed = read_bytes(path);
  changed[position_of(5, 3)] = 77;
  write_bytes(path, changed);
  const Bytes journal_bytes = read_bytes(journal());
  const JobRun refused = quorvel({"--undo", path});
  EXPECT_EQ(refused.exit_code, 2);
  EXPECT_NE(refused.err.find("unit 5, Hard Attack, no longer holds what the change wrote"),
            std::string::npos)
      << refused.err;
  EXPECT_NE(refused.err.find("nothing was written"), std::string::npos) << refused.err;
  EXPECT_EQ(read_bytes(path), changed);
  EXPECT_EQ(read_bytes(journal()), journal_bytes);

  // The count changed since an append: the length no longer matches.
  write_bytes(path, before);
  fs::remove_all(options.state_home);
  run("12\rq\rq\r");
  write_bytes(path, with_count(before, 14));
  const JobRun count_refused = quorvel({"--undo", path});
  EXPECT_EQ(count_refused.exit_code, 2);
  EXPECT_NE(count_refused.err.find("the file is 702 bytes long, not 652 as the change left it"),
            std::string::npos)
      << count_refused.err;
  EXPECT_EQ(read_bytes(path), with_count(before, 14));
}

TEST_F(UndoTest, ADamagedOrForeignJournalIsRefusedAndNothingIsWritten) {
  const Bytes before = equipment_bytes(10);
  const std::string other = temp.file("other.eqp");
  struct Case {
    const char* name;
    std::function<void(const std::string& journal)> damage;
    std::string told;
  };
  const Case cases[] = {
      {"a torn last entry",
       [](const std::string& journal) {
         Bytes bytes = read_bytes(journal);
         bytes.resize(bytes.size() - 5);
         write_bytes(journal, bytes);
       },
       "ends in an entry cut short after byte "},
      {"one flipped byte",
       [](const std::string& journal) {
         Bytes bytes = read_bytes(journal);
         bytes[bytes.size() - 20] ^= 0x01;
         write_bytes(journal, bytes);
       },
       "is damaged (its checksum fails)"},
      {"another file's journal",
       [&](const std::string& journal) {
         fs::copy_file(journal_of(other), journal, fs::copy_options::overwrite_existing);
       },
       "is that of " + fs::weakly_canonical(other).string()},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove_all(options.state_home);
    write_bytes(other, before);
    run({other}, "5\r3 9\rq\rq\r");
    write_bytes(path, before);
    run("5\r3 12\rq\r6\r3 13\rq\rq\r");
    const Bytes edited = read_bytes(path);
    c.damage(journal());
    const Bytes damaged = read_bytes(journal());
    const JobRun refused = quorvel({"--undo", path});
    EXPECT_EQ(refused.exit_code, 2);
    EXPECT_EQ(refused.err.rfind("quorvel: nothing was undone: the journal " + journal(), 0), 0u)
        << refused.err;
    EXPECT_NE(refused.err.find(c.told), std::string::npos) << refused.err;
    EXPECT_EQ(read_bytes(path), edited);
    EXPECT_EQ(read_bytes(journal()), damaged);
    const JobRun history = quorvel({"--history", path});
    EXPECT_EQ(history.exit_code, 2);
    EXPECT_NE(history.err.find(c.told), std::string::npos) << history.err;
  }
}

TEST_F(UndoTest, AJournalThatCannotBeUsedLeavesTheChangesAndTheLineSaysHowMany) {
  const Bytes before = equipment_bytes(10);
  write_bytes(path, before);
  run("5\r3 12\rq\rq\r");
  Bytes bytes = read_bytes(journal());
  bytes[bytes.size() - 20] ^= 0x01;
  write_bytes(journal(), bytes);
  const RunResult result = run("5\r3 13\r4 1\ru\rq\rq\r");
  Bytes expected = with_byte(before, position_of(5, 3), 13);
  expected[position_of(5, 4)] = 1;
  EXPECT_EQ(read_bytes(path), expected) << "the changes go to the file; u cannot take them back";
  EXPECT_EQ(result.backend->beeps(), 1);
  EXPECT_NE(result.out.find("\n2 changes of " + path + " cannot be undone: the journal " +
                            journal() + " cannot be used: the entry at byte "),
            std::string::npos)
      << result.out;
  EXPECT_EQ(read_bytes(journal()), bytes) << "a damaged journal is not written to";
}

TEST_F(UndoTest, TheJournalChangesNoScreen) {
  const std::string keys = "17\r3 12\r0 Tiger\rc\rq\r18\rp\rq\r30\rq\rt 20\rz\ra\rq\r";
  std::vector<ScreenBuffer> frames[2];
  for (const bool backups : {true, false}) {
    write_bytes(path, equipment_bytes(25));
    options.backups = backups;
    frames[backups ? 1 : 0] = run(keys).backend->frames();
  }
  EXPECT_GT(frames[0].size(), 10u);
  EXPECT_TRUE(frames[0] == frames[1]) << "the same screens, so the same bytes to the terminal";
}

TEST_F(UndoTest, NoBackupKeepsNoJournal) {
  write_bytes(path, equipment_bytes(10));
  const RunResult result = run({"--no-backup", path}, "5\r3 12\ru\rq\rq\r");
  EXPECT_EQ(read_bytes(path), with_byte(equipment_bytes(10), position_of(5, 3), 12));
  EXPECT_EQ(result.backend->beeps(), 1);
  EXPECT_FALSE(fs::exists(options.state_home));
}

TEST_F(UndoTest, HistoryListsTheChangesNewestFirstWithTheUndoneOnesMarked) {
  Bytes before = equipment_bytes(420);
  // Unit 17's name and Hard Attack, as the line names them.
  const std::string name = "Brenn AA Battery";
  std::copy(name.begin(), name.end(), before.begin() + static_cast<long>(position_of(17, 0)));
  before[name.size() + position_of(17, 0)] = 0;
  before[position_of(17, 3)] = 4;
  write_bytes(path, before);
  run("17\r3 6\rq\r12\rp\rq\rt 100\r17\r3 8\ru\rq\rq\r");
  const JobRun history = quorvel({"--history", path});
  EXPECT_EQ(history.exit_code, 0) << history.err;
  // "N  YYYY-MM-DD HH:MM:SS  what", newest first.
  std::vector<std::string> lines;
  for (size_t at = 0; at < history.out.size();) {
    const size_t end = history.out.find('\n', at);
    lines.push_back(history.out.substr(at + 0, end - at));
    at = end + 1;
  }
  // The undo mark too, so that the numbers run without a gap.
  ASSERT_EQ(lines.size(), 5u) << history.out;
  const std::string expected[] = {
      "5  undo of change 4",
      "4  unit 17 Brenn AA Battery: Hard Attack 6 -> 8  (undone)",
      "3  truncate: 420 -> 100 units",
      "2  paste into unit 12: 29 items changed",
      "1  unit 17 Brenn AA Battery: Hard Attack 4 -> 6",
  };
  for (size_t i = 0; i < lines.size(); ++i) {
    ASSERT_GT(lines[i].size(), 23u);
    const std::string number = lines[i].substr(0, lines[i].find(' '));
    const std::string time = lines[i].substr(number.size() + 2, 19);
    EXPECT_TRUE(std::regex_match(time, std::regex(R"(\d{4}-\d\d-\d\d \d\d:\d\d:\d\d)"))) << time;
    EXPECT_EQ(number + lines[i].substr(number.size() + 21), expected[i]);
  }
}

TEST_F(UndoTest, TheUsageTextSaysWhatUHistoryAndUndoDoWithAnExampleEach) {
  const RunResult help = run({"--help"}, "");
  EXPECT_EQ(help.exit_code, 0);
  for (const char* told :
       {"  quorvel --history FILE          the changes made to FILE, newest first\n",
        "  quorvel --undo FILE             take back the newest change to FILE\n",
        "  quorvel --history panzequp.eqp\n  quorvel --undo panzequp.eqp\n",
        "T truncate the file, U undo the newest change, Q quit.",
        "U undo the newest change to\n             this unit",
        "Example: 3 12 Enter sets item 3 to 12; u Enter sets it back.",
        "--no-backup makes no copy and no journal."})
    EXPECT_NE(help.out.find(told), std::string::npos) << told << "\n" << help.out;
}

TEST_F(UndoTest, HistoryOfAFileWithoutChangesSaysSo) {
  write_bytes(path, equipment_bytes(10));
  const JobRun history = quorvel({"--history", path});
  EXPECT_EQ(history.exit_code, 2);
  EXPECT_EQ(history.out, "");
  EXPECT_EQ(history.err,
            "quorvel: no history of " + path + ": no change of " + path + " is recorded\n");
}

// ---------------------------------------------------------------------------
// Writes that fail: the line after the session says so, and says "written"
// only after a write that succeeded.

std::string run_with_file_limit(const std::string& path, const std::string& keys, rlim_t limit,
                                const RunOptions& options) {
  const ChildRun child = in_child_reporting([&](int report_fd) {
    signal(SIGXFSZ, SIG_IGN);
    const rlimit cap{limit, limit};
    if (setrlimit(RLIMIT_FSIZE, &cap) != 0) return 120;
    const RunResult result = run_program({path}, keys_from_text(keys), options);
    if (write(report_fd, result.out.data(), result.out.size()) !=
        static_cast<ssize_t>(result.out.size()))
      return 121;
    return result.exit_code;
  });
  EXPECT_TRUE(WIFEXITED(child.status) && WEXITSTATUS(child.status) == 0) << child.status;
  return child.report;
}

// --undo in a child whose files may not grow past limit bytes; the report
// holds what it wrote to standard error.
ChildRun undo_with_file_limit(const std::string& path, rlim_t limit, const RunOptions& options) {
  return in_child_reporting([&](int report_fd) {
    signal(SIGXFSZ, SIG_IGN);
    const rlimit cap{limit, limit};
    if (setrlimit(RLIMIT_FSIZE, &cap) != 0) return 120;
    const JobRun undone = run_quorvel({"--undo", path}, options);
    if (write(report_fd, undone.err.data(), undone.err.size()) !=
        static_cast<ssize_t>(undone.err.size()))
      return 121;
    return undone.exit_code;
  });
}

TEST_F(UndoTest, WritesThatFailAreToldAndNoLineSaysTheyWereWritten) {
  const Bytes before = equipment_bytes(10);
  write_bytes(path, before);
  const std::string nothing = run_with_file_limit(path, "5\r3 12\rq\r20\rq\r", 0, options);
  EXPECT_EQ(read_bytes(path), before);
  EXPECT_EQ(nothing, std::string(kBannerLine) + "\n\nThe changes could not be written to " + path +
                         ": an item edit and an append failed (File too large); it is as it "
                         "was.\n");

  // The edit fits in the file, the append does not.
  const std::string part = run_with_file_limit(path, "5\r3 12\rq\r20\rq\r", before.size(), options);
  EXPECT_EQ(read_bytes(path), with_byte(before, position_of(5, 3), 12));
  EXPECT_NE(part.find("\nBackup of " + path + " as it was before: "), std::string::npos) << part;
  EXPECT_NE(part.find("\nNot every change could be written to " + path +
                      ": an append failed (File too large).\n"),
            std::string::npos)
      << part;
}

TEST_F(UndoTest, AnUndoThatCannotWriteLeavesTheFileAndTheJournalAsTheyWere) {
  const Bytes before = equipment_bytes(10);
  write_bytes(path, before);
  run("t 4\rq\r");
  const Bytes cut = read_bytes(path);
  const Bytes journal_bytes = read_bytes(journal());
  // Files may not grow past the cut file's length: the undo cannot give
  // the six units back.
  const ChildRun child = undo_with_file_limit(path, cut.size(), options);
  ASSERT_TRUE(WIFEXITED(child.status));
  EXPECT_EQ(WEXITSTATUS(child.status), 2);
  EXPECT_EQ(child.report,
            "quorvel: " + path + " cannot be written (File too large), and is as it was\n");
  EXPECT_EQ(read_bytes(path), cut);
  EXPECT_EQ(read_bytes(journal()), journal_bytes);
  // Without the limit it goes.
  EXPECT_EQ(quorvel({"--undo", path}).exit_code, 0);
  EXPECT_EQ(read_bytes(path), before);
}

// A disk that refuses the second write to one file (by its inode) and
// takes every other: an undo that fails after its first range.
struct SecondWriteFails {
  ino_t inode = 0;
  int writes = 0;
};
SecondWriteFails second_write_fails;
FileSpaceCalls system_space_calls;

ssize_t fail_second_write(int descriptor, const void* bytes, size_t size, off_t position) {
  struct stat status {};
  if (fstat(descriptor, &status) == 0 && status.st_ino == second_write_fails.inode &&
      ++second_write_fails.writes == 2) {
    errno = EIO;
    return -1;
  }
  return system_space_calls.write_at(descriptor, bytes, size, position);
}

TEST_F(UndoTest, AnUndoThatFailsAfterItsFirstRangeLeavesTheFileAsTheChangeLeftIt) {
  const Bytes before = equipment_bytes(10);
  const std::string csv = temp.file("units.csv");
  const std::string text = "unit,Hard Attack\n0,77\n5,78\n";
  write_bytes(csv, Bytes(text.begin(), text.end()));
  struct Case {
    const char* name;
    std::function<void()> change;  // a change of two ranges or more
  };
  const Case cases[] = {
      {"a truncate", [&] { run("t 4\rq\r"); }},
      {"an import of two units",
       [&] {
         ASSERT_EQ(quorvel({"--import", csv, path}).exit_code, 0);
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove_all(options.state_home);
    write_bytes(path, before);
    c.change();
    const Bytes changed = read_bytes(path);
    ASSERT_NE(changed, before);
    const Bytes journal_bytes = read_bytes(journal());
    struct stat status {};
    ASSERT_EQ(stat(path.c_str(), &status), 0);
    second_write_fails = {status.st_ino, 0};
    system_space_calls = file_space_calls();
    file_space_calls().write_at = fail_second_write;
    const JobRun failed = quorvel({"--undo", path});
    file_space_calls() = system_space_calls;
    ASSERT_GE(second_write_fails.writes, 2) << "the undo writes more than once";
    EXPECT_EQ(failed.exit_code, 2);
    EXPECT_EQ(failed.err,
              "quorvel: " + path + " cannot be written (Input/output error), and is as it was\n");
    EXPECT_EQ(failed.out, "");
    EXPECT_EQ(read_bytes(path), changed) << "nothing of the undo is left";
    EXPECT_EQ(read_bytes(journal()), journal_bytes);
    // With every write taken, the same undo goes.
    EXPECT_EQ(quorvel({"--undo", path}).exit_code, 0);
    EXPECT_EQ(read_bytes(path), before);
  }
}

TEST_F(UndoTest, AnUndoThatCannotBePutBackLeavesItsRecordAndTheNextRunTakesItBack) {
  const Bytes before = equipment_bytes(10);
  write_bytes(path, before);
  run("t 4\rq\r");
  const Bytes cut = read_bytes(path);
  JobRun failed;
  {
    // The undo's first write goes, and none after it.
    const RefusingDisk disk(path, 1);
    failed = quorvel({"--undo", path});
  }
  EXPECT_EQ(failed.exit_code, 2);
  EXPECT_EQ(failed.err, "quorvel: " + path +
                            " cannot be written (Input/output error; putting the change back "
                            "failed too (Input/output error)), and holds part of the undo; the "
                            "next run of quorvel on it takes the undo back\n");
  EXPECT_NE(read_bytes(path), cut) << "the disk was to leave part of the undo";
  EXPECT_NE(read_bytes(path), before);

  // The next run, with every write taken, finds the file as the truncate
  // left it, and the undo can be made again.
  const JobRun listed = quorvel({"--list", path});
  EXPECT_EQ(listed.exit_code, 0);
  EXPECT_NE(listed.err.find("An undo of change "), std::string::npos) << listed.err;
  EXPECT_NE(listed.err.find(", was taken back.\n"), std::string::npos) << listed.err;
  EXPECT_EQ(read_bytes(path), cut);
  EXPECT_EQ(quorvel({"--undo", path}).exit_code, 0);
  EXPECT_EQ(read_bytes(path), before);
}

TEST_F(UndoTest, ASessionChangeThatCannotBePutBackEndsTheSessionsChangesForTheNextRun) {
  const Bytes before = equipment_bytes(10);
  write_bytes(path, before);
  RunResult session;
  {
    // The truncate writes its count, then cannot cut the file; the edit
    // after it must not be made.
    const RefusingDisk disk(path, 1, 0);
    session = run("t 4\r2\r3 12\rq\rq\r");
  }
  // The count alone written: 4 units by the count, the bytes of all ten.
  Bytes count_alone = before;
  count_alone[0] = 4;
  count_alone[1] = 0;
  EXPECT_EQ(read_bytes(path), count_alone);
  EXPECT_NE(session.out.find("\nA change to " + path +
                             " failed part-way and could not be put back (Input/output error); "
                             "quorvel takes it back when it is next run on the file, and made "
                             "no change after it.\n"),
            std::string::npos)
      << session.out;
  EXPECT_NE(session.out.find("\nNot every change could be written to " + path +
                             ": a truncate and an item edit failed (the file holds part of a "
                             "change that failed).\n"),
            std::string::npos)
      << session.out;
  EXPECT_EQ(session.out.find("it is as it was"), std::string::npos) << session.out;

  // The next run takes the truncate back; the journal knows of no change
  // to undo but the mark of it.
  const JobRun listed = quorvel({"--list", path});
  EXPECT_EQ(listed.exit_code, 0);
  EXPECT_EQ(listed.err.rfind("A truncate of " + path + ", interrupted at ", 0), 0u) << listed.err;
  EXPECT_EQ(read_bytes(path), before);
}

TEST_F(UndoTest, AUThatCannotBePutBackEndsTheSessionsChangesForTheNextRun) {
  const Bytes before = equipment_bytes(10);
  write_bytes(path, before);
  RunResult session;
  {
    // Two writes and two lengths of the file go, and none after them: the
    // truncate goes, its undo with u fails part-way, and so does putting
    // the truncate back. Then an edit that must not be made.
    const RefusingDisk disk(path, 2, 2);
    session = run("t 4\ru\r2\r3 12\rq\rq\r");
    ASSERT_GE(disk.writes(), 3) << "the undo was to write";
  }
  EXPECT_NE(session.out.find("\nA change to " + path +
                             " failed part-way and could not be put "
                             "back (Input/output error; putting the change back failed too "
                             "(Input/output error)); quorvel takes it back when it is next run "
                             "on the file, and made no change after it.\n"),
            std::string::npos)
      << session.out;
  EXPECT_NE(session.out.find(": an item edit failed (the file holds part of a change that "
                             "failed).\n"),
            std::string::npos)
      << session.out;

  // The next run takes the undo back: the file is as the truncate left it.
  const JobRun listed = quorvel({"--list", path});
  EXPECT_EQ(listed.exit_code, 0);
  EXPECT_EQ(listed.err.rfind("An undo of change ", 0), 0u) << listed.err;
  EXPECT_EQ(read_bytes(path), with_count(before, 4));
  EXPECT_EQ(quorvel({"--undo", path}).exit_code, 0);
  EXPECT_EQ(read_bytes(path), before);
}

TEST_F(UndoTest, AnUndoWhoseMarkCannotBeRecordedPutsTheChangeBack) {
  struct Case {
    const char* name;
    Bytes before;
    std::string change;
    Bytes changed;
  };
  // Files may not grow past the journal's length: the undo's writes to
  // the file (and the change's, put back again) lie below it, the mark
  // goes past it.
  const Case cases[] = {
      {"an item edit", equipment_bytes(10), "0\r3 12\rq\rq\r",
       with_byte(equipment_bytes(10), position_of(0, 3), 12)},
      // Put back, the change needs its length too: the three units again.
      {"an append of three units", equipment_bytes(1), "3\rq\rq\r",
       with_count(equipment_bytes(1), 4)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove_all(options.state_home);
    write_bytes(path, c.before);
    run(c.change);
    const Bytes edited = read_bytes(path);
    ASSERT_EQ(edited, c.changed);
    const Bytes journal_bytes = read_bytes(journal());
    ASSERT_GT(journal_bytes.size(), static_cast<size_t>(position_of(0, 3)) + 1);
    if (edited.size() != c.before.size()) {
      ASSERT_GE(journal_bytes.size(), edited.size());
    }
    const ChildRun child = undo_with_file_limit(path, journal_bytes.size(), options);
    ASSERT_TRUE(WIFEXITED(child.status));
    EXPECT_EQ(WEXITSTATUS(child.status), 2);
    EXPECT_EQ(
        child.report.rfind("quorvel: nothing was undone, as the undo cannot be recorded: ", 0), 0u)
        << child.report;
    EXPECT_EQ(read_bytes(path), edited) << "the change stands, as the journal says";
    EXPECT_EQ(read_bytes(journal()), journal_bytes);
    // Without the limit the same undo goes.
    EXPECT_EQ(quorvel({"--undo", path}).exit_code, 0);
    EXPECT_EQ(read_bytes(path), c.before);
  }
}

}  // namespace
