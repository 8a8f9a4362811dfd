// quorvel --diff OLD NEW: the lines printed for pairs of small files, and
// the exit status as diff(1) gives it.

#include <gtest/gtest.h>

#include <functional>

#include "support/fixtures.h"
#include "support/job_run.h"

namespace {

// Runs the diff job on pairs of files built byte by byte in a temporary folder, then compares its
// output, its errors and its exit status with what the bytes call for. Expected lines that name a
// file hold the words OLD and NEW until the real paths are known. The status is 0 for equal files,
// 1 for a difference and 2 for trouble. No state passes from one test to another.
TEST(BatchDiffTest, EachChangedItemIsALineThenTheUnitsOneFileHoldsThenACount) {
  // sample_record: name "Unit n", byte i of the record (n * 7 + i) & 0xFF.
  struct Case {
    const char* what;
    Bytes old_file;
    std::function<void(Bytes&)> change;  // makes the new file from the old
    std::string lines;                   // OLD and NEW stand for the paths
    int status;
  };
  const Bytes three = equipment_bytes(3);
  // Overwrites one byte, so a two-byte number needs two calls, low byte first: 44 and then 1 read
  // as 44 + 1 * 256 = 300.
  const auto set = [](Bytes& file, size_t position, uint8_t value) { file[position] = value; };
  const Case cases[] = {
      {"the same", three, [](Bytes&) {}, "0 items changed in 0 units\n", 0},
      {"one number", three, [&](Bytes& f) { set(f, position_of(1, 3), 6); },
       "1 Unit 1: Hard Attack 29 -> 6\n1 item changed in 1 unit\n", 1},
      {"a 2-byte number", three,
       [&](Bytes& f) {
         set(f, position_of(0, 23), 44);
         set(f, position_of(0, 23) + 1, 1);
       },
       "0 Unit 0: Image Number 11050 -> 300\n1 item changed in 1 unit\n", 1},
      {"the name and two numbers", three,
       [&](Bytes& f) {
         // The length is given because a plain C string would stop before the zero. The six bytes
         // cover all of "Unit 2", so none of the old name stays behind the new zero.
         const std::string tiger("Tiger\0", 6);
         std::copy(tiger.begin(), tiger.end(), f.begin() + static_cast<long>(position_of(2, 0)));
         set(f, position_of(2, 22), 0);
         set(f, position_of(0, 28), 1);
       },
       "0 Unit 0: Transportability 49 -> 1\n"
       "2 Unit 2: Unit Label \"Unit 2\" -> \"Tiger\"\n"
       "2 Unit 2: Purchase Cost /12 55 -> 0\n"
       "3 items changed in 2 units\n",
       1},
      {"name bytes after the zero", equipment_bytes(1),
       [&](Bytes& f) { set(f, position_of(0, 0) + 19, 1); },
       "0 Unit 0: Unit Label bytes 556e697420300000000000000000000000000000 -> "
       "bytes 556e697420300000000000000000000000000001\n"
       "1 item changed in 1 unit\n",
       1},
      {"units appended", equipment_bytes(2),
       [&](Bytes& f) {
         // Replaces the whole file, count included, so units 2 and 3 exist on one side only and
         // stay out of the count of changed items.
         f = equipment_bytes(4);
         set(f, position_of(0, 1), 9);
       },
       "0 Unit 0: Unit Class 20 -> 9\n2 Unit 2: only in NEW\n3 Unit 3: only in NEW\n"
       "1 item changed in 1 unit, 2 units only in NEW\n",
       1},
      {"a unit deleted", three, [&](Bytes& f) { f = equipment_bytes(2); },
       "2 Unit 2: only in OLD\n0 items changed in 0 units, 1 unit only in OLD\n", 1},
  };
  for (const Case& c : cases) {
    TempDir temp;
    const std::string old_path = temp.file("old.eqp");
    const std::string new_path = temp.file("new.eqp");
    Bytes new_file = c.old_file;
    c.change(new_file);
    write_bytes(old_path, c.old_file);
    write_bytes(new_path, new_file);
    std::string expected = c.lines;
    // Both words are three letters long, which is the 3 in replace. The search starts from the
    // front after each replacement, so it ends only if the paths themselves hold neither word.
    for (const auto& [word, path] : {std::pair{"OLD", old_path}, std::pair{"NEW", new_path}})
      for (size_t at; (at = expected.find(word)) != std::string::npos;)
        expected.replace(at, 3, path);
    const JobRun run = run_quorvel({"--diff", old_path, new_path}, program_in(temp));
    EXPECT_EQ(run.out, expected) << c.what;
    EXPECT_EQ(run.exit_code, c.status) << c.what;
    EXPECT_EQ(run.err, "") << c.what;
  }
}

TEST(BatchDiffTest, TroubleIsExitStatusTwo) {
  TempDir temp;
  const std::string good = temp.file("good.eqp");
  const std::string negative = temp.file("negative.eqp");
  write_bytes(good, equipment_bytes(2));
  Bytes bad = equipment_bytes(2);
  // Sets the sign bit of the count, which is stored low byte first: 02 80 is 0x8002, and 0x8002 -
  // 0x10000 = -32766.
  bad[1] = 0x80;
  write_bytes(negative, bad);
  struct Case {
    std::string a, b, err;
  };
  const Case cases[] = {
      {temp.file("none.eqp"), good, "quorvel: can't find " + temp.file("none.eqp") + "\n"},
      {good, temp.file("none.eqp"), "quorvel: can't find " + temp.file("none.eqp") + "\n"},
      {good, negative,
       "quorvel: " + negative + " is not an equipment file: its unit count reads as -32766\n"},
      {good, temp.path(), "quorvel: can't read " + temp.path() + ": not a regular file\n"},
  };
  for (const Case& c : cases) {
    const JobRun run = run_quorvel({"--diff", c.a, c.b}, program_in(temp));
    EXPECT_EQ(run.exit_code, 2) << c.err;
    EXPECT_EQ(run.err, c.err);
    EXPECT_EQ(run.out, "");
  }
}

TEST(BatchDiffTest, UnitsThatAgreeInFilesWhoseBytesDifferAreNoSameFiles) {
  // The units read alike (missing bytes as zero); the bytes do not.
  struct Case {
    const char* what;
    Bytes old_file, new_file;
    std::string line;  // before the count; OLD and NEW stand for the paths
  };
  Bytes one_more = equipment_bytes(2);
  one_more.push_back(7);
  Bytes one_short = equipment_bytes(2);
  // The last byte must be zero before it is cut off, as a missing byte reads as zero; otherwise
  // unit 1 would differ too. zero_last has to be copied before the cut to keep all 102 bytes.
  one_short.back() = 0;
  Bytes zero_last = one_short;
  one_short.pop_back();
  Bytes other_tail = one_more;
  other_tail.back() = 8;
  const Case cases[] = {
      {"a byte past the count", equipment_bytes(2), one_more,
       "lengths differ: OLD holds 102 bytes, NEW holds 103\n"},
      {"one byte short", zero_last, one_short,
       "lengths differ: OLD holds 102 bytes, NEW holds 101\n"},
      {"other bytes past the count", one_more, other_tail,
       "the bytes after the last unit differ: both files hold 103 bytes\n"},
  };
  for (const Case& c : cases) {
    TempDir temp;
    const std::string old_path = temp.file("old.eqp");
    const std::string new_path = temp.file("new.eqp");
    write_bytes(old_path, c.old_file);
    write_bytes(new_path, c.new_file);
    back_date(old_path);
    back_date(new_path);
    // No item differs, yet the status below is 1: it follows the bytes and not the count of items.
    std::string expected = c.line + "0 items changed in 0 units\n";
    for (const auto& [word, path] : {std::pair{"OLD", old_path}, std::pair{"NEW", new_path}})
      for (size_t at; (at = expected.find(word)) != std::string::npos;)
        expected.replace(at, 3, path);
    const JobRun run = run_quorvel({"--diff", old_path, new_path}, program_in(temp));
    EXPECT_EQ(run.out, expected) << c.what;
    EXPECT_EQ(run.exit_code, 1) << c.what;
    // An odd length is no difference in itself: the same file on both sides gives status 0.
    const JobRun same = run_quorvel({"--diff", new_path, new_path}, program_in(temp));
    EXPECT_EQ(same.out, "0 items changed in 0 units\n") << c.what;
    EXPECT_EQ(same.exit_code, 0) << c.what;
  }
  // The per-item lines stay, before the line on the lengths.
  TempDir temp;
  Bytes changed = one_more;
  changed[position_of(1, 3)] = 6;
  write_bytes(temp.file("old.eqp"), equipment_bytes(2));
  write_bytes(temp.file("new.eqp"), changed);
  back_date(temp.file("new.eqp"));
  const JobRun run =
      run_quorvel({"--diff", temp.file("old.eqp"), temp.file("new.eqp")}, program_in(temp));
  EXPECT_EQ(run.out, "1 Unit 1: Hard Attack 29 -> 6\nlengths differ: " + temp.file("old.eqp") +
                         " holds 102 bytes, " + temp.file("new.eqp") +
                         " holds 103\n1 item changed in 1 unit\n");
  EXPECT_EQ(run.exit_code, 1);
}

// Far more lines than one write takes: every one whole and in its place,
// names long in UTF-8 among them.
TEST(BatchDiffTest, ThousandsOfChangedUnitsGiveEveryLineWholeAndInOrder) {
  constexpr int kUnits = 3000;
  TempDir temp;
  const std::string old_path = temp.file("old.eqp");
  const std::string new_path = temp.file("new.eqp");
  Bytes old_file = equipment_bytes(kUnits);
  // Twenty of code page 437's light shade, three bytes each in UTF-8.
  std::fill_n(old_file.begin() + static_cast<long>(position_of(2500, 0)), 20, uint8_t{0xB0});
  // Copied after the shaded name is set, so that name is alike in both files and gives no line of
  // its own. Then each of the 30 bytes behind the names goes up by one; 255 wraps to 0, which
  // still differs, so all 28 numbers of each unit change.
  Bytes new_file = old_file;
  for (int unit = 0; unit < kUnits; ++unit)
    for (int i = 20; i < 50; ++i) ++new_file[position_of(unit, 0) + static_cast<size_t>(i)];
  // Nine bytes, as long as "Unit 1234": a letter left behind the zero would make the job print the
  // names as hex bytes.
  const std::string tiger("Tiger\0\0\0\0", 9);
  std::copy(tiger.begin(), tiger.end(), new_file.begin() + static_cast<long>(position_of(1234, 0)));
  write_bytes(old_path, old_file);
  write_bytes(new_path, new_file);

  std::string shade;
  for (int i = 0; i < 20; ++i) shade += "\u2591";
  // Reads an item as the job prints it, low byte first where it has two: 42 and 43 give 42 + 43 *
  // 256 = 11050.
  const auto value = [](const Bytes& file, int unit, const KnownItem& item) {
    const size_t at = position_of(unit, 0) + static_cast<size_t>(item.offset);
    return std::to_string(item.size == 2 ? file[at] | (file[at + 1] << 8) : file[at]);
  };
  std::string expected;
  for (int unit = 0; unit < kUnits; ++unit) {
    // Each line begins with the name from OLD, so unit 1234 is still "Unit 1234" on the lines
    // after its renaming.
    const std::string start =
        std::to_string(unit) + " " + (unit == 2500 ? shade : "Unit " + std::to_string(unit)) + ": ";
    if (unit == 1234) expected += start + "Unit Label \"Unit 1234\" -> \"Tiger\"\n";
    for (int item = 1; item < 29; ++item) {
      std::string label = KnownItems[item].label;
      label.erase(label.find_last_not_of('.') + 1);
      expected += start + label + " " + value(old_file, unit, KnownItems[item]) + " -> " +
                  value(new_file, unit, KnownItems[item]) + "\n";
    }
  }
  // 28 numbers in each of 3000 units are 84000, and the one new name makes 84001.
  expected += "84001 items changed in 3000 units\n";

  const JobRun run = run_quorvel({"--diff", old_path, new_path}, program_in(temp));
  EXPECT_EQ(run.exit_code, 1);
  EXPECT_EQ(run.err, "");
  // Sizes first, then a bare comparison: EXPECT_EQ on the texts would put both of them, megabytes
  // long, into the failure message.
  ASSERT_EQ(run.out.size(), expected.size());
  EXPECT_TRUE(run.out == expected);
}

}  // namespace
