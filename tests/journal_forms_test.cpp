// The journal's two forms of entry, and what reading it costs: entries
// written before word sums (checksum FNV-1a, no flag) still read and
// undone beside new ones; a writer that opens the journal reads only its
// ends, leaving damage between them to the jobs that read every entry.

#include <cstdlib>
#include <filesystem>
#include <optional>

#include "history/checksum.h"
#include "history/journal.h"
#include "history/journal_load.h"
#include "support/fixtures.h"
#include "support/job_run.h"
#include "support/journal_fixture.h"

namespace {

namespace fs = std::filesystem;

class JournalFormTest : public JournalFixture {
 protected:
  void SetUp() override {
    JournalFixture::SetUp();
    std::string why;
    ASSERT_TRUE(journal_open(journal, path, why)) << why;
  }

  Journal journal;
};

void put_number(Bytes& bytes, uint64_t value, int size) {
  for (int i = 0; i < size; ++i) bytes.push_back(static_cast<uint8_t>(value >> (8 * i)));
}

// The first entry of a journal as written before word sums: the file's
// real path, numbered 0, its checksum FNV-1a's.
Bytes old_form_header(const std::string& real) {
  Bytes bytes = {'Q', 'J', '1', 'E', 0, 0, 0, 0};
  put_number(bytes, 0, 8);              // number
  put_number(bytes, 1766620800000, 8);  // time
  bytes.push_back(1);                   // the file entry
  bytes.push_back(0);                   // no flags
  bytes.resize(bytes.size() + 2 * 4 + 4 * 2 + 8 + 4 + 20, 0);
  put_number(bytes, real.size(), 4);
  bytes.insert(bytes.end(), real.begin(), real.end());
  put_number(bytes, 0, 4);  // no ranges
  const size_t size = bytes.size() + 8;
  for (int i = 0; i < 4; ++i)
    bytes[4 + static_cast<size_t>(i)] = static_cast<uint8_t>(size >> (8 * i));
  put_number(bytes, fnv1a_64(bytes.data(), bytes.size()), 8);
  return bytes;
}

// Change 1 as written before word sums: unit 5 ("Old Form Tank"), Hard
// Attack 1 -> 2, its checksum FNV-1a's.
const Bytes kOldFormChange = {
    0x51, 0x4a, 0x31, 0x45, 0x68, 0x00, 0x00, 0x00, 0x01, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,
    0x00, 0x00, 0x24, 0xce, 0x52, 0x9b, 0x01, 0x00, 0x00, 0x02, 0x00, 0x05, 0x00, 0x03, 0x00,
    0x0a, 0x00, 0x0a, 0x00, 0xf6, 0x01, 0x00, 0x00, 0xf6, 0x01, 0x00, 0x00, 0x00, 0x00, 0x00,
    0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x4f, 0x6c, 0x64, 0x20, 0x46, 0x6f,
    0x72, 0x6d, 0x20, 0x54, 0x61, 0x6e, 0x6b, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,
    0x00, 0x00, 0x00, 0x01, 0x00, 0x00, 0x00, 0x12, 0x01, 0x00, 0x00, 0x01, 0x00, 0x00, 0x00,
    0x01, 0x00, 0x00, 0x00, 0x01, 0x02, 0xeb, 0xc6, 0x0c, 0x52, 0x12, 0x3a, 0x59, 0x39,
};

TEST_F(JournalFormTest, AnOldFormJournalIsListedUndoneAndAppendedTo) {
  Bytes old_form = old_form_header(fs::canonical(path).string());
  old_form.insert(old_form.end(), kOldFormChange.begin(), kOldFormChange.end());
  write_bytes(journal.path, old_form);
  Bytes file = equipment_bytes(10);
  file[position_of(5, 3)] = 2;
  write_bytes(path, file);

  const JobRun history = run_quorvel({"--history", path}, options);
  ASSERT_EQ(history.exit_code, 0) << history.err;
  EXPECT_EQ(history.out.rfind("1  ", 0), 0u) << history.out;
  EXPECT_NE(history.out.find("  unit 5 Old Form Tank: Hard Attack 1 -> 2\n"), std::string::npos)
      << history.out;

  std::string why;
  Journal writer;
  ASSERT_TRUE(journal_open(writer, path, why)) << why;
  EXPECT_EQ(writer.next_number, 2u);
  EXPECT_EQ(writer.size, old_form.size());

  const JobRun undo = run_quorvel({"--undo", path}, options);
  ASSERT_EQ(undo.exit_code, 0) << undo.err;
  EXPECT_EQ(undo.out.rfind("Undid change 1 of ", 0), 0u) << undo.out;
  file[position_of(5, 3)] = 1;
  EXPECT_EQ(read_bytes(path), file);
  // The mark, of the new form, follows the old entries, which stay.
  const Bytes after = read_bytes(journal.path);
  ASSERT_GT(after.size(), old_form.size());
  EXPECT_EQ(Bytes(after.begin(), after.begin() + static_cast<long>(old_form.size())), old_form);
  const JobRun both = run_quorvel({"--history", path}, options);
  ASSERT_EQ(both.exit_code, 0) << both.err;
  EXPECT_EQ(both.out.rfind("2  ", 0), 0u) << both.out;
  EXPECT_NE(both.out.find("  undo of change 1\n1  "), std::string::npos) << both.out;
  EXPECT_NE(both.out.find("Hard Attack 1 -> 2  (undone)\n"), std::string::npos) << both.out;

  // One byte of the old entry changed is damage, as it was.
  Bytes damaged = after;
  damaged[old_form.size() - 20] ^= 0x01;
  write_bytes(journal.path, damaged);
  const JobRun refused = run_quorvel({"--history", path}, options);
  EXPECT_EQ(refused.exit_code, 2);
  EXPECT_NE(refused.err.find("is damaged (its checksum fails)"), std::string::npos) << refused.err;
}

// A new entry says in its flags that its checksum is word_sum_64's: the
// flag changed is a checksum that fails, not an entry read the other way.
TEST_F(JournalFormTest, ANewEntryIsSummedByWordsAndTheFlagIsCovered) {
  JournalEntry change = item_change(5, 1, 2);
  change.number = 1;
  const Bytes entry = encode_entry(change);
  ASSERT_GT(entry.size(), 26u);
  EXPECT_EQ(entry[25], 0x02) << "the word-sum flag, and no other";
  uint64_t stored = 0;
  for (size_t i = 0; i < 8; ++i) stored |= uint64_t{entry[entry.size() - 8 + i]} << (8 * i);
  EXPECT_EQ(stored, word_sum_64(entry.data(), entry.size() - 8));

  const Bytes header = read_bytes(journal.path);
  Bytes flipped = header;
  flipped.insert(flipped.end(), entry.begin(), entry.end());
  flipped[header.size() + 25] ^= 0x02;
  write_bytes(journal.path, flipped);
  JournalContents contents;
  std::string why;
  EXPECT_FALSE(read_journal(journal.path, contents, why));
  EXPECT_EQ(why, "the entry at byte " + std::to_string(header.size()) +
                     " is damaged (its checksum fails)");
}

// Opening the journal to append reads its first and last entries: damage
// between them is the reading jobs' to tell, and the numbers go on.
TEST_F(JournalFormTest, AWriterReadsOnlyTheEndsAndTheHistoryTellsDamageBetween) {
  std::string why;
  size_t second_at = 0;
  for (int unit = 1; unit <= 3; ++unit) {
    if (unit == 2) second_at = journal.size;
    JournalEntry entry = item_change(unit, 1, 2);
    ASSERT_TRUE(journal_append(journal, entry, why)) << why;
  }
  Bytes bytes = read_bytes(journal.path);
  bytes[second_at + 60] ^= 0x01;  // in change 2's name
  write_bytes(journal.path, bytes);

  Journal again;
  ASSERT_TRUE(journal_open(again, path, why)) << why;
  EXPECT_EQ(again.next_number, 4u);
  EXPECT_EQ(again.size, bytes.size());
  const JobRun history = run_quorvel({"--history", path}, options);
  EXPECT_EQ(history.exit_code, 2);
  EXPECT_NE(history.err.find("the entry at byte " + std::to_string(second_at) +
                             " is damaged (its checksum fails)"),
            std::string::npos)
      << history.err;

  // The last entry damaged is refused at the open, as before.
  bytes[second_at + 60] ^= 0x01;
  bytes[bytes.size() - 20] ^= 0x01;
  write_bytes(journal.path, bytes);
  Journal refused;
  EXPECT_FALSE(journal_open(refused, path, why));
  EXPECT_NE(why.find("is damaged (its checksum fails)"), std::string::npos) << why;
  EXPECT_EQ(read_bytes(journal.path), bytes) << "nothing cut off";

  // Bytes after the last entry that are no entry are refused too.
  bytes[bytes.size() - 20] ^= 0x01;
  bytes.insert(bytes.end(), {'n', 'o', 't', ' ', 'a', 'n', ' ', 'e', 'n', 't', 'r', 'y'});
  write_bytes(journal.path, bytes);
  EXPECT_FALSE(journal_open(refused, path, why));
  EXPECT_NE(why.find("are no journal entry"), std::string::npos) << why;
}

// The history reads each entry into the room of the one before: a gap's
// reason is shown on its own line only.
TEST_F(JournalFormTest, AGapsReasonIsNotShownOnTheLinesAfterIt) {
  std::string why;
  JournalEntry older = item_change(4, 1, 2);
  ASSERT_TRUE(journal_append(journal, older, why)) << why;
  JournalEntry gap = gap_of(item_change(5, 1, 2), "the disk was full");
  ASSERT_TRUE(journal_append(journal, gap, why)) << why;
  const JobRun history = run_quorvel({"--history", path}, options);
  ASSERT_EQ(history.exit_code, 0) << history.err;
  const size_t second = history.out.find("\n1  ");
  ASSERT_NE(second, std::string::npos) << history.out;
  EXPECT_NE(history.out.substr(0, second).find("  (not recorded: the disk was full)"),
            std::string::npos)
      << history.out;
  EXPECT_EQ(history.out.substr(second).find("not recorded"), std::string::npos) << history.out;
}

}  // namespace
