// The journal of changes on its own: bounded with the oldest entries going
// first, read back whole, and a torn last entry cut off by the next writer.

#include "history/journal.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <thread>
#include <utility>
#include <vector>

#include "data/file_flush.h"
#include "history/background_close.h"
#include "history/image_change.h"
#include "history/journal_load.h"
#include "support/backup_names.h"
#include "support/fixtures.h"
#include "support/job_run.h"
#include "support/journal_fixture.h"

namespace {

namespace fs = std::filesystem;

class JournalTest : public JournalFixture {
 protected:
  // Makes a journal, cuts it to kept bytes and checks that the next
  // session makes it again.
  void made_again_after_cut(size_t kept);
};

// Every entry of the journal at journal_path, in both its files, oldest
// first.
std::vector<JournalEntry> all_entries(const std::string& journal_path, const std::string& real) {
  JournalWalk walk;
  std::string why;
  std::vector<JournalEntry> entries;
  EXPECT_TRUE(journal_walk_start(walk, journal_path, real, why)) << why;
  const EntryPlace* place = nullptr;
  while (journal_walk_next(walk, place, why)) {
    entries.emplace_back();
    journal_walk_entry(walk, entries.back());
  }
  EXPECT_EQ(why, "");
  std::reverse(entries.begin(), entries.end());
  return entries;
}

uint64_t journal_bytes(const std::string& journal_path) {
  const fs::path older = fs::path(journal_path).parent_path() / kOlderJournalName;
  return fs::file_size(journal_path) + (fs::exists(older) ? fs::file_size(older) : 0);
}

TEST_F(JournalTest, PastItsLimitTheOldestEntriesGoFirst) {
  Journal journal;
  std::string why;
  ASSERT_TRUE(journal_open(journal, path, why)) << why;
  journal.limit = 4096;
  for (int change = 1; change <= 200; ++change) {
    JournalEntry entry = item_change(change % 10, 1, static_cast<uint8_t>(change));
    ASSERT_TRUE(journal_append(journal, entry, why)) << why;
    EXPECT_EQ(entry.number, static_cast<uint64_t>(change));
    EXPECT_LE(journal_bytes(journal.path), 4096u) << "after change " << change;
  }
  const std::vector<JournalEntry> entries = all_entries(journal.path, fs::canonical(path).string());
  ASSERT_GT(entries.size(), 10u);
  ASSERT_LT(entries.size(), 200u);
  // The newest ones, in order, ending with the last one appended.
  const uint64_t first = entries.front().number;
  for (size_t i = 0; i < entries.size(); ++i) {
    EXPECT_EQ(entries[i].number, first + i);
    EXPECT_EQ(entries[i].ranges[0].after, Bytes{static_cast<uint8_t>(first + i)});
  }
  EXPECT_EQ(entries.back().number, 200u);

  // A session opening it later goes on with the numbers.
  Journal later;
  ASSERT_TRUE(journal_open(later, path, why)) << why;
  EXPECT_EQ(later.next_number, 201u);
}

TEST_F(JournalTest, TurningOverTakesARenameAndHistoryAndUndoReadAcrossIt) {
  // A journal as one file, as it was before it turned over, past half the
  // limit that the next append sees.
  Journal journal;
  std::string why;
  ASSERT_TRUE(journal_open(journal, path, why)) << why;
  Bytes file = equipment_bytes(10);
  const auto change = [&](int number) {
    const int unit = number % 10;
    const size_t at = position_of(unit, 3);
    JournalEntry entry = item_change(unit, file[at], static_cast<uint8_t>(number));
    file[at] = static_cast<uint8_t>(number);
    ASSERT_TRUE(journal_append(journal, entry, why)) << why;
  };
  for (int number = 1; number <= 30; ++number) change(number);
  const Bytes old_form = read_bytes(journal.path);
  journal.limit = 4096;
  ASSERT_GT(old_form.size(), 2048u);
  change(31);
  const std::string older = fs::path(journal.path).parent_path() / kOlderJournalName;
  EXPECT_EQ(read_bytes(older), old_form) << "the full file is renamed, not copied";
  for (int number = 32; number <= 60; ++number) change(number);
  write_bytes(path, file);
  ASSERT_TRUE(fs::exists(older));
  const std::vector<JournalEntry> entries = all_entries(journal.path, fs::canonical(path).string());
  ASSERT_FALSE(entries.empty());
  const uint64_t first = entries.front().number;
  ASSERT_LT(first, 45u) << "the older file still holds changes";
  ASSERT_GT(first, 1u) << "the oldest went";

  // The history lists every change kept, newest first, from both files.
  const JobRun history = run_quorvel({"--history", path}, options);
  ASSERT_EQ(history.exit_code, 0) << history.err;
  std::string numbers;
  for (size_t at = 0; at < history.out.size(); at = history.out.find('\n', at) + 1)
    numbers += history.out.substr(at, history.out.find(' ', at) - at) + ",";
  std::string expected;
  for (uint64_t number = 60; number >= first; --number) expected += std::to_string(number) + ",";
  EXPECT_EQ(numbers, expected);

  // Undone one by one, newest first, into the older file.
  for (uint64_t number = 60; number > 60 - 25; --number) {
    const JobRun undo = run_quorvel({"--undo", path}, options);
    ASSERT_EQ(undo.exit_code, 0) << undo.err;
    EXPECT_EQ(undo.out.rfind("Undid change " + std::to_string(number) + " of ", 0), 0u) << undo.out;
    const size_t at = position_of(static_cast<int>(number % 10), 3);
    file[at] = number > 10 ? static_cast<uint8_t>(number - 10) : equipment_bytes(10)[at];
    EXPECT_EQ(read_bytes(path), file) << "after the undo of change " << number;
  }
  const JobRun after = run_quorvel({"--history", path}, options);
  EXPECT_NE(after.out.find("\n35  "), std::string::npos) << after.out;
  EXPECT_NE(after.out.find("Hard Attack 26 -> 36  (undone)\n"), std::string::npos) << after.out;
}

// What a turn-over hands to be closed in the background, kept open here,
// and its links as it was handed over.
std::vector<UniqueFd> handed_over;
std::vector<nlink_t> links_when_handed;
void keep_handed_over(UniqueFd file) {
  struct stat status {};
  fstat(file.get(), &status);
  links_when_handed.push_back(status.st_nlink);
  handed_over.push_back(std::move(file));
}

ino_t inode_of(const std::string& path) {
  struct stat status {};
  return stat(path.c_str(), &status) == 0 ? status.st_ino : 0;
}

TEST_F(JournalTest, TheOlderFileIsRemovedAndItsLastCloseLeftToTheBackground) {
  Journal journal;
  std::string why;
  ASSERT_TRUE(journal_open(journal, path, why)) << why;
  journal.limit = 4096;
  const std::string older = fs::path(journal.path).parent_path() / kOlderJournalName;
  const BackgroundCloseCall saved = background_close_call();
  background_close_call() = keep_handed_over;
  handed_over.clear();
  links_when_handed.clear();
  int change = 0;
  const auto turn_over = [&] {
    const ino_t before = inode_of(older);
    while (inode_of(older) == before && change < 1000) {
      ++change;
      JournalEntry entry = item_change(change % 10, 1, static_cast<uint8_t>(change));
      ASSERT_TRUE(journal_append(journal, entry, why)) << why;
    }
  };
  turn_over();
  EXPECT_TRUE(handed_over.empty()) << "the first turn-over has no older file to remove";
  const ino_t first_older = inode_of(older);
  const uint64_t first_size = fs::file_size(older);
  turn_over();
  background_close_call() = saved;
  ASSERT_NE(inode_of(older), first_older);
  ASSERT_EQ(handed_over.size(), 1u);
  struct stat status {};
  ASSERT_EQ(fstat(handed_over[0].get(), &status), 0);
  EXPECT_EQ(status.st_ino, first_older) << "the older file that went";
  EXPECT_EQ(links_when_handed[0], 0u) << "already removed when it is handed over";
  EXPECT_EQ(static_cast<uint64_t>(status.st_size), first_size);
  handed_over.clear();
  // The journal reads on across the turn-overs, the newest last.
  const std::vector<JournalEntry> entries = all_entries(journal.path, fs::canonical(path).string());
  ASSERT_FALSE(entries.empty());
  EXPECT_EQ(entries.back().number, static_cast<uint64_t>(change));
}

TEST(BackgroundClose, TheDescriptorIsClosedSoon) {
  char name[] = "/tmp/quorvel-close-XXXXXX";
  const int descriptor = mkstemp(name);
  ASSERT_GE(descriptor, 0);
  unlink(name);
  close_in_background(UniqueFd(descriptor));
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (fcntl(descriptor, F_GETFD) != -1 && std::chrono::steady_clock::now() < deadline)
    std::this_thread::yield();
  EXPECT_EQ(fcntl(descriptor, F_GETFD), -1) << "still open";
  EXPECT_EQ(errno, EBADF);
}

TEST_F(JournalTest, EntriesReadBackAsTheyWereWritten) {
  Journal journal;
  std::string why;
  ASSERT_TRUE(journal_open(journal, path, why)) << why;
  JournalEntry truncate;
  truncate.kind = ChangeKind::truncate;
  truncate.time_ms = 1766620800123;
  truncate.count_before = 420;
  truncate.count_after = 100;
  truncate.length_before = 21002;
  truncate.length_after = 5002;
  truncate.ranges = {{0, {0xA4, 0x01}, {0x64, 0x00}}, {5002, Bytes(16000, 0x5A), {}}};
  JournalEntry import;
  import.kind = ChangeKind::import;
  import.text = "units.csv";
  import.units = 58;
  import.name = {'T', 'i', 'g', 'e', 'r'};
  ASSERT_TRUE(journal_append(journal, truncate, why)) << why;
  ASSERT_TRUE(journal_append(journal, import, why)) << why;
  JournalContents contents;
  ASSERT_TRUE(read_journal(journal.path, contents, why)) << why;
  ASSERT_EQ(contents.entries.size(), 2u);
  EXPECT_EQ(contents.entries[0], truncate);
  EXPECT_EQ(contents.entries[1], import);
  EXPECT_FALSE(contents.torn);
}

TEST_F(JournalTest, AJournalCutShortWhileItWasMadeIsMadeAgain) {
  // Cut in its first entry, in the magic at its start, or before any byte
  // was written.
  for (const size_t kept : {size_t{40}, size_t{3}, size_t{0}}) {
    SCOPED_TRACE(kept);
    fs::remove_all(options.state_home);
    made_again_after_cut(kept);
  }
}

void JournalTest::made_again_after_cut(size_t kept) {
  Journal journal;
  std::string why;
  ASSERT_TRUE(journal_open(journal, path, why)) << why;
  Bytes bytes = read_bytes(journal.path);
  ASSERT_LT(kept, bytes.size());
  bytes.resize(kept);
  write_bytes(journal.path, bytes);
  Journal again;
  ASSERT_TRUE(journal_open(again, path, why)) << why;
  JournalEntry entry = item_change(5, 1, 2);
  ASSERT_TRUE(journal_append(again, entry, why)) << why;
  JournalContents contents;
  ASSERT_TRUE(read_journal(again.path, contents, why)) << why;
  EXPECT_EQ(contents.real, fs::canonical(path).string());
  ASSERT_EQ(contents.entries.size(), 1u);
  EXPECT_EQ(contents.entries[0].number, 1u);
}

TEST_F(JournalTest, AnEntryWhoseBytesLieOutsideTheFileIsRefused) {
  Journal journal;
  std::string why;
  ASSERT_TRUE(journal_open(journal, path, why)) << why;
  struct Case {
    const char* name;
    ByteRange range;
  };
  const Case cases[] = {
      {"written past the length after", {500, {1, 2}, {3, 4, 5}}},
      {"replaced past the length before", {501, {1, 2}, {3}}},
      {"far past the end", {4000000000u, {}, {}}},
  };
  const Bytes header = read_bytes(journal.path);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    JournalEntry entry = item_change(5, 1, 2);
    entry.ranges.push_back(c.range);
    entry.number = 1;
    Bytes bytes = header;
    const Bytes encoded = encode_entry(entry);
    bytes.insert(bytes.end(), encoded.begin(), encoded.end());
    write_bytes(journal.path, bytes);
    JournalContents contents;
    EXPECT_FALSE(read_journal(journal.path, contents, why));
    EXPECT_EQ(why, "the entry at byte " + std::to_string(header.size()) +
                       " is damaged (its fields do not fit)");
  }
  // The same entry without the bad range reads.
  JournalEntry good = item_change(5, 1, 2);
  Bytes bytes = header;
  const Bytes encoded = encode_entry(good);
  bytes.insert(bytes.end(), encoded.begin(), encoded.end());
  write_bytes(journal.path, bytes);
  JournalContents contents;
  EXPECT_TRUE(read_journal(journal.path, contents, why)) << why;
}

// A size that reaches past the end in an entry that whole entries follow
// is damage, not a crash's cut: the journal is refused, not cut there.
TEST_F(JournalTest, AnEntryWhoseSizeReachesPastTheEndBeforeWholeEntriesIsDamaged) {
  Journal journal;
  std::string why;
  ASSERT_TRUE(journal_open(journal, path, why)) << why;
  const size_t first = journal.size;
  for (int unit = 1; unit <= 3; ++unit) {
    JournalEntry entry = item_change(unit, 1, 2);
    ASSERT_TRUE(journal_append(journal, entry, why)) << why;
  }
  Bytes bytes = read_bytes(journal.path);
  bytes[first + 7] = 0x7f;  // the first change's size, high byte
  write_bytes(journal.path, bytes);
  JournalContents contents;
  EXPECT_FALSE(read_journal(journal.path, contents, why));
  EXPECT_EQ(why, "the entry at byte " + std::to_string(first) + " gives a wrong size");
  Journal again;
  EXPECT_FALSE(journal_open(again, path, why));
  EXPECT_EQ(read_bytes(journal.path), bytes) << "nothing cut off";
}

// Fields that no change of the program could give, in an entry whose
// checksum holds: the history would look up an item past the table.
TEST_F(JournalTest, AnEntryNamingNoItemOrNoUnitIsRefused) {
  Journal journal;
  std::string why;
  ASSERT_TRUE(journal_open(journal, path, why)) << why;
  const Bytes header = read_bytes(journal.path);
  struct Case {
    ChangeKind kind;
    int16_t unit, item;
    bool good;
  };
  const Case cases[] = {
      {ChangeKind::item, 5, 28, true},  {ChangeKind::item, 5, 29, false},
      {ChangeKind::item, 5, 31, false}, {ChangeKind::item, 5, 300, false},
      {ChangeKind::item, 5, -1, false}, {ChangeKind::name, 5, 0, true},
      {ChangeKind::name, 5, 40, false}, {ChangeKind::item, -1, 3, false},
      {ChangeKind::paste, 5, -1, true}, {ChangeKind::paste, -2, -1, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(static_cast<int>(c.kind)) + " unit " + std::to_string(c.unit) +
                 " item " + std::to_string(c.item));
    JournalEntry entry = item_change(5, 1, 2);
    entry.kind = c.kind;
    entry.unit = c.unit;
    entry.item = c.item;
    entry.number = 1;
    Bytes bytes = header;
    const Bytes encoded = encode_entry(entry);
    bytes.insert(bytes.end(), encoded.begin(), encoded.end());
    write_bytes(journal.path, bytes);
    JournalContents contents;
    EXPECT_EQ(read_journal(journal.path, contents, why), c.good) << why;
    const JobRun history = run_quorvel({"--history", path}, options);
    EXPECT_EQ(history.exit_code, c.good ? 0 : 2) << history.err;
  }
}

// The path of the file comes first and only there: a second one after
// the changes would make them seem another file's.
TEST_F(JournalTest, AFileEntryAfterTheFirstIsOutOfPlace) {
  Journal journal;
  std::string why;
  ASSERT_TRUE(journal_open(journal, path, why)) << why;
  const Bytes header = read_bytes(journal.path);
  JournalEntry change = item_change(5, 1, 2);
  change.number = 1;
  const Bytes encoded = encode_entry(change);
  Bytes bytes = header;
  bytes.insert(bytes.end(), encoded.begin(), encoded.end());
  const size_t second_header_at = bytes.size();
  bytes.insert(bytes.end(), header.begin(), header.end());
  write_bytes(journal.path, bytes);
  JournalContents contents;
  EXPECT_FALSE(read_journal(journal.path, contents, why));
  EXPECT_EQ(why, "the entry at byte " + std::to_string(second_header_at) + " is out of place");
  const JobRun history = run_quorvel({"--history", path}, options);
  EXPECT_EQ(history.exit_code, 2) << history.out;
}

TEST_F(JournalTest, ATornLastEntryIsCutOffByTheNextSessionAndTheRestStays) {
  run("5\r3 12\rq\r6\r3 13\rq\rq\r");
  const std::string journal = options.state_home + "/quorvel/backups/" +
                              backup_folder_name(fs::canonical(path).string()) + "/journal";
  Bytes bytes = read_bytes(journal);
  bytes.resize(bytes.size() - 5);
  write_bytes(journal, bytes);
  // Unit 6's edit is the torn entry: it cannot be undone, unit 5's can.
  const RunResult later = run("7\r3 14\rq\rq\r");
  EXPECT_EQ(later.out.find("cannot be undone"), std::string::npos) << later.out;
  JournalContents contents;
  std::string why;
  ASSERT_TRUE(read_journal(journal, contents, why)) << why;
  ASSERT_EQ(contents.entries.size(), 2u);
  EXPECT_EQ(contents.entries[0].unit, 5);
  EXPECT_EQ(contents.entries[1].unit, 7);
  EXPECT_EQ(contents.entries[1].number, 2u);
  ASSERT_EQ(run_quorvel({"--undo", path}, options).exit_code, 0);
  ASSERT_EQ(run_quorvel({"--undo", path}, options).exit_code, 0);
  Bytes expected = equipment_bytes(10);
  expected[position_of(6, 3)] = 13;
  EXPECT_EQ(read_bytes(path), expected) << "units 5 and 7 undone, unit 6 not";
}

TEST_F(JournalTest, AnEntryOverHalfTheLimitIsRefusedAndTheJournalStaysReadable) {
  Journal journal;
  std::string why;
  ASSERT_TRUE(journal_open(journal, path, why)) << why;
  journal.limit = 4096;
  JournalEntry small = item_change(5, 1, 2);
  ASSERT_TRUE(journal_append(journal, small, why)) << why;
  const Bytes kept = read_bytes(journal.path);
  // A truncate that cut 9,000 bytes past the count, more than the journal
  // may ever hold.
  JournalEntry large;
  large.kind = ChangeKind::truncate;
  large.count_before = large.count_after = 10;
  large.length_before = 9502;
  large.length_after = 502;
  large.ranges = {{502, Bytes(9000, 7), {}}};
  EXPECT_FALSE(journal_append(journal, large, why));
  EXPECT_EQ(why.rfind("it is too large for the journal (", 0), 0u) << why;
  EXPECT_EQ(read_bytes(journal.path), kept);
  JournalEntry next = item_change(6, 1, 3);
  ASSERT_TRUE(journal_append(journal, next, why)) << why;
  EXPECT_LE(fs::file_size(journal.path), 4096u);
  JournalContents contents;
  ASSERT_TRUE(read_journal(journal.path, contents, why)) << why;
  ASSERT_EQ(contents.entries.size(), 2u);
  EXPECT_EQ(contents.entries[1].unit, 6);
}

// A close that reports the loss of what was written, as a disk (or a
// network file system) may, for the journal alone.
FileFlushCalls system_calls;
int journal_close_fails(int descriptor) {
  std::error_code error;
  const fs::path named = fs::read_symlink("/proc/self/fd/" + std::to_string(descriptor), error);
  const int closed = system_calls.close(descriptor);
  if (named.filename() != kJournalName) return closed;
  errno = EIO;
  return -1;
}

TEST_F(JournalTest, AnAppendWhoseCloseFailsIsToldAndLeavesNoPartOfTheEntry) {
  run("5\r3 12\rq\rq\r");
  const std::string journal = options.state_home + "/quorvel/backups/" +
                              backup_folder_name(fs::canonical(path).string()) + "/journal";
  const Bytes before = read_bytes(journal);
  RunResult later;
  {
    system_calls = file_flush_calls();
    file_flush_calls().close = journal_close_fails;
    later = run("6\r3 13\rq\rq\r");
    file_flush_calls() = system_calls;
  }
  EXPECT_NE(later.out.find("1 change of " + path + " cannot be undone: cannot write " + journal +
                           ": Input/output error.\n"),
            std::string::npos)
      << later.out;
  EXPECT_EQ(read_bytes(journal), before) << "the entry is cut off again";
}

// All that this process has written so far, by any call and any thread;
// -1 where the system does not count it.
long long bytes_written_so_far() {
  std::FILE* io = std::fopen("/proc/self/io", "r");
  if (io == nullptr) return -1;
  long long written = -1;
  char name[32];
  long long value = 0;
  while (std::fscanf(io, "%31s %lld", name, &value) == 2)
    if (std::string(name) == "wchar:") written = value;
  std::fclose(io);
  return written;
}

// Once the journal has passed its limit and dropped its oldest entries,
// it has room again: the edits after that add an entry each, and do not
// write the whole journal anew each time.
TEST_F(JournalTest, PastItsLimitTheJournalMakesRoomOnceAndThenOnlyGrows) {
  constexpr uint64_t kLimit = uint64_t{16} << 20;
  run("5\r3 12\rq\rq\r");
  const std::string journal = options.state_home + "/quorvel/backups/" +
                              backup_folder_name(fs::canonical(path).string()) + "/journal";
  Bytes bytes = read_bytes(journal);
  JournalContents contents;
  std::string why;
  ASSERT_TRUE(read_journal(journal, contents, why)) << why;
  JournalEntry change = contents.entries.at(0);
  change.ranges.at(0).before = change.ranges.at(0).after;  // 12 -> 12
  // Full but for a few entries.
  for (uint64_t number = 2;; ++number) {
    change.number = number;
    const Bytes encoded = encode_entry(change);
    if (bytes.size() + encoded.size() > kLimit - 300) break;
    bytes.insert(bytes.end(), encoded.begin(), encoded.end());
  }
  write_bytes(journal, bytes);
  std::string edits;
  for (int value = 1; value <= 30; ++value) edits += "3 " + std::to_string(value) + "\r";
  const long long written_before = bytes_written_so_far();
  if (written_before < 0) GTEST_SKIP() << "the system does not count the bytes written";
  const RunResult result = run("5\r" + edits + "q\rq\r");
  const long long written = bytes_written_so_far() - written_before;
  EXPECT_EQ(result.out.find("cannot be undone"), std::string::npos) << result.out;
  EXPECT_LE(fs::file_size(journal), kLimit);
  // Thirty edits each rewriting a full journal would write 480 MiB; one
  // that makes room, then the rest appended, less than the journal holds.
  EXPECT_LT(written, static_cast<long long>(kLimit)) << written << " bytes written";
  ASSERT_TRUE(read_journal(journal, contents, why)) << why;
  EXPECT_GT(contents.entries.front().number, 1u) << "the oldest entries went";
  EXPECT_EQ(contents.entries.back().ranges.at(0).after, Bytes{30});
}

// A file size limit that lets the journal take only the first bytes of an
// entry, as a full disk may, and is lifted before the next change of the
// same session: no part of the failed entry may stay beside what follows
// it (the line that says it was not recorded, then an edit), which is
// shorter than the part written.
TEST_F(JournalTest, AnAppendCutShortLeavesNoPartOfTheEntryAndTheNextOneReads) {
  const Bytes before = equipment_bytes(30);
  write_bytes(path, before);
  std::string edits;
  for (int value = 1; value <= 30; ++value) edits += "3 " + std::to_string(value) + "\r";
  run("5\r" + edits + "q\rq\r");
  const std::string journal = options.state_home + "/quorvel/backups/" +
                              backup_folder_name(fs::canonical(path).string()) + "/journal";
  const uintmax_t size = fs::file_size(journal);
  constexpr uintmax_t kPart = 1000;
  // Room for the file, its backup and the truncate's record below the limit.
  ASSERT_GT(size + kPart, 2 * fs::file_size(path));
  // A truncate to one unit (an entry of the 1,450 bytes it cuts) fails
  // part-way; before the edit of unit 0 (the 5th key) the limit goes.
  const std::string keys = "t 1\r0\r3 13\rq\rq\r";
  const ChildRun child = in_child_reporting([&](int report_fd) {
    signal(SIGXFSZ, SIG_IGN);
    rlimit cap{};
    if (getrlimit(RLIMIT_FSIZE, &cap) != 0) return 120;
    const rlim_t lifted = cap.rlim_cur;
    cap.rlim_cur = size + kPart;
    if (setrlimit(RLIMIT_FSIZE, &cap) != 0) return 120;
    HookBackend backend(keys_from_text(keys), {{4, [&] {
                                                  cap.rlim_cur = lifted;
                                                  setrlimit(RLIMIT_FSIZE, &cap);
                                                }}});
    const ProgramOutcome outcome = run_on_backend(backend, {path}, options);
    if (write(report_fd, outcome.out.data(), outcome.out.size()) !=
        static_cast<ssize_t>(outcome.out.size()))
      return 121;
    return outcome.exit_code;
  });
  ASSERT_TRUE(WIFEXITED(child.status) && WEXITSTATUS(child.status) == 0) << child.status;
  EXPECT_NE(child.report.find("1 change of " + path + " cannot be undone: cannot write " + journal +
                              ": File too large.\n"),
            std::string::npos)
      << child.report;
  EXPECT_EQ(read_bytes(path), with_byte(with_count(before, 1), position_of(0, 3), 13));
  EXPECT_LT(fs::file_size(journal), size + kPart) << "what follows is the shorter";
  const JobRun history = run_quorvel({"--history", path}, options);
  EXPECT_EQ(history.exit_code, 0) << history.err;
  EXPECT_EQ(std::count(history.out.begin(), history.out.end(), '\n'), 32) << history.out;
  // Newest first: the edit after the truncate that failed.
  EXPECT_EQ(history.out.rfind("32  ", 0), 0u) << history.out;
  EXPECT_EQ(history.out.find("  unit 0 Unit 0: Hard Attack " +
                             std::to_string(before[position_of(0, 3)]) + " -> 13\n"),
            23u)
      << history.out;
  const JobRun undone = run_quorvel({"--undo", path}, options);
  EXPECT_EQ(undone.exit_code, 0) << undone.err;
  EXPECT_EQ(read_bytes(path), with_count(before, 1));
}

// Why the file could not be read before a whole-file change reaches the
// line that says the change cannot be undone.
TEST_F(JournalTest, AWholeFileChangeNotRecordedSaysWhyTheFileWasNotRead) {
  const std::string gone = temp.file("gone.eqp");
  // The bytes go to a file open under another name.
  const std::string other = temp.file("other.eqp");
  write_bytes(other, equipment_bytes(2));
  EquipmentFile file;
  ASSERT_EQ(equipment_open(file, other).status, OpenStatus::opened);
  char* text = nullptr;
  size_t size = 0;
  std::FILE* err = open_memstream(&text, &size);
  std::string why;
  EXPECT_EQ(rewrite_image(gone, file, equipment_bytes(3), {ChangeKind::import, "units.csv", true},
                          err, why),
            InPlace::written);
  std::fclose(err);
  const std::string said(text, size);
  std::free(text);
  const std::string not_read = "the file could not be read before the change (cannot read " + gone +
                               ": No such file or directory)";
  EXPECT_EQ(said, "quorvel: warning: this change to " + gone +
                      " could not be made safe against being cut short: " + not_read +
                      "\nquorvel: this change to " + gone +
                      " cannot be undone with --undo: " + not_read + "\n");
}

}  // namespace
